/*
 * Checks the regular-expression parser against patterns: the tree shapes it builds, how "+" reuses
 * one subtree, the message and the three positions carried by ERegExpParser, negated classes as
 * complements within the "." range, shared leaves, and limits on nesting and size. Each test
 * builds a TREParser on a pattern and calls Run, then reads ParseTree (pHeadNode, NodeList,
 * LeafList) or catches the error. ParseTree is only inspected after Run has returned.
 */
#include "regex/front/parser.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/regex/front/tree_dump.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::Dump;
using test::J;
using test::NodeMatches;

// Dump renders the tree from the head node as nested text such as Cat(a,b), so a whole tree can be
// compared as one string.
std::string Parse(const std::string& pattern) {
  TREParser parser(pattern);
  parser.Run();
  return Dump(parser.ParseTree.pHeadNode);
}

TEST(Parser, TreeShapes) {
  struct Case {
    std::string pattern;
    std::string tree;
  };
  // "+" and "?" leave no operator of their own: "a+" becomes Cat(a,Star(a)) and "a?" becomes
  // Or(a,E). "." becomes three ranges that leave out 0x00, 0x0A and 0x0D and stop at 0xFCFC, and a
  // negated class is built from pieces of those ranges; "[^\\x01-\\xFCFB]" leaves the single code
  // <FCFC>.
  const Case cases[] = {
      {"", "E"},
      {"()", "E"},
      {"a|", "Or(a,E)"},
      {"|", "Or(E,E)"},
      {"a|b|c", "Or(Or(a,b),c)"},
      {"abc", "Cat(Cat(a,b),c)"},
      {"ab*", "Cat(a,Star(b))"},
      {"ab|c", "Or(Cat(a,b),c)"},
      {"a+", "Cat(a,Star(a))"},
      {"a?", "Or(a,E)"},
      {"(ab)*c", "Cat(Star(Cat(a,b)),c)"},
      {"a(b|)d", "Cat(Cat(a,Or(b,E)),d)"},
      {"((a))", "a"},
      {"a^b", "Cat(Cat(a,Head),b)"},
      {"^a$", "Cat(Cat(Head,a),Tail)"},
      {"^*$?", "Cat(Star(Head),Or(Tail,E))"},
      {"\\^\\$\\(\\*", "Cat(Cat(Cat(^,$),(),*)"},
      {J("あい"), "Cat(<82A0>,<82A2>)"},
      {".", "Or(Or([<01>-<09>],[<0B>-<0C>]),[<0E>-<FCFC>])"},
      {"[abc]", "Or(Or(a,b),c)"},
      {"[a]", "a"},
      // After Run the leaves are disjoint: a-c is split around the shared b.
      {"[a-cb]", "Or(Or(Or(a,b),c),b)"},
      {"[^a]", "Or(Or(Or([<0B>-<0C>],[<01>-<09>]),[<0E>-`]),[b-<FCFC>])"},
      {"[^\\x00-\\x05]", "Or(Or([<0B>-<0C>],[<0E>-<FCFC>]),[<06>-<09>])"},
      {"[^\\xFFFF]", "Or(Or([<0B>-<0C>],[<01>-<09>]),[<0E>-<FCFC>])"},
      {"[^\\x01-\\xFCFB]", "<FCFC>"},
      {std::string("ab\0)", 4), "Cat(a,b)"},  // a zero byte ends the pattern
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.pattern), c.tree) << c.pattern;
}

// The Star's child is the same node pointer as the Concat's left child, so "+" shares its operand
// instead of copying it; for "(ab|c)+" the whole union subtree is shared.
TEST(Parser, PlusLinksTheSameSubtreeTwice) {
  for (const char* pattern : {"a+", "(ab|c)+", "[^x]+"}) {
    TREParser parser(pattern);
    parser.Run();
    REpNode_t root = parser.ParseTree.pHeadNode;
    ASSERT_EQ(root->Op, reop_Concat) << pattern;
    ASSERT_EQ(root->Children.pRight->Op, reop_Closure);
    EXPECT_EQ(root->Children.pLeft, root->Children.pRight->Children.pLeft) << pattern;
  }
}

