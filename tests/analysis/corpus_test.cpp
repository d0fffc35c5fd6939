/*
 * Tests opening a corpus: TCorpus::Open and OpenListFile take files, folders or a list file and
 * keep the files that pass the name filter, with their lines, bytes and encoding, while other
 * entries met become skips with a reason. The CorpusOpen fixture writes files into a temporary
 * directory and opens its root. Names and SkipReason read the result back for comparison. The
 * tests cover line counts against CountLines, bad and unreadable entries, a very large folder,
 * list files, reading rows back with ReadCorpusLines, and cancelling from the progress callback.
 */
#include "analysis/corpus.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "analysis/file_hits.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using test::J;
using test::TempDir;

// Names come in corpus order, so comparing with a vector checks that order as well as which files
// were kept.
std::vector<std::string> Names(const TCorpus& c) {
  std::vector<std::string> names;
  for (const TCorpusFile& f : c.Files()) names.push_back(f.Name);
  return names;
}

// The reason given for a skipped entry, "" when it is not skipped.
std::string SkipReason(const TCorpus& c, const std::string& name) {
  for (const TCorpusSkip& s : c.Skipped()) {
    if (s.Name == name) return s.Reason;
  }
  return "";
}

class CorpusOpen : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, std::string_view bytes) {
    // Makes the parent folders first, so names such as sub/u.txt or locked/a.txt can be written.
    fs::create_directories((dir_.path() / name).parent_path());
    return dir_.Write(name, bytes);
  }
  std::string Root() const { return dir_.path().string(); }

  TempDir dir_;
};

TEST_F(CorpusOpen, AFolderGivesItsFilesWithLinesBytesAndEncodings) {
  // There is no final line break, yet the file still counts three lines.
  const std::string a = Write("a.txt", J("日本語\r\nの\r\n文"));
  const std::string u = Write("sub/u.txt", "\xEF\xBB\xBF日本語\n二行目\n");
  const std::string w = Write("w.txt", test::Utf16("\xEF\xBB\xBF一\r\n二\r\n三\r\n", false));
  Write("notes.md", "not a text of the corpus\n");
  Write("empty.txt", "");

  TCorpusOptions options;
  std::vector<TCorpusProgress> progress;
  options.OnProgress = [&](const TCorpusProgress& p) { progress.push_back(p); };
  const TCorpus c = TCorpus::Open({Root()}, options);

  // Byte order of names, a sub-folder's files named from the folder; the
  // filter leaves notes.md out without a word.
  EXPECT_EQ(Names(c), (std::vector<std::string>{"a.txt", "empty.txt", "sub/u.txt", "w.txt"}));
  EXPECT_TRUE(c.Skipped().empty());
  // These follow the name order above: a.txt has 3 lines in cp932, empty.txt has 0 lines in cp932,
  // sub/u.txt has 2 lines in UTF-8 after its BOM, and w.txt has 3 lines in UTF-16LE. Their sum, 8,
  // is what Lines() must give.
  const std::vector<int64_t> lines = {3, 0, 2, 3};
  const std::vector<TTextEncoding_t> encodings = {tenc_Cp932, tenc_Cp932, tenc_Utf8, tenc_Utf16LE};
  uint64_t bytes = 0;
  for (size_t i = 0; i < c.Files().size(); ++i) {
    const TCorpusFile& f = c.Files()[i];
    SCOPED_TRACE(f.Name);
    EXPECT_EQ(f.Lines, lines[i]);
    EXPECT_EQ(f.Lines, CountLines(f.Path));  // as the grep numbers them
    EXPECT_EQ(f.Bytes, fs::file_size(f.Path));
    EXPECT_EQ(f.Encoding, encodings[i]);
    bytes += f.Bytes;
  }
  EXPECT_EQ(c.Lines(), 8);
  EXPECT_EQ(c.Bytes(), bytes);
  // cp932 counts two files, a.txt and empty.txt, and the other two encodings follow in the order
  // checked.
  const std::vector<TCorpusEncodingCount> found = c.Encodings();
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].Encoding, tenc_Cp932);
  EXPECT_EQ(found[0].Files, 2u);
  EXPECT_EQ(found[1].Encoding, tenc_Utf8);
  EXPECT_EQ(found[2].Encoding, tenc_Utf16LE);
  ASSERT_FALSE(progress.empty());
  // The total is 4, not 5, so files the filter drops are not counted in progress either.
  EXPECT_EQ(progress.back().FilesDone, 4u);
  EXPECT_EQ(progress.back().Files, 4u);
  EXPECT_EQ(progress.back().BytesDone, bytes);
  EXPECT_FALSE(c.Cancelled());

  // No filter: every file; several operands keep their own names.
  TCorpusOptions all;
  all.NameFilter = "";
  EXPECT_EQ(TCorpus::Open({Root()}, all).Files().size(), 5u);
  // A file operand keeps its name exactly as given. A folder operand's files are named from the
  // folder as written, so u.txt becomes Root() + "/sub/u.txt".
  const TCorpus two = TCorpus::Open({a, Root() + "/sub"});
  EXPECT_EQ(Names(two), (std::vector<std::string>{a, Root() + "/sub/u.txt"}));
}

