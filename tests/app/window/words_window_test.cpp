// Words in the window, with the real MeCab and ipadic: 語彙素で検索 makes
// 解析, the concordance and the comparison find a word in all its forms; the
// collocates panel counts the words near the hits, sorts, filters the
// concordance by a collocate and exports; the word list counts the file's
// words; their work runs off the window's thread and can be stopped; what
// fails is said in a box.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QtTest>

#include "app/analysis.h"
#include "app/collocates_panel.h"
#include "app/comparison_view.h"
#include "app/concordance_view.h"
#include "app/encoding_box.h"
#include "app/main_window.h"
#include "app/search_runner.h"
#include "app/word_list_panel.h"
#include "platform/cp932.h"
#include "tests/app/window/modal.h"
#include "tests/support/aozora_work.h"

using namespace tamsel;

bool NamesNoneOf(const QObject& Test, int argc, char* argv[]);

namespace {

QByteArray Cp932Bytes(const char* Utf8) {
  return QByteArray::fromStdString(Utf8ToCp932(Utf8));
}

// 書く in three forms (lines 1, 3 and 4), 手紙 on lines 1 and 4.
const char* const kLetters =
    "手紙を書いた。\n"
    "今日は雨です。\n"
    "本を書かない人もいる。\n"
    "友達に手紙を書きます。\n";

}  // namespace

class WordsWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TMainWindow> window;
  std::unique_ptr<QObject> watchers;
  QTemporaryDir dir;
  QString chosen;      // what the file chooser answers
  QString savedTo;     // what the save chooser answers

  QString Write(const QString& Name, const QByteArray& Bytes) {
    QFile f(dir.filePath(Name));
    if (!f.open(QIODevice::WriteOnly) || f.write(Bytes) != Bytes.size()) qFatal("cannot write");
    return f.fileName();
  }
  void Load(const QString& Path) {
    chosen = Path;
    window->findChild<QPushButton*>(QStringLiteral("LoadButton"))->click();
  }
  void Analyse(const QString& Pattern) {
    window->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(Pattern);
    QSignalSpy done(window->Runner(), &TSearchRunner::Finished);
    window->findChild<QPushButton*>(QStringLiteral("GrepButton"))->click();
    QVERIFY(done.wait(20000));
  }
  // Waits for a panel's work to end.
  static void WaitFor(TWordsPanel* Panel) { QTRY_VERIFY_WITH_TIMEOUT(!Panel->Running(), 20000); }
  QString Cell(QAbstractItemModel* Model, int Row, int Column) {
    return Model->data(Model->index(Row, Column), Qt::DisplayRole).toString();
  }
  QStringList Matches() {
    TConcordanceModel* m = window->Concordance()->Model();
    QStringList shown;
    for (int r = 0; r < m->rowCount(); ++r) shown << Cell(m, r, TConcordanceModel::MatchColumn);
    return shown;
  }
  int RowOf(QAbstractItemModel* Model, const QString& Word) {
    for (int r = 0; r < Model->rowCount(); ++r) {
      if (Cell(Model, r, 0) == Word) return r;
    }
    return -1;
  }
  QString Saved() {
    QFile f(savedTo);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
  }

 private slots:
  void init() {
    QVERIFY(dir.isValid());
    watchers = std::make_unique<QObject>();
    window = std::make_unique<TMainWindow>();
    window->SetFileChooser([this](QWidget*) { return chosen; });
    savedTo = dir.filePath(QStringLiteral("saved.csv"));
    window->SetSaveChooser([this](QWidget*, const QString&, const QString&) { return savedTo; });
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  }
  void cleanup() {
    watchers.reset();
    window.reset();
  }

  void lemmaSwitchFindsEveryFormAndMarksItAsWritten() {
    const QRect dictionaryButton = window->DictionaryButton()->geometry();
    Load(Write("letters.txt", Cp932Bytes(kLetters)));
    Analyse(QStringLiteral("書く"));
    QVERIFY(window->Result()->HitLines().empty());  // 書く as written is nowhere

    window->LemmaAction()->setChecked(true);
    QCOMPARE(window->DictionaryButton()->text(), QStringLiteral("辞書: 語彙素"));
    QVERIFY(window->findChild<QLineEdit*>(QStringLiteral("Edit1"))->toolTip().startsWith(QStringLiteral("語彙素で検索")));
    QCOMPARE(window->DictionaryButton()->geometry().topRight(), dictionaryButton.topRight());
    Analyse(QStringLiteral("書く"));
    QCOMPARE(window->Result()->HitLines(), (std::vector<int64_t>{1, 3, 4}));
    QCOMPARE(window->Form().HitCount(), 3);
    window->ConcordanceAction()->trigger();
    QCOMPARE(Matches(), (QStringList{QStringLiteral("書い"), QStringLiteral("書か"), QStringLiteral("書き")}));
    // The word is the word: 書 alone, a stem, is no dictionary form here.
    Analyse(QStringLiteral("手紙"));
    QCOMPARE(window->Result()->HitLines(), (std::vector<int64_t>{1, 4}));

    window->LemmaAction()->setChecked(false);
    Analyse(QStringLiteral("書"));
    QCOMPARE(window->Result()->HitLines(), (std::vector<int64_t>{1, 3, 4}));
    QCOMPARE(Matches(), (QStringList{QStringLiteral("書"), QStringLiteral("書"), QStringLiteral("書")}));
  }

  void comparisonRowsByWord() {
    const QString file = Write("letters.txt", Cp932Bytes(kLetters));
    Load(file);
    window->LemmaAction()->setChecked(true);
    window->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("書く"));
    TComparisonWindow* comparison = window->OpenComparison();
    QVERIFY(comparison->findChild<QCheckBox*>(QStringLiteral("ComparisonLemma"))->isChecked());
    comparison->AddRow(QStringLiteral("書く"), file, false, false, true);
    comparison->AddRow(QStringLiteral("書く"), file, false, false, false);
    QTRY_VERIFY_WITH_TIMEOUT(comparison->Rows().size() == 2, 20000);
    QCOMPARE(comparison->Rows()[0]->HitLines(), (std::vector<int64_t>{1, 3, 4}));
    QCOMPARE(comparison->Rows()[0]->Request().Lemma, Utf8ToCp932("書く"));
    QVERIFY(comparison->Rows()[1]->HitLines().empty());
  }

  void collocatesCountSortFilterAndExport() {
    Load(Write("letters.txt", Cp932Bytes(kLetters)));
    window->LemmaAction()->setChecked(true);
    Analyse(QStringLiteral("書く"));
    TCollocatesPanel* panel = window->Collocates();
    panel->SpanLeft()->setValue(1);
    panel->SpanRight()->setValue(1);
    QVERIFY(panel->isHidden());
    window->CollocatesAction()->trigger();
    QVERIFY(panel->isVisible());
    QVERIFY(panel->Running());  // counted off the window's thread
    WaitFor(panel);
    TCollocatesModel* model = panel->Model();
    // を on the left of all three forms; た, ない, ます once each on the right.
    QCOMPARE(model->rowCount(), 4);
    const int wo = RowOf(model, QStringLiteral("を"));
    QVERIFY(wo >= 0);
    QCOMPARE(Cell(model, wo, TCollocatesModel::SpanFreqColumn), QStringLiteral("3"));
    QCOMPARE(Cell(model, wo, TCollocatesModel::TotalFreqColumn), QStringLiteral("3"));
    QVERIFY(panel->Status()->text().contains(QStringLiteral("3 件")));

    // Sorted by any column, both ways.
    panel->Table()->sortByColumn(TCollocatesModel::SpanFreqColumn, Qt::DescendingOrder);
    QCOMPARE(Cell(model, 0, 0), QStringLiteral("を"));
    panel->Table()->sortByColumn(TCollocatesModel::SpanFreqColumn, Qt::AscendingOrder);
    QCOMPARE(Cell(model, 3, 0), QStringLiteral("を"));
    panel->Table()->sortByColumn(TCollocatesModel::WordColumn, Qt::AscendingOrder);
    QCOMPARE(Cell(model, 0, 0), QStringLiteral("た"));  // た < ない < ます < を in the code page

    // A click on a collocate shows the hits that have it.
    const QRect cell = panel->Table()->visualRect(model->index(RowOf(model, QStringLiteral("ない")), 0));
    QTest::mouseClick(panel->Table()->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(window->Concordance()->isVisible());
    QCOMPARE(window->Concordance()->Model()->rowCount(), 1);
    QCOMPARE(window->Concordance()->Model()->LineOfRow(0), 3);
    panel->findChild<QPushButton*>(QStringLiteral("CollocatesAll"))->click();
    QCOMPARE(window->Concordance()->Model()->rowCount(), 3);

    // The floor of span_freq filters without a new count.
    panel->MinFreq()->setValue(2);
    QVERIFY(!panel->Running());
    QCOMPARE(model->rowCount(), 1);

    panel->CsvButton()->click();
    QVERIFY(Saved().startsWith(QStringLiteral("collocate,span_freq,total_freq,MI,T-score,log-likelihood,log_Dice\n")));
    QVERIFY(Saved().section(QLatin1Char('\n'), 1, 1).startsWith(QStringLiteral("を,3,3,")));

    // A wider span counts again.
    panel->MinFreq()->setValue(1);
    panel->SpanRight()->setValue(2);
    QVERIFY(panel->Running());
    WaitFor(panel);
    QVERIFY(RowOf(model, QStringLiteral("人")) >= 0);  // 書か ない 人

    // A new search leaves nothing of the last one's collocates until it ends.
    Analyse(QStringLiteral("手紙"));
    WaitFor(panel);
    QCOMPARE(panel->Result(), window->Result());
    QVERIFY(RowOf(model, QStringLiteral("人")) < 0);
    QVERIFY(RowOf(model, QStringLiteral("を")) >= 0);
  }

  // A work in Aozora Bunko's notation: its words are those of the body as
  // read (a reading is no word, the header and footer are not counted), and
  // reading it as stored counts them again.
  void wordListFollowsTheReadingOfAWork() {
    Load(Write("gaitou.txt", QByteArray::fromStdString(Utf8ToCp932(test::AozoraWork()))));
    window->WordListAction()->trigger();
    TWordListPanel* panel = window->WordList();
    WaitFor(panel);
    TWordListModel* model = panel->Model();
    QVERIFY(RowOf(model, QStringLiteral("飾り気")) >= 0);
    for (const char* gone : {"底本", "記号", "がいとう", "だて"}) {
      QVERIFY2(RowOf(model, QString::fromUtf8(gone)) < 0, gone);
    }
    QComboBox* mode = window->EncodingPanel()->ReadModeBox();
    const int stored = mode->findText(QStringLiteral("青空文庫: 原文"));
    mode->setCurrentIndex(stored);
    emit mode->activated(stored);
    WaitFor(panel);
    QVERIFY(RowOf(model, QStringLiteral("底本")) >= 0);
    QVERIFY(RowOf(model, QStringLiteral("飾り気")) < 0);
  }

  void wordListCountsTheLoadedFile() {
    Load(Write("letters.txt", Cp932Bytes(kLetters)));
    window->WordListAction()->trigger();
    TWordListPanel* panel = window->WordList();
    QVERIFY(panel->isVisible());
    WaitFor(panel);
    TWordListModel* model = panel->Model();
    const int kaku = RowOf(model, QStringLiteral("書く"));
    QVERIFY(kaku >= 0);
    QCOMPARE(Cell(model, kaku, TWordListModel::FreqColumn), QStringLiteral("3"));
    QCOMPARE(Cell(model, kaku, TWordListModel::LinesColumn), QStringLiteral("3"));
    QVERIFY(Cell(model, kaku, TWordListModel::PosColumn).startsWith(QStringLiteral("動詞")));
    for (int r = 1; r < model->rowCount(); ++r) {
      QVERIFY(Cell(model, r - 1, TWordListModel::FreqColumn).toInt() >= Cell(model, r, TWordListModel::FreqColumn).toInt());
    }
    panel->Table()->sortByColumn(TWordListModel::FreqColumn, Qt::AscendingOrder);
    QCOMPARE(Cell(model, model->rowCount() - 1, 0), QStringLiteral("書く"));  // 書く, 3 times, the most
    panel->CsvButton()->click();
    QVERIFY(Saved().startsWith(QStringLiteral("word,pos,freq,lines\n")));
    QVERIFY(Saved().contains(QStringLiteral("\n書く,")));

    // Another file: its own words, nothing of the last.
    Load(Write("rain.txt", Cp932Bytes("雨が降る。\n")));
    WaitFor(panel);
    QVERIFY(RowOf(model, QStringLiteral("書く")) < 0);
    QVERIFY(RowOf(model, QStringLiteral("降る")) >= 0);
  }

  void wordWorkStopsAndFailsOpenly() {
    // Big enough that its analysis is still under way when 中止 comes.
    QByteArray big;
    while (big.size() < (1 << 20)) big += Cp932Bytes(kLetters);
    const QString path = Write("big.txt", big);
    Load(path);
    window->WordListAction()->trigger();
    TWordListPanel* panel = window->WordList();
    QVERIFY(panel->Running());
    panel->CancelButton()->click();
    WaitFor(panel);
    QCOMPARE(panel->Status()->text(), QStringLiteral("中止しました"));
    QCOMPARE(panel->Model()->rowCount(), 0);

    // The file gone: a box says so, and the window goes on.
    window->WordListAction()->trigger();  // closed
    QVERIFY(QFile::remove(path));
    BoxSeen seen;
    CloseNextMessageBox(watchers.get(), seen);
    window->WordListAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(seen.shown, 20000);
    QCOMPARE(seen.title, QStringLiteral("Tamsel"));
    QVERIFY(seen.text.contains(QStringLiteral("big.txt")));
    QCOMPARE(panel->Status()->text(), QStringLiteral("できませんでした"));
  }
};

int RunWordsWindowTests(int argc, char* argv[]) {
  WordsWindowTest test;
  return NamesNoneOf(test, argc, argv) ? 0 : QTest::qExec(&test, argc, argv);
}

#include "words_window_test.moc"
