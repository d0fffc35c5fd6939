/*
 * Shows a synonym dictionary as editable text, one group a line, and turns it back into a
 * dictionary. The constructor formats the given dictionary into the editor. LoadFile parses a
 * file's bytes and only then replaces the editor's text. SaveFile and accept both parse the
 * editor's text first: SaveFile writes the formatted result, and accept stores it in FDictionary.
 * A failed parse, open or write shows its message in FError and leaves the editor and FDictionary
 * as they were; a success hides the label.
 */
#include "app/synonym_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/cp932.h"
#include "regex/front/synonym_file.h"

namespace tamsel {

namespace {

// Splits on LF and drops one trailing CR, so CR LF and LF end a line but a lone CR stays in the
// line; "a\r\nb\n" gives "a", "b" and a last empty "", which LoadFile drops and this does not.
// toStdString hands the parser UTF-8.
std::vector<std::string> Lines(const QString& Text) {
  std::vector<std::string> lines;
  for (QString line : Text.split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    lines.push_back(line.toStdString());
  }
  return lines;
}

}  // namespace

TSynonymDialog::TSynonymDialog(const REDictionary_t& Dictionary, TChooser Chooser, QWidget* Parent)
    : QDialog(Parent), FChooser(std::move(Chooser)), FDictionary(Dictionary) {
  setWindowTitle(QStringLiteral("同義語辞書"));
  setObjectName(QStringLiteral("SynonymDialog"));
  resize(460, 340);
  auto* layout = new QVBoxLayout(this);
  auto* hint = new QLabel(
      QStringLiteral("1行に1グループ、同じ意味の語をコンマで区切ります。"
                     "コンマを含む語は \"1,000\" のように引用符で囲みます。# で始まる行は注釈です。"),
      this);
  hint->setWordWrap(true);
  layout->addWidget(hint);
  FEditor = new QPlainTextEdit(this);
  FEditor->setObjectName(QStringLiteral("SynonymText"));
  FEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
  QString text;
  // Each formatted line gets its own LF, so the editor's text always ends with a newline when the
  // dictionary has any line.
  for (const std::string& line : FormatSynonymLines(Dictionary, false)) {
    text += QString::fromStdString(line) + QLatin1Char('\n');
  }
  FEditor->setPlainText(text);
  layout->addWidget(FEditor, 1);
  FError = new QLabel(this);
  FError->setObjectName(QStringLiteral("SynonymError"));
  QPalette pal = FError->palette();
  pal.setColor(QPalette::WindowText, QColor(200, 0, 0));
  FError->setPalette(pal);
  FError->setWordWrap(true);
  FError->hide();
  layout->addWidget(FError);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* load = buttons->addButton(QStringLiteral("読みこみ..."), QDialogButtonBox::ActionRole);
  QPushButton* save = buttons->addButton(QStringLiteral("保存..."), QDialogButtonBox::ActionRole);
  layout->addWidget(buttons);
  // OK goes through the overridden accept, which can keep the dialog open; Cancel rejects without
  // parsing, so FDictionary keeps the dictionary it was built with.
  connect(buttons, &QDialogButtonBox::accepted, this, &TSynonymDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(load, &QPushButton::clicked, this, [this] {
    // An empty path from the chooser means no file was chosen, and nothing happens.
    const QString path = FChooser(this, false);
    if (!path.isEmpty()) LoadFile(path);
  });
  connect(save, &QPushButton::clicked, this, [this] {
    const QString path = FChooser(this, true);
    if (!path.isEmpty()) SaveFile(path);
  });
}

// Out is assigned only when the whole text parses, so a caller's dictionary is untouched on
// failure. Only ESynonymLine is caught; any other exception leaves this method.
bool TSynonymDialog::Parse(const QString& Text, const QString& Source, REDictionary_t& Out) {
  try {
    Out = ParseSynonymLines(Lines(Text), false);
    FError->hide();
    return true;
  } catch (const ESynonymLine& e) {
    FError->setText(QStringLiteral("%1:%2: %3")
                        .arg(Source)
                        .arg(e.Line)
                        .arg(QString::fromStdString(Cp932ToUtf8(e.Message(), true))));
    FError->show();
    return false;
  }
}

bool TSynonymDialog::LoadFile(const QString& Path) {
  QFile file(Path);
  if (!file.open(QIODevice::ReadOnly)) {
    FError->setText(Path + QStringLiteral(": ") + file.errorString());
    FError->show();
    return false;
  }
  // The raw bytes are split as they are, not decoded, so the parser reports text that is not UTF-8
  // with its line number.
  const QByteArray bytes = file.readAll();
  // Checked as the bytes are: a file that is not UTF-8 is named with its line.
  REDictionary_t dictionary;
  try {
    std::vector<std::string> lines;
    for (QByteArray line : bytes.split('\n')) {
      if (line.endsWith('\r')) line.chop(1);
      lines.push_back(line.toStdString());
    }
    // A file ending in a newline yields a last empty piece ("a,b\n" gives "a,b" and ""), which is
    // dropped so it does not count as a line.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    dictionary = ParseSynonymLines(lines, false);
  } catch (const ESynonymLine& e) {
    FError->setText(QStringLiteral("%1:%2: %3")
                        .arg(QFileInfo(Path).fileName())
                        .arg(e.Line)
                        .arg(QString::fromStdString(Cp932ToUtf8(e.Message(), true))));
    FError->show();
    return false;
  }
  // The parsed dictionary is discarded: the editor gets the file's own text, not a reformatted
  // one, and only after it parsed.
  FEditor->setPlainText(QString::fromUtf8(bytes));
  FError->hide();
  return true;
}

bool TSynonymDialog::SaveFile(const QString& Path) {
  REDictionary_t dictionary;
  // What is written is the dictionary formatted again, not the editor's text as typed.
  if (!Parse(FEditor->toPlainText(), QStringLiteral("辞書"), dictionary)) return false;
  QFile file(Path);
  // ok carries the first failure: a failed open skips every write, a write returning -1 stops the
  // rest, and the flush is checked last.
  bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  for (const std::string& line : FormatSynonymLines(dictionary, false)) {
    if (!ok) break;
    ok = file.write(QByteArray::fromStdString(line + "\n")) >= 0;
  }
  ok = ok && file.flush();
  if (!ok) {
    FError->setText(Path + QStringLiteral(": ") + file.errorString());
    FError->show();
  }
  return ok;
}

void TSynonymDialog::accept() {
  REDictionary_t dictionary;
  if (!Parse(FEditor->toPlainText(), QStringLiteral("辞書"), dictionary)) return;
  FDictionary = std::move(dictionary);
  QDialog::accept();
}

}  // namespace tamsel
