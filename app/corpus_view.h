// The corpus window (コーパス): many files taken as one study. It opens a
// folder (through its subfolders, with a file-name filter), several files or
// a list file, measures them on every core and says how many files, lines
// and bytes it holds in which encodings; 解析 searches every file on every
// core (analysis/corpus_search.h) with progress over files and bytes and
// 中止, the hits arriving as they are found. Each file is a plot row (its
// name, lines, hits and hits per 1 000 lines, the hits at their place in the
// file shaded where they crowd), sortable by name, hits or rate, over the
// measures of dispersion with the files as parts; the concordance over the
// corpus has a file column, is sortable and filterable by file, and is
// exported as CSV with the file.
//
// The window keeps the hits as line numbers only; a concordance row's text
// is read from its file when the row is shown, a screenful at a time.
// Opening and searching run on a worker thread; their results reach the
// window through its event loop, and closing the window stops them.
#pragma once

#include <QAbstractTableModel>
#include <QCache>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/corpus.h"
#include "analysis/corpus_search.h"
#include "app/kwic.h"
#include "app/search_result.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTableView;
class QTableWidget;

namespace tamsel {

class TMatchCORE;

// How a corpus was opened, to open it again from the recent list.
struct TCorpusSource {
  enum TKind { Folder, Files, ListFile };
  TKind Kind = Folder;
  QStringList Paths;  // the folder, the files, or the list file
  QString Filter;     // of a folder's files
  // As the recent list shows it.
  QString Label() const;
  bool operator==(const TCorpusSource&) const = default;
};

// The recent corpora, newest first, kept in QSettings.
QList<TCorpusSource> RecentCorpora();
void RememberCorpus(const TCorpusSource& Source);

// The plot rows: one a file.
class TCorpusPlot : public QWidget {
  Q_OBJECT

 public:
  explicit TCorpusPlot(QWidget* Parent = nullptr);
  // The rows to draw, in their order, with each file's hit lines.
  void SetRows(std::vector<TCorpusRow> Rows, const std::vector<std::vector<int64_t>>* HitLines);
  const std::vector<TCorpusRow>& Rows() const { return FRows; }
  QSize sizeHint() const override;
  static constexpr int kRowHeight = 22;
  static constexpr int kRightMargin = 12;
  int LabelWidth() const;
  // The hits' strip of a row: from LabelWidth() to the width less the margin.
  int StripWidth() const;

 signals:
  // A click on a row's label: its file's chart.
  void FileClicked(size_t File);
  // A click on its hits: the hit nearest to the click.
  void HitClicked(size_t File, int64_t Line);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  std::vector<TCorpusRow> FRows;
  const std::vector<std::vector<int64_t>>* FHitLines = nullptr;
};

// The concordance over the corpus: a row per hit, (file, line) only; the
// text is read when a row is shown and kept for a few screenfuls.
class TCorpusConcordanceModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn { FileColumn, LineColumn, LeftColumn, MatchColumn, RightColumn, ColumnCount };
  struct THit {
    uint32_t File = 0;
    int64_t Line = 0;
    bool operator==(const THit&) const = default;
  };

  explicit TCorpusConcordanceModel(QObject* Parent = nullptr);
  ~TCorpusConcordanceModel() override;

  // The corpus, its hits per file and the request their matches are marked
  // with: every row anew.
  void SetHits(std::shared_ptr<const TCorpus> Corpus, const std::vector<std::vector<int64_t>>* HitLines,
               const TSearchRequest& Request);
  // More hits arrived (or some were voided): the rows are made again.
  void HitsChanged();
  // Only the files whose names hold Text (case-insensitive; empty: all).
  void SetFileFilter(const QString& Text);
  // Rows by file name then line, by line then file name, or by the text
  // right of the first match (the match and right columns) or left of it,
  // read from every file with shown rows once.
  void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;
  bool SortsByContext() const { return FSortColumn >= LeftColumn; }

  const std::vector<THit>& Shown() const { return FRows; }
  int RowOf(size_t File, int64_t Line) const;  // -1 when not shown
  // Writes the rows shown as CSV in their order (UTF-8, a header row): file,
  // line number, first match, the whole line. EInOutError on a write error.
  void WriteCsv(const QString& Path) const;

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

 private:
  struct TRowText {
    QString Left, Match, Right, Line;
  };
  const TRowText* Text(int Row) const;
  void Rebuild();
  // Orders FRows by the context keys of Order (stable).
  void SortByContext(TConcordanceOrder Order);
  // Reads the lines of every row near Row from its file into the cache.
  void ReadAround(int Row) const;
  std::string FirstMatch(const std::string& Line) const;