// Position is where the error was noticed (mostly just past the character
// that caused it), CharPosition where that character begins.
TEST(Parser, ErrorsCarryMessageAndPosition) {
  // Positions are 1-based byte counts, and the zero and -1 codes save writing out the length for
  // errors found at the end of the pattern.
  struct Case {
    std::string pattern;
    const char* message;
    int32_t position;  // 0: Length + 1
    int32_t at;        // 0: Length + 1, -1: Length
  };
  // These strings are UTF-8; J converts them when the message is compared.
  const char* needChar = "普通の文字、または左括弧\"(\"が必要です";
  const char* badClass = "不正なキャラクタクラス指定です。";
  // For "a**" the second "*" starts at byte 3 and is noticed at 4. For "[z-a]" the error is
  // noticed at 5, after the range is read, but CharPosition points back to the "z" at 2. For "(a"
  // the code 0 gives end = 3 for both fields.
  const Case cases[] = {
      {"a**", needChar, 4, 3},
      {"*a", needChar, 2, 1},
      {"a|*", needChar, 4, 3},
      {"a]", needChar, 3, 2},
      {"?", needChar, 2, 1},
      {"a?+", needChar, 4, 3},
      {"(*)", needChar, 3, 2},
      {"(a|+)", needChar, 5, 4},
      {"a)", "正規表現に余分な文字があります", 3, 2},
      {"(a))b", "正規表現に余分な文字があります", 5, 4},
      {")", "正規表現に余分な文字があります", 2, 1},
      {"(a", "右(閉じ)括弧が必要です", 3, 0},
      {"((a)", "右(閉じ)括弧が必要です", 0, 0},
      {"(", "右(閉じ)括弧が必要です", 0, 0},
      {"[]", badClass, 3, 2},
      {"[^]", badClass, 4, 3},
      {"[]a]", badClass, 3, 2},
      {"x[^\\x01-\\xFCFC]y", badClass, 16, 15},
      {"[^\\x01-\\x09\\x0B\\x0C\\x0E-\\xFCFC]", badClass, 0, -1},
      {"[^\\x00-\\xFFFF]", badClass, 0, -1},
      {"[", "右ブラケット\"]\"が必要です", 0, 0},
      {"a[b", "右ブラケット\"]\"が必要です", 0, 0},
      {"[z-a]", "不正なキャラクタ範囲です", 5, 2},
      {"ab\\", "\"\\\"の次には文字が必要です。", 0, 0},
      {"a\\x", "不正な１６進数コード表記です。", 0, 0},
      {"a\\xg", "不正な１６進数コード表記です。", 5, 4},
      {"(\\400000)", "不正な８進数コード表記です。", 9, 8},
      {"a\x82", "不正な２バイト文字コードです。", 2, 2},
  };
  for (const auto& c : cases) {
    TREParser parser(c.pattern);
    try {
      parser.Run();
      ADD_FAILURE() << "no error for " << c.pattern;
    } catch (const ERegExpParser& e) {
      // end is one past the last byte: for "(a" the size is 2 and end is 3.
      const int32_t end = static_cast<int32_t>(c.pattern.size()) + 1;
      const int32_t position = c.position ? c.position : end;
      EXPECT_EQ(e.Message(), J(c.message)) << c.pattern;
      EXPECT_EQ(e.Position, position) << c.pattern;
      EXPECT_EQ(e.FullPosition, position) << c.pattern;
      // Maps the at codes: 0 gives end, -1 gives end - 1 (the pattern's length), and any other
      // value is used as it is.
      EXPECT_EQ(e.CharPosition, c.at == 0 ? end : c.at == -1 ? end - 1 : c.at) << c.pattern;
    }
  }
}

