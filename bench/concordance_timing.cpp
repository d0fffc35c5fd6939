// The concordance on a search with a million hits and more: the time from
// the click on 解析 until the concordance shows its first rows, until the
// search has ended, the memory the process holds, and how long a jump of the
// table to the middle and to the end of the rows takes, drawn.
//
// Usage: tamsel_concordance_timing FILE [PATTERN, default "."]
#include <QApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/analysis.h"
#include "app/concordance_view.h"
#include "app/main_window.h"
#include "regex/front/preprocessor.h"

namespace {

// Runs the event loop until the window's search, which runs on its own
// thread, has ended and its last points are drawn.
void AwaitSearch(tamsel::TMainWindow& Window) {
  while (Window.Form().Searching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents();
}

// The process's resident memory in MB.
double ResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [PATTERN]\n", argv[0]);
    return 2;
  }
  tamsel::RE_FuzzyCharDic();
  QApplication app(argc, argv);
  const QString path = QFile::decodeName(argv[1]);
  tamsel::TMainWindow window;
  window.SetFileChooser([path](QWidget*) { return path; });
  window.show();
  QCoreApplication::processEvents();
  window.findChild<QPushButton*>(QStringLiteral("LoadButton"))->click();
  window.findChild<QLineEdit*>(QStringLiteral("Edit1"))
      ->setText(argc > 2 ? QString::fromUtf8(argv[2]) : QStringLiteral("."));
  window.ConcordanceButton()->click();
  QCoreApplication::processEvents();
  const double before = ResidentMb();

  tamsel::TConcordancePanel* panel = window.Concordance();
  QElapsedTimer clock;
  qint64 firstRows = -1;
  QTimer probe;
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (firstRows < 0 && panel->Model()->rowCount() > 0) {
      // The rows on screen drawn, as the user sees them.
      panel->Table()->viewport()->grab();
      firstRows = clock.nsecsElapsed();
    }
  });
  probe.start();
  clock.start();
  window.findChild<QPushButton*>(QStringLiteral("GrepButton"))->click();
  AwaitSearch(window);
  const double searched = clock.nsecsElapsed() / 1e9;
  probe.stop();
  const double after = ResidentMb();

  auto jump = [&](int Row) {
    QElapsedTimer t;
    t.start();
    panel->Table()->scrollTo(panel->Model()->index(Row, 0));
    panel->Table()->viewport()->grab();
    return t.nsecsElapsed() / 1e6;
  };
  const int rows = panel->Model()->rowCount();
  const double middle = jump(rows / 2), end = jump(rows - 1), again = jump(rows / 2 + 40);

  std::printf("file %s, %d lines, %lld hits, %d rows\n", argv[1], window.Form().LineCount(),
              static_cast<long long>(window.Form().HitCount()), rows);
  std::printf("first rows shown %.3f s after the click; the search ended after %.3f s\n",
              firstRows / 1e9, searched);
  std::printf("resident memory %.0f MB before the search, %.0f MB after (%.1f bytes a hit)\n",
              before, after, (after - before) * 1024 * 1024 / std::max<int64_t>(1, window.Form().HitCount()));
  std::printf("jump and draw: to the middle %.1f ms, to the end %.1f ms, 40 rows on %.1f ms\n", middle,
              end, again);
  return 0;
}
