// The panels of words beside the concordance (共起語, 語彙表) share this
// frame: a line of controls with the state of their work, its progress and
// 中止, a CSV export, and a sortable table. Their work runs on a
// TWordsRunner; an error comes out as Failed, for the window to show.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "app/words_runner.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace tamsel {

class TWordsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TWordsPanel(QWidget* Parent = nullptr);

  QTableView* Table() const { return FTable; }
  QLabel* Status() const { return FStatus; }
  QProgressBar* Bar() const { return FBar; }
  QPushButton* CancelButton() const { return FCancel; }
  QPushButton* CsvButton() const { return FCsv; }
  TWordsRunner* Runner() const { return FRunner; }
  bool Running() const;
  void Cancel();
  // Stops the work without a word: what it was for is gone.
  void Drop();

  // The table as CSV (UTF-8) in the order shown.
  virtual std::string Csv() const = 0;

 signals:
  void ExportCsvRequested();
  // The work failed: its message, in code page 932.
  void Failed(const std::string& Message);

 protected:
  // Where a panel adds its own controls, over the state.
  QHBoxLayout* Controls() const { return FControls; }
  // Runs Work off the window's thread; Done follows on the window's thread
  // when it ended well, Otherwise when it was stopped or failed. What the
  // panel showed stays until then.
  void Run(const QString& Doing, TWordsRunner::TWork Work, std::function<void()> Done,
           std::function<void()> Otherwise = {});

 private:
  QHBoxLayout* FControls;
  QLabel* FStatus;
  QProgressBar* FBar;
  QPushButton* FCancel;
  QPushButton* FCsv;
  QTableView* FTable;
  TWordsRunner* FRunner;
  std::function<void()> FDone, FOtherwise;
};

}  // namespace tamsel
