#include "platform/text_encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace tamsel {

namespace {

// The length a sequence starting with Lead has, 0 when no sequence starts so.
size_t Utf8LengthOfLead(unsigned char Lead) {
  if (Lead < 0x80) return 1;
  if (Lead >= 0xC2 && Lead <= 0xDF) return 2;
  if (Lead >= 0xE0 && Lead <= 0xEF) return 3;
  if (Lead >= 0xF0 && Lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::optional<TTextEncoding_t> EncodingFromName(std::string_view Name) {
  std::string n;
  for (char c : Name) n += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (n == "auto") return tenc_Auto;
  if (n == "cp932" || n == "sjis" || n == "shift_jis") return tenc_Cp932;
  if (n == "utf-8" || n == "utf8") return tenc_Utf8;
  if (n == "utf-16le") return tenc_Utf16LE;
  if (n == "utf-16be") return tenc_Utf16BE;
  return std::nullopt;
}

const char* EncodingName(TTextEncoding_t Encoding) {
  switch (Encoding) {
    case tenc_Cp932:
      return "CP932";
    case tenc_Utf8:
      return "UTF-8";
    case tenc_Utf16LE:
      return "UTF-16LE";
    case tenc_Utf16BE:
      return "UTF-16BE";
    case tenc_Auto:
      break;
  }
  return "auto";
}

TTextEncoding_t EncodingOfBom(std::string_view Head, size_t& BomLength) {
  BomLength = 0;
  if (Head.substr(0, 3) == "\xEF\xBB\xBF") {
    BomLength = 3;
    return tenc_Utf8;
  }
  if (Head.substr(0, 2) == "\xFF\xFE") {
    BomLength = 2;
    return tenc_Utf16LE;
  }
  if (Head.substr(0, 2) == "\xFE\xFF") {
    BomLength = 2;
    return tenc_Utf16BE;
  }
  return tenc_Auto;
}

namespace {

constexpr size_t kCut = SIZE_MAX;

// The sequence at S with Avail bytes there: its length when whole and
// well-formed, 0 when it is not UTF-8, kCut when it is the well-formed start
// of a sequence that Avail cuts.
size_t Utf8Step(const unsigned char* S, size_t Avail) {
  const unsigned char b0 = S[0];
  const size_t n = Utf8LengthOfLead(b0);
  if (n <= 1) return n;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 == 0xE0) lo = 0xA0;           // no overlong forms
  if (b0 == 0xED) hi = 0x9F;           // no surrogates
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  for (size_t i = 1; i < n; ++i) {
    if (i >= Avail) return kCut;
    if (S[i] < (i == 1 ? lo : 0x80) || S[i] > (i == 1 ? hi : 0xBF)) return 0;
  }
  return n;
}

}  // namespace

size_t Utf8SequenceLength(std::string_view S) {
  const size_t n = Utf8Step(reinterpret_cast<const unsigned char*>(S.data()), S.size());
  return n == kCut ? 0 : n;
}

bool TUtf8Check::CheckSequence(const unsigned char* P, size_t N, uint64_t At) {
  size_t i = 0;
  while (i < N) {
    // Runs of ASCII go eight bytes at a time.
    while (i + 8 <= N) {
      uint64_t w;
      std::memcpy(&w, P + i, 8);
      if ((w & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    if (i >= N) break;
    const unsigned char b = P[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The usual sequences first: three bytes without the lead bytes' special
    // ranges (kana and kanji), and two bytes.
    if (((b >= 0xE1 && b <= 0xEC) || b >= 0xEE) && b <= 0xEF && i + 2 < N &&
        ((P[i + 1] ^ 0x80) | (P[i + 2] ^ 0x80)) < 0x40) {
      FMultibyte = true;
      i += 3;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF && i + 1 < N && (P[i + 1] ^ 0x80) < 0x40) {
      FMultibyte = true;
      i += 2;
      continue;
    }
    const size_t n = Utf8Step(P + i, N - i);
    if (n == kCut) {
      std::memcpy(FCarry, P + i, N - i);
      FCarryLen = N - i;
      return true;
    }
    if (n == 0) {
      FBad = true;
      FBadAt = At + i;
      return false;
    }
    FMultibyte = true;
    i += n;
  }
  return true;
}

bool TUtf8Check::Feed(const unsigned char* P, size_t N) {
  if (FBad) return false;
  size_t used = 0;
  if (FCarryLen > 0) {
    // The sequence the last piece cut, with what this piece adds to it.
    const size_t had = FCarryLen;
    const size_t take = std::min(Utf8LengthOfLead(FCarry[0]) - had, N);
    unsigned char seq[4];
    std::memcpy(seq, FCarry, had);
    std::memcpy(seq + had, P, take);
    FCarryLen = 0;
    if (!CheckSequence(seq, had + take, FOffset - had)) return false;
    used = FCarryLen > 0 ? N : take;  // still cut: the piece was too short
  }
  const bool ok = CheckSequence(P + used, N - used, FOffset + used);
  FOffset += N;
  return ok;
}

bool TUtf8Check::Finish() {
  if (!FBad && FCarryLen > 0) {
    FBad = true;
    FBadAt = FOffset - FCarryLen;
    FCarryLen = 0;
  }
  return !FBad;
}

}  // namespace tamsel
