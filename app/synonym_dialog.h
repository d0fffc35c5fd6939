// The synonym dictionary dialog: the dictionary in its text form, one group
// of interchangeable words a line, entries separated by commas (the format of
// tamsel-grep --synonyms), to read from a file, edit, and save. OK takes the
// text only when every line reads; an error names the file (or the text)
// and the line.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "regex/front/preprocessor.h"

class QLabel;
class QPlainTextEdit;

namespace tamsel {

class TSynonymDialog : public QDialog {
  Q_OBJECT

 public:
  // Asks for a file: Save chooses where to write, else what to read.
  using TChooser = std::function<QString(QWidget* Parent, bool Save)>;

  TSynonymDialog(const REDictionary_t& Dictionary, TChooser Chooser, QWidget* Parent = nullptr);

  // The dictionary of the text, once accepted.
  const REDictionary_t& Dictionary() const { return FDictionary; }
  QPlainTextEdit* Editor() const { return FEditor; }
  QLabel* ErrorLabel() const { return FError; }

  // Reads a file into the editor; false (and the error shown) when it
  // cannot be read or does not parse.
  bool LoadFile(const QString& Path);
  // Writes the editor's dictionary to a file; false with the error shown.
  bool SaveFile(const QString& Path);

  void accept() override;

 private:
  // The editor's text as a dictionary; false with the error shown, naming
  // Source and the line.
  bool Parse(const QString& Text, const QString& Source, REDictionary_t& Out);

  TChooser FChooser;
  REDictionary_t FDictionary;
  QPlainTextEdit* FEditor;
  QLabel* FError;
};

}  // namespace tamsel
