// Each file is read once to count its lines and once per pattern for its
// hits (analysis/file_hits.h). Standard input, which a pipe delivers only
// once, is first copied to a temporary file.
#include "cli/stats.h"


#include <array>
#include <charconv>
#include <exception>
#include <optional>

#include "analysis/dispersion.h"
#include "analysis/file_hits.h"
#include "cli/stdin_file.h"
#include "grep/open_file.h"
#include "platform/cp932.h"

namespace tamsel::cli {

namespace {

constexpr const char* kStdinName = "(standard input)";

// The columns, in order, of both forms.
constexpr std::array<const char*, 10> kColumns = {
    "pattern", "file", "lines", "hits", "per_1000_lines", "parts", "DP", "DPnorm", "Juilland_D",
    "ARF"};


void AppendNumber(std::string& out, int64_t n) {
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, res.ptr);
}

// Ten significant digits, more than any reading of the measures needs and
// few enough to hide the rounding of the last bits (0.4, not
// 0.39999999999999997); Missing for a measure without a value.
void AppendMeasure(std::string& out, const std::optional<double>& v, const char* missing) {
  if (!v) {
    out += missing;
    return;
  }
  char digits[32];
  const auto res =
      std::to_chars(digits, digits + sizeof digits, *v, std::chars_format::general, 10);
  out.append(digits, res.ptr);
}

// The numeric columns, in the order of kColumns, joined by Separator.
void AppendMeasures(std::string& out, const Dispersion_t& d, const char* separator,
                    const char* missing, bool named) {
  const auto name = [&](size_t column) {
    out += separator;
    if (named) out += std::string("\"") + kColumns[column] + "\": ";
  };
  name(2);
  AppendNumber(out, d.Lines);
  name(3);
  AppendNumber(out, d.Hits);
  name(4);
  AppendMeasure(out, d.PerThousandLines, missing);
  name(5);
  AppendNumber(out, d.Parts);
  name(6);
  AppendMeasure(out, d.DP, missing);
  name(7);
  AppendMeasure(out, d.DPnorm, missing);
  name(8);
  AppendMeasure(out, d.JuillandD, missing);
  name(9);
  AppendMeasure(out, std::optional<double>(d.ARF), missing);
}

void AppendTsvField(std::string& out, std::string_view s) {
  for (const char c : s) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
}

// The length of the well-formed UTF-8 sequence at the start of s, 0 if none.
size_t Utf8SequenceLength(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len || b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < len; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return len;
}

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    const size_t len = Utf8SequenceLength(s);
    if (len == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      s.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out.append(s.substr(0, len));
    }
    s.remove_prefix(len);
  }
  out += '"';
}

std::string TsvHeader() {
  std::string out;
  for (size_t i = 0; i < kColumns.size(); ++i) {
    if (i > 0) out += '\t';
    out += kColumns[i];
  }
  return out + '\n';
}

std::string TsvRow(std::string_view pattern, std::string_view file, const Dispersion_t& d) {
  std::string out;
  AppendTsvField(out, pattern);
  out += '\t';
  AppendTsvField(out, file);
  AppendMeasures(out, d, "\t", "NA", false);
  return out + '\n';
}

std::string JsonRow(std::string_view pattern, std::string_view file, const Dispersion_t& d) {
  std::string out = "{\"pattern\": ";
  AppendJsonString(out, pattern);
  out += ", \"file\": ";
  AppendJsonString(out, file);
  AppendMeasures(out, d, ", ", "null", true);
  return out + '}';
}

}  // namespace

