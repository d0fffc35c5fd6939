/*
 * Turns a search result into a four-column KWIC table (line number, left context, match, right
 * context) and the panel that shows it. The model holds only hit indexes; line text is read from
 * the result when a row is drawn and kept in a bounded cache keyed by line number. Rows are either
 * a contiguous run of hits in file order or an explicit list (sorted and/or filtered), and every
 * setter rebuilds that choice inside a model reset. A delegate paints further matches in the right
 * context from the marks the model supplies. The panel wires an order box, a range toggle, copy
 * and CSV buttons to the model and keeps the count label in step with resets and appended rows.
 */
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

#include "grep/txt_file.h"
#include "platform/cp932.h"

namespace tamsel {

namespace {

// Shared by the model's background and foreground roles for the match column and by the delegate's
// marked pieces, so both kinds of match look alike.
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

  // Eliding the left column at its left keeps the words nearest the match visible when the cell is
  // too narrow.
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

  // Only right-context cells with marks are painted here; every other cell goes through the
  // default painter. Marks are start, length pairs into the cell's text. For example, with text
  // "abcXYdef" and marks [3, 2], "abc" is drawn plain, "XY" on the match background, then "def"
  // plain.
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
    // The text is cleared so the style draws only the background and selection; the pieces are
    // then drawn over them by hand.
    opt.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, Painter, opt.widget);
    Painter->save();
    // The drawn pieces are not elided, so the clip keeps text that runs past the cell from
    // spilling into its neighbour.
    Painter->setClipRect(opt.rect);
    const QFontMetrics fm(opt.font);
    const bool selected = opt.state & QStyle::State_Selected;
    const QColor plain = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    int x = opt.rect.left() + 3;
    // Centres the text vertically by placing the baseline half the free height below the top.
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
    // A trailing odd mark is ignored, and once x passes the right edge the remaining pairs are
    // skipped since nothing more would show.
    for (int i = 0; i + 1 < marks.size() && x < opt.rect.right(); i += 2) {
      draw(at, marks[i], false);
      draw(marks[i], marks[i] + marks[i + 1], true);
      at = marks[i] + marks[i + 1];
    }
    draw(at, static_cast<int>(text.size()), false);
    Painter->restore();
  }
};

// Quotes a field only when it holds a comma, quote or line break, doubling any quotes inside:
// a"b,c becomes "a""b,c".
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

TConcordanceModel::TConcordanceModel(QObject* Parent) : QAbstractTableModel(Parent) {}

TConcordanceModel::~TConcordanceModel() = default;

const std::vector<int64_t>& TConcordanceModel::Hits() const {
  // A static empty vector lets callers take a reference even when no result is set.
  static const std::vector<int64_t> none;
  return FResult ? FResult->HitLines() : none;
}

// The cache and the filter are dropped because both name line numbers of the previous result; the
// range is kept, so a range being followed still applies to the new hits.
void TConcordanceModel::SetResult(std::shared_ptr<const TSearchResult> Result) {
  beginResetModel();
  FResult = std::move(Result);
  FCache.clear();
  FSorted.clear();
  FOrder = TConcordanceOrder::LineNo;
  FFilter.reset();  // it named lines of the last result
  FFilterCaption.clear();
  Rebuild();
  endResetModel();
}

void TConcordanceModel::SetLineFilter(std::optional<std::vector<int64_t>> Lines, const QString& Caption) {
  beginResetModel();
  FFilter = std::move(Lines);
  // A caption without a filter would still show in the count, so it is cleared when the filter is.
  FFilterCaption = FFilter ? Caption : QString();
  Rebuild();
  endResetModel();
}

