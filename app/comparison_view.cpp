/*
 * A window queues (pattern, file) requests and searches them one at a time through one
 * TSearchRunner; each finished search becomes a row. TTickRows draws the rows as shaded strips
 * against each file's length, and a table lists each row's dispersion measures for the chosen
 * number of parts. AddRow queues, Next starts the front request only when nothing is running, and
 * Searched takes the finished result and calls Next again. Refresh rebuilds the table and repaints
 * the strips after any change to the rows, and a single Draw serves the screen, PNG and SVG.
 */
#include "app/comparison_view.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/word_tables.h"
#include "platform/cp932.h"
#include "platform/exception.h"
#include "regex/front/dbchar.h"

namespace tamsel {

namespace {

QString FromCp932(const std::string& Text) {
  return QString::fromStdString(Cp932ToUtf8(Text, true));
}

// No value shows as a dash; three decimals unless asked otherwise.
QString Measure(const std::optional<double>& Value, int Digits = 3) {
  return Value ? QString::number(*Value, 'f', Digits) : QStringLiteral("—");
}

}  // namespace

// Two rows high even when empty, so the area keeps its room.
TTickRows::TTickRows(const std::vector<TComparisonRow>& Rows, QWidget* Parent)
    : QWidget(Parent), FRows(Rows) {
  setObjectName(QStringLiteral("ComparisonTicks"));
  setMinimumHeight(2 * kRowHeight);
}

// As high as the content, so that with many rows the scroll area scrolls instead of squeezing
// them.
QSize TTickRows::sizeHint() const {
  return QSize(720, ContentHeight());
}

// A 6-pixel margin above the first row; row r starts at 6 + r × kRowHeight.
int TTickRows::RowTop(int Row) const {
  return 6 + Row * kRowHeight;
}

// Below the last row, 24 pixels hold the percent scale. Draw starts it 2 pixels down, with a
// 4-pixel tick and 14-pixel text, ending 20 pixels below.
int TTickRows::ContentHeight() const {
  return RowTop(static_cast<int>(FRows.size())) + 24;
}

namespace {

QString PatternLabel(const TSearchRequest& Request) {
  QString pattern = FromCp932(AskedFor(Request));
  if (!Request.Lemma.empty()) pattern += QStringLiteral(" [語彙素]");
  if (Request.Fuzzy) pattern += QStringLiteral(" [あいまい]");
  if (Request.Synonyms) pattern += QStringLiteral(" [同義語]");
  return pattern;
}

// Shows only the file's name, with hits over measured lines.
QString CountsLabel(const TSearchResult& Row) {
  return QStringLiteral("%1 (%2 / %3 行)")
      .arg(QFileInfo(QString::fromStdString(Row.Request().File.Path)).fileName())
      .arg(QLocale().toString(static_cast<qlonglong>(Row.HitCount())))
      .arg(QLocale().toString(static_cast<qlonglong>(Row.MeasuredLineCount())));
}

}  // namespace

// Each row is scaled to its own fullest column, so a sparse row still reaches full strength
// somewhere. Columns with no hits are skipped, which leaves the white under them.
void DrawShadedColumns(QPainter& Painter, int Left, int Top, int Bottom,
                       const std::vector<int64_t>& Columns) {
  const int64_t most = Columns.empty() ? 0 : *std::max_element(Columns.begin(), Columns.end());
  for (size_t x = 0; x < Columns.size(); ++x) {
    const int shade = ColumnShade(Columns[x], most);
    if (shade == 0) continue;
    QColor tick(200, 0, 0);
    tick.setAlpha(shade);
    Painter.setPen(tick);
    Painter.drawLine(Left + static_cast<int>(x), Top, Left + static_cast<int>(x), Bottom);
  }
}

// The label column is at least 120 pixels wide, or the widest label plus 16, capped at half the
// width but never below 120. A widest label of 400 in 600 pixels gives min(416, 300) = 300; in 200
// pixels the cap is 120.
int TTickRows::LabelWidth(int Width) const {
  const QFontMetrics fm(font());
  int widest = 120;
  for (const TComparisonRow& row : FRows) {
    widest = std::max({widest, fm.horizontalAdvance(PatternLabel(row->Request())),
                       fm.horizontalAdvance(CountsLabel(*row))});
  }
  return std::min(widest + 16, std::max(120, Width / 2));
}

void TTickRows::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Draw(painter, size());
}

