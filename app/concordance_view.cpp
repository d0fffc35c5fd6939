#include "app/concordance_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "grep/grep.h"
#include "grep/txt_file.h"
#include "platform/cp932.h"
#include "regex/match/match_core.h"

namespace tamsel {

namespace {

const QColor kMatchBackground(255, 236, 140);
const QColor kMatchText(176, 0, 0);

QString FromCp932(const std::string& Text) {
  return QString::fromStdString(Cp932ToUtf8(Text, true));
}

// The left context ends at the match column: right-aligned, cut at its left.
// The right context starts there, with every further match marked.
class TContextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
    QStyledItemDelegate::initStyleOption(Option, Index);
    if (Index.column() == TConcordanceModel::LeftColumn) {
      Option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
      Option->textElideMode = Qt::ElideLeft;
    } else if (Index.column() == TConcordanceModel::MatchColumn) {
      Option->displayAlignment = Qt::AlignCenter;
      Option->font.setBold(true);
    }
  }

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override {
    const QList<int> marks = Index.data(TConcordanceModel::MarksRole).value<QList<int>>();
    if (Index.column() != TConcordanceModel::RightColumn || marks.isEmpty()) {
      QStyledItemDelegate::paint(Painter, Option, Index);
      return;
    }
    // The background and selection as usual, then the text piece by piece.
    QStyleOptionViewItem opt = Option;
    initStyleOption(&opt, Index);
    const QString text = opt.text;
    opt.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, Painter, opt.widget);
    Painter->save();
    Painter->setClipRect(opt.rect);
    const QFontMetrics fm(opt.font);
    const bool selected = opt.state & QStyle::State_Selected;
    const QColor plain = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    int x = opt.rect.left() + 3;
    const int baseline = opt.rect.top() + (opt.rect.height() + fm.ascent() - fm.descent()) / 2;
    int at = 0;
    auto draw = [&](int From, int To, bool Mark) {
      if (To <= From) return;
      const QString piece = text.mid(From, To - From);
      const int w = fm.horizontalAdvance(piece);
      if (Mark) Painter->fillRect(QRect(x, opt.rect.top() + 1, w, opt.rect.height() - 2), kMatchBackground);
      Painter->setPen(Mark ? kMatchText : plain);
      Painter->drawText(x, baseline, piece);
      x += w;
    };
    for (int i = 0; i + 1 < marks.size() && x < opt.rect.right(); i += 2) {
      draw(at, marks[i], false);
      draw(marks[i], marks[i] + marks[i + 1], true);
      at = marks[i] + marks[i + 1];
    }
    draw(at, static_cast<int>(text.size()), false);
    Painter->restore();
  }
};

