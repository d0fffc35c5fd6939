// The text form of a synonym dictionary, shared by tamsel-grep --synonyms and
// the window: one group of interchangeable words a line, entries separated by
// commas; blanks around an entry are dropped, blanks inside it kept; an entry
// in double quotes may hold commas, quotes ("" for one) and blanks at its
// ends. Blank lines and lines whose first non-blank is # are ignored; a
// UTF-8 byte-order mark at the start is skipped.
//
// The text is UTF-8 (each entry converted to code page 932), or code page 932
// bytes as they are when Raw. The dictionary holds code page 932 entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "regex/front/preprocessor.h"

namespace tamsel {

// An error in line Line (1-based) of a synonyms text; the message (code page
// 932) says what, the caller names the file.
class ESynonymLine : public Exception {
 public:
  ESynonymLine(int64_t Line, std::string Message) : Exception(std::move(Message)), Line(Line) {}
  int64_t Line;
};

// The groups of the text's lines (without their line ends).
REDictionary_t ParseSynonymLines(const std::vector<std::string>& Lines, bool Raw);

// The lines of a text that parses back to Dictionary: UTF-8, or code page
// 932 when Raw; entries quoted where they must be.
std::vector<std::string> FormatSynonymLines(const REDictionary_t& Dictionary, bool Raw);

}  // namespace tamsel
