// The corpus window: a plot row and concordance rows over many files, fed
// by the corpus search in batches of line numbers; text is read only for the
// rows on screen, so memory does not grow with the hits.

#include "app/corpus_view.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/comparison.h"
#include "app/comparison_view.h"
#include "app/kwic.h"
#include "platform/cp932.h"
#include "platform/exception.h"
#include "regex/front/dbchar.h"
#include "regex/match/match_core.h"

namespace tamsel {

namespace {

// Corpus text and patterns are held as CP932 bytes; this turns them into a QString by way of
// UTF-8, for display only.
QString FromCp932(const std::string& Text) {
  return QString::fromStdString(Cp932ToUtf8(Text, true));
}

std::string PathBytes(const QString& Path) {
  return QFile::encodeName(Path).toStdString();
}

// Digits are grouped by the user's locale. In an English locale, 1234567 gives "1,234,567".
QString Count(int64_t N) {
  return QLocale().toString(static_cast<qlonglong>(N));
}

// An absent value shows as a dash instead of a number. With the default two digits, 3.14159 gives
// "3.14".
QString Rate(const std::optional<double>& Value, int Digits = 2) {
  return Value ? QString::number(*Value, 'f', Digits) : QStringLiteral("—");
}

// Cache key of a line of a file.
qint64 LineKey(uint32_t File, int64_t Line) {
  return (static_cast<qint64>(File) << 40) | static_cast<qint64>(Line);
}

// The most entries the recent-corpus list keeps; RememberCorpus trims to it.
constexpr int kRecentMax = 8;

// The left context ends at the match: cut at its left, so that the words
// next to the match stay in sight.
class TLeftContextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Only two columns get a change. Left context is elided from its left end, so the text beside
  // the match survives narrowing, and the match is bold. Every other column keeps the default
  // style.
  void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
    QStyledItemDelegate::initStyleOption(Option, Index);
    if (Index.column() == TCorpusConcordanceModel::LeftColumn) Option->textElideMode = Qt::ElideLeft;
    if (Index.column() == TCorpusConcordanceModel::MatchColumn) Option->font.setBold(true);
  }
};

}  // namespace

// Returns an empty label when there are no paths. A folder shows its native path plus the name
// filter in brackets if one is set. A list file shows its file name after a prefix. Files show one
// name, or the first name and a count of the others: three paths give the first name and 2.
QString TCorpusSource::Label() const {
  if (Paths.isEmpty()) return QString();
  switch (Kind) {
    case Folder:
      return QDir::toNativeSeparators(Paths.constFirst()) +
             (Filter.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(Filter));
    case ListFile:
      return QStringLiteral("リスト: ") + QFileInfo(Paths.constFirst()).fileName();
    case Files:
      break;
  }
  return Paths.size() == 1 ? QFileInfo(Paths.constFirst()).fileName()
                           : QStringLiteral("%1 ほか %2 ファイル")
                                 .arg(QFileInfo(Paths.constFirst()).fileName())
                                 .arg(Paths.size() - 1);
}

// The stored kind is clamped to 0..2, so an out-of-range value still maps to a valid TKind.
// Entries with no paths are dropped rather than offered in the menu.
QList<TCorpusSource> RecentCorpora() {
  QSettings settings;
  QList<TCorpusSource> recent;
  const int n = settings.beginReadArray(QStringLiteral("corpus/recent"));
  for (int i = 0; i < n; ++i) {
    settings.setArrayIndex(i);
    TCorpusSource source;
    source.Kind = static_cast<TCorpusSource::TKind>(
        std::clamp(settings.value(QStringLiteral("kind")).toInt(), 0, 2));
    source.Paths = settings.value(QStringLiteral("paths")).toStringList();
    source.Filter = settings.value(QStringLiteral("filter")).toString();
    if (!source.Paths.isEmpty()) recent << source;
  }
  settings.endArray();
  return recent;
}

// removeAll drops every entry equal to Source before prepending it, so a reopened corpus moves to
// the top instead of appearing twice. The list is trimmed to kRecentMax, and the whole settings
// array is rewritten with its new size.
void RememberCorpus(const TCorpusSource& Source) {
  QList<TCorpusSource> recent = RecentCorpora();
  recent.removeAll(Source);
  recent.prepend(Source);
  while (recent.size() > kRecentMax) recent.removeLast();
  QSettings settings;
  settings.beginWriteArray(QStringLiteral("corpus/recent"), static_cast<int>(recent.size()));
  for (int i = 0; i < recent.size(); ++i) {
    settings.setArrayIndex(i);
    settings.setValue(QStringLiteral("kind"), static_cast<int>(recent[i].Kind));
    settings.setValue(QStringLiteral("paths"), recent[i].Paths);
    settings.setValue(QStringLiteral("filter"), recent[i].Filter);
  }
  settings.endArray();
}

// ---------------------------------------------------------------------------
// The plot rows.

TCorpusPlot::TCorpusPlot(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("CorpusPlot"));
  setMouseTracking(false);
}

// The plot does not own HitLines. The pointer refers to the window's result, so it must stay valid
// as long as these rows are shown. The minimum height covers every row plus 4 pixels, so the
// scroll area scrolls instead of squeezing the rows.
void TCorpusPlot::SetRows(std::vector<TCorpusRow> Rows, const std::vector<std::vector<int64_t>>* HitLines) {
  FRows = std::move(Rows);
  FHitLines = HitLines;
  setMinimumHeight(static_cast<int>(FRows.size()) * kRowHeight + 4);
  updateGeometry();
  update();
}

// Asks for a full-height plot so the scroll area sizes to all rows; the width is only a
// preference.
QSize TCorpusPlot::sizeHint() const {
  return QSize(760, static_cast<int>(FRows.size()) * kRowHeight + 4);
}

// Two fifths of the width, kept between 160 and 380 pixels. A width of 1000 gives 400, clamped to
// 380; a width of 500 gives 200.
int TCorpusPlot::LabelWidth() const {
  return std::clamp(width() * 2 / 5, 160, 380);
}

// The strip takes whatever the labels and right margin leave. It is at least 1 pixel, so the
// lines-per-pixel division in mousePressEvent never divides by zero.
int TCorpusPlot::StripWidth() const {
  return std::max(1, width() - LabelWidth() - kRightMargin);
}