QString CsvField(const QString& Text) {
  if (!Text.contains(QLatin1Char(',')) && !Text.contains(QLatin1Char('"')) &&
      !Text.contains(QLatin1Char('\n')) && !Text.contains(QLatin1Char('\r'))) {
    return Text;
  }
  QString quoted = Text;
  quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

TConcordanceModel::TConcordanceModel(const std::vector<TPlotPoint>& Hits, QObject* Parent)
    : QAbstractTableModel(Parent), FHits(Hits) {}

TConcordanceModel::~TConcordanceModel() = default;

void TConcordanceModel::StartSearch(const std::string& FileName, TGrep& Grep) {
  beginResetModel();
  FCache.clear();
  FSorted.clear();
  FOrder = TConcordanceOrder::LineNo;
  try {
    FLines = std::make_unique<TLineIndex>(FileName, Grep.ReadOptions.Encoding);
  } catch (const Exception&) {
    FLines.reset();  // the search reports the file's trouble; the rows stay empty
  }
  // The same pattern, dictionaries and codes as the search.
  FMatcher = std::make_unique<TMatchCORE>(nullptr);
  FMatcher->GetListOfSynonymDic() = Grep.GetListOfSynonymDic();
  FMatcher->SetUseFuzzyCharDic(Grep.GetUseFuzzyCharDic());
  FMatcher->SetUseSynonymDic(Grep.GetUseSynonymDic());
  FMatcher->SetUseEquivalentCodes(Grep.GetUseEquivalentCodes());
  try {
    FMatcher->SetRegExp(Grep.RegExp());
  } catch (const Exception&) {
    // The grep compiled it; a matcher that cannot marks nothing.
  }
  Rebuild();
  endResetModel();
}

void TConcordanceModel::HitsChanged() {
  const int before = rowCount();
  const size_t hits = FHits.size();
  // The window asks after every command; most leave the hits as they were
  // (a sort or a range must survive a smoothing).
  if (hits == FHitsSeen) return;
  FHitsSeen = hits;
  // While a search adds hits in file order, the new rows are appended.
  if (FOrder == TConcordanceOrder::LineNo && !FRange && hits >= FFirst + FCount) {
    if (static_cast<int>(hits) > before) {
      beginInsertRows(QModelIndex(), before, static_cast<int>(hits) - 1);
      FCount = hits;
      endInsertRows();
    }
    return;
  }
  // Otherwise (a range is shown, or the rows were sorted) all rows anew, in
  // file order: a sort is of the hits it was made for.
  beginResetModel();
  FCache.clear();
  FOrder = TConcordanceOrder::LineNo;
  FSorted.clear();
  Rebuild();
  endResetModel();
}

void TConcordanceModel::SetOrder(TConcordanceOrder Order) {
  beginResetModel();
  FOrder = Order;
  FSorted.clear();
  if (Order != TConcordanceOrder::LineNo && FLines && FMatcher) {
    std::vector<int64_t> lines(FHits.size());
    for (size_t i = 0; i < FHits.size(); ++i) lines[i] = static_cast<int64_t>(FHits[i].X);
    try {
      FSorted = SortConcordance(lines, Order, *FMatcher, *FLines);
    } catch (const Exception&) {
      FOrder = TConcordanceOrder::LineNo;  // the file went away: file order
    }
  }
  Rebuild();
  endResetModel();
}

void TConcordanceModel::SetRange(std::optional<TXRange> Range) {
  beginResetModel();
  FRange = Range;
  Rebuild();
  endResetModel();
}

void TConcordanceModel::Rebuild() {
  FHitsSeen = FHits.size();
  FRows.clear();
  FFirst = 0;
  FCount = FHits.size();
  if (FRange) {
    auto below = [](const TPlotPoint& p, double x) { return p.X < x; };
    const auto lo = std::lower_bound(FHits.begin(), FHits.end(), FRange->Min, below);
    const auto hi = std::upper_bound(FHits.begin(), FHits.end(), FRange->Max,
                                     [](double x, const TPlotPoint& p) { return x < p.X; });
    FFirst = static_cast<size_t>(lo - FHits.begin());
    FCount = static_cast<size_t>(std::max<ptrdiff_t>(0, hi - lo));
  }
  if (FOrder == TConcordanceOrder::LineNo || FSorted.size() != FHits.size()) return;
  FRows.reserve(FCount);
  for (size_t hit : FSorted) {
    if (hit >= FFirst && hit < FFirst + FCount) FRows.push_back(hit);
  }
}

size_t TConcordanceModel::HitOfRow(int Row) const {
  return FRows.empty() && FOrder == TConcordanceOrder::LineNo ? FFirst + static_cast<size_t>(Row)
                                                               : FRows[static_cast<size_t>(Row)];
}

int TConcordanceModel::RowOfHit(size_t Hit) const {
  if (Hit < FFirst || Hit >= FFirst + FCount) return -1;
  if (FOrder == TConcordanceOrder::LineNo) return static_cast<int>(Hit - FFirst);
  const auto it = std::find(FRows.begin(), FRows.end(), Hit);
  return it == FRows.end() ? -1 : static_cast<int>(it - FRows.begin());
}

int64_t TConcordanceModel::LineOfRow(int Row) const {
  return static_cast<int64_t>(FHits[HitOfRow(Row)].X);
}

const TConcordanceModel::TRowText* TConcordanceModel::Text(int64_t LineNo) const {
  if (TRowText* cached = FCache.object(LineNo)) return cached;
  if (!FLines) return nullptr;
  auto row = std::make_unique<TRowText>();
  try {
    const std::string line = FLines->Line(LineNo);
    const std::vector<TMatchSpan> spans =
        FMatcher ? FindMatches(*FMatcher, line) : std::vector<TMatchSpan>();
    row->Line = FromCp932(line);
    if (spans.empty()) {
      row->Right = row->Line;  // a match over a line end: the line as it is
    } else {
      row->Left = FromCp932(line.substr(0, spans[0].Start));
      row->Match = FromCp932(line.substr(spans[0].Start, spans[0].End - spans[0].Start));
      size_t at = spans[0].End;
      for (size_t i = 1; i < spans.size(); ++i) {
        row->Right += FromCp932(line.substr(at, spans[i].Start - at));
        const QString match = FromCp932(line.substr(spans[i].Start, spans[i].End - spans[i].Start));
        row->Marks << static_cast<int>(row->Right.size()) << static_cast<int>(match.size());
        row->Right += match;
        at = spans[i].End;
      }
      row->Right += FromCp932(line.substr(at));
    }
  } catch (const Exception&) {
    return nullptr;  // the file is gone or unreadable: an empty row
  }
  TRowText* kept = row.get();
  FCache.insert(LineNo, row.release());
  return kept;
}

QString TConcordanceModel::LineText(int64_t LineNo) const {
  const TRowText* t = Text(LineNo);
  return t ? t->Line : QString();
}

int TConcordanceModel::rowCount(const QModelIndex& Parent) const {
  if (Parent.isValid()) return 0;
  return static_cast<int>(FOrder == TConcordanceOrder::LineNo ? FCount : FRows.size());
}

int TConcordanceModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TConcordanceModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= rowCount()) return {};
  const int64_t lineNo = LineOfRow(Index.row());
  if (Index.column() == LineColumn) {
    if (Role == Qt::DisplayRole) return QString::number(lineNo);
    if (Role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  const TRowText* t = Text(lineNo);
  if (!t) return {};
  switch (Role) {
    case Qt::DisplayRole:
      return Index.column() == LeftColumn ? t->Left : Index.column() == MatchColumn ? t->Match : t->Right;
    case Qt::ToolTipRole:
      return t->Line;
    case Qt::BackgroundRole:
      if (Index.column() == MatchColumn) return kMatchBackground;
      return {};
    case Qt::ForegroundRole:
      if (Index.column() == MatchColumn) return kMatchText;
      return {};
    case MarksRole:
      if (Index.column() == RightColumn) return QVariant::fromValue(t->Marks);
      return {};
    default:
      return {};
  }
}

QVariant TConcordanceModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  switch (Section) {
    case LineColumn: return QStringLiteral("行");
    case LeftColumn: return QStringLiteral("左文脈");
    case MatchColumn: return QStringLiteral("検索語");
    case RightColumn: return QStringLiteral("右文脈");
    default: return {};
  }
}

