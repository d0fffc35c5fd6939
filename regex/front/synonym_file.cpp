#include "regex/front/synonym_file.h"

#include "platform/cp932.h"
#include "regex/front/dbchar.h"

namespace tamsel {

namespace {

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

// The entries of one line. Commas, quotes and blanks are below 0x40, so they
// are never the second byte of a double-byte character and the bytes can be
// split as they are, in UTF-8 as in code page 932.
std::vector<std::string> SplitLine(const std::string& Line, int64_t No) {
  std::vector<std::string> entries;
  size_t i = 0;
  for (;;) {
    while (i < Line.size() && Blank(Line[i])) ++i;
    std::string entry;
    if (i < Line.size() && Line[i] == '"') {
      for (++i;; ++i) {
        if (i >= Line.size()) throw ESynonymLine(No, "a quoted entry has no closing quote");
        if (Line[i] == '"') {
          if (i + 1 < Line.size() && Line[i + 1] == '"') {
            entry += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        entry += Line[i];
      }
      while (i < Line.size() && Blank(Line[i])) ++i;
      if (i < Line.size() && Line[i] != ',') {
        throw ESynonymLine(No, "text after the closing quote of an entry (a comma must follow)");
      }
    } else {
      const size_t end = std::min(Line.find(',', i), Line.size());
      entry = Line.substr(i, end - i);
      while (!entry.empty() && Blank(entry.back())) entry.pop_back();
      i = end;
    }
    if (!entry.empty()) entries.push_back(std::move(entry));
    if (i >= Line.size()) return entries;
    ++i;  // the comma
  }
}

}  // namespace

REDictionary_t ParseSynonymLines(const std::vector<std::string>& Lines, bool Raw) {
  REDictionary_t dictionary;
  for (size_t n = 0; n < Lines.size(); ++n) {
    const int64_t no = static_cast<int64_t>(n) + 1;
    std::string line = Lines[n];
    if (n == 0 && !Raw && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // a BOM
    const size_t text = line.find_first_not_of(" \t");
    if (text == std::string::npos || line[text] == '#') continue;
    try {
      if (!Raw) Utf8ToCp932(line);  // an error names its byte in the line
      TStringList group;
      for (const std::string& entry : SplitLine(line, no)) {
        std::string cp932 = Raw ? entry : Utf8ToCp932(entry);
        // Every character must be whole: a lone lead byte is refused here.
        for (int32_t pos = 1; GetWChar(cp932, pos) != 0;) {
        }
        group.Add(std::move(cp932));
      }
      if (group.Count() > 0) dictionary.push_back(std::move(group));
    } catch (const ESynonymLine&) {
      throw;
    } catch (const Exception& e) {
      throw ESynonymLine(no, e.Message());
    }
  }
  return dictionary;
}

std::vector<std::string> FormatSynonymLines(const REDictionary_t& Dictionary, bool Raw) {
  std::vector<std::string> lines;
  for (const TStringList& group : Dictionary) {
    std::string line;
    for (int i = 0; i < group.Count(); ++i) {
      const std::string entry = Raw ? group[i] : Cp932ToUtf8(group[i], true);
      if (entry.empty()) continue;
      const bool quote = entry.find_first_of(",\"") != std::string::npos || Blank(entry.front()) ||
                         Blank(entry.back()) || (i == 0 && entry.front() == '#');
      if (!line.empty()) line += ',';
      if (!quote) {
        line += entry;
        continue;
      }
      line += '"';
      for (char c : entry) line += c == '"' ? std::string("\"\"") : std::string(1, c);
      line += '"';
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace tamsel
