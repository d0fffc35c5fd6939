/*
 * Builds the shared frame of the word panels and ties it to a TWordsRunner. Run shows the status,
 * a zeroed bar and 中止, stores the Done and Otherwise callbacks and starts the work. The runner's
 * Progress moves the bar; Finished hides the bar and the button and calls one of the callbacks.
 * Drop forgets the callbacks.
 */
#include "app/words_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace tamsel {

TWordsPanel::TWordsPanel(QWidget* Parent) : QWidget(Parent), FRunner(new TWordsRunner(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 0);
  layout->setSpacing(2);
  // Two lines, so that a narrow pane beside the concordance shows them
  // whole: the panel's own controls, then the state of its work.
  FControls = new QHBoxLayout();
  FControls->setSpacing(4);
  auto* state = new QHBoxLayout();
  state->setSpacing(4);
  FStatus = new QLabel(this);
  FStatus->setObjectName(QStringLiteral("WordsStatus"));
  FStatus->setWordWrap(true);
  // The Ignored horizontal policy lets a long status wrap inside a narrow pane instead of widening
  // the panel.
  FStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FBar = new QProgressBar(this);
  FBar->setObjectName(QStringLiteral("WordsProgress"));
  FBar->setMaximumWidth(90);
  FBar->setRange(0, 1000);
  FBar->hide();
  FCancel = new QPushButton(QStringLiteral("中止"), this);
  FCancel->setObjectName(QStringLiteral("WordsCancel"));
  FCancel->setAutoDefault(false);
  FCancel->hide();
  FCsv = new QPushButton(QStringLiteral("CSVで保存..."), this);
  FCsv->setObjectName(QStringLiteral("WordsCsv"));
  FCsv->setAutoDefault(false);
  state->addWidget(FStatus, 1);
  state->addWidget(FBar);
  state->addWidget(FCancel);
  state->addWidget(FCsv);
  layout->addLayout(FControls);
  layout->addLayout(state);
  FTable = new QTableView(this);
  FTable->setSortingEnabled(true);
  FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTable->setSelectionMode(QAbstractItemView::SingleSelection);
  FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTable->verticalHeader()->hide();
  FTable->verticalHeader()->setDefaultSectionSize(FTable->fontMetrics().height() + 4);
  layout->addWidget(FTable, 1);

  connect(FCancel, &QPushButton::clicked, this, &TWordsPanel::Cancel);
  connect(FCsv, &QPushButton::clicked, this, &TWordsPanel::ExportCsvRequested);
  connect(FRunner, &TWordsRunner::Progress, this, [this](uint64_t Done, uint64_t Size) {
    // Done is clamped to Size so the bar stops at 1000, and a Size of 0 is skipped so nothing is
    // divided by it; 250 of 1000 gives 250.
    if (Size > 0) FBar->setValue(static_cast<int>(1000 * std::min(Done, Size) / Size));
  });
  connect(FRunner, &TWordsRunner::Finished, this, [this](const TSearchEnd& End) {
    FBar->hide();
    FCancel->hide();
    // The callbacks are moved out and cleared before either runs, so a callback that calls Run
    // again installs new ones that this end does not wipe.
    std::function<void()> done = std::move(FDone), otherwise = std::move(FOtherwise);
    FDone = FOtherwise = nullptr;
    if (End.Kind == TSearchEnd::Done) {
      if (done) done();
      return;
    }
    // Otherwise runs before the status is set, so the stop or failure message is what stays shown.
    if (otherwise) otherwise();
    if (End.Kind == TSearchEnd::Cancelled) {
      FStatus->setText(QStringLiteral("中止しました"));
    } else {
      FStatus->setText(QStringLiteral("できませんでした"));
      emit Failed(End.Message);
    }
  });
}

bool TWordsPanel::Running() const {
  return FRunner->Running();
}

void TWordsPanel::Cancel() {
  FRunner->Cancel();
}

void TWordsPanel::Drop() {
  FRunner->Drop();
  // Dropped work never brings Finished, so the callbacks are cleared here rather than left holding
  // what they captured.
  FDone = FOtherwise = nullptr;
  FBar->hide();
  FCancel->hide();
}

void TWordsPanel::Run(const QString& Doing, TWordsRunner::TWork Work, std::function<void()> Done,
                      std::function<void()> Otherwise) {
  FDone = std::move(Done);
  FOtherwise = std::move(Otherwise);
  FStatus->setText(Doing);
  FBar->setValue(0);
  FBar->show();
  FCancel->show();
  FRunner->Start(std::move(Work));
}

}  // namespace tamsel
