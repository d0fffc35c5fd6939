// The progress bar of a running search: its value is the share of the file
// read, capped at the whole, so a file that grows never shows more than
// done; 中止 and Esc both stop the search.

#include "app/progress_panel.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace tamsel {

TProgressPanel::TProgressPanel(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("ProgressPanel"));
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  FBar = new QProgressBar(this);
  FBar->setObjectName(QStringLiteral("Progress"));
  FBar->setRange(0, 1000);
  FBar->setTextVisible(true);
  FCancel = new QPushButton(QStringLiteral("中止"), this);
  FCancel->setObjectName(QStringLiteral("CancelButton"));
  FCancel->setToolTip(QStringLiteral("検索を中止します (Esc)"));
  FCancel->setFocusPolicy(Qt::NoFocus);
  FCancel->setAutoDefault(false);
  layout->addWidget(FBar, 1);
  layout->addWidget(FCancel);
  connect(FCancel, &QPushButton::clicked, this, &TProgressPanel::CancelRequested);
  hide();
}

void TProgressPanel::Start(uint64_t Size) {
  FSize = Size;
  SetRead(0);
  show();
  raise();
}

void TProgressPanel::Stop() {
  hide();
}

void TProgressPanel::SetRead(uint64_t Read) {
  const double read = static_cast<double>(Read);
  const double size = static_cast<double>(std::max<uint64_t>(FSize, 1));
  FBar->setValue(static_cast<int>(std::min(1.0, read / size) * 1000));
  FBar->setFormat(QStringLiteral("%1 / %2 MB")
                      .arg(read / 1e6, 0, 'f', 1)
                      .arg(static_cast<double>(FSize) / 1e6, 0, 'f', 1));
}

}  // namespace tamsel