void TCorpusPlot::paintEvent(QPaintEvent* Event) {
  QPainter painter(this);
  painter.fillRect(Event->rect(), Qt::white);
  const QFontMetrics fm(font());
  const int labels = LabelWidth(), strip = StripWidth();
  // The figures column is sized by a sample string of wide digits plus 8 pixels. The file name
  // gets the rest of the label area, but never less than 40 pixels.
  const int counts = fm.horizontalAdvance(QStringLiteral("000,000 行 00,000 件 000.00/千行")) + 8;
  const int nameWidth = std::max(40, labels - counts - 8);
  // Only the rows in sight: a corpus may have thousands.
  const int first = std::max(0, Event->rect().top() / kRowHeight);
  // Clamped to the last row. With no rows, last is -1 and the loop does not run.
  const int last = std::min(static_cast<int>(FRows.size()) - 1, Event->rect().bottom() / kRowHeight);
  for (int r = first; r <= last; ++r) {
    const TCorpusRow& row = FRows[static_cast<size_t>(r)];
    const int top = r * kRowHeight;
    // Odd rows get a light grey band so long lists stay readable across the width.
    if (r % 2) painter.fillRect(0, top, width(), kRowHeight, QColor(246, 246, 246));
    painter.setPen(Qt::black);
    painter.drawText(QRect(4, top, nameWidth, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(QString::fromStdString(row.Name), Qt::ElideMiddle, nameWidth));
    painter.setPen(Qt::darkGray);
    // Hit count and rate mean something only for files the search finished. Other files show a
    // dash for hits and no rate.
    const bool searched = row.State == TCorpusFileState::Searched;
    const QString figures = QStringLiteral("%1 行 %2 件").arg(Count(row.Lines), searched ? Count(row.Hits) : QStringLiteral("—")) +
                            (searched ? QStringLiteral(" %1/千行").arg(Rate(row.PerThousandLines)) : QString());
    painter.drawText(QRect(labels - counts - 4, top, counts, kRowHeight), Qt::AlignRight | Qt::AlignVCenter,
                     figures);
    const int left = labels;
    painter.setPen(QColor(200, 200, 200));
    painter.drawRect(left, top + 3, strip, kRowHeight - 6);
    // A skipped file shows its reason inside the strip instead of hit marks.
    if (row.State == TCorpusFileState::Skipped) {
      painter.setPen(QColor(160, 80, 0));
      painter.drawText(QRect(left + 4, top, strip - 8, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       fm.elidedText(QStringLiteral("除外: ") + QString::fromStdString(row.Reason),
                                     Qt::ElideRight, strip - 8));
      continue;
    }
    // No strip marks before a search has sized the hit vectors, or for a file index outside them.
    if (!FHitLines || row.File >= FHitLines->size()) continue;
    // The file's hit lines are spread over the strip's pixel width by HitsPerColumn and drawn as
    // shaded columns, inset a few pixels from the row's frame.
    DrawShadedColumns(painter, left, top + 5, top + kRowHeight - 6,
                      HitsPerColumn(row.Lines, (*FHitLines)[row.File], strip));
  }
}

void TCorpusPlot::mousePressEvent(QMouseEvent* Event) {
  // The row comes from the press height. Presses below the last row are ignored.
  const int r = static_cast<int>(Event->position().y()) / kRowHeight;
  if (r < 0 || r >= static_cast<int>(FRows.size())) return;
  const TCorpusRow& row = FRows[static_cast<size_t>(r)];
  const int x = static_cast<int>(Event->position().x());
  // A press on the label area asks for that file's own chart rather than a single hit.
  if (x < LabelWidth()) {
    emit FileClicked(row.File);
    return;
  }
  if (!FHitLines || row.File >= FHitLines->size() || row.Lines <= 0) return;
  const std::vector<int64_t>& hits = (*FHitLines)[row.File];
  if (hits.empty()) return;
  // The hit nearest the click, if it lies within a few pixels of it.
  const double perPixel = static_cast<double>(row.Lines) / StripWidth();
  const double at = (x - LabelWidth()) * perPixel + 1;
  auto it = std::lower_bound(hits.begin(), hits.end(), static_cast<int64_t>(at));
  int64_t best = -1;
  double distance = 0;
  // Checks the first hit at or after the line and the one before it, and keeps the closer. At the
  // start both candidates are the same iterator, which changes nothing.
  for (auto c : {it, it == hits.begin() ? it : it - 1}) {
    if (c == hits.end()) continue;
    const double d = std::abs(static_cast<double>(*c) - at);
    if (best < 0 || d < distance) best = *c, distance = d;
  }
  // Accepts a hit within four pixels' worth of lines: 80 lines in the example above. When the
  // strip is wider than the file, the tolerance is 4 lines.
  if (best >= 0 && distance <= 4 * std::max(1.0, perPixel)) emit HitClicked(row.File, best);
}

// ---------------------------------------------------------------------------
// The concordance over the corpus.

TCorpusConcordanceModel::TCorpusConcordanceModel(QObject* Parent) : QAbstractTableModel(Parent) {}
TCorpusConcordanceModel::~TCorpusConcordanceModel() = default;

// The model does not own HitLines. The matcher is rebuilt from the request only to split each line
// into left, match and right. Without a pattern, or if ApplyRequest throws, there is no matcher:
// whole lines show as right context and context sorting does nothing.
void TCorpusConcordanceModel::SetHits(std::shared_ptr<const TCorpus> Corpus,
                                      const std::vector<std::vector<int64_t>>* HitLines,
                                      const TSearchRequest& Request) {
  FCorpus = std::move(Corpus);
  FHitLines = HitLines;
  FMatcher.reset();
  if (!Request.Pattern.empty()) {
    FMatcher = std::make_unique<TMatchCORE>(nullptr);
    try {
      ApplyRequest(*FMatcher, Request);
    } catch (const Exception&) {
      FMatcher.reset();  // the search compiled it; a matcher that cannot marks nothing
    }
  }
  HitsChanged();
}

// The cache is cleared because its texts are split by the current matcher, and a new request may
// mark different spans. The reset brackets Rebuild so views drop every index they held.
void TCorpusConcordanceModel::HitsChanged() {
  beginResetModel();
  FCache.clear();
  Rebuild();
  endResetModel();
}

// Returns early on unchanged text, so retyping the same filter does not reset the view or throw
// away cached lines.
void TCorpusConcordanceModel::SetFileFilter(const QString& Text) {
  if (Text == FFilter) return;
  FFilter = Text;
  HitsChanged();
}

// The match column sorts as the right context. Other columns are clamped into range. The cache is
// kept, since sorting changes only the row order and not the texts.
void TCorpusConcordanceModel::sort(int Column, Qt::SortOrder Order) {
  FSortColumn = Column == MatchColumn ? RightColumn : std::clamp(Column, 0, ColumnCount - 1);
  FSortOrder = Order;
  beginResetModel();
  Rebuild();
  endResetModel();
}

// Files with hits that pass a case-insensitive substring filter on their name are taken in name
// order, with the file index breaking ties so the order is fixed. Their lines follow in stored
// order. Sorting by line is stable, so equal line numbers keep this file order. Descending
// reverses the whole list, including line order within a file.
void TCorpusConcordanceModel::Rebuild() {
  FRows.clear();
  if (!FCorpus || !FHitLines) return;
  const std::vector<TCorpusFile>& files = FCorpus->Files();
  std::vector<uint32_t> shown;
  // Bounded by both sizes, in case the hit vectors and the corpus file list differ in length.
  for (uint32_t f = 0; f < FHitLines->size() && f < files.size(); ++f) {
    if ((*FHitLines)[f].empty()) continue;
    if (!FFilter.isEmpty() &&
        !QString::fromStdString(files[f].Name).contains(FFilter, Qt::CaseInsensitive)) {
      continue;
    }
    shown.push_back(f);
  }
  const auto byName = [&](uint32_t a, uint32_t b) {
    return std::tie(files[a].Name, a) < std::tie(files[b].Name, b);
  };
  std::sort(shown.begin(), shown.end(), byName);
  size_t total = 0;
  for (uint32_t f : shown) total += (*FHitLines)[f].size();
  FRows.reserve(total);
  for (uint32_t f : shown) {
    for (int64_t line : (*FHitLines)[f]) FRows.push_back({f, line});
  }
  if (FSortColumn == LineColumn) {
    std::stable_sort(FRows.begin(), FRows.end(), [](const THit& a, const THit& b) { return a.Line < b.Line; });
  } else if (FSortColumn == LeftColumn || FSortColumn == RightColumn) {
    SortByContext(FSortColumn == LeftColumn ? TConcordanceOrder::LeftContext : TConcordanceOrder::RightContext);
  }
  if (FSortOrder == Qt::DescendingOrder) std::reverse(FRows.begin(), FRows.end());
}

// This relies on FRows still being grouped by file, as Rebuild leaves it before this call. It
// gathers each run of rows from one file, reads those lines in a single pass, and builds a key per
// row. Rows then sort by key through an index permutation.
void TCorpusConcordanceModel::SortByContext(TConcordanceOrder Order) {
  if (!FMatcher) return;  // nothing to sort by: the rows stay by file
  // FRows is by file here: each file's lines are read in one pass, and only
  // the keys are kept.
  std::vector<std::string> keys(FRows.size());
  for (size_t from = 0; from < FRows.size();) {
    size_t to = from;
    std::vector<int64_t> lines;
    while (to < FRows.size() && FRows[to].File == FRows[from].File) lines.push_back(FRows[to++].Line);
    // std::unique removes only adjacent duplicates, and lower_bound below needs order, so both
    // rely on each file's lines arriving ascending.
    std::vector<int64_t> unique = lines;
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    std::vector<std::string> texts;
    try {
      texts = ReadCorpusLines(FCorpus->Files()[FRows[from].File], unique);
    } catch (const Exception&) {
      texts.clear();  // the file changed since: its rows sort first, unread
    }
    for (size_t r = from; r < to; ++r) {
      // Finds the row's line among the deduplicated lines read. A row with no text read keeps an
      // empty key.
      const size_t i = static_cast<size_t>(std::lower_bound(unique.begin(), unique.end(), FRows[r].Line) - unique.begin());
      if (i < texts.size()) keys[r] = ConcordanceKey(*FMatcher, texts[i], Order);
    }
    from = to;
  }
  std::vector<size_t> order(FRows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The sort is stable, so rows with equal keys, including the unread ones, stay in file-and-line
  // order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<THit> sorted;
  sorted.reserve(FRows.size());
  for (size_t i : order) sorted.push_back(FRows[i]);
  FRows = std::move(sorted);
}

// A linear search over the shown rows. It returns -1 when the hit is filtered out or not yet in
// the rows.
int TCorpusConcordanceModel::RowOf(size_t File, int64_t Line) const {
  const auto it = std::find(FRows.begin(), FRows.end(), THit{static_cast<uint32_t>(File), Line});
  return it == FRows.end() ? -1 : static_cast<int>(it - FRows.begin());
}

// Returns the CP932 bytes of the first match in the line. It returns empty when there is no
// matcher or no match.
std::string TCorpusConcordanceModel::FirstMatch(const std::string& Line) const {
  if (!FMatcher) return std::string();
  const std::vector<TMatchSpan> spans = FindMatches(*FMatcher, Line);
  return spans.empty() ? std::string() : Line.substr(spans[0].Start, spans[0].End - spans[0].Start);
}

void TCorpusConcordanceModel::ReadAround(int Row) const {
  // A screenful or so around the row, each file's lines in one read.
  const int from = std::max(0, Row - 64), to = std::min(rowCount(), Row + 192);
  // Only lines missing from the cache are gathered, grouped by file in a map so each file is
  // opened once.
  std::map<uint32_t, std::vector<int64_t>> wanted;
  for (int r = from; r < to; ++r) {
    const THit& hit = FRows[static_cast<size_t>(r)];
    if (!FCache.contains(LineKey(hit.File, hit.Line))) wanted[hit.File].push_back(hit.Line);
  }
  for (auto& [file, lines] : wanted) {
    // Sorted and deduplicated so the read walks each file forward once, and two rows with the same
    // line share one entry.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::vector<std::string> texts;
    try {
      texts = ReadCorpusLines(FCorpus->Files()[file], lines);
    } catch (const Exception&) {
      texts.clear();  // the file changed or went away since: its rows show no text
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      // Every requested line gets an entry, even when its read failed and the entry is empty. A
      // failed file is therefore not retried on every paint, only after the cache is cleared.
      auto row = std::make_unique<TRowText>();
      if (i < texts.size()) {
        const std::string& text = texts[i];
        row->Line = FromCp932(text);
        std::vector<TMatchSpan> spans;
        if (FMatcher) spans = FindMatches(*FMatcher, text);
        // With no matcher or no match, the whole line goes to the right context, which the
        // delegate shows left-aligned.
        if (spans.empty()) {
          row->Right = row->Line;
        } else {
          row->Left = FromCp932(text.substr(0, spans[0].Start));
          row->Match = FromCp932(text.substr(spans[0].Start, spans[0].End - spans[0].Start));
          row->Right = FromCp932(text.substr(spans[0].End));
        }
      }
      // The cache takes ownership of the entry, so the unique_ptr releases it.
      FCache.insert(LineKey(file, lines[i]), row.release());
    }
  }
}

// Looks in the cache first; on a miss it reads a block around the row and looks again. It can
// still return null if the cache did not keep the entry, and data() then shows nothing.
const TCorpusConcordanceModel::TRowText* TCorpusConcordanceModel::Text(int Row) const {
  const THit& hit = FRows[static_cast<size_t>(Row)];
  const qint64 key = LineKey(hit.File, hit.Line);
  if (TRowText* cached = FCache.object(key)) return cached;
  ReadAround(Row);
  return FCache.object(key);
}

int TCorpusConcordanceModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TCorpusConcordanceModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : ColumnCount;
}

// The file and line columns come straight from the row without reading text. Only the three
// context columns trigger a read through Text, so text is read only for rows a view asks about.
QVariant TCorpusConcordanceModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= rowCount() || !FCorpus) return {};
  const THit& hit = FRows[static_cast<size_t>(Index.row())];
  if (Index.column() == FileColumn) {
    if (Role == Qt::DisplayRole || Role == Qt::ToolTipRole) {
      return QString::fromStdString(FCorpus->Files()[hit.File].Name);
    }
    return {};
  }
  if (Index.column() == LineColumn) {
    if (Role == Qt::DisplayRole) return QString::number(hit.Line);
    if (Role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  const TRowText* t = Text(Index.row());
  if (!t) return {};
  switch (Role) {
    case Qt::DisplayRole:
      return Index.column() == LeftColumn ? t->Left : Index.column() == MatchColumn ? t->Match : t->Right;
    case Qt::ToolTipRole:
      return t->Line;
    case Qt::TextAlignmentRole:
      return Index.column() == LeftColumn ? int(Qt::AlignRight | Qt::AlignVCenter)
             : Index.column() == MatchColumn ? int(Qt::AlignHCenter | Qt::AlignVCenter)
                                            : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
      if (Index.column() == MatchColumn) return QColor(160, 0, 0);
      return {};
    default:
      return {};
  }
}

QVariant TCorpusConcordanceModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  switch (Section) {
    case FileColumn: return QStringLiteral("ファイル");
    case LineColumn: return QStringLiteral("行");
    case LeftColumn: return QStringLiteral("左の文脈");
    case MatchColumn: return QStringLiteral("一致");
    case RightColumn: return QStringLiteral("右の文脈");
    default: return {};
  }
}

// Errors throw EInOutError carrying the file name and Qt's error text, converted to CP932. Rows
// are written in the order shown, whatever the sort. Row indices are grouped per file, in
// ascending file index, so each file is read once.
void TCorpusConcordanceModel::WriteCsv(const QString& Path) const {
  QFile file(Path);
  // One helper raises the same error for open, write and flush failures, so the caller sees a
  // single error type.
  const auto failed = [&] {
    throw EInOutError(Utf8ToCp932(file.fileName().toStdString() + ": " + file.errorString().toStdString()));
  };
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) failed();
  std::string out = "file,line,match,text\n";
  // The rows in the order shown; each file's lines read in one pass over it,
  // a file at a time, so that the export holds one file's text at most.
  std::map<uint32_t, std::vector<size_t>> rowsOfFile;
  for (size_t r = 0; r < FRows.size(); ++r) rowsOfFile[FRows[r].File].push_back(r);
  // Holds a row's line text from the moment its file is read until the row is written.
  std::vector<std::string> lineOfRow(FRows.size());
  std::vector<bool> done(FRows.size(), false);
  size_t next = 0;  // the first row not yet written
  // Writes the longest run of finished rows from next onward, then frees each written text. Shown
  // rows A1, A2, B1 are written two after file A is read and one after file B.
  const auto flushReady = [&] {
    while (next < FRows.size() && done[next]) {
      const THit& hit = FRows[next];
      out += CsvField(FCorpus->Files()[hit.File].Name) + "," + std::to_string(hit.Line) + "," +
             CsvField(Cp932ToUtf8(FirstMatch(lineOfRow[next]), true)) + "," +
             CsvField(Cp932ToUtf8(lineOfRow[next], true)) + "\n";
      // Swapping with an empty string gives the memory back, which clearing alone may not.
      std::string().swap(lineOfRow[next]);
      ++next;
    }
    // A short write counts as a failure, like a failed open.
    if (file.write(out.data(), static_cast<qint64>(out.size())) != static_cast<qint64>(out.size())) failed();
    out.clear();
  };
  // Rows grouped by file (the usual order) are written as each file is read.
  for (auto& [f, rows] : rowsOfFile) {
    std::vector<int64_t> lines;
    for (size_t r : rows) lines.push_back(FRows[r].Line);
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    // A read failure here propagates to ExportCsv. Rows already written stay in the file.
    const std::vector<std::string> texts = ReadCorpusLines(FCorpus->Files()[f], lines);
    for (size_t r : rows) {
      const size_t i = static_cast<size_t>(std::lower_bound(lines.begin(), lines.end(), FRows[r].Line) - lines.begin());
      lineOfRow[r] = texts[i];
      done[r] = true;
    }
    flushReady();
  }
  // Writes whatever is still queued. With no rows at all, this call writes the header line.
  flushReady();
  if (!file.flush()) failed();
}

