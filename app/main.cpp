// Tamsel's entry point: the library's fuzzy-character dictionary first, then
// the application titled "Tamsel", then the main window and its event loop.
#include <QApplication>
#include <QFileInfo>
#include <string>

#include "app/main_window.h"
#include "platform/exception.h"
#include "regex/front/preprocessor.h"

namespace {

// The message of the exception being handled, in code page 932.
std::string CurrentExceptionMessage() {
  try {
    throw;
  } catch (const tamsel::Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string startupError;
  try {
    // The dictionary exists before any component refers to it.
    tamsel::RE_FuzzyCharDic();
  } catch (...) {
    startupError = CurrentExceptionMessage();
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tamsel"));
  // No display name: Qt would append it to every window's title ("Tamsel —
  // notes.txt (UTF-8, 12 行) — Tamsel"); the titles name the program themselves.
  tamsel::InstallQtTranslations(app);
  if (!startupError.empty()) {
    tamsel::ShowException(startupError);
    return 0;
  }

  try {
    tamsel::TMainWindow form1;
    form1.show();
    // A file named on the command line (the desktop entry passes the one a
    // user opened with Tamsel) is loaded as if chosen in the dialog; a
    // folder opens as a corpus.
    const QStringList args = QApplication::arguments();
    if (args.size() > 1 && QFileInfo(args.at(1)).isDir()) {
      form1.OpenCorpus({args.at(1)});
    } else if (args.size() > 1) {
      form1.LoadFile(args.at(1));
    }
    return QApplication::exec();
  } catch (...) {
    tamsel::ShowException(CurrentExceptionMessage());
  }
  return 0;
}
