// What -w takes for a word: a run of word characters, as grep takes letters,
// digits and the underscore, here in code page 932. Double-byte letters
// (kana, kanji, full-width Latin letters and digits, Greek, Cyrillic, the
// iteration and prolonged-sound marks) are word characters, as they are in
// a Japanese locale; punctuation, symbols and blanks are not.
#pragma once

#include <string>

#include "regex/front/dbchar.h"

namespace tamsel::cli {

bool IsWordWChar(WChar C);

// A bracket expression (code page 932) for one character that is not a word
// character nor a line end.
const std::string& NonWordClass();

// Pattern (code page 932) matched only where no word character stands right
// before or after the match.
std::string AsWord(const std::string& Pattern);

}  // namespace tamsel::cli
