// Times the real window on a big file, on Qt's offscreen platform: a load, an
// analysis and a smoothing through its buttons (each followed by the repaint
// it causes), one more full repaint of the window, and the longest stretch
// during the analysis in which the window handled no event.
//
// After each command it also measures the window's idle CPU: the process's
// CPU time over a second of nothing but the event loop. Then it analyses
// again with AGAIN (default "."), once without and once after a smoothing,
// to show that what was drawn before does not slow a search.
//
// Usage: tamsel_window_timing FILE [PATTERN] [PASS ITEM 0-4] [AGAIN]
//   PATTERN is UTF-8 (default ディレクトリ); the item chooses 5 .. 25 passes.
#include <QApplication>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QtCharts/QLineSeries>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <string>

#include "app/analysis.h"
#include "app/main_window.h"
#include "regex/front/preprocessor.h"

namespace {

// Runs the event loop until the window's search, which runs on its own
// thread, has ended and its last points are drawn.
void AwaitSearch(tamsel::TMainWindow& Window) {
  while (Window.Form().Searching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents();
}

// Clicks a button of the window and returns the seconds until the click and
// the repaint it caused are done.
double TimeClick(tamsel::TMainWindow& Window, const char* Name) {
  auto* button = Window.findChild<QPushButton*>(QString::fromLatin1(Name));
  if (!button) {
    std::fprintf(stderr, "no button %s\n", Name);
    std::exit(2);
  }
  QElapsedTimer clock;
  clock.start();
  button->click();
  AwaitSearch(Window);
  return clock.nsecsElapsed() / 1e9;
}

// The share of one core the process used over a second in which the
// window only ran its event loop.
double IdleCpu() {
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
  };
  QCoreApplication::processEvents();  // what the last command queued
  QEventLoop loop;
  QTimer::singleShot(1000, &loop, &QEventLoop::quit);
  QElapsedTimer wall;
  wall.start();
  const double before = cpu();
  loop.exec();
  return (cpu() - before) / (wall.nsecsElapsed() / 1e9);
}

void SetPattern(tamsel::TMainWindow& Window, const QString& Pattern) {
  Window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(Pattern);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [PATTERN] [PASS ITEM 0-4]\n", argv[0]);
    return 2;
  }
  tamsel::RE_FuzzyCharDic();
  QApplication app(argc, argv);
  const QString path = QFile::decodeName(argv[1]);
  const QString pattern = argc > 2 ? QString::fromUtf8(argv[2]) : QStringLiteral("ディレクトリ");
  const int item = argc > 3 ? std::atoi(argv[3]) : 0;
  const QString again = argc > 4 ? QString::fromUtf8(argv[4]) : QStringLiteral(".");

  tamsel::TMainWindow window;
  window.SetFileChooser([path](QWidget*) { return path; });
  window.show();
  QCoreApplication::processEvents();
  SetPattern(window, pattern);
  if (auto* radio = window.RatioButtons()->button(item)) radio->setChecked(true);

  const double load = TimeClick(window, "LoadButton");
  const double idleLoad = IdleCpu();

  // A timer that should fire every 10 ms: the longest gap between its ticks
  // while the analysis runs is how long the window stayed deaf.
  QElapsedTimer gapClock;
  qint64 lastTick = -1, longestGap = 0;
  int ticks = 0;
  QTimer probe;
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = gapClock.elapsed();
    if (lastTick >= 0) longestGap = std::max(longestGap, now - lastTick);
    lastTick = now;
    ++ticks;
  });
  gapClock.start();
  probe.start();
  const double analyse = TimeClick(window, "GrepButton");
  probe.stop();
  const double idleAnalyse = IdleCpu();

  const double smooth = TimeClick(window, "FlatBotton");
  const double idleSmooth = IdleCpu();

  QElapsedTimer clock;
  clock.start();
  const QPixmap shot = window.grab();
  const double repaint = clock.nsecsElapsed() / 1e9;

  const tamsel::TForm1& form = window.Form();
  const long long hits = form.HitCount();
  const qsizetype drawnData = window.Series1()->count();
  const qsizetype drawnAverage = window.Series2()->count();

  // The same second search, after a smoothing and then after a search
  // without one: it should cost the same.
  SetPattern(window, again);
  const double againSmoothed = TimeClick(window, "GrepButton");
  const long long againHits = form.HitCount();
  const double againPlain = TimeClick(window, "GrepButton");
  const double idleAgain = IdleCpu();
  const QFile file(path);
  std::printf("file            %s\n", argv[1]);
  std::printf("bytes           %lld\n", static_cast<long long>(file.size()));
  std::printf("lines           %d\n", form.LineCount());
  std::printf("pattern         %s\n", pattern.toUtf8().constData());
  std::printf("hits            %lld\n", hits);
  std::printf("passes          %d\n", item * 5 + 5);
  std::printf("load s          %.3f\n", load);
  std::printf("analyse s       %.3f\n", analyse);
  std::printf("events during   %d ticks, longest gap %lld ms\n", ticks,
              static_cast<long long>(longestGap));
  std::printf("smooth s        %.3f\n", smooth);
  std::printf("repaint s       %.3f (%dx%d)\n", repaint, shot.width(), shot.height());
  std::printf("drawn Data      %lld\n", static_cast<long long>(drawnData));
  std::printf("drawn Average   %lld\n", static_cast<long long>(drawnAverage));
  std::printf("idle CPU        %.1f %% after load, %.1f %% after analyse, %.1f %% after "
              "smoothing, %.1f %% after the last analyse\n",
              100 * idleLoad, 100 * idleAnalyse, 100 * idleSmooth, 100 * idleAgain);
  std::printf("analyse again   %s: %lld hits, %.3f s after the smoothing, %.3f s after "
              "an analyse\n",
              again.toUtf8().constData(), againHits, againSmoothed, againPlain);
  return 0;
}
