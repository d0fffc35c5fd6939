// TTextSource: a text file as the readers take it, code page 932 bytes in
// order, whatever the file's encoding. Both readers (TTxtFile and the fast
// search's) fill their buffers from it and see only code page 932.
//
// The encoding is given or recognised when the file is opened: a byte-order
// mark decides; otherwise a sample from the file's start to 1 MiB past its
// first byte above 0x7F (or to its end) does: UTF-8 when it is UTF-8, or
// when it breaks only after a long stretch of UTF-8 characters (a few that
// code page 932 text forms by chance are no such stretch); ISO-2022-JP for
// 7-bit text with its escapes; EUC-JP when it is EUC-JP in form; otherwise
// code page 932. (A file is not read twice to its end before its search
// begins: that would cost more than the search.) Where a file recognised
// as UTF-8 breaks, however far in, it is read as code page 932 from there
// on and Info() says where. A code page 932 file is read as it is, straight into the
// reader's buffer. Any other file is converted as it is read, a piece at a
// time, so memory does not grow with the file, and its line ends (LF, CR LF,
// CR) stay where they are: a line has the same number as in the file. A
// character code page 932 cannot hold reads as one 〓 (0x81AC); they are
// counted with the first line holding one. Text that is not valid in the
// encoding it is read in is an error naming the file and the byte, after
// every line before it.
//
// The conversion of a piece is one call of TCp932Converter::Convert. A raw
// UTF-8 file (RawUtf8) is checked as it is handed out, or, with CheckAside,
// by a thread of its own that reads the file ahead of the reader, and by the
// reader where it catches up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "grep/aozora_notation.h"
#include "grep/byte_buffer.h"
#include "platform/cp932.h"
#include "platform/exception.h"
#include "platform/text_encoding.h"

namespace tamsel {

// The file cannot be opened; the message is the system's, naming the file.
class EFileNotFound : public EInOutError {
 public:
  using EInOutError::EInOutError;
};

// The file is not text in the encoding it is read in. The message names the
// file and the byte; Detail is the message without the file's name.
class EInvalidText : public EInOutError {
 public:
  EInvalidText(const std::string& Message, std::string Detail, uint64_t Offset)
      : EInOutError(Message), FDetail(std::move(Detail)), FOffset(Offset) {}
  const std::string& Detail() const { return FDetail; }
  uint64_t Offset() const { return FOffset; }  // of the first byte at fault

 private:
  std::string FDetail;
  uint64_t FOffset;
};

class TOpenFile;

// A line (or the text a match may span across lines) grew longer than the
// reader holds (TTextReadOptions::MaxLineBytes): the text ends before it,
// as at invalid input, so every line before it is read. The message names
// the file; Detail is the message without the name.
class ELineTooLong : public EInOutError {
 public:
  ELineTooLong(const std::string& Message, std::string Detail)
      : EInOutError(Message), FDetail(std::move(Detail)) {}
  const std::string& Detail() const { return FDetail; }

