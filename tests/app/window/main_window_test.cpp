// The real window on Qt's offscreen platform, with the real file grep:
// its start state, a whole load -> analyse -> smoothing round, the error
// boxes, the window staying live during a search, and a screenshot that
// proves the Japanese captions have a Japanese font.
//
// Searches run on the runner's thread. A test waits for the signal that a
// search ended, never for a time; what happens "during a search" happens
// while the search is held at a given hit (TSearchRunner::HoldAt), so every
// test sees the same thing on a busy machine as on an idle one.
#include "app/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QTableWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QUrl>
#include <QComboBox>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QProgressBar>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtTest/QtTest>
#include <QGraphicsObject>
#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/analysis.h"
#include "app/chart_panel.h"
#include "app/dictionary_menu.h"
#include "app/encoding_box.h"
#include "app/live_search_bar.h"
#include "app/save_dialog.h"
#include "app/search_runner.h"
#include "app/comparison_view.h"
#include "app/concordance_view.h"
#include "app/synonym_dialog.h"
#include "app/float_format.h"
#include "app/plot_reduction.h"
#include "tests/app/window/modal.h"
#include "grep/grep.h"
#include "platform/cp932.h"
#include "regex/front/preprocessor.h"
#include "tests/support/aozora_work.h"

using tamsel::TMainWindow;

namespace {

QByteArray Cp932(const char* utf8) {
  return QByteArray::fromStdString(tamsel::Utf8ToCp932(utf8));
}

// Types Text into Widget key by key, as a user (or an input method) does.
void Type(QWidget* Widget, const QString& Text) {
  for (QChar c : Text) {
    QTest::sendKeyEvent(QTest::Click, Widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

QList<QPointF> Points(const QXYSeries* Series) {
  return Series->points();
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TMainWindow> window;
  std::unique_ptr<QObject> watchers;  // the modal-widget watchers of one test
  QTemporaryDir dir;
  QString chosen;  // what the injected file chooser answers

  template <class T>
  T* Child(const char* name) {
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    if (!w) qFatal("no control %s", name);
    return w;
  }
  QString Write(const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write");
    return f.fileName();
  }
  void Click(const char* button) { QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton); }
  using Keep = tamsel::TPlotReduction::TKeep;
  // What the chart should draw of Data over its present range and width.
  QList<QPointF> Reduced(const std::vector<tamsel::TPlotPoint>& Data, Keep How) {
    tamsel::TPlotReduction reduction(How);
    reduction.Reset(window->BottomAxis()->min(), window->BottomAxis()->max(),
                    int(std::ceil(window->Chart()->plotArea().width() *
                                  window->ChartView()->devicePixelRatioF())));
    for (const tamsel::TPlotPoint& p : Data) reduction.Add(p);
    QList<QPointF> points;
    for (const tamsel::TPlotPoint& p : reduction.Points()) points.append(QPointF(p.X, p.Y));
    return points;
  }
  void LoadFile(const QString& path) {
    chosen = path;
    Click("LoadButton");
  }
  // Runs 解析 (or Return, or what Start does) and waits for its search to end.
  void Analyse(const std::function<void()>& Start = {}) {
    QSignalSpy done(window->Runner(), &tamsel::TSearchRunner::Finished);
    if (Start) {
      Start();
    } else {
      Click("GrepButton");
    }
    QVERIFY(done.wait(20000));
    QVERIFY(!window->Form().Searching());
  }
  std::vector<int64_t> Hits() const { return window->Result()->HitLines(); }
  // Where a widget stands in the window.
  QRect InWindow(QWidget* w) const { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); }

 private slots:
  void init() {
    QVERIFY(dir.isValid());
    watchers = std::make_unique<QObject>();
    window = std::make_unique<TMainWindow>();
    window->SetFileChooser([this](QWidget*) { return chosen; });
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  }
  void cleanup() {
    watchers.reset();
    window.reset();
  }

  void windowSettings() {
    QCOMPARE(window->windowTitle(), QStringLiteral("Tamsel"));
    QCOMPARE(window->pos(), QPoint(192, 103));
    QCOMPARE(window->size(), QSize(628, 365));
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(window->font().family(), QStringLiteral("IPAPGothic"));
    QCOMPARE(window->font().pixelSize(), 12);
    QCOMPARE(window->palette().color(QPalette::Window), window->palette().color(QPalette::Button));
  }

  void controlsAtStart() {
    struct Expect {
      const char* name;
      QRect geometry;
      QString text;
      int pixelSize;
      bool enabled;
    };
    const Expect expected[] = {
        {"Label1", {16, 40, 64, 16}, QStringLiteral("検索単語"), 16, true},
        {"Label3", {16, 320, 80, 16}, QStringLiteral("出現平均値"), 16, true},
        {"LoadButton", {8, 8, 105, 25}, QStringLiteral("ファイル読みこみ"), 12, true},
        {"QuitButton", {8, 136, 105, 25}, QStringLiteral("終了"), 12, true},
        {"GrepButton", {8, 96, 105, 25}, QStringLiteral("解析"), 12, false},
        {"Edit1", {8, 64, 121, 24}, QStringLiteral("日本語"), 16, true},
        {"FlatBotton", {8, 176, 105, 25}, QStringLiteral("スムージング解析"), 12, false},
        {"RatioRadioGroup", {16, 208, 97, 105}, QStringLiteral("回数"), 12, true},
    };
    for (const Expect& e : expected) {
      QWidget* w = Child<QWidget>(e.name);
      QCOMPARE(w->geometry(), e.geometry);
      QCOMPARE(w->font().family(), QStringLiteral("IPAPGothic"));
      QCOMPARE(w->font().pixelSize(), e.pixelSize);
      QCOMPARE(w->isEnabled(), e.enabled);
      QVERIFY(w->isVisible());
      QString text;
      if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
      if (auto* b = qobject_cast<QPushButton*>(w)) text = b->text();
      if (auto* t = qobject_cast<QLineEdit*>(w)) text = t->text();
      if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
      QCOMPARE(text, e.text);
    }
    // The hit-rate label stands where it should and is as wide as its "0".
    auto* hitLabel = Child<QLabel>("HitLabel");
    QCOMPARE(hitLabel->pos(), QPoint(32, 344));
    QCOMPARE(hitLabel->height(), 16);
    QCOMPARE(hitLabel->text(), QStringLiteral("0"));
    QCOMPARE(hitLabel->font().pixelSize(), 16);
    QVERIFY(hitLabel->width() >= std::max(8, hitLabel->sizeHint().width()));
    auto* chart = Child<QChartView>("Chart");
    QCOMPARE(InWindow(chart), QRect(143, 0, 485, 365));
    QVERIFY(!window->ProgressPanel()->isVisible());  // only while a search runs

    QButtonGroup* ratio = window->RatioButtons();
    const QStringList items = {"x 5.000", "x 10.00", "x 15.00", "x 20.00", "x 25.00"};
    QCOMPARE(ratio->buttons().size(), 5);
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(ratio->button(i)->text(), items[i]);
      QCOMPARE(ratio->button(i)->parentWidget(), Child<QWidget>("RatioRadioGroup"));
    }
    QCOMPARE(ratio->checkedId(), 0);
    QVERIFY(ratio->exclusive());
  }

  void chartTakesTheRoomAndTheControlsStay() {
    const QRect load = Child<QWidget>("LoadButton")->geometry();
    const QRect ratio = Child<QWidget>("RatioRadioGroup")->geometry();
    window->resize(1000, 700);
    QTRY_COMPARE(InWindow(Child<QChartView>("Chart")), QRect(143, 0, 1000 - 143, 700));
    QCOMPARE(Child<QWidget>("LoadButton")->geometry(), load);
    QCOMPARE(Child<QWidget>("RatioRadioGroup")->geometry(), ratio);
    // The plot follows: its pixel columns are what the points are drawn to.
    QTRY_VERIFY(window->Chart()->plotArea().width() > 485);
    // Never smaller than at start, so the chart never covers the controls.
    window->resize(300, 200);
    QTRY_COMPARE(window->size(), QSize(628, 365));
    QCOMPARE(InWindow(Child<QChartView>("Chart")), QRect(143, 0, 485, 365));
  }

  void tabOrder() {
    // The tab stops in focus-chain order, a radio button standing for its group.
    QList<QWidget*> stops;
    QWidget* w = window.get();
    do {
      QWidget* stop = w;
      if (qobject_cast<QRadioButton*>(w)) stop = w->parentWidget();
      // Panels that open on demand are hidden at start and take no focus.
      if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && !stops.contains(stop)) {
        stops.append(stop);
      }
      w = w->nextInFocusChain();
    } while (w != window.get());
    const QList<QWidget*> expected = {
        Child<QWidget>("RatioRadioGroup"), Child<QWidget>("LoadButton"),
        Child<QWidget>("QuitButton"),      Child<QWidget>("GrepButton"),
        Child<QWidget>("Edit1"),           Child<QWidget>("FlatBotton")};
    QCOMPARE(stops, expected);
    // The chart takes the keys only when clicked (its arrows walk the hits).
    QCOMPARE(Child<QWidget>("Chart")->focusPolicy(), Qt::ClickFocus);
  }

