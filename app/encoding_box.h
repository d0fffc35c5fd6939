// How files are read: the encoding, a labelled choice over the chart's
// bottom left corner (choosing reads the loaded file again in the new
// encoding), and beside it, for a work in Aozora Bunko's notation, how its
// text is read: as read, with the rubies' readings, or as stored.
#pragma once

#include <QString>
#include <QWidget>

#include "app/search_result.h"
#include "platform/text_encoding.h"

class QComboBox;
class QLabel;

namespace tamsel {

class TEncodingBox : public QWidget {
  Q_OBJECT

 public:
  explicit TEncodingBox(QWidget* Parent = nullptr);

  QComboBox* Box() const { return FBox; }
  QLabel* Label() const { return FLabel; }
  // Shows Encoding as the choice (without a signal).
  void SetEncoding(TTextEncoding_t Encoding);
  QComboBox* ReadModeBox() const { return FReadMode; }
  // Shows Mode as the choice (without a signal); the choice is offered only
  // for a file in the notation.
  void SetReadMode(TReadMode Mode, bool InNotation);

  // The encodings offered, and how the box and the title name them.
  static QString Caption(TTextEncoding_t Encoding);
  static QString Caption(TReadMode Mode);

 signals:
  void Chosen(TTextEncoding_t Encoding);
  void ReadModeChosen(TReadMode Mode);

 private:
  QLabel* FLabel;
  QComboBox* FBox;
  QComboBox* FReadMode;
};

}  // namespace tamsel
