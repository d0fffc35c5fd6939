// The text form of synonym dictionaries: what a line holds, the errors that
// name their line, and writing a dictionary out so that it reads back the same.
#include "regex/front/synonym_file.h"

#include <gtest/gtest.h>

#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;

std::vector<std::vector<std::string>> Groups(const REDictionary_t& d) {
  std::vector<std::vector<std::string>> groups;
  for (const TStringList& g : d) {
    std::vector<std::string> entries;
    for (int i = 0; i < g.Count(); ++i) entries.push_back(g[i]);
    groups.push_back(entries);
  }
  return groups;
}

TEST(SynonymFile, LinesBecomeGroups) {
  const std::vector<std::string> lines = {
      "\xEF\xBB\xBFhard disk, HDD ,",  // a BOM; blanks around entries dropped
      "",
      "   # a comment",
      "\"1,000\",thousand,\"say \"\"hi\"\"\"",
      "日本語,にほんご",
  };
  EXPECT_EQ(Groups(ParseSynonymLines(lines, false)),
            (std::vector<std::vector<std::string>>{{"hard disk", "HDD"},
                                                   {"1,000", "thousand", "say \"hi\""},
                                                   {J("日本語"), J("にほんご")}}));
  // Raw: code page 932 bytes as they are.
  EXPECT_EQ(Groups(ParseSynonymLines({J("日本,にっぽん")}, true)),
            (std::vector<std::vector<std::string>>{{J("日本"), J("にっぽん")}}));
}

TEST(SynonymFile, ErrorsNameTheirLine) {
  struct Case {
    std::vector<std::string> lines;
    bool raw;
    int64_t line;
    std::string message;
  };
  const Case cases[] = {
      {{"a,b", "\"open,c"}, false, 2, "a quoted entry has no closing quote"},
      {{"#", "\"x\" y,z"}, false, 2,
       "text after the closing quote of an entry (a comma must follow)"},
      // Not UTF-8: the byte and its place in the line.
      {{"ok", "", "bad\xFF"}, false, 3, J("UTF-8として読めないバイトです: 0xFF (4バイト目)")},
      // é, the fourth character, has no code page 932 form.
      {{"caf\xC3\xA9"}, false, 1, J("文字コード932で表せない文字です: U+00E9 (4文字目)")},
      {{"a,\x82"}, true, 1, J("不正な２バイト文字コードです。")},  // a lone lead byte
  };
  for (const Case& c : cases) {
    try {
      ParseSynonymLines(c.lines, c.raw);
      ADD_FAILURE() << "no error, line " << c.line;
    } catch (const ESynonymLine& e) {
      EXPECT_EQ(e.Line, c.line);
      EXPECT_EQ(e.Message(), c.message) << "line " << c.line;
    }
  }
}

TEST(SynonymFile, WrittenDictionariesReadBackTheSame) {
  const std::vector<std::string> lines = {
      "a,b", "\"1,000\",thousand", "\" lead\",\"trail \",\"q\"\"uote\"", "\"#not a comment\",x",
      "日本語,にほんご,ニホンゴ"};
  const REDictionary_t d = ParseSynonymLines(lines, false);
  const std::vector<std::string> written = FormatSynonymLines(d, false);
  EXPECT_EQ(written.size(), d.size());
  EXPECT_EQ(Groups(ParseSynonymLines(written, false)), Groups(d));
  EXPECT_EQ(written[0], "a,b");  // nothing quoted that need not be
  const REDictionary_t raw = ParseSynonymLines({J("日本,\"に,ほん\"")}, true);
  EXPECT_EQ(Groups(ParseSynonymLines(FormatSynonymLines(raw, true), true)), Groups(raw));
}

}  // namespace
}  // namespace tamsel