// The strip is the width left after the labels and the right margin, at least 1 pixel. Hits are
// binned into exactly that many columns, one per pixel.
void TTickRows::Draw(QPainter& Painter, QSize Size) const {
  Painter.fillRect(QRect(QPoint(0, 0), Size), Qt::white);
  const int labels = LabelWidth(Size.width());
  const int left = labels, width = std::max(1, Size.width() - labels - kRightMargin);
  const QFontMetrics fm(font());
  for (size_t r = 0; r < FRows.size(); ++r) {
    const TSearchResult& row = *FRows[r];
    const int top = RowTop(static_cast<int>(r));
    // The label: the pattern and its switches, the file and the counts.
    Painter.setPen(Qt::black);
    // The pattern takes the row's top half and is cut at its end.
    Painter.drawText(QRect(4, top, labels - 8, kRowHeight / 2), Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(PatternLabel(row.Request()), Qt::ElideRight, labels - 8));
    Painter.setPen(Qt::darkGray);
    // Counts take the bottom half, cut in the middle so the hit and line counts at the end stay
    // visible.
    Painter.drawText(QRect(4, top + kRowHeight / 2, labels - 8, kRowHeight / 2 - 2),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(CountsLabel(row), Qt::ElideMiddle, labels - 8));
    // The row's frame, then each pixel column shaded by its hits.
    Painter.setPen(QColor(200, 200, 200));
    // The frame runs from top + 3 to top + kRowHeight − 5. The ticks run from top + 5 to top +
    // kRowHeight − 7, so they sit inside it.
    Painter.drawRect(left, top + 3, width, kRowHeight - 8);
    DrawShadedColumns(Painter, left, top + 5, top + kRowHeight - 7, HitsPerColumn(row, width));
  }
  // The scale: the share of each file's length.
  const int bottom = RowTop(static_cast<int>(FRows.size())) + 2;
  Painter.setPen(Qt::black);
  // Marks at 0, 25, 50, 75 and 100 % of the strip, each labelled in a 60-pixel box centred on it.
  for (int pct = 0; pct <= 100; pct += 25) {
    const int x = left + width * pct / 100;
    Painter.drawLine(x, bottom, x, bottom + 4);
    Painter.drawText(QRect(x - 30, bottom + 4, 60, 14), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("%1%").arg(pct));
  }
}