// ---------------------------------------------------------------------------
// The window.

TCorpusWindow::TCorpusWindow(TDictionarySource Dictionary, TSaveChooser Save, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FDictionary(std::move(Dictionary)), FSave(std::move(Save)) {
  setObjectName(QStringLiteral("CorpusWindow"));
  setWindowTitle(QStringLiteral("Tamsel — コーパス"));
  setAcceptDrops(true);
  resize(960, 720);

  // Each open dialog yields a source, and a cancelled dialog leaves Paths empty, which Choose
  // ignores. The name filter is taken from its box at the moment of choosing.
  FChooser = [this](QWidget* Parent, TCorpusSource::TKind Kind) {
    TCorpusSource source;
    source.Kind = Kind;
    source.Filter = FNameFilter->text().trimmed();
    if (Kind == TCorpusSource::Folder) {
      const QString dir = QFileDialog::getExistingDirectory(Parent, QStringLiteral("コーパスのフォルダを開く"));
      if (!dir.isEmpty()) source.Paths << dir;
    } else if (Kind == TCorpusSource::Files) {
      source.Paths = QFileDialog::getOpenFileNames(Parent, QStringLiteral("コーパスのファイルを開く"), QString(),
                                                   QStringLiteral("テキスト (*.txt);;すべて (*)"));
    } else {
      const QString list = QFileDialog::getOpenFileName(Parent, QStringLiteral("リストファイルを開く"), QString(),
                                                        QStringLiteral("リスト (*.txt *.lst);;すべて (*)"));
      if (!list.isEmpty()) source.Paths << list;
    }
    return source;
  };

  auto* menuBar = new QMenuBar(this);
  QMenu* fileMenu = menuBar->addMenu(QStringLiteral("ファイル(&F)"));
  QAction* openFolder = fileMenu->addAction(QStringLiteral("フォルダを開く..."));
  openFolder->setObjectName(QStringLiteral("OpenFolderAction"));
  openFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  QAction* openFiles = fileMenu->addAction(QStringLiteral("ファイルを開く..."));
  openFiles->setObjectName(QStringLiteral("OpenFilesAction"));
  QAction* openList = fileMenu->addAction(QStringLiteral("リストファイルを開く..."));
  openList->setObjectName(QStringLiteral("OpenListAction"));
  FRecent = fileMenu->addMenu(QStringLiteral("最近のコーパス"));
  FRecent->setObjectName(QStringLiteral("RecentCorpora"));
  fileMenu->addSeparator();
  QAction* exportCsv = fileMenu->addAction(QStringLiteral("用例をCSVで保存..."));
  exportCsv->setObjectName(QStringLiteral("CorpusCsvAction"));
  fileMenu->addSeparator();
  QAction* closeAction = fileMenu->addAction(QStringLiteral("閉じる"));
  closeAction->setShortcut(QKeySequence::Close);
  connect(FRecent, &QMenu::aboutToShow, this, &TCorpusWindow::FillRecent);

  FPattern = new QLineEdit(this);
  FPattern->setObjectName(QStringLiteral("CorpusPattern"));
  FSearch = new QPushButton(QStringLiteral("解析"), this);
  FSearch->setObjectName(QStringLiteral("CorpusSearch"));
  // Stays disabled until a non-empty corpus is open; SetBusy keeps it so afterwards.
  FSearch->setEnabled(false);
  FCancel = new QPushButton(QStringLiteral("中止"), this);
  FCancel->setObjectName(QStringLiteral("CorpusCancel"));
  FCancel->setEnabled(false);
  FNameFilter = new QLineEdit(QStringLiteral("*.txt"), this);
  FNameFilter->setObjectName(QStringLiteral("CorpusNameFilter"));
  FNameFilter->setToolTip(QStringLiteral("フォルダから取るファイルの名前 (空: すべて)"));
  FNameFilter->setMaximumWidth(120);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("パターン:"), this));
  top->addWidget(FPattern, 1);
  top->addWidget(FSearch);
  top->addWidget(FCancel);
  top->addSpacing(12);
  top->addWidget(new QLabel(QStringLiteral("ファイル名:"), this));
  top->addWidget(FNameFilter);

  FStatus = new QLabel(QStringLiteral("コーパスを開いてください (ファイル → フォルダを開く、またはフォルダをここへドロップ)"), this);
  FStatus->setObjectName(QStringLiteral("CorpusStatus"));
  FStatus->setWordWrap(true);
  FProgress = new QProgressBar(this);
  FProgress->setObjectName(QStringLiteral("CorpusProgress"));
  // The range runs to 1000 so progress is set in tenths of a percent.
  FProgress->setRange(0, 1000);
  FProgress->hide();

  FOrder = new QComboBox(this);
  FOrder->setObjectName(QStringLiteral("CorpusOrder"));
  FOrder->addItems({QStringLiteral("名前順"), QStringLiteral("ヒット数順"), QStringLiteral("1000行あたり順")});
  auto* orderLine = new QHBoxLayout;
  orderLine->addWidget(new QLabel(QStringLiteral("ファイルごとの分布 (行をクリック: そのファイルのグラフ、印をクリック: その用例)"), this), 1);
  orderLine->addWidget(new QLabel(QStringLiteral("並べ替え:"), this));
  orderLine->addWidget(FOrder);
  FPlot = new TCorpusPlot;
  FPlotArea = new QScrollArea(this);
  // QScrollArea::setWidget takes ownership of the plot, so it needs no parent of its own.
  FPlotArea->setWidget(FPlot);
  // The plot follows the viewport width and never scrolls sideways. LabelWidth and StripWidth
  // therefore always fit the visible area.
  FPlotArea->setWidgetResizable(true);
  FPlotArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* plotBox = new QWidget(this);
  auto* plotLayout = new QVBoxLayout(plotBox);
  plotLayout->setContentsMargins(0, 0, 0, 0);
  plotLayout->addLayout(orderLine);
  plotLayout->addWidget(FPlotArea, 1);

  // One row of eight cells. Their order matches the column indices RefreshMeasures writes.
  FMeasures = new QTableWidget(1, 8, this);
  FMeasures->setObjectName(QStringLiteral("CorpusMeasures"));
  FMeasures->setHorizontalHeaderLabels({QStringLiteral("ファイル"), QStringLiteral("行数"), QStringLiteral("ヒット"),
                                        QStringLiteral("1000行あたり"), QStringLiteral("DP"), QStringLiteral("DPnorm"),
                                        QStringLiteral("Juilland D"), QStringLiteral("ARF")});
  FMeasures->verticalHeader()->hide();
  FMeasures->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FMeasures->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // Fixed to the header plus its single row, so the splitter gives any spare height to the plot.
  FMeasures->setFixedHeight(FMeasures->horizontalHeader()->sizeHint().height() + FMeasures->rowHeight(0) + 4);
  FMeasures->setToolTip(QStringLiteral("ファイルをそれぞれの大きさの部分とした分散の尺度 (検索したファイルのみ)"));

  FModel = new TCorpusConcordanceModel(this);
  FTable = new QTableView(this);
  FTable->setObjectName(QStringLiteral("CorpusConcordance"));
  FTable->setModel(FModel);
  FTable->setItemDelegate(new TLeftContextDelegate(FTable));
  FTable->setSortingEnabled(true);
  // The starting indicator, the file column ascending, matches the by-name grouping Rebuild
  // produces when nothing else is chosen.
  FTable->horizontalHeader()->setSortIndicator(TCorpusConcordanceModel::FileColumn, Qt::AscendingOrder);
  FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTable->verticalHeader()->hide();
  // Row height is derived from the font, so every row takes exactly one line of text.
  FTable->verticalHeader()->setDefaultSectionSize(FTable->fontMetrics().height() + 6);
  FTable->setWordWrap(false);
  FTable->horizontalHeader()->setStretchLastSection(true);
  FTable->setColumnWidth(TCorpusConcordanceModel::FileColumn, 160);
  FTable->setColumnWidth(TCorpusConcordanceModel::LineColumn, 60);
  FTable->setColumnWidth(TCorpusConcordanceModel::LeftColumn, 260);
  FTable->setColumnWidth(TCorpusConcordanceModel::MatchColumn, 90);
  FFileFilter = new QLineEdit(this);
  FFileFilter->setObjectName(QStringLiteral("CorpusFileFilter"));
  FFileFilter->setPlaceholderText(QStringLiteral("ファイル名で絞り込み"));
  FFileFilter->setClearButtonEnabled(true);
  FRowCount = new QLabel(this);
  auto* concordanceLine = new QHBoxLayout;
  concordanceLine->addWidget(new QLabel(QStringLiteral("用例一覧"), this));
  concordanceLine->addWidget(FFileFilter, 1);
  concordanceLine->addWidget(FRowCount);
  auto* concordanceBox = new QWidget(this);
  auto* concordanceLayout = new QVBoxLayout(concordanceBox);
  concordanceLayout->setContentsMargins(0, 0, 0, 0);
  concordanceLayout->addLayout(concordanceLine);
  concordanceLayout->addWidget(FTable, 1);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  auto* middle = new QWidget(this);
  auto* middleLayout = new QVBoxLayout(middle);
  middleLayout->setContentsMargins(0, 0, 0, 0);
  middleLayout->addWidget(plotBox, 1);
  middleLayout->addWidget(FMeasures);
  splitter->addWidget(middle);
  splitter->addWidget(concordanceBox);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);

  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(menuBar);
  layout->addLayout(top);
  layout->addWidget(FStatus);
  layout->addWidget(FProgress);
  layout->addWidget(splitter, 1);

  // A window-wide Escape shortcut, so cancelling works whichever child has focus.
  auto* cancelKey = new QAction(this);
  cancelKey->setShortcut(QKeySequence(Qt::Key_Escape));
  addAction(cancelKey);

  connect(openFolder, &QAction::triggered, this, [this] { Choose(TCorpusSource::Folder); });
  connect(openFiles, &QAction::triggered, this, [this] { Choose(TCorpusSource::Files); });
  connect(openList, &QAction::triggered, this, [this] { Choose(TCorpusSource::ListFile); });
  connect(exportCsv, &QAction::triggered, this, &TCorpusWindow::ExportCsv);
  connect(closeAction, &QAction::triggered, this, &QWidget::close);
  connect(FSearch, &QPushButton::clicked, this, &TCorpusWindow::Search);
  // Enter in the pattern box searches only when the button would, that is when idle with a corpus
  // open.
  connect(FPattern, &QLineEdit::returnPressed, this, [this] {
    if (FSearch->isEnabled()) Search();
  });
  connect(FCancel, &QPushButton::clicked, this, &TCorpusWindow::Cancel);
  connect(cancelKey, &QAction::triggered, this, &TCorpusWindow::Cancel);
  connect(FOrder, &QComboBox::currentIndexChanged, this, &TCorpusWindow::RefreshRows);
  // Each change of filter resets the model, and the row count is updated after it.
  connect(FFileFilter, &QLineEdit::textChanged, this, [this](const QString& Text) {
    FModel->SetFileFilter(Text.trimmed());
    FRowCount->setText(QStringLiteral("%1 件").arg(Count(FModel->rowCount())));
  });
  // Sends the file's path, decoded back from bytes, and the last searched pattern as text.
  // Out-of-range indices are ignored.
  connect(FPlot, &TCorpusPlot::FileClicked, this, [this](size_t File) {
    if (FCorpus && File < FCorpus->Files().size()) {
      emit FileChartRequested(QFile::decodeName(QByteArray::fromStdString(FCorpus->Files()[File].Path)),
                              FromCp932(FRequest.Pattern));
    }
  });
  connect(FPlot, &TCorpusPlot::HitClicked, this, &TCorpusWindow::ShowHit);
}

