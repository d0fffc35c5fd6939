#include "app/comparison.h"

#include <cstdio>

#include "analysis/file_hits.h"
#include "platform/cp932.h"

namespace tamsel {

void SearchComparisonRow(TComparisonRow& Row, TGrep& Grep) {
  Grep.SetUseFuzzyCharDic(Row.Fuzzy);
  Grep.SetUseSynonymDic(Row.Synonyms);
  Grep.SetRegExp(Row.Pattern);
  const int64_t lines = CountLines(Row.FileName, &Grep.Cancel);
  std::vector<int64_t> hits = CollectHitLines(Grep, Row.FileName, lines);
  Row.Lines = lines;
  Row.HitLines = std::move(hits);
}

std::vector<int> TickColumns(const TComparisonRow& Row, int Width) {
  std::vector<int> columns;
  if (Row.Lines <= 0 || Width <= 0) return columns;
  for (int64_t line : Row.HitLines) {
    const int x = static_cast<int>(static_cast<double>(line - 1) / static_cast<double>(Row.Lines) * Width);
    const int column = std::min(std::max(x, 0), Width - 1);
    if (columns.empty() || columns.back() != column) columns.push_back(column);
  }
  return columns;
}

namespace {

std::string CsvField(const std::string& Text) {
  if (Text.find_first_of(",\"\r\n") == std::string::npos) return Text;
  std::string quoted = "\"";
  for (char c : Text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string Number(const std::optional<double>& Value) {
  if (!Value) return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", *Value);
  return text;
}

}  // namespace

std::string MeasuresCsv(const std::vector<TComparisonRow>& Rows, int64_t Parts) {
  std::string csv = "pattern,file,lines,hits,per_1000_lines,parts,DP,DPnorm,Juilland_D,ARF\n";
  for (const TComparisonRow& row : Rows) {
    const Dispersion_t d = ComputeDispersion(row.Lines, row.HitLines, Parts);
    csv += CsvField(Cp932ToUtf8(row.Pattern, true)) + ',' + CsvField(row.FileName) + ',' +
           std::to_string(d.Lines) + ',' + std::to_string(d.Hits) + ',' + Number(d.PerThousandLines) +
           ',' + std::to_string(d.Parts) + ',' + Number(d.DP) + ',' + Number(d.DPnorm) + ',' +
           Number(d.JuillandD) + ',' + Number(d.ARF) + '\n';
  }
  return csv;
}

}  // namespace tamsel