TComparisonWindow::TComparisonWindow(TDictionarySource Dictionary, TFileChooser Files,
                                     TSaveChooser Save, QWidget* Parent)
    : QWidget(Parent, Qt::Window),
      FDictionary(std::move(Dictionary)),
      FRunner(new TSearchRunner(this)),
      FFiles(std::move(Files)),
      FSave(std::move(Save)) {
  setObjectName(QStringLiteral("ComparisonWindow"));
  setWindowTitle(QStringLiteral("Tamsel — 比較"));
  resize(820, 520);
  auto* layout = new QVBoxLayout(this);

  // A row to add: the pattern, the file, the switches.
  auto* add = new QGridLayout();
  FPattern = new QLineEdit(this);
  FPattern->setObjectName(QStringLiteral("ComparisonPattern"));
  FFile = new QLineEdit(this);
  FFile->setObjectName(QStringLiteral("ComparisonFile"));
  auto* browse = new QPushButton(QStringLiteral("ファイル..."), this);
  FFuzzy = new QCheckBox(QStringLiteral("あいまい検索"), this);
  FSynonyms = new QCheckBox(QStringLiteral("同義語辞書"), this);
  FLemma = new QCheckBox(QStringLiteral("語彙素で検索"), this);
  FLemma->setObjectName(QStringLiteral("ComparisonLemma"));
  FLemma->setToolTip(QStringLiteral("語の辞書形で検索します (見る: 見た, 見て, 見ない...)"));
  FAdd = new QPushButton(QStringLiteral("行を追加"), this);
  FAdd->setObjectName(QStringLiteral("ComparisonAdd"));
  add->addWidget(new QLabel(QStringLiteral("検索単語"), this), 0, 0);
  add->addWidget(FPattern, 0, 1);
  add->addWidget(FFuzzy, 0, 2);
  add->addWidget(FSynonyms, 0, 3);
  add->addWidget(FLemma, 0, 4);
  add->addWidget(new QLabel(QStringLiteral("ファイル"), this), 1, 0);
  add->addWidget(FFile, 1, 1);
  add->addWidget(browse, 1, 2);
  add->addWidget(FAdd, 1, 3);
  add->setColumnStretch(1, 1);
  layout->addLayout(add);
  // What is being searched, and a way to stop it.
  auto* state = new QHBoxLayout();
  FState = new QLabel(this);
  FState->setObjectName(QStringLiteral("ComparisonState"));
  FCancel = new QPushButton(QStringLiteral("中止"), this);
  FCancel->setObjectName(QStringLiteral("ComparisonCancel"));
  FCancel->setToolTip(QStringLiteral("検索中の行と、待っている行を取りやめます"));
  // Stopping only makes sense while a search runs; Next turns it on and off.
  FCancel->setEnabled(false);
  state->addWidget(FState, 1);
  state->addWidget(FCancel);
  layout->addLayout(state);

  // The strips scroll and take three parts of the height to the table's two.
  FTicks = new TTickRows(FRows, this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(FTicks);
  scroll->setWidgetResizable(true);
  layout->addWidget(scroll, 3);

  auto* bar = new QHBoxLayout();
  bar->addWidget(new QLabel(QStringLiteral("区分数"), this));
  FParts = new QSpinBox(this);
  FParts->setObjectName(QStringLiteral("ComparisonParts"));
  FParts->setRange(1, 1000);
  // Changing the parts only recomputes the measures in Refresh; nothing is searched again.
  FParts->setValue(static_cast<int>(kDefaultDispersionParts));
  FParts->setToolTip(QStringLiteral("DP と Juilland の D で、ファイルを何区分に分けるか"));
  bar->addWidget(FParts);
  bar->addStretch(1);
  auto* remove = new QPushButton(QStringLiteral("選んだ行を削除"), this);
  auto* picture = new QPushButton(QStringLiteral("画像保存..."), this);
  auto* csv = new QPushButton(QStringLiteral("CSV保存..."), this);
  bar->addWidget(remove);
  bar->addWidget(picture);
  bar->addWidget(csv);
  layout->addLayout(bar);

  // Nine columns, matching the nine cells Refresh fills for each row.
  FMeasures = new QTableWidget(0, 9, this);
  FMeasures->setObjectName(QStringLiteral("ComparisonMeasures"));
  FMeasures->setHorizontalHeaderLabels({QStringLiteral("検索単語"), QStringLiteral("ファイル"),
                                        QStringLiteral("行数"), QStringLiteral("ヒット"),
                                        QStringLiteral("1000行あたり"), QStringLiteral("DP"),
                                        QStringLiteral("DPnorm"), QStringLiteral("Juilland D"),
                                        QStringLiteral("ARF")});
  FMeasures->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FMeasures->setSelectionBehavior(QAbstractItemView::SelectRows);
  FMeasures->verticalHeader()->hide();
  FMeasures->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(FMeasures, 2);

  connect(browse, &QPushButton::clicked, this, [this] {
    const QString path = FFiles(this);
    if (!path.isEmpty()) FFile->setText(path);
  });
  connect(FAdd, &QPushButton::clicked, this, [this] {
    AddRow(FPattern->text(), FFile->text(), FFuzzy->isChecked(), FSynonyms->isChecked(), FLemma->isChecked());
  });
  connect(FParts, &QSpinBox::valueChanged, this, &TComparisonWindow::Refresh);
  // Removes from the highest index down, so erasing one row does not shift the ones still to go.
  // Rows 1 and 3 go as 3, then 1.
  connect(remove, &QPushButton::clicked, this, [this] {
    const QModelIndexList rows = FMeasures->selectionModel()->selectedRows();
    std::vector<int> numbers;
    for (const QModelIndex& i : rows) numbers.push_back(i.row());
    std::sort(numbers.rbegin(), numbers.rend());
    for (int row : numbers) RemoveRow(row);
  });
  connect(picture, &QPushButton::clicked, this, [this] {
    const QString path = FSave(this, QStringLiteral("比較を画像で保存"),
                               QStringLiteral("PNG 画像 (*.png);;SVG 画像 (*.svg)"));
    // The picture is at least 720 pixels wide, even when the view is narrower.
    if (!path.isEmpty() && !SavePicture(path, std::max(FTicks->width(), 720))) {
      emit Failed(Utf8ToCp932((path + QStringLiteral(": 保存できませんでした")).toStdString()));
    }
  });
  connect(csv, &QPushButton::clicked, this, [this] {
    const QString path =
        FSave(this, QStringLiteral("指標をCSVで保存"), QStringLiteral("CSV ファイル (*.csv)"));
    if (!path.isEmpty() && !SaveCsv(path)) {
      emit Failed(Utf8ToCp932((path + QStringLiteral(": 保存できませんでした")).toStdString()));
    }
  });
  connect(FCancel, &QPushButton::clicked, this, &TComparisonWindow::CancelRows);
  connect(FRunner, &TSearchRunner::Found, this, [this](const std::vector<int64_t>& Lines) {
    // Hits arriving when no row is being searched are dropped.
    if (FSearching) FSearching->AddHits(Lines);
  });
  connect(FRunner, &TSearchRunner::Finished, this, &TComparisonWindow::Searched);
  Refresh();
}

// Fills the fields for a new row without adding it.
void TComparisonWindow::Suggest(const QString& Pattern, const QString& FileName, bool Fuzzy,
                                bool Synonyms, bool Lemma) {
  FPattern->setText(Pattern);
  FFile->setText(FileName);
  FFuzzy->setChecked(Fuzzy);
  FSynonyms->setChecked(Synonyms);
  FLemma->setChecked(Lemma);
}

void TComparisonWindow::AddRow(const QString& Pattern, const QString& FileName, bool Fuzzy,
                               bool Synonyms, bool Lemma) {
  FAsked.push_back({Pattern, FileName, Fuzzy, Synonyms, Lemma});
  Next();
}

bool TComparisonWindow::Searching() const {
  return FSearching != nullptr;
}

// Takes requests until one starts. A pattern that cannot be converted reports Failed, and the loop
// moves on, so one bad entry does not stall the rest. Each file's encoding is left to recognition.
void TComparisonWindow::Next() {
  while (!FSearching && !FAsked.empty()) {
    const TAsked asked = FAsked.front();
    FAsked.pop_front();
    TSearchRequest request;
    request.File = IdentifyFile(QFile::encodeName(asked.FileName).toStdString());
    request.Encoding = tenc_Auto;  // each file recognised as it is read
    request.Fuzzy = asked.Fuzzy;
    request.Synonyms = asked.Synonyms;
    request.SynonymDic = FDictionary ? FDictionary() : nullptr;
    try {
      request.Pattern = TypedPatternToCp932(asked.Pattern.toStdString());
      if (asked.Lemma) MakeLemmaRequest(request, request.Pattern);
    } catch (const Exception& e) {
      emit Failed(e.Message());
      continue;
    }
    // The row starts empty and gathers hits from Found until Searched takes it.
    FSearching = std::make_shared<TSearchResult>(request, 0);
    FState->setText(QStringLiteral("検索中: 「%1」 %2").arg(asked.Pattern, QFileInfo(asked.FileName).fileName()));
    FCancel->setEnabled(true);
    FRunner->Start(request, true);
  }
  if (!FSearching) {
    FState->clear();
    FCancel->setEnabled(false);
  }
}

// Takes the running row first, so that Next can start another. Only a search that is done becomes
// a row and a failure reports its message; any other end drops the row without a word.
void TComparisonWindow::Searched(const TSearchEnd& End) {
  std::shared_ptr<TSearchResult> row = std::move(FSearching);
  FSearching.reset();
  if (row && End.Kind == TSearchEnd::Done) {
    row->SetLineCount(End.Lines);
    // A work in Aozora Bunko's notation is measured over its body.
    if (End.InNotation) row->SetMeasuredLines(End.BodyFrom, End.BodyLines);
    row->SetState(TSearchResult::TState::Done);
    FRows.push_back(std::move(row));
    Refresh();
    // The new row's index is its position in FRows.
    emit RowAdded(static_cast<int>(FRows.size()) - 1);
  } else if (End.Kind == TSearchEnd::Failed) {
    emit Failed(End.Message);
  }
  Next();
}

// The queue is emptied before cancelling, so when Searched runs for the stopped search, Next has
// nothing left to start.
void TComparisonWindow::CancelRows() {
  FAsked.clear();
  FRunner->Cancel();
}

void TComparisonWindow::RemoveRow(int Row) {
  if (Row < 0 || Row >= static_cast<int>(FRows.size())) return;
  FRows.erase(FRows.begin() + Row);
  Refresh();
}

// Replaces every cell each time, so removed rows and a new parts count both show at once. ARF has
// one decimal and no dash, since it always carries a value.
void TComparisonWindow::Refresh() {
  FMeasures->setRowCount(static_cast<int>(FRows.size()));
  for (size_t r = 0; r < FRows.size(); ++r) {
    const TSearchResult& row = *FRows[r];
    const Dispersion_t d = ComputeDispersion(row.MeasuredLineCount(), row.MeasuredHits(), FParts->value());
    const QString cells[] = {FromCp932(AskedFor(row.Request())),
                             QFileInfo(QString::fromStdString(row.Request().File.Path)).fileName(),
                             QLocale().toString(static_cast<qlonglong>(d.Lines)),
                             QLocale().toString(static_cast<qlonglong>(d.Hits)),
                             Measure(d.PerThousandLines, 2),
                             Measure(d.DP),
                             Measure(d.DPnorm),
                             Measure(d.JuillandD),
                             QString::number(d.ARF, 'f', 1)};
    for (int c = 0; c < 9; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // Columns from the line count on hold numbers and are right aligned.
      if (c >= 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      FMeasures->setItem(static_cast<int>(r), c, item);
    }
  }
  // Lets the scroll area grow with the rows instead of squeezing them.
  FTicks->setMinimumHeight(FTicks->sizeHint().height());
  FTicks->update();
}

// The picture is exactly as high as the rows and their scale, and an empty size fails. An ".svg"
// ending, in any case, writes SVG; anything else is written as PNG. The view's font is set on the
// painter so the text measures as it does in LabelWidth.
bool TComparisonWindow::SavePicture(const QString& Path, int Width) const {
  // As high as the rows and their scale: no empty room under them.
  const QSize size(Width, FTicks->ContentHeight());
  if (size.isEmpty()) return false;
  if (Path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
    QSvgGenerator svg;
    svg.setFileName(Path);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(windowTitle());
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    painter.setFont(FTicks->font());
    FTicks->Draw(painter, size);
    // Success for SVG also needs a non-empty file on disk.
    return painter.end() && QFileInfo(Path).size() > 0;
  }
  // Draw fills the picture white first, so the PNG has no transparent background.
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setFont(FTicks->font());
  FTicks->Draw(painter, size);
  painter.end();
  return image.save(Path, "PNG");
}

// The file is truncated first; success needs every byte written and the flush to succeed.
bool TComparisonWindow::SaveCsv(const QString& Path) const {
  QFile file(Path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const std::string csv = MeasuresCsv(FRows, FParts->value());
  return file.write(csv.data(), static_cast<qint64>(csv.size())) == static_cast<qint64>(csv.size()) &&
         file.flush();
}

}  // namespace tamsel