  std::shared_ptr<const TCorpus> FCorpus;
  const std::vector<std::vector<int64_t>>* FHitLines = nullptr;
  std::unique_ptr<TMatchCORE> FMatcher;
  QString FFilter;
  int FSortColumn = FileColumn;
  Qt::SortOrder FSortOrder = Qt::AscendingOrder;
  std::vector<THit> FRows;
  mutable QCache<qint64, TRowText> FCache{2048};
};

class TCorpusWindow : public QWidget {
  Q_OBJECT

 public:
  using TSaveChooser =
      std::function<QString(QWidget* Parent, const QString& Caption, const QString& Filter)>;
  // Asks how to open a corpus (a folder, files or a list file, by Kind);
  // empty Paths for cancel.
  using TSourceChooser = std::function<TCorpusSource(QWidget* Parent, TCorpusSource::TKind Kind)>;
  using TDictionarySource = std::function<std::shared_ptr<const REDictionary_t>()>;

  TCorpusWindow(TDictionarySource Dictionary, TSaveChooser Save, QWidget* Parent = nullptr);
  ~TCorpusWindow() override;

  void SetSourceChooser(TSourceChooser Chooser) { FChooser = std::move(Chooser); }
  // Opens the corpus on the worker thread; Opened follows.
  void OpenSource(const TCorpusSource& Source);
  // The pattern (UTF-8) and switches the next search takes.
  void SetPattern(const QString& Pattern, bool Fuzzy, bool Synonyms);
  // 解析: searches every file; Searched follows.
  void Search();
  // 中止: stops the opening or the search under way.
  void Cancel();
  bool Busy() const { return FWorker.joinable(); }
  // Writes the concordance's rows as CSV (asks where).
  void ExportCsv();

  const std::shared_ptr<const TCorpus>& Corpus() const { return FCorpus; }
  const TCorpusSearchResult& Result() const { return FResult; }
  TCorpusPlot* Plot() const { return FPlot; }
  TCorpusConcordanceModel* Concordance() const { return FModel; }
  QTableView* ConcordanceTable() const { return FTable; }
  QTableWidget* Measures() const { return FMeasures; }
  QLabel* Status() const { return FStatus; }
  QProgressBar* Progress() const { return FProgress; }
  QComboBox* OrderBox() const { return FOrder; }
  QLineEdit* PatternField() const { return FPattern; }
  QLineEdit* NameFilter() const { return FNameFilter; }
  QLineEdit* FileFilter() const { return FFileFilter; }
  QPushButton* SearchButton() const { return FSearch; }
  QPushButton* CancelButton() const { return FCancel; }
  QMenu* RecentMenu() const { return FRecent; }
  // Selects and shows a hit's concordance row (clearing a file filter that
  // hides it).
  void ShowHit(size_t File, int64_t Line);

 signals:
  void Opened();
  void Searched();
  // The file's chart as the main window shows it, for the pattern.
  void FileChartRequested(const QString& Path, const QString& Pattern);
  // An error to show (code page 932).
  void Failed(const std::string& Message);

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  void Choose(TCorpusSource::TKind Kind);
  void FillRecent();
  void Join();
  void SetBusy(bool Busy, const QString& What);
  void CorpusOpened(std::shared_ptr<const TCorpus> Corpus, const TCorpusSource& Source);
  void HitsArrived(TCorpusHits Hits);
  void FileDone(size_t File, const TCorpusFileResult& Done);
  void SearchEnded(TCorpusSearchResult Result, const std::string& Error);
  void RefreshRows();
  void RefreshMeasures();
  void UpdateStatus();

  TDictionarySource FDictionary;
  TSaveChooser FSave;
  TSourceChooser FChooser;
  std::shared_ptr<const TCorpus> FCorpus;
  TCorpusSource FSource;
  TCorpusSearchResult FResult;  // grows while a search runs
  TSearchRequest FRequest;      // of the last search
  std::thread FWorker;
  std::atomic<bool> FCancelFlag{false};
  bool FRefreshQueued = false;

  QLineEdit* FPattern;
  QLineEdit* FNameFilter;
  QLineEdit* FFileFilter;
  QPushButton* FSearch;
  QPushButton* FCancel;
  QComboBox* FOrder;
  QLabel* FStatus;
  QProgressBar* FProgress;
  QMenu* FRecent;
  TCorpusPlot* FPlot;
  QScrollArea* FPlotArea;
  QTableWidget* FMeasures;
  TCorpusConcordanceModel* FModel;
  QTableView* FTable;
  QLabel* FRowCount;
  bool FFuzzy = false, FSynonyms = false;
};

}  // namespace tamsel