// Position is kept modulo 65536; the other two are not.
TEST(Parser, ErrorPlacesPastSixtyFourKibibytes) {
  // The stray ")" begins at byte 70001 and is noticed at 70002, so Position holds 70002 - 65536 =
  // 4466.
  const std::string pattern = std::string(70000, 'a') + ")";
  TREParser parser(pattern);
  try {
    parser.Run();
    ADD_FAILURE() << "no error";
  } catch (const ERegExpParser& e) {
    EXPECT_EQ(e.Position, 70002 - 65536);
    EXPECT_EQ(e.FullPosition, 70002);
    EXPECT_EQ(e.CharPosition, 70001);
  }
}

// The characters "." matches, read off its tree above: everything from 0x01 to 0xFCFC except line
// feed 0x0A and carriage return 0x0D.
bool InUniverse(WChar w) {
  return (w >= 0x01 && w <= 0x09) || w == 0x0B || w == 0x0C || (w >= 0x0E && w <= 0xFCFC);
}

// A negated class matches exactly the characters of "." that are not members.
TEST(Parser, NegatedClassIsTheComplementWithinAnyCharacter) {
  struct Case {
    std::string pattern;
    std::vector<RECharClass_t> members;
  };
  // The last case leaves only 0x01, since 0x0B, 0x0C and 0x0E onwards all fall within 0x02-0xFCFC.
  const Case cases[] = {
      {"[^a]", {{'a', 'a'}}},
      {"[^acb]", {{'a', 'c'}}},
      {"[^\\x00-\\x05]", {{0, 5}}},
      {"[^\\xFFFF]", {{0xFFFF, 0xFFFF}}},
      {"[^\\n\\r]", {{0x0A, 0x0A}, {0x0D, 0x0D}}},
      {"[^a-zA-Z0-9_]", {{'a', 'z'}, {'A', 'Z'}, {'0', '9'}, {'_', '_'}}},
      {"[^-\\]]", {{'-', '-'}, {']', ']'}}},
      {"[^b-ya-cx-z]", {{'a', 'z'}}},
      {J("[^あ-んア]"), {{0x82A0, 0x82F1}, {0x8341, 0x8341}}},
      {"[^\\x02-\\xFCFC]", {{0x02, 0xFCFC}}},
  };
  for (const auto& c : cases) {
    TREParser parser(c.pattern);
    parser.Run();
    REpNode_t root = parser.ParseTree.pHeadNode;
    int mismatches = 0;
    // Checks all 65536 codes against the tree; a case reports at most its first three mismatches,
    // and later ones are counted but not printed.
    for (uint32_t w = 0; w <= 0xFFFF; ++w) {
      bool member = false;
      for (auto m : c.members) member |= (m.StartChar <= w && w <= m.EndChar);
      const bool expected = InUniverse(static_cast<WChar>(w)) && !member;
      if (NodeMatches(root, static_cast<WChar>(w)) != expected && ++mismatches <= 3) {
        ADD_FAILURE() << c.pattern << " at " << w;
      }
    }
  }
}

// Only Char and Union nodes are followed, which is enough for the trees of "." and of a bracket
// class.
void CollectLeaves(REpNode_t p, std::set<REpNode_t>& out) {
  if (p->Op == reop_Char) {
    out.insert(p);
  } else if (p->Op == reop_Union) {
    CollectLeaves(p->Children.pLeft, out);
    CollectLeaves(p->Children.pRight, out);
  }
}

