// Search as you type (入力しながら検索): the switch over the chart's top left
// corner, the line beside it that explains a pattern not valid yet, and the
// pause after the last change of the pattern field before a search starts.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

class QCheckBox;
class QLabel;
class QTimer;

namespace tamsel {

class TLiveSearchBar : public QWidget {
  Q_OBJECT

 public:
  explicit TLiveSearchBar(QWidget* Parent = nullptr);

  QCheckBox* Switch() const { return FSwitch; }
  QLabel* Status() const { return FStatus; }
  QTimer* PauseTimer() const { return FPause; }

  // (Re)starts the pause; PauseEnded follows unless it starts again first.
  void StartPause(int Milliseconds);
  // The pattern being typed is not valid: Error at character ErrorCharacter
  // (1-based; 0: none), while the points shown belong to ShownPattern. An
  // empty Error clears the line.
  void ShowState(const QString& Error, int32_t ErrorCharacter, const QString& ShownPattern);
  // The room the status line may take, right of the switch.
  void SetStatusRoom(int Width);

 signals:
  void Toggled(bool On);
  void PauseEnded();

 private:
  // Shows as much of the status (all of it in its tooltip) as the line holds.
  void Fit();

  QCheckBox* FSwitch;
  QLabel* FStatus;
  QTimer* FPause;
};

}  // namespace tamsel
