// The collocates of the current hits, counted off the window's thread; a
// click on a collocate filters the concordance to the hits that have it.
// A new search or file drops the table counted for the last one.

#include "app/collocates_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <algorithm>
#include <cmath>

#include "platform/cp932.h"

namespace tamsel {

namespace {

// Word text is held in code page 932. It reaches the table by way of UTF-8, the same way the
// status line shows the pattern.
QString FromCp932(const std::string& Text) {
  return QString::fromStdString(Cp932ToUtf8(Text, true));
}

// Gives the number that both display and sorting use for a column. Any column not listed, the word
// column included, falls to log Dice, so callers deal with the word column before calling this.
double Value(const TCollocateRow& Row, int Column) {
  switch (Column) {
    case TCollocatesModel::SpanFreqColumn: return static_cast<double>(Row.SpanFreq);
    case TCollocatesModel::TotalFreqColumn: return static_cast<double>(Row.TotalFreq);
    case TCollocatesModel::MIColumn: return Row.Measures.MI;
    case TCollocatesModel::TScoreColumn: return Row.Measures.TScore;
    case TCollocatesModel::LLColumn: return Row.Measures.LogLikelihood;
    default: return Row.Measures.LogDice;
  }
}

}  // namespace

TCollocatesModel::TCollocatesModel(QObject* Parent)
    : TWordsTableModel({"共起語", "共起頻度", "総頻度", "MI", "Tスコア", "対数尤度比", "log Dice"},
                       LogDiceColumn, Parent) {}

// Returns nothing for an index with no row behind it. Every column but the word is right aligned.
// Counts use the locale's digit grouping; measures show two decimals (an MI of 3.14159 shows as
// 3.14), and a NaN or infinite measure shows as a dash.
QVariant TCollocatesModel::data(const QModelIndex& Index, int Role) const {
  const TCollocateRow* row = RowAt(Index);
  if (!row) return {};
  if (Role == Qt::TextAlignmentRole && Index.column() != WordColumn) {
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (Role != Qt::DisplayRole) return {};
  switch (Index.column()) {
    case WordColumn: return FromCp932(row->Lemma);
    case SpanFreqColumn: return QLocale().toString(static_cast<qlonglong>(row->SpanFreq));
    case TotalFreqColumn: return QLocale().toString(static_cast<qlonglong>(row->TotalFreq));
    default: {
      const double v = Value(*row, Index.column());
      return std::isfinite(v) ? QLocale().toString(v, 'f', 2) : QStringLiteral("—");
    }
  }
}

// Words compare by their code page 932 bytes. Measures compare in the asked direction. On a tie,
// the tie-break ignores the direction: span_freq 12 comes before 7 whether the column sorts up or
// down, and then the word decides.
bool TCollocatesModel::Less(const TCollocateRow& a, const TCollocateRow& b, int Column,
                            bool up) const {
  if (Column == WordColumn) return up ? a.Lemma < b.Lemma : b.Lemma < a.Lemma;
  // A measure without a value (NaN) goes last either way.
  const double x = Value(a, Column), y = Value(b, Column);
  // When exactly one side is NaN, a comes first only if b is the NaN. Two NaNs are unequal to each
  // other, yet both directional tests are false, so they count as equivalent and never reach the
  // tie-break.
  if (std::isnan(x) != std::isnan(y)) return std::isnan(y);
  if (x != y) return up ? x < y : x > y;
  if (a.SpanFreq != b.SpanFreq) return a.SpanFreq > b.SpanFreq;
  return a.Lemma < b.Lemma;
}

// The spans change what is counted, so they start a new count. The floor only filters rows already
// counted, so it just rebuilds the table. The first sort indicator is descending log Dice, the
// column the model was built with.
TCollocatesPanel::TCollocatesPanel(QWidget* Parent) : TWordsPanel(Parent), FModel(new TCollocatesModel(this)) {
  setObjectName(QStringLiteral("CollocatesPanel"));
  auto spin = [this](const char* name, int min, int max, int value, const QString& tip) {
    auto* box = new QSpinBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(min, max);
    box->setValue(value);
    box->setToolTip(tip);
    return box;
  };
  FLeft = spin("SpanLeft", 0, 50, 5, QStringLiteral("ヒットの左に数える語の数"));
  FRight = spin("SpanRight", 0, 50, 5, QStringLiteral("ヒットの右に数える語の数"));
  FMinFreq = spin("MinFreq", 1, 1000000, 1, QStringLiteral("共起頻度がこれより少ない語は示しません"));
  FAll = new QPushButton(QStringLiteral("すべて"), this);
  FAll->setObjectName(QStringLiteral("CollocatesAll"));
  FAll->setToolTip(QStringLiteral("用例一覧の絞りこみを解いて、すべての用例を示します"));
  FAll->setAutoDefault(false);
  FAll->setEnabled(false);
  // Inserting at rising positions keeps these widgets in this order, ahead of whatever the
  // controls row already holds.
  int at = 0;
  Controls()->insertWidget(at++, new QLabel(QStringLiteral("左"), this));
  Controls()->insertWidget(at++, FLeft);
  Controls()->insertWidget(at++, new QLabel(QStringLiteral("右"), this));
  Controls()->insertWidget(at++, FRight);
  Controls()->insertWidget(at++, new QLabel(QStringLiteral("最小頻度"), this));
  Controls()->insertWidget(at++, FMinFreq);
  Controls()->insertWidget(at++, FAll);
  Controls()->addStretch(1);
  Table()->setModel(FModel);
  Table()->horizontalHeader()->setSortIndicator(TCollocatesModel::LogDiceColumn, Qt::DescendingOrder);
  Table()->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  Status()->setText(QStringLiteral("検索のあとで数えます"));

  // Does nothing until a count has been asked for once, or after a count was dropped.
  auto recount = [this] {
    if (FResult) Count(FResult);
  };
  connect(FLeft, &QSpinBox::valueChanged, this, recount);
  connect(FRight, &QSpinBox::valueChanged, this, recount);
  connect(FMinFreq, &QSpinBox::valueChanged, this, &TCollocatesPanel::ShowTable);
  // Ignores an invalid index, a table with no answer yet, and a row past the model's end. A word
  // missing from the answer's lines sends an empty list. Choosing any word enables "すべて" so the
  // filter can be lifted.
  connect(Table()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Current) {
            if (!Current.isValid() || !FAnswer || Current.row() >= FModel->rowCount()) return;
            const std::string& word = FModel->Rows()[static_cast<size_t>(Current.row())].Lemma;
            const auto it = FAnswer->LinesOf.find(word);
            FAll->setEnabled(true);
            emit Chosen(word, it == FAnswer->LinesOf.end() ? std::vector<int64_t>() : it->second);
          });
  // Clearing the selection makes the current index invalid, so the row handler returns early. An
  // empty word then asks for all hits again.
  connect(FAll, &QPushButton::clicked, this, [this] {
    Table()->selectionModel()->clear();
    FAll->setEnabled(false);
    emit Chosen(std::string(), {});
  });
}

void TCollocatesPanel::Clear() {
  Drop();
  FResult.reset();
  FAnswer.reset();
  FModel->SetRows({});
  FAll->setEnabled(false);
  Status()->setText(QStringLiteral("検索のあとで数えます"));
}

// Result must not be null, since its request and hit lines are read at once. The worker writes
// into the shared answer and captures only the query and that answer. The second callback adopts
// the same object, and the third forgets the result, so later span changes recount nothing.
void TCollocatesPanel::Count(std::shared_ptr<const TSearchResult> Result) {
  FResult = std::move(Result);
  if (FAll->isEnabled()) FAll->click();  // the filter belonged to the last table
  TCollocatesQuery query;
  query.Search = FResult->Request();
  query.Lines = FResult->HitLines();
  query.SpanLeft = FLeft->value();
  query.SpanRight = FRight->value();
  auto answer = std::make_shared<TCollocatesAnswer>();
  Run(
      QStringLiteral("語を解析しています..."),
      [query = std::move(query), answer](TWorkControl& Control) {
        *answer = FindCollocates(query, WordsModel(), Control);
      },
      [this, answer] {
        // The only place FAnswer is set; until then ShowTable returns at once.
        FAnswer = answer;
        ShowTable();
      },
      [this] {
        // Counted again when asked; a table of other spans would mislead.
        FResult.reset();
        FAnswer.reset();
        FModel->SetRows({});
      });
}

// Rebuilds the rows from the counts already held with the current floor, so moving the floor never
// recounts. The status names the pattern, the number of hits counted around and the rows left,
// then adds a note for a cache counted again or a cache that could not be saved.
void TCollocatesPanel::ShowTable() {
  if (!FAnswer) return;
  FModel->SetRows(CollocateTable(FAnswer->Counts, FAnswer->TotalFreq, FAnswer->Words, FMinFreq->value(),
                                 co_LogDice));
  QString state = QStringLiteral("「%1」の %2 件の用例の周り: %3 語")
                      .arg(FromCp932(AskedFor(FResult->Request())))
                      .arg(QLocale().toString(static_cast<qlonglong>(FAnswer->Counts.Nodes)))
                      .arg(QLocale().toString(FModel->rowCount()));
  if (FAnswer->Cache.Stale) state += QStringLiteral(" (ファイルが変わったため数え直しました)");
  if (!FAnswer->Cache.Warning.empty()) {
    state += QStringLiteral(" (語の索引を保存できませんでした: %1)").arg(QString::fromStdString(FAnswer->Cache.Warning));
  }
  Status()->setText(state);
}

// Writes the rows the model holds, that is, after the frequency floor.
std::string TCollocatesPanel::Csv() const {
  return CollocatesCsv(FModel->Rows());
}

}  // namespace tamsel