  void chartSettings() {
    QChart* chart = window->Chart();
    QCOMPARE(chart->title(), QStringLiteral("キーワードの出現分布"));
    QCOMPARE(chart->titleBrush().color(), QColor(Qt::blue));
    QVERIFY(chart->titleFont().bold());
    QCOMPARE(chart->titleFont().pixelSize(), 16);
    QCOMPARE(chart->titleFont().family(), QStringLiteral("IPAPGothic"));
    QCOMPARE(chart->chartType(), QChart::ChartTypeCartesian);
    QCOMPARE(chart->legend()->font().pixelSize(), 12);

    struct AxisExpect {
      QValueAxis* axis;
      Qt::Alignment alignment;
      QString title;
    };
    const AxisExpect axes[] = {
        {window->BottomAxis(), Qt::AlignBottom, QStringLiteral("行数")},
        {window->LeftAxis(), Qt::AlignLeft, QStringLiteral("単語の出現")},
        {window->RightAxis(), Qt::AlignRight, QStringLiteral("スムージング後")}};
    for (const AxisExpect& a : axes) {
      QCOMPARE(a.axis->alignment(), a.alignment);
      QCOMPARE(a.axis->titleText(), a.title);
      QCOMPARE(a.axis->titleFont().pixelSize(), 16);
      QCOMPARE(a.axis->titleBrush().color(), QColor(Qt::black));
      QCOMPARE(a.axis->labelsFont().pixelSize(), 12);
      QCOMPARE(a.axis->labelsBrush().color(), QColor(Qt::black));
    }
    QCOMPARE(window->BottomAxis()->min(), 0.0);
    QCOMPARE(window->BottomAxis()->max(), 25.0);
    QCOMPARE(window->LeftAxis()->min(), 0.0);
    QCOMPARE(window->LeftAxis()->max(), 10.0);

    // The two series in this order; after them only the overlay of the hits
    // selected in the concordance, empty and out of the legend at start.
    const QList<QAbstractSeries*> series = chart->series();
    QCOMPARE(series.size(), 3);
    QCOMPARE(series[0], static_cast<QAbstractSeries*>(window->Series1()));
    QCOMPARE(series[1], static_cast<QAbstractSeries*>(window->Series2()));
    QCOMPARE(series[2], static_cast<QAbstractSeries*>(window->SelectedSeries()));
    QCOMPARE(window->SelectedSeries()->count(), 0);
    QVERIFY(!chart->legend()->markers(window->SelectedSeries()).constFirst()->isVisible());

    QLineSeries* s1 = window->Series1();
    QCOMPARE(s1->name(), QStringLiteral("Data"));
    // Points only: red squares and no line between them.
    QCOMPARE(s1->pen().style(), Qt::NoPen);
    QCOMPARE(s1->color(), QColor(Qt::red));
    const QImage marker = s1->lightMarker();
    QVERIFY(!marker.isNull());
    QCOMPARE(marker.width(), marker.height());
    for (int y = 0; y < marker.height(); ++y) {
      for (int x = 0; x < marker.width(); ++x) QCOMPARE(marker.pixelColor(x, y), QColor(Qt::red));
    }
    QVERIFY(s1->pointLabelsVisible());
    QCOMPARE(s1->attachedAxes(), (QList<QAbstractAxis*>{window->BottomAxis(), window->LeftAxis()}));
    QCOMPARE(s1->count(), 0);

    QLineSeries* s2 = window->Series2();
    QCOMPARE(s2->name(), QStringLiteral("Average"));
    QCOMPARE(s2->color(), QColor(Qt::green));
    QCOMPARE(s2->pen().widthF(), 1.0);  // thin, so it hides no hit
    QVERIFY(!s2->pointsVisible());
    QVERIFY(!s2->pointLabelsVisible());
    QCOMPARE(s2->attachedAxes(),
             (QList<QAbstractAxis*>{window->BottomAxis(), window->RightAxis()}));
    QCOMPARE(s2->count(), 0);
  }

  void grepAtStart() {
    tamsel::TGrep& grep = window->Grep();
    QVERIFY(!grep.GetUseFuzzyCharDic());
    QVERIFY(!grep.GetUseSynonymDic());
    QVERIFY(grep.GetUseEquivalentCodes());
    QVERIFY(grep.RegExp().empty());
    QVERIFY(!window->Runner()->Running());
    const auto& fuzzy = grep.GetListOfFuzzyCharDic();
    QVERIFY(std::find(fuzzy.begin(), fuzzy.end(), &tamsel::RE_FuzzyCharDic()) != fuzzy.end());
  }

  void disabledCommandsDoNothingBeforeALoad() {
    Click("GrepButton");
    Click("FlatBotton");
    QVERIFY(!window->Runner()->Running());
    QCOMPARE(window->Series1()->count(), 0);
    QCOMPARE(window->Series2()->count(), 0);
    QCOMPARE(Child<QLabel>("HitLabel")->text(), QStringLiteral("0"));
  }

