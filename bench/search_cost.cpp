// The window's own cost of a search against the command line's, and how
// long a keystroke waits while searches run as the user types.
//
// 1. For each pattern: the median of 5 runs of `tamsel-grep -c PATTERN FILE`
//    (the whole process) beside the median of 5 analyses in the window, from
//    the click on 解析 until its points are on the chart, the two in turn.
// 2. With 入力しながら検索 on, the characters of TYPED arrive one every
//    INTERVAL ms, as keys do from a user; each is timed from the moment it
//    was due until the pattern field receives it. The longest wait is what a
//    user would feel.
// 3. Given OTHER, the same text in another encoding (the corpus in UTF-8):
//    the window's search of each file, and the ratio.
//
// Usage: tamsel_search_cost TAMSEL_GREP FILE [TYPED] [INTERVAL ms] [OTHER]
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <iterator>
#include <vector>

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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double CliSeconds(const QString& Exe, const QString& Pattern, const QString& File,
                  QString& Count) {
  QElapsedTimer clock;
  clock.start();
  QProcess p;
  p.start(Exe, {QStringLiteral("-c"), QStringLiteral("-e"), Pattern, File});
  p.waitForFinished(-1);
  const double s = clock.nsecsElapsed() / 1e9;
  Count = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  return s;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The wall time of a search in the window, and in GuiCpu the processor time
// the window's own thread spent on it (taking the hits, drawing).
double WindowSeconds(tamsel::TMainWindow& Window, const QString& Pattern, double* GuiCpu = nullptr) {
  Window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(Pattern);
  QElapsedTimer clock;
  const double cpu = ThreadCpuSeconds();
  clock.start();
  Window.findChild<QPushButton*>(QStringLiteral("GrepButton"))->click();
  AwaitSearch(Window);  // the points drawn
  if (GuiCpu != nullptr) *GuiCpu = ThreadCpuSeconds() - cpu;
  return clock.nsecsElapsed() / 1e9;
}

// Records when each key reaches the field.
struct TKeyWatch : QObject {
  QElapsedTimer* Clock = nullptr;
  std::vector<qint64>* Delivered = nullptr;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) Delivered->push_back(Clock->nsecsElapsed());
    return false;
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TAMSEL_GREP FILE [TYPED] [INTERVAL ms] [OTHER]\n", argv[0]);
    return 2;
  }
  tamsel::RE_FuzzyCharDic();
  QApplication app(argc, argv);
  const QString exe = QString::fromLocal8Bit(argv[1]);
  const QString path = QFile::decodeName(argv[2]);
  const QString typed = argc > 3 ? QString::fromUtf8(argv[3]) : QStringLiteral("ファイル[をがの]");
  const int interval = argc > 4 ? std::atoi(argv[4]) : 60;
  QString chosen = path;

  tamsel::TMainWindow window;
  window.SetFileChooser([&chosen](QWidget*) { return chosen; });
  window.show();
  QCoreApplication::processEvents();
  window.findChild<QPushButton*>(QStringLiteral("LoadButton"))->click();

  std::printf("file %s, %d lines\n\n", argv[2], window.Form().LineCount());
  std::printf("| pattern | lines found | tamsel-grep -c s | window s | window / cli | window thread CPU s |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  const QString patterns[] = {QStringLiteral("ユーザ"), QStringLiteral("[ァ-ヶ]ー[ァ-ヶ]"),
                              QStringLiteral("ファイル[をがの]|ディレクトリ"), QStringLiteral(".")};
  std::vector<double> windowMedians;
  for (const QString& pattern : patterns) {
    std::vector<double> cli, win, gui;
    QString count;
    // Run by run in turn, so that the machine's drift hits both alike.
    for (int i = 0; i < 5; ++i) {
      cli.push_back(CliSeconds(exe, pattern, path, count));
      double cpu = 0;
      win.push_back(WindowSeconds(window, pattern, &cpu));
      gui.push_back(cpu);
    }
    const long long hits = window.Form().HitCount();
    windowMedians.push_back(Median(win));
    std::printf("| `%s` | %lld (cli %s) | %.3f | %.3f | %.2f | %.3f |\n",
                pattern.toUtf8().constData(), hits, count.toUtf8().constData(), Median(cli),
                Median(win), Median(win) / Median(cli), Median(gui));
  }

  if (argc > 5) {
    // The same text in another encoding, loaded into the same window.
    chosen = QFile::decodeName(argv[5]);
    window.findChild<QPushButton*>(QStringLiteral("LoadButton"))->click();
    std::printf("\nthe same text in %s, %d lines\n\n", argv[5], window.Form().LineCount());
    std::printf("| pattern | lines found | window s, %s | window s, this file | ratio |\n",
                argv[2]);
    std::printf("|---|---:|---:|---:|---:|\n");
    for (size_t k = 0; k < std::size(patterns); ++k) {
      std::vector<double> win;
      for (int i = 0; i < 5; ++i) win.push_back(WindowSeconds(window, patterns[k]));
      std::printf("| `%s` | %lld | %.3f | %.3f | %.2f |\n", patterns[k].toUtf8().constData(),
                  static_cast<long long>(window.Form().HitCount()), windowMedians[k], Median(win),
                  Median(win) / windowMedians[k]);
    }
    chosen = path;
    window.findChild<QPushButton*>(QStringLiteral("LoadButton"))->click();
  }

  // Typing with searches as you type.
  auto* edit = window.findChild<QLineEdit*>(QStringLiteral("Edit1"));
  edit->clear();
  window.LiveSearchBox()->setChecked(true);
  edit->setFocus();
  QElapsedTimer clock;
  std::vector<qint64> due, delivered;
  TKeyWatch watch;
  watch.Clock = &clock;
  watch.Delivered = &delivered;
  edit->installEventFilter(&watch);
  int next = 0;
  QTimer feeder;
  feeder.setTimerType(Qt::PreciseTimer);
  feeder.setInterval(1);
  QEventLoop loop;
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    // Every key that is due by now goes into the queue, stamped with when
    // it was due: a window busy elsewhere makes it wait there.
    while (next < typed.size() && clock.nsecsElapsed() >= qint64(next) * interval * 1000000) {
      due.push_back(qint64(next) * interval * 1000000);
      const QString text(typed[next]);
      QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown,
                                                      Qt::NoModifier, text));
      QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyRelease, Qt::Key_unknown,
                                                      Qt::NoModifier, text));
      ++next;
    }
    if (next == typed.size() && delivered.size() == due.size() &&
        !window.Form().Searching() && clock.nsecsElapsed() > (qint64(next) * interval + 1000) * 1000000) {
      loop.quit();
    }
  });
  clock.start();
  feeder.start();
  loop.exec();
  qint64 longest = 0;
  for (size_t i = 0; i < due.size() && i < delivered.size(); ++i) {
    longest = std::max(longest, delivered[i] - due[i]);
  }
  std::printf("\ntyped \"%s\", a key every %d ms, searching as you type: %zu keys, the longest "
              "wait %.1f ms; the field holds \"%s\", %lld lines found\n",
              typed.toUtf8().constData(), interval, due.size(), longest / 1e6,
              edit->text().toUtf8().constData(), static_cast<long long>(window.Form().HitCount()));
  return 0;
}
