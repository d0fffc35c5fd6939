// A file opened as a folder's entry found it (OpenFound): its first bytes
// come with the opening and its size from them where it ends there; every
// read answers as a file opened with its status asked (Open) answers.
#include "grep/open_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "grep/text_source.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::TempDir;

constexpr size_t kHead = 16;

std::string Bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// Every read of Len bytes at Offset, for offsets and lengths around the head
// and the end.
void ExpectReadsAsOpen(const std::string& Path, const std::string& Text) {
  const auto found = TOpenFile::OpenFound(Path, kHead);
  const auto opened = TOpenFile::Open(Path);
  EXPECT_TRUE(found->Regular());
  EXPECT_EQ(found->Size(), Text.size());
  for (size_t offset :
       {size_t{0}, size_t{1}, kHead - 1, kHead, kHead + 1, Text.size(), Text.size() + 3}) {
    for (size_t len : {size_t{1}, size_t{5}, kHead, 2 * kHead + 3, Text.size() + 10}) {
      std::string a(len, '?'), b(len, '?');
      const size_t got = found->ReadAt(a.data(), len, offset);
      ASSERT_EQ(got, opened->ReadAt(b.data(), len, offset)) << offset << " " << len;
      EXPECT_EQ(a.substr(0, got), b.substr(0, got)) << offset << " " << len;
      EXPECT_EQ(a.substr(0, got), offset < Text.size() ? Text.substr(offset, got) : "");
    }
  }
}

TEST(OpenFoundTest, ReadsAsAFileOpenedWithItsStatus) {
  TempDir dir;
  for (size_t size : {size_t{0}, size_t{1}, kHead - 1, kHead, kHead + 1, 5 * kHead + 7}) {
    SCOPED_TRACE(size);
    const std::string text = Bytes(size);
    ExpectReadsAsOpen(dir.Write("f" + std::to_string(size) + ".txt", text), text);
  }
}

// A file longer than its head, cut short after it was opened: the read that
// meets the early end says so, as for a file opened with Open.
TEST(OpenFoundTest, AFileCutShortAfterTheHeadIsNoticed) {
  TempDir dir;
  const std::string path = dir.Write("f.txt", Bytes(10 * kHead));
  const auto found = TOpenFile::OpenFound(path, kHead);
  ASSERT_EQ(::truncate(path.c_str(), 3 * kHead), 0);
  std::string buf(10 * kHead, '?');
  const size_t got = found->ReadAt(buf.data(), buf.size(), 0);
  EXPECT_EQ(got, 3 * kHead);
  EXPECT_THROW(found->CheckEndAt(got, found->Size()), EFileShrank);
}

TEST(OpenFoundTest, WhatCannotBeOpenedIsAnError) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "sub");
  EXPECT_THROW(TOpenFile::OpenFound((dir.path() / "missing").string(), kHead), EFileNotFound);
  EXPECT_THROW(TOpenFile::OpenFound((dir.path() / "sub").string(), kHead), EFileNotFound);
}

}  // namespace
}  // namespace tamsel
