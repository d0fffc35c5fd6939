// A short work in Aozora Bunko's notation, for the tests of how a window
// reads one.
#pragma once

#include <string>
#include <string_view>

namespace tamsel::test {

// The work in UTF-8, its lines ended by LineEnd: the title lines, the block
// explaining the symbols between two rules (lines 4 to 7), three lines of
// body (8 to 10) and the footer from the line that begins 底本： (11 on).
// 外套を stands on lines 8 (as read only) and 10; 外套 also on the title's
// line 1 and the footer's lines 11 and 12.
inline std::string AozoraWork(std::string_view LineEnd = "\r\n") {
  const char* lines[] = {
      "外套",
      "作者名",
      "",
      "-------------------------------------------------------",
      "【テキスト中に現れる記号について】",
      "《》：ルビ",
      "-------------------------------------------------------",
      "　外套《がいとう》を着て、五階｜立《だて》の家を出た。",
      "　いろ／＼な飾《かざ》り気《け》のない［＃「ない」に傍点］話。",
      "　外套を脱いだ。",
      "底本：「外套」青空書房",
      "入力：外套の会",
  };
  std::string text;
  for (const char* line : lines) text += std::string(line) + std::string(LineEnd);
  return text;
}

}  // namespace tamsel::test
