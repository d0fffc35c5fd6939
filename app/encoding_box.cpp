#include "app/encoding_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>
#include <iterator>

namespace tamsel {

namespace {

// In the order of the choice box.
constexpr TTextEncoding_t kChoices[] = {tenc_Auto, tenc_Cp932, tenc_Utf8, tenc_Utf16LE, tenc_Utf16BE};

}  // namespace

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
  layout->addWidget(FLabel);
  layout->addWidget(FBox);
  resize(sizeHint());
  connect(FBox, &QComboBox::activated, this, [this](int Index) {
    if (Index >= 0 && Index < static_cast<int>(std::size(kChoices))) emit Chosen(kChoices[Index]);
  });
}

void TEncodingBox::SetEncoding(TTextEncoding_t Encoding) {
  const auto* at = std::find(std::begin(kChoices), std::end(kChoices), Encoding);
  if (at != std::end(kChoices)) FBox->setCurrentIndex(static_cast<int>(at - std::begin(kChoices)));
}

}  // namespace tamsel