 private:
  std::string FDetail;
};

// The most a line may hold in the readers' memory: an endless line (a
// device such as /dev/zero, a file with no line end) ends the search with
// ELineTooLong instead of filling the memory.
inline constexpr size_t kMaxLineBytes = size_t{256} << 20;

// Raises ELineTooLong for the text of FileName held from the text's byte
// Start (an offset in the text as read, code page 932), which outgrew Max.
[[noreturn]] void RaiseLineTooLong(const std::string& FileName, uint64_t Start, size_t Max);

// What is known of the file being read.
struct TTextSourceInfo {
  TTextEncoding_t Encoding = tenc_Cp932;  // as the file is read
  bool Detected = false;  // recognised, not given
  bool Bom = false;       // a byte-order mark was found (and skipped)
  // A file recognised as UTF-8 held bytes that are not UTF-8: from the
  // first (at offset NotUtf8At, on line NotUtf8Line) on it is read as code
  // page 932, so that no line is lost.
  bool FellBack = false;
  uint64_t NotUtf8At = 0;
  int64_t NotUtf8Line = 0;
  int64_t Replaced = 0;           // characters read as 〓
  int64_t FirstReplacedLine = 0;  // the line of the first of them; 0 for none
  // Read in the notation: the header and footer found so far (none when
  // read as stored). A search reports only the body's lines.
  TAozoraLayout Layout;
};

struct TTextReadOptions {
  TTextEncoding_t Encoding = tenc_Auto;
  // Also keep the lines as the file holds them (OriginalLine), for a file
  // that is converted.
  bool KeepOriginal = false;
  // Receives Info() when the file has been opened and after every read.
  TTextSourceInfo* pInfo = nullptr;
  // Only the bytes [Start, End) of the file are the text. A range that
  // starts after the beginning holds no byte-order mark; its encoding is
  // best given, since recognising it sees only the range.
  uint64_t Start = 0;
  uint64_t End = UINT64_MAX;
  // A UTF-8 file is handed out as the file holds it (Raw()), for a caller
  // that converts only the lines it needs.
  bool RawUtf8 = false;
  // A raw regular file is checked (and its characters code page 932 cannot
  // hold counted) on a thread of its own that reads ahead of the reader, for
  // a caller that searches on one core of several. The file is checked in
  // pieces of AsidePieceBytes; a reader that catches up checks the next
  // piece itself. The reader hands out only bytes the check has passed: the
  // answers are those of the check made as the text is read.
  bool CheckAside = false;
  size_t AsidePieceBytes = size_t{1} << 18;
  // The file, opened once for the whole search (grep/open_file.h); null:
  // the reader opens it by its name. The name still names it in messages.
  std::shared_ptr<const TOpenFile> File = nullptr;
  // The most the readers hold of one line (ELineTooLong).
  size_t MaxLineBytes = kMaxLineBytes;
  // How the text is handed out: as stored, or each line as read in the
  // notation of Aozora Bunko (grep/notation_reader.h), after the conversion
  // to code page 932. Read so, a UTF-8 file is converted (RawUtf8 is not
  // taken), and KeepOriginal keeps the stored lines (code page 932) that
  // may hold a ※ with its note, for OriginalLine: where a line is shown,
  // such a ※ shows the character its note names.
  TReadingMode_t Notation = rdm_Stored;
  // With Notation: byte strings (code page 932, an LF for a line's head or
  // end) one of which every line that can match holds as read, for a search
  // that knows them. A line whose stored bytes lack a character of each
  // (but for those a repeat mark can make) cannot match as read nor as
  // stored, and is handed on as stored, unread. Empty: every line is read.
  std::vector<std::string> NotationFilter = {};
  // With NotationFilter: the reader wants the text of matching lines only
  // (it counts or lists them), so that a line that cannot match may be
  // handed on as its line end alone, and one that holds a needle that is a
  // match by itself (NotationFilterMatches, one flag per needle) outside the
  // notation as that needle. Not with KeepOriginal.
  bool NotationMatchesOnly = false;
  std::vector<bool> NotationFilterMatches = {};
  // UTF-8 given, read on as code page 932 where it breaks, as a file
  // recognised as UTF-8 is (for a part of such a file).
  bool SwitchToCp932 = false;
};

class TNotationReader;

class TTextSource {
 public:
  // Opens the file (unless Options.File holds it open) and recognises its
  // encoding. EFileNotFound when it cannot be opened (or is a directory);
  // starts the progress count (BytesRead). A regular file that ends before
  // the size it had when opened raises EFileShrank (grep/open_file.h) where
  // the end is met.
  TTextSource(const std::string& FileName, const TTextReadOptions& Options);
  ~TTextSource();
  TTextSource(const TTextSource&) = delete;
  TTextSource& operator=(const TTextSource&) = delete;

  // Up to N bytes of the text into D; 0 only at its end. A double-byte
  // character may be cut between two reads. Read errors raise EInOutError.
  // Text that is not valid in the encoding ends the text where it begins,
  // so that every line before it is read; RaiseIfInvalid then raises
  // EInvalidText.
  size_t Read(unsigned char* D, size_t N);
  // Whether the text has ended (reads ahead a little to know).
  bool AtEnd();
  // At the end of the text: EInvalidText if it ended at invalid input.
  void RaiseIfInvalid() const;

  // A UTF-8 file opened with RawUtf8: Read hands out the file's own bytes,
  // not code page 932. The text is checked as when converted: it ends at
  // input that is not UTF-8 (RaiseIfInvalid), and Info() counts the
  // characters code page 932 cannot hold, with the line of the first.
  // Nothing is kept for OriginalLine: the lines are the file's.
  bool Raw() const { return FRaw; }
  // Converts after all, as if opened without RawUtf8; before the first Read.
  void ConvertInstead();
  // Whether the file can be read again from its start (not a pipe).
  bool Rereadable() const { return FRegular; }

  const TTextSourceInfo& Info() const { return FInfo; }
  const std::string& FileName() const { return FFileName; }

  // A converted file, read with KeepOriginal: line LineNo (first = 1) in the
  // file's own encoding and bytes, without its line end. Lines are asked for
  // in order, each after the reader has read its line end.
  // Read in the notation: line LineNo as stored when it may hold a ※ with
  // its note, empty otherwise.
  bool KeepsOriginal() const { return FKeepOriginal || FKeepGaiji; }
  std::string OriginalLine(int64_t LineNo);
  // The lines before LineNo will not be asked for: their bytes are dropped.
  void ReleaseLinesBefore(int64_t LineNo);