// The worker captures this, so the thread has to finish before members it uses are destroyed.
TCorpusWindow::~TCorpusWindow() {
  Join();
}

// Raising the cancel flag makes a running open or search stop early, then waits for it. After a
// normal end the thread is already done and the join returns at once.
void TCorpusWindow::Join() {
  if (!FWorker.joinable()) return;
  FCancelFlag = true;
  FWorker.join();
}

void TCorpusWindow::closeEvent(QCloseEvent* Event) {
  Join();  // a search or an opening ends with the window
  QWidget::closeEvent(Event);
}

// Accepts the drag if at least one URL is a local file or folder; other URLs cannot be opened.
void TCorpusWindow::dragEnterEvent(QDragEnterEvent* Event) {
  for (const QUrl& url : Event->mimeData()->urls()) {
    if (url.isLocalFile()) {
      Event->acceptProposedAction();
      return;
    }
  }
}

void TCorpusWindow::dropEvent(QDropEvent* Event) {
  TCorpusSource source;
  for (const QUrl& url : Event->mimeData()->urls()) {
    if (url.isLocalFile()) source.Paths << url.toLocalFile();
  }
  if (source.Paths.isEmpty()) return;
  Event->acceptProposedAction();
  // Exactly one folder becomes a folder source. Anything else, such as one plain file or several
  // folders, is opened as a list of files.
  source.Kind = source.Paths.size() == 1 && QFileInfo(source.Paths.constFirst()).isDir() ? TCorpusSource::Folder
                                                                                          : TCorpusSource::Files;
  source.Filter = FNameFilter->text().trimmed();
  OpenSource(source);
}