void TConcordanceModel::HitsChanged() {
  const int before = rowCount();
  const size_t hits = Hits().size();
  // Nothing to do when the hit count is unchanged, which also stops a repeated signal from
  // resetting the view.
  if (hits == FHitsSeen) return;
  FHitsSeen = hits;
  // While a search adds hits in file order, the new rows are appended.
  if (!Listed() && !FRange && hits >= FFirst + FCount) {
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
  // A reset falls back to file order because the sort covered only the hits that existed when it
  // was made.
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
  if (Order != TConcordanceOrder::LineNo && FResult) {
    try {
      FSorted = FResult->SortedHits(Order);
    } catch (const Exception&) {
      // Any Exception from reading the lines for the sort leaves the rows in file order rather
      // than failing the view.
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

// Hits are line numbers in ascending order, which the binary searches below rely on.
void TConcordanceModel::Rebuild() {
  const std::vector<int64_t>& hits = Hits();
  FHitsSeen = hits.size();
  FRows.clear();
  FFirst = 0;
  FCount = hits.size();
  if (FRange) {
    // lo is the first hit on a line at or above Min, hi the first above Max; with hits on lines
    // [3, 8, 15, 20] and a range 5 to 15, FFirst is 1 and FCount is 2.
    const auto lo = std::lower_bound(hits.begin(), hits.end(), FRange->Min,
                                     [](int64_t line, double x) { return static_cast<double>(line) < x; });
    const auto hi = std::upper_bound(hits.begin(), hits.end(), FRange->Max,
                                     [](double x, int64_t line) { return x < static_cast<double>(line); });
    FFirst = static_cast<size_t>(lo - hits.begin());
    // Clamped at 0 so a range with Min above Max yields no rows instead of a negative count.
    FCount = static_cast<size_t>(std::max<ptrdiff_t>(0, hi - lo));
  }
  // A sort whose size no longer matches the hits is stale or failed, and the order drops back to
  // file order.
  const bool sorted = FOrder != TConcordanceOrder::LineNo && FSorted.size() == hits.size();
  if (!sorted && FOrder != TConcordanceOrder::LineNo) FOrder = TConcordanceOrder::LineNo;
  // In plain file order FRows stays empty and rows map straight onto the run starting at FFirst.
  if (!Listed()) return;
  auto kept = [&](size_t hit) {
    return hit >= FFirst && hit < FFirst + FCount &&
           (!FFilter || std::binary_search(FFilter->begin(), FFilter->end(), hits[hit]));
  };
  if (sorted) {
    for (size_t hit : FSorted) {
      if (kept(hit)) FRows.push_back(hit);
    }
  } else {
    for (size_t hit = FFirst; hit < FFirst + FCount; ++hit) {
      if (kept(hit)) FRows.push_back(hit);
    }
  }
}

size_t TConcordanceModel::HitOfRow(int Row) const {
  return Listed() ? FRows[static_cast<size_t>(Row)] : FFirst + static_cast<size_t>(Row);
}

// Hits outside the range give -1; for listed rows the lookup is a linear scan of FRows.
int TConcordanceModel::RowOfHit(size_t Hit) const {
  if (Hit < FFirst || Hit >= FFirst + FCount) return -1;
  if (!Listed()) return static_cast<int>(Hit - FFirst);
  const auto it = std::find(FRows.begin(), FRows.end(), Hit);
  return it == FRows.end() ? -1 : static_cast<int>(it - FRows.begin());
}

int64_t TConcordanceModel::LineOfRow(int Row) const {
  return Hits()[HitOfRow(Row)];
}

namespace {

// A row's texts from a line of the result: left of the first match, the
// match, and the rest with every further match marked.
void Split(const TResultLine& Line, QString& Left, QString& Match, QString& Right, QList<int>* Marks) {
  // Spans are byte offsets into the line's displayed form; the first span becomes the match
  // column.
  const std::vector<TMatchSpan>& spans = Line.Spans;
  // Display's bytes [From, To) as shown.
  auto shown = [&Line](size_t From, size_t To = std::string::npos) {
    return QString::fromStdString(Line.ShownUtf8(From, To));
  };
  if (spans.empty()) {
    Right = shown(0);  // a match over a line end: the line as it is
    return;
  }
  Left = shown(0, spans[0].Start);
  Match = shown(spans[0].Start, spans[0].End);
  size_t at = spans[0].End;
  for (size_t i = 1; i < spans.size(); ++i) {
    Right += shown(at, spans[i].Start);
    const QString match = shown(spans[i].Start, spans[i].End);
    // Marks are taken in QString units after the preceding text is appended, so they index Right
    // as the delegate reads it. With spans [2,4) and [7,9) over "abCDefgHIj", Right becomes
    // "efgHIj" with the mark (3, 2).
    if (Marks) *Marks << static_cast<int>(Right.size()) << static_cast<int>(match.size());
    Right += match;
    at = spans[i].End;
  }
  Right += shown(at);
}

}  // namespace

const TConcordanceModel::TRowText* TConcordanceModel::Text(int64_t LineNo) const {
  // QCache owns the cached rows and may delete one on a later insert, so a returned pointer should
  // be used before the next call.
  if (TRowText* cached = FCache.object(LineNo)) return cached;
  if (!FResult) return nullptr;
  const TResultLine line = FResult->Line(LineNo);
  auto row = std::make_unique<TRowText>();
  row->Line = QString::fromStdString(line.ShownUtf8());
  // Read in the notation: the tooltip shows the line as the file stores it.
  if (line.Stored != line.Display) row->Stored = FromCp932(line.Stored);
  Split(line, row->Left, row->Match, row->Right, &row->Marks);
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
  return static_cast<int>(Listed() ? FRows.size() : FCount);
}

int TConcordanceModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TConcordanceModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= rowCount()) return {};
  const int64_t lineNo = LineOfRow(Index.row());
  // The line-number column needs no line text, so it never reads the file.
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
      // The stored form is added under the shown line only when it differs from it.
      return t->Stored.isEmpty() ? t->Line : t->Line + QStringLiteral("\n\n原文: ") + t->Stored;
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

// A row whose text cannot be read still gives its line number with empty fields.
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
  // Throws with the file name and Qt's error text, converted to code page 932 as the program's
  // messages are.
  auto fail = [&] {
    throw EInOutError(Utf8ToCp932(file.fileName().toStdString() + ": " + file.errorString().toStdString()));
  };
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail();
  file.write("line,match,text\n");
  auto csvRow = [](int64_t LineNo, const TResultLine& Line) {
    // A line with no spans gets an empty match field.
    const std::string match = Line.Spans.empty() ? std::string() : Line.ShownUtf8(Line.Spans[0].Start, Line.Spans[0].End);
    return (QString::number(LineNo) + QLatin1Char(',') + CsvField(QString::fromStdString(match)) + QLatin1Char(',') +
            CsvField(QString::fromStdString(Line.ShownUtf8())) + QLatin1Char('\n'))
        .toUtf8();
  };
  const int rows = rowCount();
  // Without a result only the header line is written.
  if (FResult && FOrder == TConcordanceOrder::LineNo) {
    // In file order, written as the lines are read.
    std::vector<int64_t> lines;
    // In file order the rows' lines are already ascending, so they are passed as they are.
    lines.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) lines.push_back(LineOfRow(r));
    FResult->ForEachLine(lines, [&](int64_t LineNo, const TResultLine& Line) { file.write(csvRow(LineNo, Line)); });
  } else if (FResult) {
    // Sorted: the file is read once in line order, the rows then written
    // in the order shown.
    std::vector<std::pair<int64_t, int>> byLine;  // line, row
    byLine.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) byLine.emplace_back(LineOfRow(r), r);
    // Sorting by line, then row, gives the ascending list read below; each text is then stored at
    // its row's slot so the file is written in the order shown.
    std::sort(byLine.begin(), byLine.end());
    std::vector<int64_t> lines;
    lines.reserve(byLine.size());
    for (const auto& [line, row] : byLine) lines.push_back(line);
    std::vector<QByteArray> texts(static_cast<size_t>(rows));
    size_t next = 0;
    FResult->ForEachLine(lines, [&](int64_t LineNo, const TResultLine& Line) {
      // This pairing relies on ForEachLine calling back once for each listed line, in the order
      // given.
      texts[static_cast<size_t>(byLine[next++].second)] = csvRow(LineNo, Line);
    });
    for (const QByteArray& text : texts) file.write(text);
  }
  // Write errors are not checked one by one; the flush and error state at the end catch any of
  // them.
  if (!file.flush() || file.error() != QFileDevice::NoError) fail();
}