QString TConcordanceModel::RowsAsText(const std::vector<int>& Rows) const {
  QString text;
  for (int row : Rows) {
    const int64_t lineNo = LineOfRow(row);
    const TRowText* t = Text(lineNo);
    text += QString::number(lineNo) + QLatin1Char('\t') + (t ? t->Left : QString()) +
            QLatin1Char('\t') + (t ? t->Match : QString()) + QLatin1Char('\t') +
            (t ? t->Right : QString()) + QLatin1Char('\n');
  }
  return text;
}

void TConcordanceModel::WriteCsv(const QString& Path) const {
  QFile file(Path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    throw EInOutError(Utf8ToCp932(file.fileName().toStdString() + ": " + file.errorString().toStdString()));
  }
  file.write("line,match,text\n");
  std::vector<int64_t> lines;
  lines.reserve(FCount);
  for (size_t i = FFirst; i < FFirst + FCount; ++i) lines.push_back(static_cast<int64_t>(FHits[i].X));
  if (FLines) {
    FLines->ForEach(lines, [&](int64_t LineNo, const std::string& Line) {
      const std::vector<TMatchSpan> spans =
          FMatcher ? FindMatches(*FMatcher, Line) : std::vector<TMatchSpan>();
      const std::string match =
          spans.empty() ? std::string() : Line.substr(spans[0].Start, spans[0].End - spans[0].Start);
      const QString row = QString::number(LineNo) + QLatin1Char(',') + CsvField(FromCp932(match)) +
                          QLatin1Char(',') + CsvField(FromCp932(Line)) + QLatin1Char('\n');
      file.write(row.toUtf8());
    });
  }
  if (!file.flush() || file.error() != QFileDevice::NoError) {
    throw EInOutError(Utf8ToCp932(file.fileName().toStdString() + ": " + file.errorString().toStdString()));
  }
}

