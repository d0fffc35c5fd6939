/*
 * Builds test fixtures: code page 932 text from UTF-8 literals, UTF-8 and UTF-16 encoded by hand
 * so no conversion under test makes its own input, per-test temporary directories, and all strings
 * over a small alphabet.
 */
#include "tests/support/test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "platform/cp932.h"

namespace tamsel::test {

std::string J(std::string_view utf8) { return Utf8ToCp932(utf8); }

std::string Utf8Of(char32_t cp) {
  std::string s;
  // Each continuation byte carries six bits of cp from the given shift; U+00A5 gives C2 A5, as
  // 0xC0 | 0xA5 >> 6 = 0xC2 and 0x80 | 0x25 = 0xA5.
  auto continuation = [&](int shift) { s += static_cast<char>(0x80 | (cp >> shift & 0x3F)); };
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    continuation(0);
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    continuation(6);
    continuation(0);
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    continuation(12);
    continuation(6);
    continuation(0);
  }
  return s;
}

std::string Utf16(std::string_view utf8, bool bigEndian) {
  std::string out;
  auto put = [&](uint32_t unit) {
    const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  };
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    // The length is read off the lead byte alone, so the input must be well formed: a stray
    // continuation byte is taken as a two-byte lead.
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // 0x7F >> n keeps the lead byte's payload bits: for n = 3 that is 0x0F, for n = 2 it is 0x1F.
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      // Above the BMP the code point splits into a surrogate pair: U+1F600 gives D83D DE00.
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  const char* base = std::getenv("TAMSEL_TEST_TMP");
  std::filesystem::path root = base ? base : std::filesystem::temp_directory_path();
  // The process id and the counter keep directories apart across parallel test processes and
  // within one process; the test name only helps find them.
  std::string name = "tamsel-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name += std::string("-") + info->name();
  }
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  path_ = root / name;
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, std::string_view bytes) const {
  std::filesystem::path p = path_ / name;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + p.string());
  return p.string();
}

std::vector<std::string> AllStrings(const std::vector<std::string>& alphabet, int maxLen) {
  std::vector<std::string> all{""};
  size_t from = 0;
  for (int len = 1; len <= maxLen; ++len) {
    const size_t to = all.size();
    // Only the strings added in the previous round are extended, so each round adds those one item
    // longer: alphabet {a, b} with maxLen 2 gives "", a, b, aa, ab, ba, bb.
    for (size_t i = from; i < to; ++i) {
      for (const std::string& a : alphabet) all.push_back(all[i] + a);
    }
    from = to;
  }
  return all;
}

}  // namespace tamsel::test