// The lines are counted as the grep's reader numbers them, however the
// text falls into the pieces it is read in.
TEST_F(CorpusOpen, LinesAreTheGrepsLines) {
  // The text alternates a CR LF line with a lone-CR line until it passes 600000 bytes, so it is
  // read in several pieces.
  std::string big;
  while (big.size() < 600000) big += J("日本語の行") + "\r\n" + "x\r";
  big.insert(262143, "\r\n");  // a CR LF across a piece boundary
  // There are 262143 bytes of 'a', so the CR sits at the same offset as in big and its LF falls
  // past the piece boundary.
  std::string crAtPiece(262143, 'a');
  crAtPiece += "\r\nb\r";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"one.txt", "a"},        {"lf.txt", "a\n"},         {"crlf.txt", "a\r\n"},
      {"cr.txt", "a\r"},       {"mixed.txt", "x\r\r\ny"}, {"blank.txt", "\n\n"},
      {"big.txt", big},        {"piece.txt", crAtPiece},  {"lead.txt", "\x93\n\x93"},
  };
  for (const auto& [name, bytes] : cases) Write(name, bytes);
  const TCorpus c = TCorpus::Open({Root()});
  ASSERT_EQ(c.Files().size(), cases.size());
  // Each count is compared with CountLines rather than a fixed number, so the test follows the
  // reader's rules for lone CRs and unterminated last lines.
  for (const TCorpusFile& f : c.Files()) EXPECT_EQ(f.Lines, CountLines(f.Path)) << f.Name;
}