void TCorpusWindow::Choose(TCorpusSource::TKind Kind) {
  const TCorpusSource source = FChooser(this, Kind);
  if (!source.Paths.isEmpty()) OpenSource(source);
}

// Rebuilt each time the menu opens, so it shows what RememberCorpus last wrote. Each action keeps
// its own copy of the source.
void TCorpusWindow::FillRecent() {
  FRecent->clear();
  const QList<TCorpusSource> recent = RecentCorpora();
  if (recent.isEmpty()) FRecent->addAction(QStringLiteral("(なし)"))->setEnabled(false);
  for (const TCorpusSource& source : recent) {
    connect(FRecent->addAction(source.Label()), &QAction::triggered, this, [this, source] { OpenSource(source); });
  }
}

// Search is enabled only when idle with at least one corpus file. Progress restarts at zero,
// labelled with What and the percentage.
void TCorpusWindow::SetBusy(bool Busy, const QString& What) {
  FCancel->setEnabled(Busy);
  FSearch->setEnabled(!Busy && FCorpus && !FCorpus->Files().empty());
  FProgress->setVisible(Busy);
  FProgress->setValue(0);
  FProgress->setFormat(What + QStringLiteral(" %p%"));
}

// Only raises the flag. The worker notices it and ends through its usual completion path, which
// tidies up the window.
void TCorpusWindow::Cancel() {
  FCancelFlag = true;
}

