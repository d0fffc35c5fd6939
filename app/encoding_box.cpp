// The encoding and reading-mode choices. A choice only asks for the file to
// be read again (Chosen, ReadModeChosen); the box shows what the window
// reads, set back by the window when a reading fails.

#include "app/encoding_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>
#include <iterator>

namespace tamsel {

namespace {

// In the order of the choice box: every encoding the library reads.
constexpr auto& kChoices = kTextEncodings;
// The order here is the order of the read-mode box's items: an index from its activated signal
// maps back through this array, and SetReadMode finds a mode's index in it.
constexpr TReadMode kModes[] = {TReadMode::Text, TReadMode::Readings, TReadMode::Stored};

}  // namespace

// Automatic detection and cp932 get their own captions; every other encoding shows the name
// EncodingName gives, read as Latin-1.
QString TEncodingBox::Caption(TTextEncoding_t Encoding) {
  switch (Encoding) {
    case tenc_Auto:
      return QStringLiteral("自動判別");
    case tenc_Cp932:
      return QStringLiteral("Shift_JIS");
    default:
      return QString::fromLatin1(EncodingName(Encoding));
  }
}

// The default branch names Stored and any mode not listed above.
QString TEncodingBox::Caption(TReadMode Mode) {
  switch (Mode) {
    case TReadMode::Text:
      return QStringLiteral("青空文庫: 本文");
    case TReadMode::Readings:
      return QStringLiteral("青空文庫: 読み");
    default:
      return QStringLiteral("青空文庫: 原文");
  }
}

TEncodingBox::TEncodingBox(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("EncodingPanel"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  FLabel = new QLabel(QStringLiteral("文字コード"), this);
  FLabel->setObjectName(QStringLiteral("EncodingLabel"));
  FBox = new QComboBox(this);
  FBox->setObjectName(QStringLiteral("EncodingBox"));
  for (TTextEncoding_t e : kChoices) FBox->addItem(Caption(e));
  FBox->setToolTip(QStringLiteral("ファイルの文字コード（変えると読みこみ直します）"));
  FBox->setFocusPolicy(Qt::NoFocus);
  FLabel->setBuddy(FBox);
  FReadMode = new QComboBox(this);
  FReadMode->setObjectName(QStringLiteral("ReadModeBox"));
  for (TReadMode m : kModes) FReadMode->addItem(Caption(m));
  FReadMode->setToolTip(
      QStringLiteral("青空文庫の注記をどう読むか: 本文（ルビと注記を除く）、ルビの読みに置きかえる、ファイルのまま"));
  FReadMode->setFocusPolicy(Qt::NoFocus);
  // Hidden until SetReadMode reports a file in the notation.
  FReadMode->hide();
  layout->addWidget(FLabel);
  layout->addWidget(FBox);
  layout->addWidget(FReadMode);
  resize(sizeHint());
  // Only activated is connected, so a user's choice emits a signal but setCurrentIndex from
  // SetReadMode or SetEncoding does not; an index outside the array, such as -1, emits nothing.
  connect(FReadMode, &QComboBox::activated, this, [this](int Index) {
    if (Index >= 0 && Index < static_cast<int>(std::size(kModes))) emit ReadModeChosen(kModes[Index]);
  });
  connect(FBox, &QComboBox::activated, this, [this](int Index) {
    if (Index >= 0 && Index < static_cast<int>(std::size(kChoices))) emit Chosen(kChoices[Index]);
  });
}

// A mode missing from kModes leaves the shown choice as it was, but visibility is still set, and
// the resize follows because showing or hiding the box changes the panel's width.
void TEncodingBox::SetReadMode(TReadMode Mode, bool InNotation) {
  const auto* at = std::find(std::begin(kModes), std::end(kModes), Mode);
  if (at != std::end(kModes)) FReadMode->setCurrentIndex(static_cast<int>(at - std::begin(kModes)));
  FReadMode->setVisible(InNotation);
  resize(sizeHint());
}

// An encoding not among the choices leaves the box showing its previous choice.
void TEncodingBox::SetEncoding(TTextEncoding_t Encoding) {
  const auto* at = std::find(std::begin(kChoices), std::end(kChoices), Encoding);
  if (at != std::end(kChoices)) FBox->setCurrentIndex(static_cast<int>(at - std::begin(kChoices)));
}

}  // namespace tamsel