TConcordancePanel::TConcordancePanel(const std::vector<TPlotPoint>& Hits, QWidget* Parent)
    : QWidget(Parent), FModel(new TConcordanceModel(Hits, this)) {
  setObjectName(QStringLiteral("ConcordancePanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 4);
  layout->setSpacing(2);
  auto* bar = new QHBoxLayout();
  FCount = new QLabel(this);
  FCount->setObjectName(QStringLiteral("ConcordanceCount"));
  FOrderBox = new QComboBox(this);
  FOrderBox->setObjectName(QStringLiteral("ConcordanceOrder"));
  FOrderBox->addItems({QStringLiteral("行番号順"), QStringLiteral("右文脈順"), QStringLiteral("左文脈順")});
  FFollowRange = new QCheckBox(QStringLiteral("表示範囲のみ"), this);
  FFollowRange->setObjectName(QStringLiteral("ConcordanceFollowRange"));
  FFollowRange->setToolTip(QStringLiteral("グラフに表示している行の範囲の用例だけを示します"));
  auto* copy = new QPushButton(QStringLiteral("コピー"), this);
  copy->setToolTip(QStringLiteral("選んだ行をテキストとしてコピーします (Ctrl+C)"));
  auto* csv = new QPushButton(QStringLiteral("CSV保存..."), this);
  csv->setObjectName(QStringLiteral("ConcordanceCsv"));
  for (QWidget* w : std::initializer_list<QWidget*>{FOrderBox, FFollowRange, copy, csv}) {
    w->setFocusPolicy(Qt::NoFocus);
  }
  bar->addWidget(FCount);
  bar->addStretch(1);
  bar->addWidget(FOrderBox);
  bar->addWidget(FFollowRange);
  bar->addWidget(copy);
  bar->addWidget(csv);
  layout->addLayout(bar);

  FTable = new QTableView(this);
  FTable->setObjectName(QStringLiteral("ConcordanceTable"));
  FTable->setModel(FModel);
  FTable->setItemDelegate(new TContextDelegate(FTable));
  FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FTable->setShowGrid(false);
  FTable->setWordWrap(false);
  FTable->setAlternatingRowColors(true);
  FTable->verticalHeader()->hide();
  // Fixed row heights: a million rows cost nothing to lay out.
  FTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  FTable->verticalHeader()->setDefaultSectionSize(FTable->fontMetrics().height() + 4);
  FTable->horizontalHeader()->setSectionResizeMode(TConcordanceModel::LineColumn, QHeaderView::Interactive);
  FTable->horizontalHeader()->setSectionResizeMode(TConcordanceModel::LeftColumn, QHeaderView::Stretch);
  // Not sized to its contents: that would read every row's line.
  FTable->horizontalHeader()->setSectionResizeMode(TConcordanceModel::MatchColumn, QHeaderView::Interactive);
  FTable->setColumnWidth(TConcordanceModel::MatchColumn, 110);
  FTable->horizontalHeader()->setSectionResizeMode(TConcordanceModel::RightColumn, QHeaderView::Stretch);
  FTable->setColumnWidth(TConcordanceModel::LineColumn, 70);
  layout->addWidget(FTable, 1);

  connect(FOrderBox, &QComboBox::currentIndexChanged, this, [this](int Index) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FModel->SetOrder(static_cast<TConcordanceOrder>(Index));
    QApplication::restoreOverrideCursor();
    UpdateCount();
  });
  connect(FFollowRange, &QCheckBox::toggled, this, [this](bool On) {
    FModel->SetRange(On ? std::optional<TXRange>(FVisible) : std::nullopt);
    UpdateCount();
  });
  connect(copy, &QPushButton::clicked, this, &TConcordancePanel::CopySelection);
  connect(csv, &QPushButton::clicked, this, &TConcordancePanel::ExportCsvRequested);
  auto* copyKey = new QShortcut(QKeySequence::Copy, FTable);
  copyKey->setContext(Qt::WidgetShortcut);
  connect(copyKey, &QShortcut::activated, this, &TConcordancePanel::CopySelection);
  connect(FTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TConcordancePanel::SelectionChanged);
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
    // A new model: the order box says what the model does.
    const QSignalBlocker block(FOrderBox);
    FOrderBox->setCurrentIndex(static_cast<int>(FModel->Order()));
    UpdateCount();
  });
  connect(FModel, &QAbstractItemModel::rowsInserted, this, &TConcordancePanel::UpdateCount);
  UpdateCount();
}

void TConcordancePanel::SetVisibleRange(TXRange Range) {
  FVisible = Range;
  if (FFollowRange->isChecked()) {
    FModel->SetRange(Range);
    UpdateCount();
  }
}

void TConcordancePanel::UpdateCount() {
  FCount->setText(QStringLiteral("用例 %1 件").arg(QLocale().toString(FModel->rowCount())));
}

void TConcordancePanel::ShowHit(size_t Hit) {
  const int row = FModel->RowOfHit(Hit);
  if (row < 0) return;
  const QModelIndex index = FModel->index(row, TConcordanceModel::MatchColumn);
  FTable->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  FTable->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

std::vector<int> TConcordancePanel::SelectedRows() const {
  std::vector<int> rows;
  for (const QItemSelectionRange& r : FTable->selectionModel()->selection()) {
    for (int row = r.top(); row <= r.bottom(); ++row) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void TConcordancePanel::CopySelection() const {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  QApplication::clipboard()->setText(FModel->RowsAsText(rows));
}

}  // namespace tamsel
