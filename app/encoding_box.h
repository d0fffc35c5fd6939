// The encoding files are read in: a labelled choice over the chart's bottom
// left corner. Choosing reads the loaded file again in the new encoding.
#pragma once

#include <QString>
#include <QWidget>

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

  // The encodings offered, and how the box and the title name them.
  static QString Caption(TTextEncoding_t Encoding);

 signals:
  void Chosen(TTextEncoding_t Encoding);

 private:
  QLabel* FLabel;
  QComboBox* FBox;
};

}  // namespace tamsel