TEST(Parser, NegatedClassSharesLeavesWithTheRestOfThePattern) {
  TREParser parser(".[^a]a");
  parser.Run();
  REpNode_t root = parser.ParseTree.pHeadNode;  // Cat(Cat(dot, class), a)
  REpNode_t dot = root->Children.pLeft->Children.pLeft;
  REpNode_t cls = root->Children.pLeft->Children.pRight;
  std::set<REpNode_t> dotLeaves, classLeaves;
  CollectLeaves(dot, dotLeaves);
  CollectLeaves(cls, classLeaves);
  // "." holds one extra leaf, the one the literal a also uses; every leaf of the class is
  // pointer-identical to one of "."'s.
  EXPECT_EQ(dotLeaves.size(), classLeaves.size() + 1);  // "." has the a as well
  for (REpNode_t leaf : classLeaves)
    EXPECT_EQ(dotLeaves.count(leaf), 1u) << test::RangeText(leaf->CharClass);
  EXPECT_EQ(dotLeaves.count(root->Children.pRight), 1u);
  // LeafList has no more entries than "." has leaves, so the class and the literal add no leaves
  // of their own.
  EXPECT_EQ(parser.ParseTree.LeafList.size(), dotLeaves.size());
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

TEST(ParserLimits, GroupNestingIsBounded) {
  const int max = TREParser::kMaxNesting;
  {
    TREParser parser(Repeat("(", max) + "a" + Repeat(")", max));
    parser.Run();
    EXPECT_EQ(Dump(parser.ParseTree.pHeadNode), "a");
  }
  {
    // Sibling groups do not add up.
    TREParser parser(Repeat("(a)", 5000));
    parser.Run();
    // Groups add no nodes, so 5000 leaves joined left to right need 4999 Concat nodes.
    EXPECT_EQ(parser.ParseTree.NodeList.size(), 4999u);
  }
  for (const std::string& pattern : {Repeat("(", max + 1) + "a" + Repeat(")", max + 1),
                                     Repeat("(", 100000) + Repeat(")", 100000)}) {
    TREParser parser(pattern);
    try {
      parser.Run();
      ADD_FAILURE() << "no error";
    } catch (const ERegExpParser& e) {
      EXPECT_EQ(e.Message(), J("正規表現の括弧の入れ子が深すぎます"));
      // The first "(" too many is byte max + 1, and the error is noticed just past it; the pattern
      // with 100000 groups fails at the same place.
      EXPECT_EQ(e.Position, max + 2);  // just past the first "(" too many
    }
  }
}

TEST(ParserLimits, OneMegabyteOfLiteralCharacters) {
  // Every double-byte code of code page 932, and ASCII letters between them,
  // repeated up to 1 MiB.
  std::vector<std::string> chars;
  // Double-byte codes use leads 0x81-0x9F and 0xE0-0xFC and trails 0x40-0xFC without 0x7F.
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      chars.push_back({static_cast<char>(lead), static_cast<char>(trail)});
      // A letter follows each trail that is a multiple of 16, chosen by trail % 26: trail 0x40 =
      // 64 gives 64 % 26 = 12, the letter m.
      if (trail % 16 == 0) chars.push_back(std::string(1, static_cast<char>('a' + trail % 26)));
    }
  }
  std::string pattern;
  size_t count = 0;
  std::set<std::string> distinct;
  // Stops while two more bytes still fit, so a double-byte code is never split; single z bytes
  // then fill the pattern up to exactly 1 MiB.
  while (pattern.size() + 2 <= (1u << 20)) {
    const std::string& c = chars[count % chars.size()];
    pattern += c;
    distinct.insert(c);
    ++count;
  }
  while (pattern.size() < (1u << 20)) {
    pattern += 'z';
    distinct.insert("z");
    ++count;
  }
  ASSERT_EQ(pattern.size(), 1u << 20);

  TREParser parser(pattern);
  parser.Run();
  const TREParseTree& tree = parser.ParseTree;
  // Equal characters share one leaf, so the leaf count is the number of distinct characters.
  EXPECT_EQ(tree.LeafList.size(), distinct.size());
  EXPECT_EQ(tree.NodeList.size(), count - 1);  // one Concat per further character
  // The leftmost leaf is the first character, the rightmost the last.
  REpNode_t p = tree.pHeadNode;
  size_t depth = 0;
  // The chain is left-deep, so following left children down from the head passes every Concat node
  // and ends at the first character's leaf, 0x8140.
  while (p->Op == reop_Concat) {
    p = p->Children.pLeft;
    ++depth;
  }
  EXPECT_EQ(depth, count - 1);
  EXPECT_EQ(p->CharClass, (RECharClass_t{0x8140, 0x8140}));
  // The test expects the last byte of the pattern to be one of the z bytes added as padding.
  EXPECT_EQ(tree.pHeadNode->Children.pRight->CharClass, (RECharClass_t{'z', 'z'}));
}

}  // namespace
}  // namespace tamsel