// Everything met is a file of the corpus or a skipped entry with its reason;
// nothing blocks on a FIFO or loops through links.
TEST_F(CorpusOpen, BadEntriesAreSkippedWithTheirReasons) {
  Write("good.txt", J("日本語\n"));
  Write("binary.txt", std::string("MZ\0\0\x90\n", 6));
  // Despite its name, the content is plain ASCII, so the file is kept.
  Write("bad-utf8.txt", "ok\n");
  ASSERT_EQ(::mkfifo((dir_.path() / "pipe.txt").c_str(), 0600), 0);
  fs::create_directory(dir_.path() / "sub");
  // The link leads back to the root; following it would walk the tree again, so it is reported and
  // not entered.
  fs::create_directory_symlink("..", dir_.path() / "sub" / "loop");
  fs::create_symlink("nowhere.txt", dir_.path() / "dangling.txt");
  // The link resolves to good.txt, which is already a file of the corpus, so the second name is
  // skipped.
  fs::create_symlink("good.txt", dir_.path() / "twin.txt");
  fs::create_symlink("self.txt", dir_.path() / "self.txt");  // loops on itself

  const TCorpus c = TCorpus::Open({Root()});
  EXPECT_EQ(Names(c), (std::vector<std::string>{"bad-utf8.txt", "good.txt"}));
  EXPECT_EQ(SkipReason(c, "binary.txt"), "binary file (it holds NUL bytes)");
  EXPECT_EQ(SkipReason(c, "pipe.txt"), "warning: not a regular file (a FIFO, device or socket)");
  EXPECT_EQ(SkipReason(c, "sub/loop"), "warning: recursive directory loop");
  EXPECT_EQ(SkipReason(c, "dangling.txt"), "No such file or directory");
  EXPECT_EQ(SkipReason(c, "twin.txt"), "the same file as good.txt");
  EXPECT_EQ(SkipReason(c, "self.txt"), "Too many levels of symbolic links");
  // There are six skips: binary, pipe, loop, dangling, twin and self. Only good.txt and
  // bad-utf8.txt remain as files.
  EXPECT_EQ(c.Skipped().size(), 6u);

  // Text that is not valid in the encoding it is read in.
  TCorpusOptions utf8;
  // Forcing UTF-8 makes the cp932 text invalid, and the reason names the offending byte.
  utf8.Encoding = tenc_Utf8;
  const std::string sjis = Write("sjis/a.txt", J("日本語\n"));
  const TCorpus u = TCorpus::Open({sjis}, utf8);
  EXPECT_TRUE(u.Files().empty());
  ASSERT_EQ(u.Skipped().size(), 1u);
  EXPECT_NE(u.Skipped()[0].Reason.find("0x93"), std::string::npos) << u.Skipped()[0].Reason;
}

TEST_F(CorpusOpen, UnreadableEntriesAreSkipped) {
  const std::string missing = Root() + "/missing.txt";
  std::vector<std::string> operands = {missing};
  // Reading fails here though the file opens.
  if (::access("/proc/self/mem", R_OK) == 0) operands.push_back("/proc/self/mem");
  const bool canDeny = ::geteuid() != 0;  // permissions do not stop root
  std::string locked;
  if (canDeny) {
    locked = Write("locked/a.txt", "a\n");
    // Both the file and its folder lose all permissions, so the folder operand itself fails with
    // Permission denied.
    fs::permissions(locked, fs::perms::none);
    fs::permissions(dir_.path() / "locked", fs::perms::none);
    operands.push_back(Root() + "/locked");
  }
  const TCorpus c = TCorpus::Open(operands);
  EXPECT_TRUE(c.Files().empty());
  EXPECT_EQ(SkipReason(c, missing), "No such file or directory");
  if (operands.size() > 1 && operands[1] == "/proc/self/mem") {
    EXPECT_NE(SkipReason(c, "/proc/self/mem"), "");
  }
  if (canDeny) {
    EXPECT_EQ(SkipReason(c, Root() + "/locked"), "Permission denied");
    // Owner access is given back once the check is done.
    fs::permissions(dir_.path() / "locked", fs::perms::owner_all);
  }
  // Each operand gives exactly one skip; the locked folder counts once, not once per file inside
  // it.
  EXPECT_EQ(c.Skipped().size(), operands.size());
}

TEST_F(CorpusOpen, AFolderOfAHundredThousandEntries) {
  const fs::path many = dir_.path() / "many";
  fs::create_directory(many);
  size_t texts = 0;
  // Every 1000th entry is a one-line .txt file, 100 in all. The other 99900 .dat files are dropped
  // by the filter without a skip, which is why Lines equals texts.
  for (int i = 0; i < 100000; ++i) {
    const bool text = i % 1000 == 0;
    const std::string name = "f" + std::to_string(i) + (text ? ".txt" : ".dat");
    std::ofstream(many / name) << (text ? "a\n" : "");
    texts += text;
  }
  const TCorpus c = TCorpus::Open({many.string()});
  EXPECT_EQ(c.Files().size(), texts);
  EXPECT_EQ(c.Lines(), static_cast<int64_t>(texts));
  EXPECT_TRUE(c.Skipped().empty());
}

