// The bar over the foot of the chart while a search runs: how much of the
// file has been read, and 中止 to end the search (Esc does the same).
#pragma once

#include <QWidget>
#include <cstdint>

class QProgressBar;
class QPushButton;

namespace tamsel {

class TProgressPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TProgressPanel(QWidget* Parent = nullptr);

  QProgressBar* Bar() const { return FBar; }
  QPushButton* CancelButton() const { return FCancel; }
  // A search of a file of Size bytes starts (shown) or has ended (hidden).
  void Start(uint64_t Size);
  void Stop();
  // Read of the file's bytes have been searched.
  void SetRead(uint64_t Read);

  static constexpr int kHeight = 28;

 signals:
  void CancelRequested();

 private:
  QProgressBar* FBar;
  QPushButton* FCancel;
  uint64_t FSize = 0;
};

}  // namespace tamsel