// Ignored while busy. The progress callback runs on the worker thread, so it posts its update to
// the window's thread. Bytes give the fraction when known, otherwise files do: 250 of 1000 bytes
// sets 250, shown as 25%.
void TCorpusWindow::OpenSource(const TCorpusSource& Source) {
  if (Busy()) return;
  TCorpusOptions options;
  options.NameFilter = Source.Filter.toStdString();
  options.pCancel = &FCancelFlag;
  options.OnProgress = [this](const TCorpusProgress& P) {
    QMetaObject::invokeMethod(
        this,
        [this, P] {
          FProgress->setValue(P.Bytes ? static_cast<int>(1000.0 * P.BytesDone / P.Bytes)
                                      : P.Files ? static_cast<int>(1000 * P.FilesDone / P.Files) : 0);
          FStatus->setText(QStringLiteral("開いています: %1 / %2 ファイル").arg(Count(P.FilesDone)).arg(Count(P.Files)));
        },
        Qt::QueuedConnection);
  };
  std::vector<std::string> paths;
  // Paths are converted to bytes here on the GUI thread, and the worker gets its own copy.
  for (const QString& p : Source.Paths) paths.push_back(PathBytes(p));
  FCancelFlag = false;
  SetBusy(true, QStringLiteral("開いています"));
  // A list file source opens only its first path. Both exception kinds become a CP932 message for
  // the GUI thread.
  FWorker = std::thread([this, paths, options, Source] {
    std::shared_ptr<const TCorpus> corpus;
    std::string error;
    try {
      corpus = std::make_shared<const TCorpus>(Source.Kind == TCorpusSource::ListFile
                                                   ? TCorpus::OpenListFile(paths.front(), options)
                                                   : TCorpus::Open(paths, options));
    } catch (const Exception& e) {
      error = e.Message();
    } catch (const std::exception& e) {
      error = Utf8ToCp932(e.what());
    }
    QMetaObject::invokeMethod(
        this,
        [this, corpus, Source, error] {
          // The finished thread is joined first. Assigning a new std::thread to a joinable one
          // would call std::terminate at the next open or search.
          Join();
          SetBusy(false, QString());
          // On failure the previous corpus stays in place; only the status is redrawn before
          // reporting.
          if (!error.empty()) {
            UpdateStatus();
            emit Failed(error);
            return;
          }
          CorpusOpened(corpus, Source);
        },
        Qt::QueuedConnection);
  });
}