TEST_F(CorpusOpen, AListFileNamesFilesAndFolders) {
  Write("texts/a.txt", "a\n");
  Write("texts/b.txt", "b\nb\n");
  Write("other/c.txt", "c\n");
  // The list holds a comment line, a relative folder, a blank line, an absolute file and a missing
  // name, all with CRLF endings.
  const std::string list = Write("list.txt",
                                 "# the essays\r\n"
                                 "texts\r\n"
                                 "\r\n" +
                                     Root() + "/other/c.txt\r\n"
                                              "gone.txt\r\n");
  // The relative "texts" is found beside the list file, as Path shows, while its name keeps the
  // list's spelling. The line count is 1 + 2 + 1 = 4.
  const TCorpus c = TCorpus::OpenListFile(list);
  // Named as the list writes them.
  EXPECT_EQ(Names(c), (std::vector<std::string>{"texts/a.txt", "texts/b.txt",
                                                Root() + "/other/c.txt"}));
  EXPECT_EQ(c.Files()[0].Path, Root() + "/texts/a.txt");
  EXPECT_EQ(c.Lines(), 4);
  EXPECT_EQ(SkipReason(c, "gone.txt"), "No such file or directory");
  // A missing list file throws, unlike a missing entry inside a list, which becomes a skip.
  EXPECT_THROW(TCorpus::OpenListFile(Root() + "/no-list.txt"), EInOutError);
}

// The text of the rows a view shows, read as the search reads the file.
TEST_F(CorpusOpen, TheLinesOfRowsAreReadAsTheSearchReadsThem) {
  // The line endings are CR LF, LF and a lone CR, and the last line is unterminated, which makes
  // four lines.
  Write("s.txt", J("一行目\r\n二行目\n三行目\r四行目"));
  Write("u.txt", "\xEF\xBB\xBF一\n二\n");
  const TCorpus c = TCorpus::Open({Root()});
  ASSERT_EQ(c.Files().size(), 2u);
  EXPECT_EQ(ReadCorpusLines(c.Files()[0], {1, 3, 3, 4}),
            (std::vector<std::string>{J("一行目"), J("三行目"), J("三行目"), J("四行目")}));
  EXPECT_EQ(ReadCorpusLines(c.Files()[1], {2}), (std::vector<std::string>{J("二")}));
  EXPECT_TRUE(ReadCorpusLines(c.Files()[0], {}).empty());
  EXPECT_THROW(ReadCorpusLines(c.Files()[0], {5}), EInOutError);
  EXPECT_THROW(ReadCorpusLines(c.Files()[0], {3, 2}), EInOutError);
}

TEST_F(CorpusOpen, CancelledOpeningKeepsWhatItMeasured) {
  for (int i = 0; i < 50; ++i) Write("f" + std::to_string(100 + i) + ".txt", "a\n");
  std::atomic<bool> cancel{false};
  TCorpusOptions options;
  options.Threads = 1;
  options.pCancel = &cancel;
  // The first progress report sets the flag, so with one thread the opening stops before all 50
  // files are measured.
  options.OnProgress = [&](const TCorpusProgress&) { cancel = true; };
  const TCorpus c = TCorpus::Open({Root()}, options);
  EXPECT_TRUE(c.Cancelled());
  EXPECT_LT(c.Files().size(), 50u);
  EXPECT_TRUE(c.Skipped().empty());  // not measured is not skipped
  // Every file that is kept was measured in full.
  for (const TCorpusFile& f : c.Files()) EXPECT_EQ(f.Lines, 1);
}

}  // namespace
}  // namespace tamsel