TConcordancePanel::TConcordancePanel(QWidget* Parent)
    : QWidget(Parent), FModel(new TConcordanceModel(this)) {
  setObjectName(QStringLiteral("ConcordancePanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 4);
  layout->setSpacing(2);
  auto* bar = new QHBoxLayout();
  FCount = new QLabel(this);
  FCount->setObjectName(QStringLiteral("ConcordanceCount"));
  FOrderBox = new QComboBox(this);
  FOrderBox->setObjectName(QStringLiteral("ConcordanceOrder"));
  // The items' order must match TConcordanceOrder, since an index is cast straight to that enum
  // and back.
  FOrderBox->addItems({QStringLiteral("行番号順"), QStringLiteral("右文脈順"), QStringLiteral("左文脈順")});
  FFollowRange = new QCheckBox(QStringLiteral("表示範囲のみ"), this);
  FFollowRange->setObjectName(QStringLiteral("ConcordanceFollowRange"));
  FFollowRange->setToolTip(QStringLiteral("グラフに表示している行の範囲の用例だけを示します"));
  auto* copy = new QPushButton(QStringLiteral("コピー"), this);
  copy->setToolTip(QStringLiteral("選んだ行をテキストとしてコピーします (Ctrl+C)"));
  auto* csv = new QPushButton(QStringLiteral("CSV保存..."), this);
  csv->setObjectName(QStringLiteral("ConcordanceCsv"));
  for (QWidget* w : std::initializer_list<QWidget*>{FOrderBox, FFollowRange, copy, csv}) {
    // These controls take no focus, so focus stays in the table where the copy shortcut works.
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
  // Rows sized to the font's height plus a small margin, set once for every row.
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
    // A sort by context reads every hit's line once, which can take a while.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FModel->SetOrder(static_cast<TConcordanceOrder>(Index));
    QApplication::restoreOverrideCursor();
    UpdateCount();
  });
  connect(FFollowRange, &QCheckBox::toggled, this, [this](bool On) {
    // Uses the range last given by SetVisibleRange, so switching on shows the chart's current view
    // at once.
    FModel->SetRange(On ? std::optional<TXRange>(FVisible) : std::nullopt);
    UpdateCount();
  });
  connect(copy, &QPushButton::clicked, this, &TConcordancePanel::CopySelection);
  connect(csv, &QPushButton::clicked, this, &TConcordancePanel::ExportCsvRequested);
  auto* copyKey = new QShortcut(QKeySequence::Copy, FTable);
  // Active only while the table has focus, so Ctrl+C elsewhere is left alone.
  copyKey->setContext(Qt::WidgetShortcut);
  connect(copyKey, &QShortcut::activated, this, &TConcordancePanel::CopySelection);
  connect(FTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TConcordancePanel::SelectionChanged);
  // The model may have fallen back to file order on a reset (new result, more hits, failed sort).
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
    // A new model: the order box says what the model does.
    const QSignalBlocker block(FOrderBox);
    FOrderBox->setCurrentIndex(static_cast<int>(FModel->Order()));
    UpdateCount();
  });
  // Rows appended during a search come without a reset, so the count is also updated here.
  connect(FModel, &QAbstractItemModel::rowsInserted, this, &TConcordancePanel::UpdateCount);
  UpdateCount();
}

void TConcordancePanel::SetVisibleRange(TXRange Range) {
  // The range is always remembered, so the toggle can apply it later, but it changes the rows only
  // while the toggle is on.
  FVisible = Range;
  if (FFollowRange->isChecked()) {
    FModel->SetRange(Range);
    UpdateCount();
  }
}

void TConcordancePanel::UpdateCount() {
  // The count is formatted with the locale's digit grouping, with the filter's caption after it
  // when there is one.
  QString text = QStringLiteral("用例 %1 件").arg(QLocale().toString(FModel->rowCount()));
  if (!FModel->FilterCaption().isEmpty()) text += QStringLiteral(" (%1)").arg(FModel->FilterCaption());
  FCount->setText(text);
}

void TConcordancePanel::ShowHit(size_t Hit) {
  const int row = FModel->RowOfHit(Hit);
  // A hit that is filtered out or outside the range has no row and is ignored.
  if (row < 0) return;
  const QModelIndex index = FModel->index(row, TConcordanceModel::MatchColumn);
  FTable->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  FTable->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

std::vector<int> TConcordancePanel::SelectedRows() const {
  std::vector<int> rows;
  // Selection ranges can overlap and come in any order, hence the sort and removal of duplicates.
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