// The result gets one empty slot per file and the request is cleared, so plot and table show the
// new corpus with no hits. A corpus whose opening was cancelled is not added to the recent list.
void TCorpusWindow::CorpusOpened(std::shared_ptr<const TCorpus> Corpus, const TCorpusSource& Source) {
  FCorpus = std::move(Corpus);
  FSource = Source;
  FResult = TCorpusSearchResult();
  FResult.Files.resize(FCorpus->Files().size());
  FResult.HitLines.resize(FCorpus->Files().size());
  FRequest = TSearchRequest();
  FModel->SetHits(FCorpus, &FResult.HitLines, FRequest);
  if (!FCorpus->Cancelled()) RememberCorpus(Source);
  SetBusy(false, QString());
  RefreshRows();
  RefreshMeasures();
  UpdateStatus();
  emit Opened();
}

void TCorpusWindow::UpdateStatus() {
  if (!FCorpus) {
    setWindowTitle(QStringLiteral("Tamsel — コーパス"));
    return;
  }
  const TCorpus& c = *FCorpus;
  // The title carries the source label, file count and line count, so several windows can be told
  // apart.
  setWindowTitle(QStringLiteral("Tamsel — コーパス: %1 (%2 ファイル, %3 行)")
                     .arg(FSource.Label(), Count(static_cast<int64_t>(c.Files().size())), Count(c.Lines())));
  QStringList encodings;
  for (const TCorpusEncodingCount& e : c.Encodings()) {
    encodings << QStringLiteral("%1 %2").arg(QString::fromLatin1(EncodingName(e.Encoding))).arg(Count(static_cast<int64_t>(e.Files)));
  }
  QString text = QStringLiteral("%1 ファイル・%2 行・%3 — 文字コード: %4")
                     .arg(Count(static_cast<int64_t>(c.Files().size())), Count(c.Lines()),
                          QLocale().formattedDataSize(static_cast<qint64>(c.Bytes())),
                          encodings.isEmpty() ? QStringLiteral("—") : encodings.join(QStringLiteral(", ")));
  if (c.Cancelled()) text += QStringLiteral(" (中止: 途中までのファイル)");
  // Every entry not taken, and every file the search skipped, with why.
  QStringList skipped;
  for (const TCorpusSkip& s : c.Skipped()) {
    skipped << QString::fromStdString(s.Name) + QStringLiteral(": ") + QString::fromStdString(s.Reason);
  }
  int searchSkipped = 0;
  for (size_t f = 0; f < FResult.Files.size(); ++f) {
    if (FResult.Files[f].State != TCorpusFileState::Skipped) continue;
    ++searchSkipped;
    skipped << QString::fromStdString(c.Files()[f].Name) + QStringLiteral(": ") +
                   QString::fromStdString(FResult.Files[f].Reason);
  }
  if (!skipped.isEmpty()) {
    text += QStringLiteral("・除外 %1 件 (ポインタを重ねると理由)").arg(skipped.size());
  }
  // Search figures appear only once a pattern has been searched. They count files the search
  // finished and those among them with at least one hit.
  if (!FRequest.Pattern.empty()) {
    size_t withHits = 0, searched = 0;
    for (const TCorpusFileResult& f : FResult.Files) {
      searched += f.State == TCorpusFileState::Searched;
      withHits += f.State == TCorpusFileState::Searched && f.Hits > 0;
    }
    text += QStringLiteral("\n「%1」: %2 件、%3 / %4 ファイルに出現")
                .arg(FromCp932(FRequest.Pattern), Count(FResult.Hits), Count(static_cast<int64_t>(withHits)),
                     Count(static_cast<int64_t>(searched)));
    if (FResult.Cancelled) text += QStringLiteral(" (中止)");
  }
  // The tooltip lists at most 40 reasons. With 45, the first 40 show and a last line counts the
  // other 5.
  constexpr int kShownReasons = 40;
  QStringList tip = skipped.mid(0, kShownReasons);
  if (skipped.size() > kShownReasons) tip << QStringLiteral("…ほか %1 件").arg(skipped.size() - kShownReasons);
  FStatus->setToolTip(tip.join(QLatin1Char('\n')));
  FStatus->setText(text);
  FRowCount->setText(QStringLiteral("%1 件").arg(Count(FModel->rowCount())));
}

// The fuzzy and synonym flags are set only here; nothing is searched until Search runs.
void TCorpusWindow::SetPattern(const QString& Pattern, bool Fuzzy, bool Synonyms) {
  FPattern->setText(Pattern);
  FFuzzy = Fuzzy;
  FSynonyms = Synonyms;
}

// An empty pattern does nothing. The synonym dictionary is fetched anew for each search.
void TCorpusWindow::Search() {
  if (Busy() || !FCorpus) return;
  TSearchRequest request;
  request.Pattern = TypedPatternToCp932(FPattern->text().toStdString());
  if (request.Pattern.empty()) return;
  request.Fuzzy = FFuzzy;
  request.Synonyms = FSynonyms;
  if (FDictionary) request.SynonymDic = FDictionary();
  TCorpusPattern pattern(request.Pattern);
  pattern.UseFuzzyCharDic = request.Fuzzy;
  pattern.UseSynonymDic = request.Synonyms;
  if (request.SynonymDic) pattern.SynonymDics.push_back(request.SynonymDic.get());
  pattern.UseEquivalentCodes = request.EquivalentCodes;
  std::shared_ptr<TCorpusSearch> search;
  try {
    // Constructing the search before touching any state means a rejected pattern leaves the
    // previous results and views unchanged.
    search = std::make_shared<TCorpusSearch>(*FCorpus, pattern);  // a bad pattern stops here
  } catch (const Exception& e) {
    emit Failed(e.Message());
    return;
  }
  FRequest = request;
  FResult = TCorpusSearchResult();
  FResult.Files.resize(FCorpus->Files().size());
  FResult.HitLines.resize(FCorpus->Files().size());
  FModel->SetHits(FCorpus, &FResult.HitLines, FRequest);
  // Callbacks run on the worker thread, so each one posts to the window's thread. The hit batch is
  // moved into the queued lambda instead of copied.
  search->OnHits = [this](TCorpusHits&& Hits) {
    QMetaObject::invokeMethod(this, [this, h = std::move(Hits)]() mutable { HitsArrived(std::move(h)); },
                              Qt::QueuedConnection);
  };
  search->OnFileDone = [this](size_t File, const TCorpusFileResult& Done) {
    QMetaObject::invokeMethod(this, [this, File, Done] { FileDone(File, Done); }, Qt::QueuedConnection);
  };
  search->OnProgress = [this](const TCorpusSearchProgress& P) {
    QMetaObject::invokeMethod(
        this,
        [this, P] {
          FProgress->setValue(P.Bytes ? static_cast<int>(1000.0 * P.BytesDone / P.Bytes) : 0);
          FProgress->setFormat(QStringLiteral("解析中: %1 / %2 ファイル・%3 件 %p%")
                                   .arg(Count(P.FilesDone), Count(P.Files), Count(P.Hits)));
        },
        Qt::QueuedConnection);
  };
  FCancelFlag = false;
  SetBusy(true, QStringLiteral("解析中"));
  RefreshRows();
  UpdateStatus();
  // The corpus stays alive with the search, whatever the window opens next.
  std::shared_ptr<const TCorpus> corpus = FCorpus;
  // The thread runs the search with the shared cancel flag. Its result or error message comes back
  // through SearchEnded on the GUI thread.
  FWorker = std::thread([this, search, corpus] {
    TCorpusSearchResult result;
    std::string error;
    try {
      result = search->Run(&FCancelFlag);
    } catch (const Exception& e) {
      error = e.Message();
    } catch (const std::exception& e) {
      error = Utf8ToCp932(e.what());
    }
    QMetaObject::invokeMethod(
        this, [this, r = std::move(result), error]() mutable { SearchEnded(std::move(r), error); },
        Qt::QueuedConnection);
  });
}

