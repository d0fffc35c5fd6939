// Search as you type. The pause is one timer, restarted by every change, so
// one search follows a burst of typing; turning the switch off cancels a
// pause under way; a pattern's error stays beside the switch until cleared.

#include "app/live_search_bar.h"

#include <QCheckBox>
#include <QLabel>
#include <QTimer>
#include <algorithm>

namespace tamsel {

TLiveSearchBar::TLiveSearchBar(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("LiveSearchBar"));
  FSwitch = new QCheckBox(QStringLiteral("入力しながら検索"), this);
  FSwitch->setObjectName(QStringLiteral("LiveSearchBox"));
  FSwitch->setToolTip(QStringLiteral("検索単語を入力するたびに、少し間をおいて解析します。"));
  FSwitch->setFocusPolicy(Qt::NoFocus);
  FSwitch->move(0, 0);
  FSwitch->resize(FSwitch->sizeHint());
  FStatus = new QLabel(this);
  FStatus->setObjectName(QStringLiteral("LiveStatus"));
  QPalette pal = FStatus->palette();
  pal.setColor(QPalette::WindowText, QColor(200, 0, 0));
  FStatus->setPalette(pal);
  FStatus->hide();
  FPause = new QTimer(this);
  FPause->setSingleShot(true);
  connect(FPause, &QTimer::timeout, this, &TLiveSearchBar::PauseEnded);
  connect(FSwitch, &QCheckBox::toggled, this, [this](bool On) {
    FPause->stop();
    emit Toggled(On);
  });
  SetStatusRoom(0);
}

void TLiveSearchBar::StartPause(int Milliseconds) {
  FPause->start(Milliseconds);
}

void TLiveSearchBar::ShowState(const QString& Error, int32_t ErrorCharacter,
                               const QString& ShownPattern) {
  if (Error.isEmpty()) {
    FStatus->clear();
    FStatus->setToolTip(QString());
    FStatus->hide();
    return;
  }
  QString text = Error;
  if (ErrorCharacter > 0) text += QStringLiteral("（%1文字目）").arg(ErrorCharacter);
  if (!ShownPattern.isEmpty()) text += QStringLiteral("　表示中の点:「%1」").arg(ShownPattern);
  FStatus->setToolTip(text);
  Fit();
  FStatus->show();
}

void TLiveSearchBar::SetStatusRoom(int Width) {
  const int left = FSwitch->width() + 12;
  FStatus->setGeometry(left, 0, std::max(1, Width), FSwitch->height());
  resize(left + std::max(1, Width), FSwitch->height());
  Fit();
}

void TLiveSearchBar::Fit() {
  FStatus->setText(FStatus->fontMetrics().elidedText(FStatus->toolTip(), Qt::ElideRight, FStatus->width()));
}

}  // namespace tamsel