 private:
  void Detect();
  size_t ReadStored(unsigned char* D, size_t N);
  bool AtStoredEnd();
  size_t ReadFile(unsigned char* D, size_t N);
  bool FillInput();
  size_t Convert(unsigned char* D, size_t N);
  size_t ReadText(unsigned char* D, size_t N);
  size_t ReadRawText(unsigned char* D, size_t N);
  void CheckRaw(const unsigned char* P, size_t& N);
  void CheckOwn(const unsigned char* P, size_t& N);
  void NoteFirstReplacedAt(uint64_t At);
  void NoteReplaced(const unsigned char* P, size_t N, uint64_t Replaced, size_t FirstAt);
  void CountLineEnds(const unsigned char* P, size_t N);
  // Unit: the UTF-16 unit at fault, when there is one to name.
  void Fail(uint64_t At, bool CutOff, unsigned char Byte, const unsigned char* Unit = nullptr);
  bool Switchable() const { return FSwitchable && !FSwitched; }
  void SwitchToCp932(uint64_t At);
  void SwitchRaw(const unsigned char* Rest, size_t N, uint64_t At);
  size_t ReadSwitched(unsigned char* D, size_t N);
  size_t UnitSize() const {
    return FInfo.Encoding == tenc_Utf16LE || FInfo.Encoding == tenc_Utf16BE ? 2 : 1;
  }
  unsigned UnitAt(size_t I) const;
  bool NextLineStart();

  std::string FFileName;
  std::shared_ptr<const TOpenFile> FFile;
  uint64_t FReadAt = 0;       // a regular file: the offset of the next read
  uint64_t FExpectedEnd = 0;  // and where its text ends
  TTextSourceInfo FInfo;
  TTextSourceInfo* FpInfo;
  TTextEncoding_t FChoice;
  // The text ended at invalid input: what is wrong, and where.
  std::string FError;
  uint64_t FErrorAt = 0;

  // File bytes read but not yet handed out (the start, read while the
  // encoding was recognised) or not yet converted.
  TByteBuffer FIn;
  size_t FInPos = 0;
  size_t FInLen = 0;
  uint64_t FInOffset = 0;  // the file offset of FIn[0]
  bool FFileEnded = false;
  uint64_t FFileLeft;  // bytes of the range not yet read

  std::unique_ptr<TCp932Converter> FConverter;
  std::unique_ptr<TNotationReader> FNotation;  // reading in the notation
  bool FKeepGaiji = false;  // it keeps the lines with a ※ and its note
  // Raw(): the file's bytes are handed out; FRawOffset is the file offset
  // of the next one, FRawCheck the check of those handed out.
  bool FRaw = false;
  bool FRawAsked = false;  // a UTF-8 file is to be handed out raw
  bool FRegular = false;  // a file that can be read again (not a pipe)
  bool FKeepOriginalAsked = false;
  uint64_t FRawStart = 0;
  uint64_t FRawOffset = 0;
  std::optional<TUtf8Check> FRawCheck;  // made for a raw file: it counts
  class TAsideCheck;
  std::unique_ptr<TAsideCheck> FAside;  // or this checks, with CheckAside
  // Or the recognition checked the whole file and counted: no check then.
  bool FPrechecked = false;
  uint64_t FPreUnheld = 0;
  uint64_t FPreFirstUnheldAt = 0;
  unsigned char FPending[4] = {};  // text made but not yet handed out
  size_t FPendingPos = 0;
  size_t FPendingLen = 0;

  // Reading as UTF-8 may go on as code page 932 where it breaks; from
  // there the text is handed out a line at a time from FSwitchOut.
  bool FSwitchable = false;
  bool FSwitched = false;
  bool FSwitchRestOfLine = false;  // the line of the break is code page 932
  uint64_t FTextStart = 0;         // the file offset of the text's first byte
  std::string FSwitchOut;
  size_t FSwitchOutPos = 0;
  int64_t FSwitchLine = 0;  // the line being handed out, after the break
  bool FSwitchAfterCR = false;
  // A source that cannot be read again: its line ends, counted as read,
  // for the line of a switch.
  int64_t FSeenEnds = 0;
  bool FSeenCR = false;

  // Until the first 〓: the line ends of the text made so far.
  int64_t FLineEnds = 0;
  bool FPendingCR = false;

  // KeepOriginal: the file bytes from the start of line FCurLine on.
  bool FKeepOriginal = false;
  std::string FHistory;
  size_t FCurPos = 0;  // the start of line FCurLine in FHistory
  int64_t FCurLine = 1;
};

}  // namespace tamsel