void TCorpusWindow::HitsArrived(TCorpusHits Hits) {
  // Batches for an index outside the result are ignored. Lines are appended in arrival order, and
  // the file's count and the total grow by the batch size.
  if (Hits.File >= FResult.HitLines.size()) return;
  std::vector<int64_t>& lines = FResult.HitLines[Hits.File];
  lines.insert(lines.end(), Hits.Lines.begin(), Hits.Lines.end());
  FResult.Files[Hits.File].Hits += static_cast<int64_t>(Hits.Lines.size());
  FResult.Hits += static_cast<int64_t>(Hits.Lines.size());
  // The views are drawn again a few times a second, not at every batch.
  if (!FRefreshQueued) {
    // At most one refresh is pending at a time, so bursts of batches redraw at most five times a
    // second.
    FRefreshQueued = true;
    QTimer::singleShot(200, this, [this] {
      FRefreshQueued = false;
      if (!Busy()) return;  // the end draws them
      RefreshRows();
      UpdateStatus();
      // Rows sorted by context would read every file again at each batch:
      // they are made at the end.
      if (FModel->SortsByContext()) return;
      // The rows are made again; where the user was reading stays in view.
      const int scrolled = FTable->verticalScrollBar()->value();
      const QModelIndex current = FTable->currentIndex();
      const TCorpusConcordanceModel::THit at =
          current.isValid() ? FModel->Shown()[static_cast<size_t>(current.row())] : TCorpusConcordanceModel::THit{};
      FModel->HitsChanged();
      if (current.isValid()) {
        const int row = FModel->RowOf(at.File, at.Line);
        if (row >= 0) FTable->setCurrentIndex(FModel->index(row, current.column()));
      }
      // Puts the scroll bar back where it was, so new rows arriving do not move what the user is
      // reading.
      FTable->verticalScrollBar()->setValue(scrolled);
      FRowCount->setText(QStringLiteral("%1 件").arg(Count(FModel->rowCount())));
    });
  }
}

void TCorpusWindow::FileDone(size_t File, const TCorpusFileResult& Done) {
  if (File >= FResult.Files.size()) return;
  // A file that ends in any state other than searched loses the hits it had already handed over.
  // They are subtracted from the total and their memory is freed.
  if (Done.State != TCorpusFileState::Searched) {
    // Its hits handed over are void.
    FResult.Hits -= static_cast<int64_t>(FResult.HitLines[File].size());
    std::vector<int64_t>().swap(FResult.HitLines[File]);
  }
  // The stored state feeds the plot's figures and the status line's skip list.
  FResult.Files[File] = Done;
}

void TCorpusWindow::SearchEnded(TCorpusSearchResult Result, const std::string& Error) {
  // Reaps the finished thread so a later open or search can start a new one.
  Join();
  // On success the final result from Run replaces the one built up from batches. On error the
  // batches are kept and marked as cancelled.
  if (Error.empty()) {
    FResult = std::move(Result);
  } else {
    FResult.Cancelled = true;
  }
  SetBusy(false, QString());
  // The model is reset once with the final hits. Context sorting, which is skipped while busy,
  // happens here.
  FModel->SetHits(FCorpus, &FResult.HitLines, FRequest);
  RefreshRows();
  RefreshMeasures();
  UpdateStatus();
  if (!Error.empty()) emit Failed(Error);
  emit Searched();
}

void TCorpusWindow::RefreshRows() {
  if (!FCorpus) return;
  std::vector<TCorpusRow> rows = CorpusRows(*FCorpus, FResult);
  const int order = FOrder->currentIndex();
  // Combo index 1 sorts by hits and 2 by rate; anything else sorts by name.
  SortCorpusRows(rows, order == 1 ? TCorpusRowOrder::Hits : order == 2 ? TCorpusRowOrder::Rate : TCorpusRowOrder::Name);
  FPlot->SetRows(std::move(rows), &FResult.HitLines);
}

void TCorpusWindow::RefreshMeasures() {
  const auto set = [this](int Column, const QString& Text) {
    auto* item = new QTableWidgetItem(Text);
    item->setTextAlignment(Qt::AlignCenter);
    FMeasures->setItem(0, Column, item);
  };
  // Without a corpus or a searched pattern, all eight cells are blanked so no stale figures
  // remain.
  if (!FCorpus || FRequest.Pattern.empty()) {
    for (int c = 0; c < FMeasures->columnCount(); ++c) set(c, QString());
    return;
  }
  // Each file is taken as one part. Counts are grouped by locale, the dispersion measures get
  // three decimals and ARF gets one.
  const Dispersion_t d = CorpusDispersion(*FCorpus, FResult);
  set(0, Count(d.Parts));
  set(1, Count(d.Lines));
  set(2, Count(d.Hits));
  set(3, Rate(d.PerThousandLines));
  set(4, Rate(d.DP, 3));
  set(5, Rate(d.DPnorm, 3));
  set(6, Rate(d.JuillandD, 3));
  set(7, QString::number(d.ARF, 'f', 1));
}

void TCorpusWindow::ShowHit(size_t File, int64_t Line) {
  int row = FModel->RowOf(File, Line);
  // If the file filter hides the hit, clearing the filter resets the model through its textChanged
  // handler, and the search is tried once more.
  if (row < 0 && !FFileFilter->text().isEmpty()) {
    FFileFilter->clear();
    row = FModel->RowOf(File, Line);
  }
  if (row < 0) return;
  const QModelIndex index = FModel->index(row, TCorpusConcordanceModel::MatchColumn);
  // Selects the whole row and centres it, so a hit clicked in the plot shows in the table.
  FTable->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  FTable->setCurrentIndex(index);
  FTable->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TCorpusWindow::ExportCsv() {
  // With no rows there is nothing to save, so no dialog opens. An empty path from the chooser
  // means it was cancelled.
  if (FModel->rowCount() == 0) return;
  const QString path = FSave(this, QStringLiteral("用例をCSVで保存"), QStringLiteral("CSV (*.csv)"));
  if (path.isEmpty()) return;
  try {
    FModel->WriteCsv(path);
  } catch (const Exception& e) {
    // Only Exception is caught, which covers the errors WriteCsv raises and read failures passed
    // up from it.
    emit Failed(e.Message());
  }
}

}  // namespace tamsel