int RunStats(const std::vector<TStatsPattern>& Patterns, const std::vector<std::string>& Files,
             int64_t Parts, bool Json, const TStatsOutput& Out, bool Corpus) {
  TStdinFile stdinFile;
  bool anyHit = false;
  bool anyError = false;
  bool anyRow = false;
  // With Corpus: per pattern, the files read with their hits.
  std::vector<std::vector<int64_t>> corpusLines(Patterns.size());
  std::vector<std::vector<std::vector<int64_t>>> corpusHits(Patterns.size());
  const auto writeRow = [&](const TStatsPattern& p, const std::string& file, const Dispersion_t& d) {
    if (Json) {
      Out.Write(anyRow ? ",\n  " : "[\n  ");
      Out.Write(JsonRow(p.Raw ? Cp932ToUtf8(p.Given, true) : p.Given, file, d));
    } else {
      Out.Write(TsvRow(p.Given, file, d));
    }
    anyRow = true;
  };
  if (!Json) Out.Write(TsvHeader());
  for (const std::string& name : Files) {
    const bool stdinput = name == "-";
    const std::string shownName = stdinput ? kStdinName : name;
    try {
      const std::string path = stdinput ? stdinFile.Path() : name;
      // Opened once for the count and every pattern's search.
      TTextReadOptions read = Patterns.front().Grep->ReadOptions;
      read.File = TOpenFile::Open(path);
      // Text that ends early (not valid in its encoding, or cut short)
      // still gives its rows, for the lines before; the error follows them.
      // Read in the notation, the measures take the body: its lines, and
      // the hits numbered from its first line.
      TTextSourceInfo info;
      read.pInfo = &info;
      std::exception_ptr stoppedBy;
      const int64_t fileLines = CountLines(path, nullptr, read, &stoppedBy);
      read.pInfo = nullptr;
      const TAozoraLayout body = info.Layout;
      const int64_t lines = body.BodyLines(fileLines);
      std::exception_ptr firstStopped;  // of a pattern's search
      for (size_t k = 0; k < Patterns.size(); ++k) {
        const TStatsPattern& p = Patterns[k];
        const TTextReadOptions saved = p.Grep->ReadOptions;
        p.Grep->ReadOptions.File = read.File;
        std::exception_ptr stopped;
        std::vector<int64_t> hits;
        try {
          hits = CollectHitLines(*p.Grep, path, fileLines, &stopped, p.Keep);
        } catch (...) {
          p.Grep->ReadOptions = saved;
          throw;
        }
        p.Grep->ReadOptions = saved;
        for (int64_t& h : hits) h -= body.HeaderLines;
        const Dispersion_t d = ComputeDispersion(lines, hits, Parts);
        if (d.Hits > 0) anyHit = true;
        writeRow(p, shownName, d);
        // A file read only in part is no part of the corpus, as a corpus
        // search leaves it out.
        if (Corpus && !stoppedBy && !stopped) {
          corpusLines[k].push_back(lines);
          corpusHits[k].push_back(std::move(hits));
        }
        if (stopped && !firstStopped) firstStopped = stopped;
      }
      // A search that ended early (the file changed after it was counted)
      // is an error, as the count's own is.
      if (stoppedBy) std::rethrow_exception(stoppedBy);
      if (firstStopped) std::rethrow_exception(firstStopped);
    } catch (const EInvalidText& e) {
      anyError = true;
      Out.Error(shownName + ": " + Cp932ToUtf8(e.Detail(), true));
    } catch (const EFileShrank& e) {
      anyError = true;
      Out.Error(shownName + ": " + Cp932ToUtf8(e.Detail(), true));
    } catch (const ELineTooLong& e) {
      anyError = true;
      Out.Error(shownName + ": " + Cp932ToUtf8(e.Detail(), true));
    } catch (const EInOutError& e) {
      anyError = true;
      Out.Error(e.Message());  // names the file in the system's words
    }
  }
  for (size_t k = 0; Corpus && k < Patterns.size(); ++k) {
    std::vector<TPartHits> parts;
    for (size_t i = 0; i < corpusLines[k].size(); ++i) {
      parts.push_back({corpusLines[k][i], corpusHits[k][i]});
    }
    writeRow(Patterns[k], kCorpusRowName, ComputeDispersionOverParts(parts));
  }
  if (Json) Out.Write(anyRow ? "\n]\n" : "[]\n");
  if (anyError) return 2;
  return anyHit ? 0 : 1;
}

}  // namespace tamsel::cli