  void loadAnalyseSmoothRound() {
    const QString path = Write("five.txt", Cp932("一行目\r\n日本語の二行目\r\n三行目\r\n"
                                                 "日本語と日本語\r\n五行目\r\n"));
    LoadFile(path);
    QCOMPARE(window->BottomAxis()->max(), 5.0);
    QVERIFY(Child<QPushButton>("GrepButton")->isEnabled());
    QVERIFY(Child<QPushButton>("FlatBotton")->isEnabled());

    // The analyse button right after the load searches for the starting text.
    Analyse();
    QCOMPARE(window->Grep().RegExp(), tamsel::Utf8ToCp932("日本語"));
    QCOMPARE(Points(window->Series1()), (QList<QPointF>{{2, 1}, {4, 1}}));
    QCOMPARE(window->Form().HitCount(), int64_t{2});

    window->RatioButtons()->button(1)->click();  // 10 passes
    Click("FlatBotton");
    auto* hitLabel = Child<QLabel>("HitLabel");
    QCOMPARE(hitLabel->text(), QStringLiteral("0.4"));
    QVERIFY(hitLabel->width() >= hitLabel->sizeHint().width());

    // The curve is the analysis' smoothed counts 0, 0, 1, 0, 1 after 10 passes.
    std::vector<float> expected{0, 0, 1, 0, 1}, work(5, 0.0f);
    tamsel::SmoothingPasses(expected, work, 5, 10);
    const QList<QPointF> curve = Points(window->Series2());
    QCOMPARE(curve.size(), 5);
    double lo = 1e9, hi = -1e9;
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(curve[i].x(), double(i));
      QCOMPARE(curve[i].y(), double(expected[i]));
      lo = std::min(lo, curve[i].y());
      hi = std::max(hi, curve[i].y());
    }
    QVERIFY(hi > 0);
    // The right axis follows the curve; the left one stays at 0 to 10.
    QVERIFY(window->RightAxis()->min() <= lo);
    QVERIFY(window->RightAxis()->max() >= hi);
    QVERIFY(window->RightAxis()->max() < 1);
    QCOMPARE(window->LeftAxis()->min(), 0.0);
    QCOMPARE(window->LeftAxis()->max(), 10.0);
    QCOMPARE(Points(window->Series1()).size(), 2);
  }

  void realFileDialogOffersTheOneTextFilter() {
    TMainWindow fresh;  // the default chooser runs a QFileDialog
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    const QString path = Write("three.txt", Cp932("a\nb\nc\n"));

    QStringList filters;
    WhenModal<QFileDialog>(watchers.get(), [&](QFileDialog* dialog) {
      filters = dialog->nameFilters();
      dialog->reject();
    });
    QTest::mouseClick(fresh.findChild<QPushButton*>("LoadButton"), Qt::LeftButton);
    QCOMPARE(filters, QStringList{TMainWindow::OpenDialogFilter()});
    QCOMPARE(TMainWindow::OpenDialogFilter(), QStringLiteral("テキストファイル (*.txt)"));
    // Cancelled: nothing changes.
    QVERIFY(!fresh.findChild<QPushButton*>("GrepButton")->isEnabled());
    QCOMPARE(fresh.BottomAxis()->max(), 25.0);

    WhenModal<QFileDialog>(watchers.get(), [&](QFileDialog* dialog) {
      QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
      dialog->selectFile(path);
      static_cast<QDialog*>(dialog)->accept();  // validates the selection like OK
    });
    QTest::mouseClick(fresh.findChild<QPushButton*>("LoadButton"), Qt::LeftButton);
    QCOMPARE(fresh.BottomAxis()->max(), 3.0);
    QVERIFY(fresh.findChild<QPushButton*>("GrepButton")->isEnabled());
  }

  void badPatternShowsTheParserMessage() {
    LoadFile(Write("five.txt", Cp932("x\n日本語\nx\n日本語\nx\n")));
    Analyse();
    QCOMPARE(window->Series1()->count(), 2);

    QString expected;
    try {
      tamsel::TGrep probe(nullptr);
      probe.SetRegExp(tamsel::Utf8ToCp932("(日本"));
    } catch (const tamsel::Exception& e) {
      expected = QString::fromStdString(tamsel::Cp932ToUtf8(e.Message()));
    }
    QVERIFY(!expected.isEmpty());

    Child<QLineEdit>("Edit1")->setText(QStringLiteral("(日本"));
    BoxSeen box;
    CloseNextMessageBox(watchers.get(), box);
    Click("GrepButton");
    QVERIFY(!window->Runner()->Running());
    QVERIFY(box.shown);
    QCOMPARE(box.title, QStringLiteral("Tamsel"));
    QCOMPARE(box.text, expected);
    // The earlier points were cleared before the pattern failed; no search ran.
    QCOMPARE(window->Series1()->count(), 0);
    QCOMPARE(window->Form().HitCount(), int64_t{0});
    QVERIFY(window->isVisible());
  }

  void patternCodePage932CannotHoldIsAnError() {
    LoadFile(Write("five.txt", Cp932("x\n日本語\n")));
    Child<QLineEdit>("Edit1")->setText(QStringLiteral("café"));
    BoxSeen box;
    CloseNextMessageBox(watchers.get(), box);
    Click("GrepButton");
    QVERIFY(box.shown);
    QCOMPARE(box.title, QStringLiteral("Tamsel"));
    QVERIFY2(box.text.contains(QStringLiteral("文字コード932で表せない文字です")),
             qPrintable(box.text));
    QVERIFY(window->Grep().RegExp().empty());  // the pattern never reached the grep
  }

  // A typed character finds every code of it (≒ under its NEC and IBM codes),
  // and a typed yen sign is the byte 0x5C as a literal, not the escape.
  void typedCharactersFindEveryCodeAndStayLiterals() {
    LoadFile(Write("codes.txt", QByteArray("\x81\xE0\n\x87\x90\nx\\.y\nx.y\n")));
    Child<QLineEdit>("Edit1")->setText(QStringLiteral("≒"));
    Analyse();
    QCOMPARE(Points(window->Series1()), (QList<QPointF>{{1, 1}, {2, 1}}));
    Child<QLineEdit>("Edit1")->setText(QStringLiteral("x¥.y"));
    Analyse();
    QCOMPARE(Points(window->Series1()), (QList<QPointF>{{3, 1}}));
  }

  // A UTF-8 file is read as such: its name, encoding and line count in the
  // title, a notice for the characters read as 〓, the hits on their lines;
  // the encoding box over the chart's corner reads it again in another.
  void filesInOtherEncodings() {
    QComboBox* box = window->EncodingBox();
    QVERIFY(box != nullptr);
    QCOMPARE(box->currentText(), QStringLiteral("自動判別"));
    QVERIFY(window->ChartView()->geometry().contains(box->mapTo(window.get(), QPoint(0, 0))));
    BoxSeen notice;
    CloseNextMessageBox(watchers.get(), notice);
    LoadFile(Write("u8.txt", QByteArray("一\n😀の日本語\r\n三\n")));
    QVERIFY(notice.shown);
    QCOMPARE(notice.text, QStringLiteral("このファイルには文字コード932で表せない文字が1個あり、"
                                         "〓として読みこみました（最初は2行目）。"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Tamsel — u8.txt (UTF-8, 3 行)"));
    Child<QLineEdit>("Edit1")->setText(QStringLiteral("〓の日本"));
    Analyse();
    QCOMPARE(Points(window->Series1()), (QList<QPointF>{{2, 1}}));

    box->activated(box->findText(QStringLiteral("Shift_JIS")));
    QCOMPARE(window->windowTitle(), QStringLiteral("Tamsel — u8.txt (Shift_JIS, 3 行)"));
    QCOMPARE(window->Form().Encoding(), tamsel::tenc_Cp932);
    Analyse();
    QCOMPARE(window->Series1()->count(), 0);  // UTF-8 bytes are not those of 日本

    // Thousands are set apart.
    std::string many;
    for (int i = 0; i < 12345; ++i) many += "a\n";
    LoadFile(Write("many.txt", QByteArray::fromStdString(many)));
    QCOMPARE(window->windowTitle(), QStringLiteral("Tamsel — many.txt (Shift_JIS, 12 345 行)"));
  }

  // A work in Aozora Bunko's notation opens read as read: the switch beside
  // the encoding box shows it and the title says so; the search and the
  // concordance see the text as read (the stored line in the tooltip), the
  // hit count and rate the body's lines; the switch reads it as stored (the
  // whole file, the notation as text) or with the rubies' readings.
  void aWorkInAozoraBunkosNotationIsReadAsRead() {
    using tamsel::TConcordanceModel;
    QComboBox* mode = window->EncodingPanel()->ReadModeBox();
    QVERIFY(!mode->isVisible());
    LoadFile(Write("gaitou.txt", QByteArray::fromStdString(tamsel::Utf8ToCp932(tamsel::test::AozoraWork()))));
    QVERIFY(mode->isVisible());
    QCOMPARE(mode->currentText(), QStringLiteral("青空文庫: 本文"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Tamsel — gaitou.txt (Shift_JIS, 12 行, 青空文庫: 本文)"));
    QVERIFY(!InWindow(mode).intersects(InWindow(window->ChartPanel()->HitStatus())));

    Child<QLineEdit>("Edit1")->setText(QStringLiteral("外套を"));
    Analyse();
    QCOMPARE(Hits(), (std::vector<int64_t>{8, 10}));
    QCOMPARE(window->ChartPanel()->HitStatus()->text(), QStringLiteral("2 件 / 3 行"));
    Click("FlatBotton");
    QCOMPARE(Child<QLabel>("HitLabel")->text(), QStringLiteral("0.667"));
    // The curve spans the body, lines 8 to 10: the smoothed hits 1, 0, 1.
    {
      std::vector<float> expected{1, 0, 1}, work(3, 0.0f);
      tamsel::SmoothingPasses(expected, work, 3, 5);
      const QList<QPointF> curve = Points(window->Series2());
      QCOMPARE(curve.size(), 3);
      for (int i = 0; i < 3; ++i) {
        QCOMPARE(curve[i].x(), double(8 + i));
        QCOMPARE(curve[i].y(), double(expected[size_t(i)]));
      }
    }
    window->ConcordanceAction()->trigger();
    TConcordanceModel* model = window->Concordance()->Model();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->data(model->index(0, TConcordanceModel::LineColumn), Qt::DisplayRole).toString(), QStringLiteral("8"));
    QCOMPARE(model->data(model->index(0, TConcordanceModel::MatchColumn), Qt::DisplayRole).toString(), QStringLiteral("外套を"));
    QCOMPARE(model->data(model->index(0, TConcordanceModel::RightColumn), Qt::DisplayRole).toString(),
             QStringLiteral("着て、五階立の家を出た。"));
    QVERIFY(model->data(model->index(0, TConcordanceModel::RightColumn), Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("外套《がいとう》を着て、五階｜立《だて》")));
    // Sorted by what follows the match as read: 脱いだ before 着て.
    model->SetOrder(tamsel::TConcordanceOrder::RightContext);
    QCOMPARE(model->data(model->index(0, TConcordanceModel::LineColumn), Qt::DisplayRole).toString(), QStringLiteral("10"));
    model->SetOrder(tamsel::TConcordanceOrder::LineNo);

    // The title and the footer are not the work.
    Child<QLineEdit>("Edit1")->setText(QStringLiteral("外套"));
    Analyse();
    QCOMPARE(Hits(), (std::vector<int64_t>{8, 10}));
    // As stored: the whole file, the notation as it stands.
    Analyse([&] { emit mode->activated(mode->findText(QStringLiteral("青空文庫: 原文"))); });
    QCOMPARE(window->Form().ReadMode(), tamsel::TReadMode::Stored);
    QCOMPARE(Hits(), (std::vector<int64_t>{1, 8, 10, 11, 12}));
    QCOMPARE(window->ChartPanel()->HitStatus()->text(), QStringLiteral("5 件 / 12 行"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Tamsel — gaitou.txt (Shift_JIS, 12 行, 青空文庫: 原文)"));
    // The readings.
    Child<QLineEdit>("Edit1")->setText(QStringLiteral("がいとうを"));
    Analyse([&] { emit mode->activated(mode->findText(QStringLiteral("青空文庫: 読み"))); });
    QCOMPARE(Hits(), (std::vector<int64_t>{8}));

    // A ※ whose note names its character shows it in the concordance; the
    // search sees the ※.
    LoadFile(Write("gaiji.txt", QByteArray::fromStdString(tamsel::Utf8ToCp932(
                                    "題\r\n-------------------------------------------------------\r\n"
                                    "《》：ルビ\r\n-------------------------------------------------------\r\n"
                                    "獣※［＃「けものへん＋廣」、第4水準2-80-55］と※［＃「木＋世」、第3水準1-85-56］の木\r\n"
                                    "底本：なし\r\n"))));
    QCOMPARE(window->Form().ReadMode(), tamsel::TReadMode::Text);
    Child<QLineEdit>("Edit1")->setText(QStringLiteral("と※"));
    Analyse();
    QCOMPARE(Hits(), (std::vector<int64_t>{5}));
    QCOMPARE(model->data(model->index(0, TConcordanceModel::LeftColumn), Qt::DisplayRole).toString(), QStringLiteral("獣獷"));
    QCOMPARE(model->data(model->index(0, TConcordanceModel::MatchColumn), Qt::DisplayRole).toString(), QStringLiteral("と枻"));
    QCOMPARE(model->data(model->index(0, TConcordanceModel::RightColumn), Qt::DisplayRole).toString(), QStringLiteral("の木"));

    // A text in no notation is read as stored, without the switch.
    LoadFile(Write("plain.txt", QByteArray("外套《がいとう》\n")));
    QVERIFY(!mode->isVisible());
    QCOMPARE(window->Form().ReadMode(), tamsel::TReadMode::Stored);
    QCOMPARE(window->windowTitle(), QStringLiteral("Tamsel — plain.txt (UTF-8, 1 行)"));
  }

  void missingFileIsReported() {
    const QString path = Write("gone.txt", Cp932("日本語\n"));
    LoadFile(path);
    QVERIFY(QFile::remove(path));
    BoxSeen box;
    CloseNextMessageBox(watchers.get(), box);
    Analyse();
    QVERIFY(box.shown);
    QCOMPARE(box.title, QStringLiteral("Tamsel"));
    QVERIFY2(box.text.contains(QStringLiteral("gone.txt")), qPrintable(box.text));
    QCOMPARE(window->Series1()->count(), 0);
    QVERIFY(!window->ProgressPanel()->isVisible());
  }

  void failedLoadShowsAnErrorAndKeepsTheState() {
    LoadFile(Write("three.txt", Cp932("a\nb\nc\n")));
    BoxSeen box;
    CloseNextMessageBox(watchers.get(), box);
    LoadFile(dir.filePath("missing.txt"));
    QVERIFY(box.shown);
    QCOMPARE(box.title, QStringLiteral("Tamsel"));
    QVERIFY(!box.text.isEmpty());
    QCOMPARE(window->BottomAxis()->max(), 3.0);
    QCOMPARE(window->Form().LineCount(), 3);
  }

  void smoothingAnEmptyFileShowsAnErrorAndChangesNothing() {
    LoadFile(Write("five.txt", Cp932("x\n日本語\nx\n日本語\nx\n")));
    Analyse();
    Click("FlatBotton");
    QCOMPARE(window->ChartPanel()->CurveValues().size(), size_t{5});

    // The load starts afresh: no curve, no hit rate of the last file.
    LoadFile(Write("empty.txt", QByteArray()));
    QVERIFY(window->ChartPanel()->CurveValues().empty());
    QCOMPARE(Child<QLabel>("HitLabel")->text(), QStringLiteral("0"));
    BoxSeen box;
    CloseNextMessageBox(watchers.get(), box);
    Click("FlatBotton");
    QVERIFY(box.shown);
    QCOMPARE(box.title, QStringLiteral("Tamsel"));
    QCOMPARE(box.text, QStringLiteral("ファイルに行がないため、スムージング解析ができません。"));
    QVERIFY(window->ChartPanel()->CurveValues().empty());
    QCOMPARE(window->Series2()->count(), 0);
    QCOMPARE(Child<QLabel>("HitLabel")->text(), QStringLiteral("0"));
  }

  // A search of a file of Lines lines that all hold 日本語, held at its
  // Hold-th hit; Act runs then. The hold is lifted afterwards and the test
  // waits until no search runs.
  void DuringASearch(int Lines, int Hold, const std::function<void()>& Act) {
    const QByteArray line = Cp932("日本語の行\n");
    QByteArray text;
    for (int i = 0; i < Lines; ++i) text += line;
    LoadFile(Write("long.txt", text));
    tamsel::TSearchRunner* runner = window->Runner();
    QSignalSpy held(runner, &tamsel::TSearchRunner::Held);
    runner->HoldAt(Hold);
    Click("GrepButton");
    QVERIFY(held.wait(20000));
    runner->HoldAt(0);  // a search Act starts runs through
    Act();
    runner->Release();
    QTRY_VERIFY_WITH_TIMEOUT(!window->Form().Searching(), 20000);
  }

  // While a search runs, the window takes its events: the hits found so far
  // are drawn as they come (a batch at least every kBatchHits), the progress
  // is shown, and the search ends with every line.
  void windowStaysLiveDuringASearch() {
    constexpr int kLines = 12000, kHold = 10000;
    constexpr int64_t kBatch = tamsel::TSearchRunner::kBatchHits;
    int64_t hitsSeen = -1;
    qsizetype drawn = -1;
    bool panelShown = false;
    DuringASearch(kLines, kHold, [&] {
      hitsSeen = window->Form().HitCount();
      drawn = window->Series1()->count();
      panelShown = window->ProgressPanel()->isVisible();
    });
    // At most a batch's hits wait untaken; a batch may also leave early,
    // when the search is slow, so it need not end at a multiple of kBatch.
    QVERIFY2(hitsSeen >= kHold - kBatch && hitsSeen < kHold, qPrintable(QString::number(hitsSeen)));
    QVERIFY(drawn > 0);
    QVERIFY(panelShown);
    QCOMPARE(window->Form().HitCount(), int64_t{kLines});
    QCOMPARE(Hits().size(), size_t{kLines});
    QVERIFY(!window->ProgressPanel()->isVisible());
  }

  void cancelDuringASearchKeepsThePointsAndSaysNothing() {
    constexpr int kLines = 12000, kHold = 9000;
    BoxSeen box;
    CloseNextMessageBox(watchers.get(), box);
    QSignalSpy ended(window->Runner(), &tamsel::TSearchRunner::Finished);
    int64_t shown = -1;
    DuringASearch(kLines, kHold, [&] {
      shown = window->Form().HitCount();
      QTest::keyClick(window.get(), Qt::Key_Escape);
    });
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][0].value<tamsel::TSearchEnd>().Kind, tamsel::TSearchEnd::Cancelled);
    // The points shown when it was cancelled stay, and no more come.
    QVERIFY(shown > 0);
    QCOMPARE(window->Form().HitCount(), shown);
    QCOMPARE(Hits().size(), size_t(shown));
    QVERIFY(!window->ProgressPanel()->isVisible());
    QVERIFY(!box.shown);
    // The cancel button does the same.
    DuringASearch(kLines, kHold, [&] {
      shown = window->Form().HitCount();
      Child<QPushButton>("CancelButton")->click();
    });
    QCOMPARE(window->Form().HitCount(), shown);
  }

  void analyseDuringASearchStartsItAfresh() {
    constexpr int kLines = 5000;
    QSignalSpy started(window->Runner(), &tamsel::TSearchRunner::Finished);
    DuringASearch(kLines, 100, [&] { Click("GrepButton"); });
    QCOMPARE(started.size(), 2);  // the first ended, the second ran through
    // Only the second search's hits: every line once, a hit rate of 1.
    QCOMPARE(window->Form().HitCount(), int64_t{kLines});
    QCOMPARE(Hits().size(), size_t{kLines});
    Click("FlatBotton");
    QCOMPARE(Child<QLabel>("HitLabel")->text(), QStringLiteral("1"));
    // Three presses in a row: one search runs at a time, the last one counts.
    QSignalSpy ended(window->Runner(), &tamsel::TSearchRunner::Finished);
    Click("GrepButton");
    Click("GrepButton");
    Click("GrepButton");
    QTRY_VERIFY_WITH_TIMEOUT(!window->Form().Searching(), 20000);
    QCOMPARE(ended.size(), 2);  // the one ended, and the one that followed
    QCOMPARE(window->Form().HitCount(), int64_t{kLines});
  }

  void quitDuringASearchEndsItAtOnce() {
    constexpr int kLines = 5000;
    DuringASearch(kLines, 10, [&] {
      Click("QuitButton");
      QVERIFY(!window->isVisible());  // at once, not when the search has ended
    });
    QVERIFY(window->Form().HitCount() < kLines);
    QCOMPARE(window->Form().TextLines(), nullptr);
    // Closed by the window manager instead: the same.
    window->show();
    DuringASearch(kLines, 10, [&] { window->close(); });
    QVERIFY(window->Form().HitCount() < kLines);
    QVERIFY(!window->isVisible());
  }

  void searchAsYouType() {
    QCheckBox* live = window->LiveSearchBox();
    QVERIFY(live->isVisible());
    QVERIFY(!live->isChecked());  // off at start
    QVERIFY(!window->LiveStatus()->isVisible());
    LoadFile(Write("five.txt", Cp932("x\n日本語\nx\n本と日\nx\n")));
    auto* edit = Child<QLineEdit>("Edit1");
    // Off: typing starts no pause, so no search can follow.
    QTimer* pause = window->findChild<tamsel::TLiveSearchBar*>()->PauseTimer();
    Type(edit, QStringLiteral("x"));
    QVERIFY(!pause->isActive());
    QVERIFY(!window->Runner()->Running());
    QCOMPARE(window->Series1()->count(), 0);

    live->click();
    edit->clear();
    Type(edit, QStringLiteral("本"));
    QTRY_COMPARE(Points(window->Series1()), (QList<QPointF>{{2, 1}, {4, 1}}));

    // Not valid yet: said beside the switch (the missing ")" belongs at the
    // third character), no box, the points stay.
    BoxSeen box;
    CloseNextMessageBox(watchers.get(), box);
    Type(edit, QStringLiteral("("));
    QTRY_VERIFY(window->LiveStatus()->isVisible());
    const QString said = window->LiveStatus()->toolTip();  // the text shows what fits
    QVERIFY(!window->LiveStatus()->text().isEmpty());
    QVERIFY2(said.contains(QStringLiteral("3文字目")) && said.contains(QStringLiteral("「本」")),
             qPrintable(said));
    QVERIFY(!box.shown);
    QCOMPARE(Points(window->Series1()), (QList<QPointF>{{2, 1}, {4, 1}}));

    Type(edit, QStringLiteral("と)"));
    QTRY_COMPARE(Points(window->Series1()), (QList<QPointF>{{4, 1}}));
    QVERIFY(!window->LiveStatus()->isVisible());
    live->click();  // off again: typing leaves the chart alone
    QTest::keyClick(edit, Qt::Key_Backspace);
    QVERIFY(!pause->isActive());
    QVERIFY(!window->Runner()->Running());
    QCOMPARE(Points(window->Series1()), (QList<QPointF>{{4, 1}}));
  }

  // Where a point of Series1 stands in the chart view's viewport.
  QPoint ViewPointOf(QPointF Value) {
    const QPointF inChart = window->Chart()->mapToPosition(Value, window->Series1());
    return window->ChartView()->mapFromScene(window->Chart()->mapToScene(inChart));
  }

  void concordanceShowsEveryHitInItsContext() {
    LoadFile(Write("kwic.txt", Cp932("前の日本語と日本\nx\n日本だけ\nx\nまた日本語\n")));
    Analyse();  // 日本語: lines 1 and 5
    auto* panel = window->Concordance();
    QVERIFY(!panel->isVisible());  // closed at start
    const QRect loadBefore = Child<QWidget>("LoadButton")->geometry();
    const QSize sizeBefore = window->size();
    window->ConcordanceButton()->click();
    QVERIFY(panel->isVisible());
    QVERIFY(window->ConcordanceAction()->isChecked());
    // Below the chart, within the window: the two share the room right of
    // the controls, which stay; the window grows only into the screen's room.
    const QRect chart = InWindow(Child<QWidget>("Chart"));
    QCOMPARE(Child<QWidget>("LoadButton")->geometry(), loadBefore);
    QVERIFY(window->rect().contains(InWindow(panel)));
    QVERIFY(InWindow(panel).top() > chart.bottom());
    QCOMPARE(InWindow(panel).left(), chart.left());
    QVERIFY(window->frameGeometry().bottom() <= window->screen()->availableGeometry().bottom());
    // Closed, the window is as it was; in a window filling the screen the
    // table takes its room from the chart.
    window->ConcordanceButton()->click();
    QVERIFY(!panel->isVisible());
    QCOMPARE(window->size(), sizeBefore);
    const QRect screen = window->screen()->availableGeometry();
    window->setGeometry(screen);
    const QSize full = window->size();
    window->ConcordanceButton()->click();
    QCOMPARE(window->size(), full);
    QVERIFY(window->rect().contains(InWindow(panel)));
    QVERIFY(Child<QWidget>("Chart")->height() > full.height() / 2);
    QVERIFY(panel->height() > 100);

    Child<QLineEdit>("Edit1")->setText(QStringLiteral("日本"));
    Analyse();  // lines 1, 3, 5; line 1 twice
    tamsel::TConcordanceModel* model = panel->Model();
    QCOMPARE(model->rowCount(), 3);
    using M = tamsel::TConcordanceModel;
    auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
      return model->data(model->index(row, column), role);
    };
    QCOMPARE(cell(0, M::LineColumn).toString(), QStringLiteral("1"));
    QCOMPARE(cell(0, M::LeftColumn).toString(), QStringLiteral("前の"));
    QCOMPARE(cell(0, M::MatchColumn).toString(), QStringLiteral("日本"));
    QCOMPARE(cell(0, M::RightColumn).toString(), QStringLiteral("語と日本"));
    // The second match of the line is marked in the right context.
    QCOMPARE(cell(0, M::RightColumn, M::MarksRole).value<QList<int>>(), (QList<int>{2, 2}));
    QCOMPARE(cell(1, M::LineColumn).toString(), QStringLiteral("3"));
    QCOMPARE(cell(1, M::LeftColumn).toString(), QString());
    QCOMPARE(cell(2, M::RightColumn).toString(), QStringLiteral("語"));

    // Sorted by what follows the match: "" (line 3), "語" (5), "語と日本" (1).
    auto* order = panel->findChild<QComboBox*>(QStringLiteral("ConcordanceOrder"));
    order->setCurrentIndex(1);
    QCOMPARE(model->LineOfRow(0), int64_t{3});
    QCOMPARE(model->LineOfRow(1), int64_t{5});
    QCOMPARE(model->LineOfRow(2), int64_t{1});
    Click("FlatBotton");  // another command leaves the order alone
    QCOMPARE(model->LineOfRow(0), int64_t{3});
    QCOMPARE(order->currentIndex(), 1);
    order->setCurrentIndex(0);
    QCOMPARE(model->LineOfRow(0), int64_t{1});

    // Rows copied as text.
    panel->Table()->selectRow(2);
    panel->CopySelection();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("5\tまた\t日本\t語\n"));
  }

  void concordanceAndChartFollowEachOther() {
    QByteArray text;
    for (int i = 1; i <= 100; ++i) text += i % 10 == 0 ? Cp932("日本語\n") : Cp932("x\n");
    LoadFile(Write("tens.txt", text));
    Analyse();  // lines 10, 20, ..., 100
    QCoreApplication::processEvents();
    // A click on the point of line 40 opens the concordance at its row.
    QTest::mouseClick(window->ChartView()->viewport(), Qt::LeftButton, {}, ViewPointOf({40, 1}));
    auto* panel = window->Concordance();
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->SelectedRows(), std::vector<int>{3});
    QCOMPARE(panel->Model()->LineOfRow(panel->Table()->currentIndex().row()), int64_t{40});
    // Hovering a point names its line and shows how it starts.
    QMouseEvent hover(QEvent::MouseMove, ViewPointOf({70, 1}),
                      window->ChartView()->viewport()->mapToGlobal(ViewPointOf({70, 1})),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window->ChartView()->viewport(), &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().startsWith(QStringLiteral("70 行目: 日本語")), qPrintable(QToolTip::text()));
    // Selected rows are drawn over the hits; the keyboard walks the hits.
    QTRY_COMPARE(Points(window->SelectedSeries()), (QList<QPointF>{{40, 1}}));
    QTest::keyClick(panel->Table(), Qt::Key_Down);
    QTRY_COMPARE(Points(window->SelectedSeries()), (QList<QPointF>{{50, 1}}));

    // The wheel zooms around the pointer; the concordance may follow.
    const QPoint at = ViewPointOf({50, 1});
    QWheelEvent wheel(at, window->ChartView()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window->ChartView()->viewport(), &wheel);
    const double min = window->BottomAxis()->min(), max = window->BottomAxis()->max();
    QVERIFY2(min > 0 && max < 100 && min < 50 && max > 50, qPrintable(QStringLiteral("%1 %2").arg(min).arg(max)));
    QCOMPARE(min, std::floor(min));  // whole lines
    panel->findChild<QCheckBox*>(QStringLiteral("ConcordanceFollowRange"))->setChecked(true);
    int inRange = 0;
    for (int line = 10; line <= 100; line += 10) inRange += line >= min && line <= max;
    QCOMPARE(panel->Model()->rowCount(), inRange);

    // A drag zooms to the lines it spans; the whole file comes back on demand.
    auto* viewport = window->ChartView()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, ViewPointOf({min + 2, 1}));
    QMouseEvent move(QEvent::MouseMove, ViewPointOf({min + 8, 1}), viewport->mapToGlobal(ViewPointOf({min + 8, 1})),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, ViewPointOf({min + 8, 1}));
    QVERIFY(window->BottomAxis()->max() - window->BottomAxis()->min() <= 8);
    window->ShowWholeFile();
    QCOMPARE(window->BottomAxis()->min(), 0.0);
    QCOMPARE(window->BottomAxis()->max(), 100.0);
    QCOMPARE(panel->Model()->rowCount(), 10);
  }

  // The x of every cluster of red pixels (a hit's marker) in a picture, left
  // to right: the hits a saved chart shows.
  static QList<double> RedClusters(const QImage& Image) {
    QList<double> centres;
    int from = -1;
    for (int x = 0; x <= Image.width(); ++x) {
      bool red = false;
      for (int y = 0; x < Image.width() && y < Image.height() && !red; ++y) {
        const QColor c = Image.pixelColor(x, y);
        red = c.red() > 200 && c.green() < 60 && c.blue() < 60;
      }
      if (red && from < 0) from = x;
      if (!red && from >= 0) {
        centres << (from + x - 1) / 2.0;
        from = -1;
      }
    }
    return centres;
  }

  // A saved chart shows what the window found: the PNG has a red marker at
  // each hit's place, the SVG holds one marker a hit; the concordance's CSV
  // holds its rows in the order shown.
  void concordanceAndChartAreSaved() {
    QByteArray text;
    for (int i = 1; i <= 100; ++i) text += i == 10 || i == 50 || i == 90 ? Cp932("日本語\n") : Cp932("x\n");
    LoadFile(Write("three.txt", text));
    Analyse();
    QVERIFY(window->SaveChart(dir.filePath("chart.png"), QSize(900, 500)));
    const QImage png(dir.filePath("chart.png"));
    QCOMPARE(png.size(), QSize(900, 500));
    // The legend's red marker stands above the plot: only the plot's lower
    // part is looked at.
    const QList<double> hits = RedClusters(png.copy(0, 200, 900, 300));
    QCOMPARE(hits.size(), 3);
    // Lines 10, 50 and 90: the middle one halfway between the others.
    QVERIFY2(std::abs((hits[1] - hits[0]) / (hits[2] - hits[0]) - 0.5) < 0.02,
             qPrintable(QStringLiteral("%1 %2 %3").arg(hits[0]).arg(hits[1]).arg(hits[2])));

    QVERIFY(window->SaveChart(dir.filePath("chart.svg"), QSize(900, 500)));
    QFile svg(dir.filePath("chart.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray svgText = svg.readAll();
    QVERIFY(svgText.startsWith("<?xml") && svgText.contains("<svg"));
    // Each hit is a marker image, with its mark "1" over it.
    QCOMPARE(svgText.count("<image"), 3);
    QVERIFY(window->ChartPanel()->MarksShown());
    // The chart on the screen is as it was.
    QCOMPARE(window->Chart()->size().toSize(), window->ChartView()->viewport()->size());

    // The CSV in the order the concordance shows: by what follows the match.
    LoadFile(Write("csv.txt", Cp932("a,\"日本語\"\nx\n日本語\n日本語b\n")));
    Analyse();
    QString asked = dir.filePath("closed.csv");
    window->SetSaveChooser([&](QWidget*, const QString&, const QString&) { return asked; });
    // The concordance never opened: it makes its rows for the file.
    window->SaveCsvAction()->trigger();
    QFile closed(asked);
    QVERIFY(closed.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(closed.readAll()),
             QStringLiteral("line,match,text\n1,日本語,\"a,\"\"日本語\"\"\"\n3,日本語,日本語\n4,日本語,日本語b\n"));
    window->Concordance()->findChild<QComboBox*>(QStringLiteral("ConcordanceOrder"))->setCurrentIndex(1);
    asked = dir.filePath("hits.csv");
    window->SaveCsvAction()->trigger();
    QFile csv(asked);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(csv.readAll()),
             QStringLiteral("line,match,text\n3,日本語,日本語\n1,日本語,\"a,\"\"日本語\"\"\"\n4,日本語,日本語b\n"));
  }

  // With more hits than marks can be read over, there are none: in the
  // window and in a saved SVG (not one text a hit).
  void marksOverTheHitsOnlyWhileReadable() {
    QByteArray text;
    for (int i = 0; i < 3000; ++i) text += Cp932("日本語\n");
    LoadFile(Write("dense.txt", text));
    Analyse();
    QVERIFY(!window->ChartPanel()->MarksShown());
    QVERIFY(window->SaveChart(dir.filePath("dense.svg"), QSize(900, 500)));
    QFile svg(dir.filePath("dense.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const qsizetype texts = svg.readAll().count("<text");
    QVERIFY2(texts < 60, qPrintable(QString::number(texts)));
    // Zoomed into twenty lines, they are back.
    window->ShowLines(100, 120);
    QTRY_VERIFY(window->ChartPanel()->MarksShown());
  }

  // Nothing of the last file stays in any view after a load.
  void loadLeavesNothingOfTheLastFile() {
    QByteArray text;
    for (int i = 1; i <= 40; ++i) text += i % 4 == 0 ? Cp932("日本語の行\n") : Cp932("x\n");
    LoadFile(Write("first.txt", text));
    Analyse();
    Click("FlatBotton");
    window->ConcordanceAction()->trigger();
    window->Concordance()->Table()->selectRow(2);
    QTRY_COMPARE(window->SelectedSeries()->count(), 1);
    QVERIFY(window->ChartPanel()->HitStatus()->isVisible());

    LoadFile(Write("seven.txt", Cp932("a\nb\nc\nd\ne\nf\ng\n")));
    QCOMPARE(window->Concordance()->Model()->rowCount(), 0);
    QCOMPARE(window->Series1()->count(), 0);
    QCOMPARE(window->Series2()->count(), 0);
    QCOMPARE(window->SelectedSeries()->count(), 0);
    QVERIFY(window->ChartPanel()->CurveValues().empty());
    QCOMPARE(Child<QLabel>("HitLabel")->text(), QStringLiteral("0"));
    QVERIFY(!window->ChartPanel()->HitStatus()->isVisible());
    QCOMPARE(window->Result()->LineCount(), int64_t{7});
    QVERIFY(window->Result()->Request().Pattern.empty());
    QVERIFY(window->Result()->Request().File.Path.ends_with("seven.txt"));
    QCOMPARE(window->Concordance()->findChild<QLabel*>(QStringLiteral("ConcordanceCount"))->text(),
             QStringLiteral("用例 0 件"));
  }

  // A line found through the fuzzy dictionary has its match in the
  // concordance and the CSV, as one found as typed.
  void fuzzyHitsKeepTheirMatch() {
    LoadFile(Write("guide.txt", Cp932("ガイド\nｶﾞｲﾄﾞです\n前のがいど\nかいと\n")));
    Child<QLineEdit>("Edit1")->setText(QStringLiteral("ガイド"));
    window->FuzzyAction()->setChecked(true);
    Analyse();
    window->ConcordanceAction()->trigger();
    tamsel::TConcordanceModel* model = window->Concordance()->Model();
    QCOMPARE(model->rowCount(), 3);
    using M = tamsel::TConcordanceModel;
    const QString matches[] = {QStringLiteral("ガイド"), QStringLiteral("ｶﾞｲﾄﾞ"), QStringLiteral("がいど")};
    for (int row = 0; row < 3; ++row) {
      QCOMPARE(model->data(model->index(row, M::MatchColumn), Qt::DisplayRole).toString(), matches[row]);
    }
    QCOMPARE(model->data(model->index(2, M::LeftColumn), Qt::DisplayRole).toString(), QStringLiteral("前の"));
    const QString path = dir.filePath("fuzzy.csv");
    model->WriteCsv(path);
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(csv.readAll()),
             QStringLiteral("line,match,text\n1,ガイド,ガイド\n2,ｶﾞｲﾄﾞ,ｶﾞｲﾄﾞです\n3,がいど,前のがいど\n"));
  }

  // Hover with the pointer as it really moves: Qt's tooltip event, which
  // comes after the pointer rests, keeps the hit's line shown.
  void hoverNamesTheLineWithRealEvents() {
    QByteArray text;
    for (int i = 1; i <= 100; ++i) text += i % 10 == 0 ? Cp932("日本語\n") : Cp932("x\n");
    LoadFile(Write("tens.txt", text));
    Analyse();
    QCoreApplication::processEvents();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    struct Counter : QObject {
      int tips = 0;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ToolTip) ++tips;
        return false;
      }
    } counter;
    QWidget* viewport = window->ChartView()->viewport();
    viewport->installEventFilter(&counter);
    QTest::mouseMove(viewport, ViewPointOf({70, 1}));
    QTRY_VERIFY_WITH_TIMEOUT(counter.tips > 0, 5000);
    QVERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().startsWith(QStringLiteral("70 行目: 日本語")), qPrintable(QToolTip::text()));
    // Off the hits, the tooltip goes.
    QTest::mouseMove(viewport, ViewPointOf({75, 5}));
    QTRY_VERIFY(!QToolTip::isVisible());
  }

  // Once the chart has the keys (a click), the arrows walk the hits, drawn
  // as the chosen one, the concordance left as it is.
  void arrowKeysWalkTheHits() {
    QByteArray text;
    for (int i = 1; i <= 100; ++i) text += i % 10 == 0 ? Cp932("日本語\n") : Cp932("x\n");
    LoadFile(Write("tens.txt", text));
    Analyse();
    QCoreApplication::processEvents();
    QWidget* viewport = window->ChartView()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, ViewPointOf({5, 5}));  // no hit there
    QVERIFY(window->ChartView()->hasFocus());
    QVERIFY(!window->Concordance()->isVisible());
    QTest::keyClick(window->ChartView(), Qt::Key_Right);
    QTRY_COMPARE(Points(window->SelectedSeries()), (QList<QPointF>{{10, 1}}));
    QTest::keyClick(window->ChartView(), Qt::Key_Right);
    QTest::keyClick(window->ChartView(), Qt::Key_Down);
    QTRY_COMPARE(Points(window->SelectedSeries()), (QList<QPointF>{{30, 1}}));
    QTest::keyClick(window->ChartView(), Qt::Key_Left);
    QTRY_COMPARE(Points(window->SelectedSeries()), (QList<QPointF>{{20, 1}}));
    QTest::keyClick(window->ChartView(), Qt::Key_End);
    QTRY_COMPARE(Points(window->SelectedSeries()), (QList<QPointF>{{100, 1}}));
    QVERIFY(!window->Concordance()->isVisible());
    // A hit outside the lines shown brings them to it.
    window->ShowLines(0, 30);
    QTest::keyClick(window->ChartView(), Qt::Key_Home);
    QTest::keyClick(window->ChartView(), Qt::Key_End);
    QTRY_VERIFY(window->BottomAxis()->min() <= 100 && window->BottomAxis()->max() >= 100);
    QCOMPARE(window->BottomAxis()->max() - window->BottomAxis()->min(), 30.0);
  }

  // The smoothed curve lies under the hits and is thin.
  void curveIsDrawnUnderTheHits() {
    QList<QGraphicsObject*> items;
    std::function<void(QGraphicsItem*)> walk = [&](QGraphicsItem* item) {
      for (QGraphicsItem* child : item->childItems()) {
        if (QGraphicsObject* o = child->toGraphicsObject();
            o && QByteArray(o->metaObject()->className()).endsWith("LineChartItem")) {
          items << o;
        }
        walk(child);
      }
    };
    walk(window->Chart());
    QCOMPARE(items.size(), 3);  // the hits, the curve, the chosen hits
    // The curve's item is the one that hides with it.
    window->Series2()->setVisible(false);
    QGraphicsObject* curve = nullptr;
    for (QGraphicsObject* item : items) {
      if (!item->isVisible()) curve = item;
    }
    window->Series2()->setVisible(true);
    QVERIFY(curve != nullptr);
    for (QGraphicsObject* item : items) {
      if (item != curve) QVERIFY(curve->zValue() < item->zValue());
    }
  }

  // The hit count stands under the chart while the concordance is closed;
  // the encoding box says what it is; the size dialog shows its title.
  void smallerThingsSayWhatTheyAre() {
    LoadFile(Write("five.txt", Cp932("x\n日本語\nx\n日本語\n日本語\n")));
    Analyse();
    QLabel* status = window->ChartPanel()->HitStatus();
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("3 件 / 5 行"));
    QVERIFY(window->ChartView()->rect().contains(status->geometry()));
    QLabel* label = window->EncodingPanel()->Label();
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("文字コード"));
    QCOMPARE(label->buddy(), static_cast<QWidget*>(window->EncodingBox()));
    // Overlays never cover each other.
    QVERIFY(!window->EncodingPanel()->geometry().intersects(status->geometry()));

    int dialogWidth = 0, titleWidth = 0;
    WhenModal<QDialog>(watchers.get(), [&](QDialog* d) {
      dialogWidth = d->width();
      titleWidth = d->fontMetrics().horizontalAdvance(d->windowTitle());
      d->reject();
    });
    window->SaveChartAction()->trigger();
    QVERIFY(titleWidth > 0);
    QVERIFY2(dialogWidth >= titleWidth + 120, qPrintable(QStringLiteral("%1 %2").arg(dialogWidth).arg(titleWidth)));
  }

  // The save dialog's chosen filter decides the ending of a name typed
  // without one.
  void saveDialogTakesTheEndingOfTheChosenFilter() {
    const QString filters = QStringLiteral("PNG 画像 (*.png);;SVG 画像 (*.svg)");
    WhenModal<QFileDialog>(watchers.get(), [&](QFileDialog* d) {
      d->selectNameFilter(QStringLiteral("SVG 画像 (*.svg)"));
      d->selectFile(dir.filePath("chart"));
      static_cast<QDialog*>(d)->accept();
    });
    QCOMPARE(tamsel::ChooseSavePath(window.get(), QStringLiteral("保存"), filters), dir.filePath("chart.svg"));
    struct Case {
      const char* path;
      const char* chosen;
      const char* expected;
    };
    const Case cases[] = {
        {"a", "SVG 画像 (*.svg)", "a.svg"},         {"a", "PNG 画像 (*.png)", "a.png"},
        {"a.svg", "PNG 画像 (*.png)", "a.svg"},     {"a.PNG", "SVG 画像 (*.svg)", "a.PNG"},
        {"a.txt", "SVG 画像 (*.svg)", "a.txt.svg"}, {"", "SVG 画像 (*.svg)", ""},
    };
    for (const Case& c : cases) {
      QCOMPARE(tamsel::WithFilterSuffix(QString::fromUtf8(c.path), QString::fromUtf8(c.chosen), filters),
               QString::fromUtf8(c.expected));
    }
  }

  // The comparison's picture is as high as its rows, its labels whole, and
  // a column with many hits darker than one with a few.
  void comparisonPictureIsShadedByHitsAndUncut() {
    QByteArray text;
    for (int i = 1; i <= 1000; ++i) text += (i <= 200 || i == 800) ? Cp932("日本語\n") : Cp932("x\n");
    const QString file = Write("a-rather-long-file-name-for-a-label.txt", text);
    LoadFile(file);
    tamsel::TComparisonWindow* comparison = window->OpenComparison({file});
    QTRY_VERIFY_WITH_TIMEOUT(comparison->Rows().size() == 1, 20000);
    const QString path = dir.filePath("rows.png");
    QVERIFY(comparison->SavePicture(path, 800));
    const QImage png(path);
    QCOMPARE(png.height(), comparison->Ticks()->ContentHeight());
    QVERIFY(png.height() < 120);
    // The label: the whole file name and counts fit left of the ticks.
    const QString counts = QStringLiteral("a-rather-long-file-name-for-a-label.txt (201 / 1,000 行)");
    const int labels = comparison->Ticks()->LabelWidth(800);
    QVERIFY(labels >= comparison->Ticks()->fontMetrics().horizontalAdvance(counts));
    // Dense (lines 1 .. 200) against the lone hit on line 800.
    const int width = 800 - labels - tamsel::TTickRows::kRightMargin;
    const int y = comparison->Ticks()->RowTop(0) + tamsel::TTickRows::kRowHeight / 2;
    const QColor dense = png.pixelColor(labels + width / 10, y);
    const QColor lone = png.pixelColor(labels + static_cast<int>(799.0 / 1000 * width), y);
    const QColor empty = png.pixelColor(labels + width / 2, y);
    QVERIFY2(dense.green() < lone.green() && lone.green() < empty.green(),
             qPrintable(QStringLiteral("%1 %2 %3").arg(dense.name(), lone.name(), empty.name())));
  }

  void dictionarySwitchesWidenTheSearch() {
    QVERIFY(window->DictionaryButton()->isVisible());
    QVERIFY(!window->FuzzyAction()->isChecked() && !window->SynonymAction()->isChecked());
    QVERIFY(!window->Grep().GetUseFuzzyCharDic() && !window->Grep().GetUseSynonymDic());
    LoadFile(Write("guide.txt", Cp932("ガイド\nｶﾞｲﾄﾞ\nがいど\nかいと\n案内\n")));
    Child<QLineEdit>("Edit1")->setText(QStringLiteral("ガイド"));
    Analyse();
    QCOMPARE(Points(window->Series1()), (QList<QPointF>{{1, 1}}));
    QCOMPARE(Child<QLineEdit>("Edit1")->toolTip(), QStringLiteral("辞書による展開: なし"));

    window->FuzzyAction()->setChecked(true);
    QVERIFY(window->Grep().GetUseFuzzyCharDic());
    QVERIFY(window->DictionaryButton()->text().contains(QStringLiteral("あいまい")));
    QVERIFY(Child<QLineEdit>("Edit1")->toolTip().startsWith(QStringLiteral("辞書で展開したパターン")));
    Analyse();
    QCOMPARE(Points(window->Series1()), (QList<QPointF>{{1, 1}, {2, 1}, {3, 1}}));

    // A synonym dictionary edited in its dialog, then searched with.
    WhenModal<tamsel::TSynonymDialog>(watchers.get(), [](tamsel::TSynonymDialog* d) {
      d->Editor()->setPlainText(QStringLiteral("ガイド,案内\n"));
      d->accept();
    });
    window->EditSynonyms();
    QCOMPARE(window->Dictionaries()->Dictionary()->size(), size_t{1});
    QVERIFY(window->SynonymAction()->isChecked());  // switched on with a dictionary
    QVERIFY(window->Grep().GetUseSynonymDic());
    // The field's tooltip expands with the new dictionary at once.
    QVERIFY2(Child<QLineEdit>("Edit1")->toolTip().contains(QStringLiteral("案内")),
             qPrintable(Child<QLineEdit>("Edit1")->toolTip()));
    Analyse();
    QCOMPARE(Points(window->Series1()), (QList<QPointF>{{1, 1}, {2, 1}, {3, 1}, {5, 1}}));
  }

  void synonymDialogReadsAndWritesFiles() {
    const QString in = Write("syn.txt", QByteArray("# 注釈\nhard disk,HDD\n\"1,000\",千\n"));
    tamsel::TSynonymDialog dialog({}, [](QWidget*, bool) { return QString(); });
    QVERIFY(dialog.LoadFile(in));
    dialog.accept();
    QCOMPARE(dialog.Dictionary().size(), size_t{2});
    const QString out = dir.filePath("saved.txt");
    QVERIFY(dialog.SaveFile(out));
    QFile saved(out);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), QStringLiteral("hard disk,HDD\n\"1,000\",千\n"));
    // A broken file is refused with its name and line; the text stays.
    const QString bad = Write("bad.txt", QByteArray("a,b\n\"open\n"));
    QVERIFY(!dialog.LoadFile(bad));
    QVERIFY2(dialog.ErrorLabel()->text().startsWith(QStringLiteral("bad.txt:2: ")),
             qPrintable(dialog.ErrorLabel()->text()));
    QVERIFY(dialog.Editor()->toPlainText().contains(QStringLiteral("hard disk")));
    // So is a broken edit, on OK.
    dialog.Editor()->setPlainText(QStringLiteral("x,y\nz,\"w"));
    dialog.setResult(QDialog::Rejected);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.ErrorLabel()->text().contains(QStringLiteral(":2: ")));
  }

  void droppedFileIsLoaded() {
    const QString path = Write("dropped.txt", Cp932("a\n日本語\nc\n"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(300, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(300, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    QCOMPARE(window->Form().LineCount(), 3);
    QVERIFY(Child<QPushButton>("GrepButton")->isEnabled());
    Analyse();
    QCOMPARE(Points(window->Series1()), (QList<QPointF>{{2, 1}}));
  }

  // Asks the comparison for rows and waits until they are searched.
  static void AddRows(tamsel::TComparisonWindow* Comparison, const std::function<void()>& Ask) {
    QSignalSpy done(Comparison->Runner(), &tamsel::TSearchRunner::Finished);
    Ask();
    QTRY_VERIFY_WITH_TIMEOUT(!Comparison->Searching(), 20000);
  }

  void comparisonRowsOfWordsAndTexts() {
    const QString a = Write("a.txt", Cp932("日本語\nx\nx\nx\n英語\nx\nx\nx\nx\n日本語\n"));
    const QString b = Write("b.txt", Cp932("x\n日本語\nx\nx\n"));
    LoadFile(a);
    auto* button = window->findChild<QToolButton*>(QStringLiteral("ComparisonButton"));
    QVERIFY(button && button->isVisible());
    button->click();
    tamsel::TComparisonWindow* comparison = window->findChild<tamsel::TComparisonWindow*>();
    QVERIFY(comparison && comparison->isVisible());
    // The window's pattern and file are offered for the first row.
    QCOMPARE(comparison->findChild<QLineEdit*>(QStringLiteral("ComparisonPattern"))->text(),
             QStringLiteral("日本語"));
    QSignalSpy added(comparison, &tamsel::TComparisonWindow::RowAdded);
    AddRows(comparison, [&] {
      comparison->findChild<QPushButton*>(QStringLiteral("ComparisonAdd"))->click();
      comparison->AddRow(QStringLiteral("英語"), a, false, false);
      comparison->AddRow(QStringLiteral("日本語"), b, false, false);
    });
    QCOMPARE(added.size(), 3);
    QCOMPARE(comparison->Rows().size(), size_t{3});
    QCOMPARE(comparison->Rows()[0]->HitLines(), (std::vector<int64_t>{1, 10}));
    QCOMPARE(comparison->Rows()[2]->LineCount(), int64_t{4});
    // The measures under the rows: lines, hits, per 1000 lines.
    QTableWidget* m = comparison->Measures();
    QCOMPARE(m->rowCount(), 3);
    QCOMPARE(m->item(0, 1)->text(), QStringLiteral("a.txt"));
    QCOMPARE(m->item(0, 2)->text(), QStringLiteral("10"));
    QCOMPARE(m->item(0, 3)->text(), QStringLiteral("2"));
    QCOMPARE(m->item(2, 4)->text(), QStringLiteral("250.00"));
    // Texts of different lengths line up: line 2 of 4 and line 5 of 10
    // stand a quarter and four tenths of the way along.
    QCOMPARE(tamsel::HitsPerColumn(*comparison->Rows()[2], 100)[25], int64_t{1});
    QCOMPARE(tamsel::HitsPerColumn(*comparison->Rows()[1], 100)[40], int64_t{1});

    // A work in Aozora Bunko's notation is searched as read and measured
    // over its body: 外套を on lines 8 and 10, the first and last of 3.
    const QString work =
        Write("gaitou.txt", QByteArray::fromStdString(tamsel::Utf8ToCp932(tamsel::test::AozoraWork())));
    AddRows(comparison, [&] { comparison->AddRow(QStringLiteral("外套を"), work, false, false); });
    const tamsel::TSearchResult& read = *comparison->Rows().back();
    QCOMPARE(read.HitLines(), (std::vector<int64_t>{8, 10}));
    QCOMPARE(read.LineCount(), int64_t{12});
    QCOMPARE(read.MeasuredLineCount(), int64_t{3});
    QCOMPARE(read.MeasuredHits(), (std::vector<int64_t>{1, 3}));
    QCOMPARE(m->item(3, 2)->text(), QStringLiteral("3"));
    QCOMPARE(tamsel::HitsPerColumn(read, 3), (std::vector<int64_t>{1, 0, 1}));
    comparison->RemoveRow(3);

    // A failing row says so and adds nothing.
    bool failed = false;
    connect(comparison, &tamsel::TComparisonWindow::Failed, this, [&] { failed = true; });
    BoxSeen box;
    CloseNextMessageBox(watchers.get(), box);
    AddRows(comparison, [&] { comparison->AddRow(QStringLiteral("日本語"), dir.filePath("none.txt"), false, false); });
    QTRY_VERIFY(failed && box.shown);
    QCOMPARE(comparison->Rows().size(), size_t{3});

    // The measures as CSV; a row removed.
    QVERIFY(comparison->SaveCsv(dir.filePath("m.csv")));
    QFile csv(dir.filePath("m.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'));
    QVERIFY(lines[0].startsWith(QStringLiteral("pattern,file,lines,hits")));
    QVERIFY2(lines[3].startsWith(QStringLiteral("日本語,")) && lines[3].contains(QStringLiteral(",4,1,250,")),
             qPrintable(lines[3]));
    comparison->RemoveRow(1);
    QCOMPARE(comparison->Rows().size(), size_t{2});
    QCOMPARE(m->rowCount(), 2);

    // A row's search can be stopped (中止), and the rows waiting after it go.
    QSignalSpy held(comparison->Runner(), &tamsel::TSearchRunner::Held);
    comparison->Runner()->HoldAt(1);
    comparison->AddRow(QStringLiteral("日本語"), a, false, false);
    comparison->AddRow(QStringLiteral("日本語"), b, false, false);
    QVERIFY(held.wait(20000));
    auto* stop = comparison->findChild<QPushButton*>(QStringLiteral("ComparisonCancel"));
    QVERIFY(stop->isEnabled());
    stop->click();
    comparison->Runner()->HoldAt(0);
    QTRY_VERIFY(!comparison->Searching());
    QVERIFY(!stop->isEnabled());
    QCOMPARE(comparison->Rows().size(), size_t{2});

    // Several files dropped on the window become rows.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    QDragEnterEvent enter(QPoint(300, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QDropEvent drop(QPointF(300, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    AddRows(comparison, [&] { QApplication::sendEvent(window.get(), &drop); });
    QCOMPARE(comparison->Rows().size(), size_t{4});
  }

  void returnInThePatternFieldAnalyses() {
    auto* edit = Child<QLineEdit>("Edit1");
    QTest::keyClick(edit, Qt::Key_Return);  // no file yet: nothing happens
    QVERIFY(!window->Runner()->Running());
    QCOMPARE(window->Form().HitCount(), int64_t{0});
    LoadFile(Write("five.txt", Cp932("x\n日本語\nx\n本\nx\n")));
    edit->setText(QStringLiteral("本"));
    Analyse([&] { QTest::keyClick(edit, Qt::Key_Return); });
    QCOMPARE(Points(window->Series1()), (QList<QPointF>{{2, 1}, {4, 1}}));
  }

  void axisLabelsAreWholeNumbersWithSeparators() {
    QVERIFY(window->Chart()->localizeNumbers());
    QCOMPARE(window->BottomAxis()->labelFormat(), QStringLiteral("%.0f"));
    QCOMPARE(window->LeftAxis()->labelFormat(), QStringLiteral("%.0f"));
    const QString label = window->Chart()->locale().toString(2000000.0, 'f', 0);
    QVERIFY2(label.size() > 7 && !label.contains(QLatin1Char('e')), qPrintable(label));

    // Every axis draws its labels: painting them in no colour changes the
    // picture (and nothing moves: the layout stays).
    LoadFile(Write("five.txt", Cp932("x\n日本語\nx\n日本語\nx\n")));
    Analyse();
    Click("FlatBotton");
    for (QValueAxis* axis : {window->BottomAxis(), window->LeftAxis(), window->RightAxis()}) {
      QCoreApplication::processEvents();
      const QImage with = window->ChartView()->grab().toImage();
      const QBrush brush = axis->labelsBrush();
      axis->setLabelsBrush(Qt::transparent);
      QCoreApplication::processEvents();
      const QImage without = window->ChartView()->grab().toImage();
      axis->setLabelsBrush(brush);
      QVERIFY2(with != without, qPrintable(axis->titleText() + " draws no labels"));
    }
  }

  void denseHitsGetSmallerMarkers() {
    LoadFile(Write("few.txt", Cp932("日本語\nx\nx\nx\n日本語\n")));
    Analyse();
    QTRY_COMPARE(window->Series1()->markerSize(), qreal(tamsel::kLargestMarker));
    QByteArray text;
    for (int i = 0; i < 5000; ++i) text += Cp932("日本語\n");
    LoadFile(Write("dense.txt", text));
    Analyse();
    QTRY_COMPARE(window->Series1()->markerSize(), qreal(tamsel::kSmallestMarker));
    // Zoomed into a few lines, the markers grow back, and are drawn.
    window->ShowLines(100, 120);
    QTRY_COMPARE(window->Series1()->markerSize(), qreal(tamsel::kLargestMarker));
    QCoreApplication::processEvents();
    const QImage shot = window->ChartView()->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) red += shot.pixel(x, y) == qRgb(255, 0, 0);
    QVERIFY2(red > 20 * 8 * 8 / 2, qPrintable(QString::number(red)));
    // At a size between the largest and the smallest as well.
    window->ShowLines(100, 160);
    QTRY_VERIFY(window->Series1()->markerSize() > tamsel::kSmallestMarker &&
                window->Series1()->markerSize() < tamsel::kLargestMarker);
    QCoreApplication::processEvents();
    const QImage shot2 = window->ChartView()->grab().toImage();
    red = 0;
    for (int y = 0; y < shot2.height(); ++y)
      for (int x = 0; x < shot2.width(); ++x) red += shot2.pixel(x, y) == qRgb(255, 0, 0);
    QVERIFY2(red > 60 * 2 * 2, qPrintable(QString::number(red) + " red pixels, marker " +
                                          QString::number(window->Series1()->markerSize())));
  }

  void qtDialogsFollowTheSystemLanguage() {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    const bool installed = tamsel::InstallQtTranslations(*qApp);
    const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) delete t;
    QLocale::setDefault(before);
    QVERIFY2(installed, "no Japanese translation of Qt (package qt6-translations-l10n)");
    QCOMPARE(cancel, QStringLiteral("キャンセル"));
  }

  // A file of many lines: the analysis keeps every count and every point
  // exactly, while the chart draws a few points per pixel column, among them
  // a lone hit and the extremes of the curve, and draws them anew when the
  // range of lines or the plot's width changes.
  void bigFileIsAnalysedExactlyAndDrawnToThePixels() {
    constexpr int kLines = 200000, kLoneHit = 150000;
    std::vector<int32_t> counts(kLines + 10, 0);
    std::vector<int64_t> hits;
    const QByteArray hit = Cp932("日本語の行\n"), miss = Cp932("ほかの行\n");
    QByteArray text;
    for (int no = 1; no <= kLines; ++no) {
      const bool isHit = (no >= 1000 && no < 60000 && no % 3 == 0) || no == kLoneHit;
      text += isHit ? hit : miss;
      if (isHit) {
        hits.push_back(no);
        if (no < kLines) counts[no] = 1;
      }
    }
    LoadFile(Write("big.txt", text));
    Analyse();
    // The hits came in several batches, drawn at most so often: the search's
    // end draws the last of them. The concordance, closed, has not made its
    // rows (Qt's table keeps an item for each): it lists them when opened.
    QVERIFY(Points(window->Series1()).contains(QPointF(kLoneHit, 1)));
    QCOMPARE(window->Concordance()->Model()->rowCount(), 0);
    Click("FlatBotton");
    QCoreApplication::processEvents();  // the chart settles its layout

    // The analysis data is exact.
    const tamsel::TForm1& form = window->Form();
    QCOMPARE(form.HitCount(), int64_t(hits.size()));
    QVERIFY(std::equal(counts.begin(), counts.end(), form.LineHitCount().begin()));
    QVERIFY(Hits() == hits);
    std::vector<float> curve(counts.begin(), counts.end() - 10), work(kLines, 0.0f);
    tamsel::SmoothingPasses(curve, work, kLines, 5);
    QVERIFY(std::equal(curve.begin(), curve.end(), form.SmoothSeries().begin()));
    QVERIFY(window->ChartPanel()->CurveValues() == curve);
    QCOMPARE(Child<QLabel>("HitLabel")->text(),
             QString::fromStdString(
                 tamsel::FloatToStrGeneral(static_cast<long double>(hits.size()) / kLines, 3, 3)));

    // What is drawn: a few hits per pixel column, among them the lone hit;
    // one point of the curve a column, at the column's mean.
    auto checkDrawn = [&](const char* when) {
      const int columns = int(std::ceil(window->Chart()->plotArea().width()));
      QVERIFY2(columns > 100, when);
      const QList<QPointF> points = Points(window->Series1());
      const QList<QPointF> line = Points(window->Series2());
      QVERIFY2(points.size() <= 2 * (columns + 2), when);
      QVERIFY2(line.size() <= columns + 2, when);
      QVERIFY2(points.size() > 10 && line.size() > 10, when);
      // Markers only within the range: the lone hit while it lies inside.
      if (kLoneHit <= window->BottomAxis()->max()) {
        QVERIFY2(points.contains(QPointF(kLoneHit, 1)), when);
      } else {
        QVERIFY2(!points.contains(QPointF(kLoneHit, 1)), when);
      }
      // Exactly the reduction for the present range and width, not an old one.
      std::vector<tamsel::TPlotPoint> asPoints;
      for (int64_t h : hits) asPoints.push_back({double(h), 1});
      QList<QPointF> inRange;
      for (QPointF p : Reduced(asPoints, Keep::MinMax)) {
        if (p.x() >= window->BottomAxis()->min() && p.x() <= window->BottomAxis()->max()) inRange << p;
      }
      QCOMPARE(points, inRange);
      QList<QPointF> expected;
      for (const tamsel::TPlotPoint& p :
           tamsel::CurveByColumns(curve, window->BottomAxis()->min(), window->BottomAxis()->max(),
                                  int(std::ceil(window->Chart()->plotArea().width() *
                                                window->ChartView()->devicePixelRatioF())))) {
        expected.append(QPointF(p.X, p.Y));
      }
      QCOMPARE(line, expected);
      // Too many hits to read a mark over each: none is drawn.
      QVERIFY2(!window->ChartPanel()->MarksShown(), when);
    };
    checkDrawn("after smoothing");

    // A narrower plot: drawn again for its columns.
    const int before = int(std::ceil(window->Chart()->plotArea().width()));
    window->resize(window->width() + 300, window->height());
    QTRY_VERIFY(int(std::ceil(window->Chart()->plotArea().width())) > before + 200);
    QTRY_COMPARE(Points(window->Series2()).size(),
                 qsizetype(std::min<int>(kLines, int(std::ceil(window->Chart()->plotArea().width())))));
    checkDrawn("after widening the plot");

    // Zoomed into a few lines: every point of the curve there, and marks.
    window->ShowLines(30000, 30060);
    QTRY_VERIFY(window->ChartPanel()->MarksShown());
    QCoreApplication::processEvents();
    QCOMPARE(Points(window->Series2()).first(), QPointF(29999, curve[29999]));
    QCOMPARE(Points(window->Series2()).size(), qsizetype(63));

    window->ConcordanceAction()->trigger();
    tamsel::TConcordanceModel* model = window->Concordance()->Model();
    QCOMPARE(model->rowCount(), int(hits.size()));
    QCOMPARE(model->LineOfRow(model->rowCount() - 1), int64_t{kLoneHit});
  }

  // Once a command has drawn its result, the idle window does nothing: no
  // repaint of the chart, no new layout, no series drawn again.
  void idleWindowDoesNoWork() {
    QByteArray text;
    for (int i = 0; i < 2000; ++i) text += i % 3 ? Cp932("行\r\n") : Cp932("日本語の行\r\n");
    LoadFile(Write("lines.txt", text));
    struct Counter : QObject {
      int paints = 0;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
      }
    } counter;
    window->ChartView()->viewport()->installEventFilter(&counter);
    int layouts = 0, redrawn = 0;
    connect(window->Chart(), &QChart::plotAreaChanged, this, [&] { ++layouts; });
    connect(window->Series1(), &QXYSeries::pointsReplaced, this, [&] { ++redrawn; });
    connect(window->Series2(), &QXYSeries::pointsReplaced, this, [&] { ++redrawn; });
    for (const char* command : {"GrepButton", "FlatBotton", "GrepButton", "FlatBotton"}) {
      if (QByteArray(command) == "GrepButton") {
        Analyse();
      } else {
        Click(command);
      }
      // The command's own drawing: rounds of events until one does nothing
      // (a new plot width may reduce the series again, once).
      int rounds = 0;
      do {
        counter.paints = layouts = redrawn = 0;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
      } while ((counter.paints || layouts || redrawn) && ++rounds < 50);
      QVERIFY2(rounds < 50, command);
      // Then, idle, nothing at all.
      QTest::qWait(500);
      QVERIFY2(counter.paints == 0 && layouts == 0 && redrawn == 0,
               qPrintable(QStringLiteral("after %1: %2 paints, %3 layouts, %4 redraws")
                              .arg(QLatin1String(command))
                              .arg(counter.paints)
                              .arg(layouts)
                              .arg(redrawn)));
    }
  }

  void quitFreesTheLinesAndClosesTheWindow() {
    LoadFile(Write("three.txt", Cp932("a\nb\nc\n")));
    Click("QuitButton");
    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(window->Form().TextLines(), nullptr);
  }

  void screenshotShowsJapaneseFont() {
    LoadFile(Write("five.txt", Cp932("x\n日本語\nx\n日本語\nx\n")));
    Analyse();
    Click("FlatBotton");

    const QString file = QStringLiteral(TAMSEL_SCREENSHOT_DIR "/tamsel-window.png");
    const QPixmap shot = window->grab();
    QCOMPARE(shot.size(), window->size() * shot.devicePixelRatio());
    QVERIFY(shot.save(file, "PNG"));
    QVERIFY(QFileInfo(file).size() > 0);

    // Every Japanese caption resolves to IPA P Gothic, and the font itself
    // holds each of its characters: no empty boxes.
    struct Caption {
      QFont font;
      QString text;
    };
    const Caption captions[] = {
        {Child<QLabel>("Label1")->font(), Child<QLabel>("Label1")->text()},
        {Child<QLabel>("Label3")->font(), Child<QLabel>("Label3")->text()},
        {Child<QPushButton>("LoadButton")->font(), Child<QPushButton>("LoadButton")->text()},
        {Child<QPushButton>("FlatBotton")->font(), Child<QPushButton>("FlatBotton")->text()},
        {Child<QLineEdit>("Edit1")->font(), Child<QLineEdit>("Edit1")->text()},
        {Child<QGroupBox>("RatioRadioGroup")->font(), Child<QGroupBox>("RatioRadioGroup")->title()},
        {window->Chart()->titleFont(), window->Chart()->title()},
        {window->BottomAxis()->titleFont(), window->BottomAxis()->titleText()},
        {window->RightAxis()->titleFont(), window->RightAxis()->titleText()},
    };
    for (const Caption& c : captions) {
      const QString family = QFontInfo(c.font).family();
      QVERIFY2(family.contains(QStringLiteral("IPA")), qPrintable(family + " for " + c.text));
      const QRawFont raw = QRawFont::fromFont(c.font);
      for (QChar ch : c.text) {
        QVERIFY2(raw.supportsCharacter(ch), qPrintable(QString(ch) + " in " + c.text));
      }
    }
  }
};

// tests/app/window/panels_test.cpp: runs its class when the arguments name
// no function, or one of its own.
int RunPanelsTests(int argc, char* argv[]);
int RunWordsWindowTests(int argc, char* argv[]);
int RunCorpusTests(int argc, char* argv[]);

// Whether the arguments name test functions and none is Test's.
bool NamesNoneOf(const QObject& Test, int argc, char* argv[]) {
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') return false;  // options: run as asked
    named = true;
    const QByteArray name = QByteArray(argv[i]).split(':').constFirst() + "()";
    if (Test.metaObject()->indexOfMethod(name.constData()) >= 0) return false;
  }
  return named;
}

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  tamsel::RE_FuzzyCharDic();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tamsel"));
  MainWindowTest test;
  const int failed = NamesNoneOf(test, argc, argv) ? 0 : QTest::qExec(&test, argc, argv);
  return failed + RunPanelsTests(argc, argv) + RunWordsWindowTests(argc, argv) + RunCorpusTests(argc, argv);
}

#include "main_window_test.moc"
