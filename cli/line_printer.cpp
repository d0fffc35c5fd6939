/*
 * Turns search results into grep-style output appended to a TFileOutput: prefixes, selected and
 * context lines, -o pieces, counts, names and the group separator. A line is handled as code page
 * 932 byte ranges. Shown maps a range onto the same characters of the UTF-8 or UTF-16 original, or
 * onto the Aozora shown text, so the file's own text is what prints. Colored wraps a piece in
 * escape sequences only when a colour table is set and that colour is not empty. LineMatches gives
 * the ranges that Line highlights and OnlyMatching prints.
 */
#include "cli/line_printer.h"

#include <algorithm>
#include <cstring>

#include "platform/cp932.h"

namespace tamsel::cli {

namespace {

bool IsAscii(std::string_view s) {
  for (char c : s) {
    // Any byte of 0x80 or above means the text needs converting.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A character position one character on from P, never past the end.
size_t NextChar(const std::string& s, size_t p) {
  // A lead byte with no byte after it, at the line's end, counts as one byte.
  if (IsDBCSLeadByte(static_cast<unsigned char>(s[p])) && p + 1 < s.size()) return p + 2;
  return p + 1;
}

}  // namespace

TColors TColors::FromGrepColors(const char* Value) {
  TColors c;
  // No GREP_COLORS: the defaults stand.
  if (Value == nullptr) return c;
  const std::string all = Value;
  size_t start = 0;
  // Entries split at ':'. The <= also reads an empty last entry, as after a trailing ':', which
  // matches no name. Later entries win, so "ms=01;32:mt=33" leaves Match at "33".
  while (start <= all.size()) {
    const size_t end = std::min(all.find(':', start), all.size());
    const std::string entry = all.substr(start, end - start);
    const size_t eq = entry.find('=');
    const std::string name = entry.substr(0, eq);
    // An entry without '=' is a flag, and ne is the only one acted on.
    if (eq == std::string::npos) {
      if (name == "ne") c.EraseLine = false;
    } else {
      const std::string v = entry.substr(eq + 1);
      // Only values made of digits and ';' are taken; "ms=red" is ignored and the default stays.
      if (v.find_first_not_of("0123456789;") == std::string::npos) {
        if (name == "ms" || name == "mt") c.Match = v;
        if (name == "fn") c.FileName = v;
        if (name == "ln") c.LineNo = v;
        if (name == "se") c.Separator = v;
      }
    }
    start = end + 1;
  }
  return c;
}

std::vector<std::pair<size_t, size_t>> LineMatches(TMatchCORE& Matcher, const std::string& Line) {
  std::vector<std::pair<size_t, size_t>> matches;
  // The reader hands out lines without NUL bytes, so the line is the whole
  // zero-terminated text.
  const char* text = Line.c_str();
  const char* start = nullptr;
  const char* end = nullptr;
  // When nothing matches, start stays null. Otherwise [start, end) points into text.
  Matcher.MatchEX(text, start, end);
  while (start != nullptr) {
    const size_t from = static_cast<size_t>(start - text);
    size_t next = static_cast<size_t>(end - text);
    // An empty match is not kept; the next try begins one character further on. An empty match at
    // byte 0 of "ab" moves the try to byte 1; one at the very end ends the loop.
    if (next == from) {
      if (from >= Line.size()) break;  // the empty match at the very end
      next = NextChar(Line, from);
    } else {
      matches.emplace_back(from, next);
    }
    // Searching on from the match's end keeps matches from overlapping. The pointers returned are
    // still read as offsets from text.
    Matcher.MatchEX_Inside(text + next, start, end);
  }
  return matches;
}

std::string TLinePrinter::ShownText(std::string_view Cp932) const {
  // --raw prints the stored bytes. Pure ASCII is printed as it is, with no conversion.
  if (FRaw || IsAscii(Cp932)) return std::string(Cp932);
  return Cp932ToUtf8(Cp932, true);
}

namespace {

// The offset in Original of the character that begins at byte At of the
// code page 932 Text (a character boundary).
size_t OriginalOffset(const std::string& Text, size_t At, const TOriginalLine& Original) {
  // Walks the code page 932 text one character at a time and the original by the same count of
  // characters. For UTF-16LE "aあ", At 3 (past 'a' and あ) gives 4.
  const std::string& bytes = *Original.Bytes;
  const bool be = Original.Encoding == tenc_Utf16BE;
  size_t j = 0;
  for (size_t i = 0; i < At && j < bytes.size();) {
    i += IsDBCSLeadByte(static_cast<unsigned char>(Text[i])) && i + 1 < Text.size() ? 2 : 1;
    if (Original.Encoding == tenc_Utf8) {
      // The max keeps the walk moving by at least one byte when no sequence length is reported.
      j += std::max<size_t>(1, Utf8SequenceLength(std::string_view(bytes).substr(j)));
    } else {
      // The high byte of a unit is the first byte in big-endian order and the second in
      // little-endian order. A high surrogate begins a four-byte pair.
      const unsigned char hi = static_cast<unsigned char>(bytes[be ? j : j + 1]);
      j += hi >= 0xD8 && hi <= 0xDB ? 4 : 2;  // a surrogate pair is one character
    }
  }
  // Clamped so that a shorter original never gives an offset past its end.
  return std::min(j, bytes.size());
}

}  // namespace

std::string TLinePrinter::Shown(const std::string& Text, size_t From, size_t To,
                                const TOriginalLine& Original) const {
  // Aozora text with its ※ notes wins over the original bytes, except with --raw.
  if (Original.Gaiji != nullptr && !Original.Gaiji->empty() && !FRaw) {
    return AozoraShownUtf8(Text, *Original.Gaiji, From, To);
  }
  // No original bytes means the file is code page 932, and the range is shown from Text itself.
  if (Original.Bytes == nullptr) return ShownText(std::string_view(Text).substr(From, To - From));
  const size_t from = OriginalOffset(Text, From, Original);
  // A range that reaches the end of Text takes the original up to its own end.
  const size_t to = To >= Text.size() ? Original.Bytes->size() : OriginalOffset(Text, To, Original);
  const std::string piece = Original.Bytes->substr(from, to - from);
  // UTF-8 originals and --raw print the stored bytes; UTF-16 is converted to UTF-8 in the file's
  // byte order.
  if (FRaw || Original.Encoding == tenc_Utf8) return piece;
  return Utf16ToUtf8(piece, Original.Encoding == tenc_Utf16BE);
}

void TLinePrinter::Colored(TFileOutput& Out, const std::string& Color, std::string_view Text) const {
  // With no colour table, or an empty colour such as "ms=", the text prints plain.
  if (FColors == nullptr || Color.empty()) {
    Out.Append(Text);
    return;
  }
  ColorOn(Out, Color);
  Out.Append(Text);
  ColorOff(Out);
}

void TLinePrinter::ColorOn(TFileOutput& Out, const std::string& Color) const {
  Out.Append("\33[");
  Out.Append(Color);
  Out.Append('m');
  // "\33[K" erases to the end of the terminal line after the sequence unless ne was given.
  if (FColors->EraseLine) Out.Append("\33[K");
}

void TLinePrinter::ColorOff(TFileOutput& Out) const {
  Out.Append("\33[m");
  if (FColors->EraseLine) Out.Append("\33[K");
}

void TLinePrinter::Prefix(TFileOutput& Out, const std::string& Name, int64_t LineNo,
                          char Separator, const TOffsetOf* OffsetOf, size_t At) const {
  // The separator is a single byte: ':' for selected lines, '-' for context lines.
  const std::string_view sep(&Separator, 1);
  if (FWithFileNames) {
    Colored(Out, FColors ? FColors->FileName : "", Name);
    // -Z replaces only the separator after the name with NUL. The line number and offset keep
    // their own separators.
    if (NullAfterName) {
      Out.Append('\0');
    } else {
      Colored(Out, FColors ? FColors->Separator : "", sep);
    }
  }
  if (FLineNumbers) {
    // The line number is tested for colour here because it is appended as a number and not through
    // Colored.
    if (FColors == nullptr || FColors->LineNo.empty()) {
      Out.AppendLineNumber(LineNo);
    } else {
      ColorOn(Out, FColors->LineNo);
      Out.AppendLineNumber(LineNo);
      ColorOff(Out);
    }
    Colored(Out, FColors ? FColors->Separator : "", sep);
  }
  if (OffsetOf != nullptr) {
    // The offset is that of byte At of the line: 0 for a whole line, the match's start under -o.
    Out.AppendNumber(static_cast<int64_t>((*OffsetOf)(At)));
    Colored(Out, FColors ? FColors->Separator : "", sep);
  }
}

void TLinePrinter::Line(TFileOutput& Out, const std::string& Name, int64_t LineNo,
                        const std::string& Text, char Separator,
                        const std::vector<std::pair<size_t, size_t>>* Matches,
                        const TOriginalLine& Original, const TOffsetOf* OffsetOf) const {
  Prefix(Out, Name, LineNo, Separator, OffsetOf, 0);
  // With no matches to mark, or no match colour, the line is printed in one piece.
  if (Matches == nullptr || FColors == nullptr || FColors->Match.empty()) {
    Out.Append(Shown(Text, 0, Text.size(), Original));
  } else {
    // Matches start and end at character boundaries, so the pieces convert
    // as the whole line does.
    size_t at = 0;
    // Expects ascending, non-overlapping ranges, as LineMatches yields them. Each gap before a
    // match prints uncoloured.
    for (const auto& [from, to] : *Matches) {
      Out.Append(Shown(Text, at, from, Original));
      Colored(Out, FColors->Match, Shown(Text, from, to, Original));
      at = to;
    }
    Out.Append(Shown(Text, at, Text.size(), Original));
  }
  Out.Append('\n');
}

void TLinePrinter::OnlyMatching(TFileOutput& Out, const std::string& Name, int64_t LineNo,
                                const std::string& Text,
                                const std::vector<std::pair<size_t, size_t>>& Matches,
                                const TOriginalLine& Original, const TOffsetOf* OffsetOf) const {
  for (const auto& [from, to] : Matches) {
    // Each match gets a full prefix of its own with ':' and its own offset. A line with no matches
    // prints nothing.
    Prefix(Out, Name, LineNo, ':', OffsetOf, from);
    Colored(Out, FColors ? FColors->Match : "", Shown(Text, from, to, Original));
    Out.Append('\n');
  }
}

void TLinePrinter::Count(TFileOutput& Out, const std::string& Name, int64_t Count) const {
  // The -c form has no line number: only the optional name, then the count.
  if (FWithFileNames) {
    Colored(Out, FColors ? FColors->FileName : "", Name);
    if (NullAfterName) {
      Out.Append('\0');
    } else {
      Colored(Out, FColors ? FColors->Separator : "", ":");
    }
  }
  Out.AppendNumber(Count);
  Out.Append('\n');
}

void TLinePrinter::FileName(TFileOutput& Out, const std::string& Name) const {
  Colored(Out, FColors ? FColors->FileName : "", Name);
  // With -l and -L each name ends with a line end, or with NUL under -Z.
  Out.Append(NullAfterName ? '\0' : '\n');
}

std::string TLinePrinter::GroupSeparator() const {
  // Returned rather than appended, so the caller places it. With colours the "--" is wrapped the
  // way a separator is.
  if (FColors == nullptr || FColors->Separator.empty()) return "--\n";
  const char* erase = FColors->EraseLine ? "\33[K" : "";
  return "\33[" + FColors->Separator + "m" + erase + "--\33[m" + erase + "\n";
}

}  // namespace tamsel::cli
