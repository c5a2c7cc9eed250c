/*
 * Cuts formula text into named entries and then reads one entry's body character by character. The
 * scanner's Feed tracks strings, comments and line ends; a "{" outside those goes to
 * ParseEntryHeader, which decides whether an entry starts, and the matching "}" moves the finished
 * entry to the list. SetEntry loads such a body into the stream and calls Reset, which leaves Next
 * and CurrentChar ready at the first character. Line and column start from the values the scanner
 * recorded, so positions stay in file coordinates. The stream's FOffset is kept apart from the
 * base class's own position.
 */
#include "foundation/CompEntries.h"

#include <algorithm>
#include <cstring>

#include "foundation/CompEntryCompression.h"
#include "foundation/EntryFileHooks.h"

namespace zv {
namespace {

constexpr size_t ScanBlockSize = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEndChar(char c) { return c == '\r' || c == '\n'; }

// Changes only a to z, so names compare alike in every locale.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameTextAscii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperAscii(x) == UpperAscii(y);
         });
}

// Trims every control character and blank from both ends, as the program's trim does.
std::string TrimText(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

size_t TrimBlanksRight(const std::string& text, size_t end) {
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return end;
}

// The offset just past the line end at offset: CR LF and LF CR count as one.
int64_t SkipLineEnd(const char* data, int64_t offset, int64_t size) {
  const char first = data[offset];
  ++offset;
  // The partner must differ: CR CR or LF LF stays two line ends, with an empty line between them.
  if (offset < size && IsLineEndChar(data[offset]) && data[offset] != first) ++offset;
  return offset;
}

}  // namespace

// ---- name and header helpers

void SplitEntryReference(const std::string& reference, std::string& fileName, std::string& entryName) {
  // The last colon separates, so earlier ones stay with the file: "a:b:c" gives "a:b" and "c".
  const size_t colon = reference.rfind(':');
  if (colon == std::string::npos) {
    fileName.clear();
    entryName = reference;
  } else {
    fileName = reference.substr(0, colon);
    entryName = reference.substr(colon + 1);
  }
}

std::string JoinEntryReference(const std::string& fileName, const std::string& entryName) {
  return fileName.empty() ? entryName : fileName + ":" + entryName;
}

std::string UnderscoresToBlanks(const std::string& name) {
  std::string result = name;
  std::replace(result.begin(), result.end(), '_', ' ');
  return result;
}

// Works backwards from the "{": first the parenthesized text, then the name, then whatever stands
// before it. "class Foo (x) {" gives the text "x", the name "Foo" and, because "class" remains,
// ekClass with nameStart 1; "Foo(x) {" gives ekPlain.
int ParseEntryHeader(const std::string& text, std::string& name, int& nameStart, std::string& parenthesizedText) {
  name.clear();
  parenthesizedText.clear();
  nameStart = 0;
  size_t end = text.size();
  if (end > 0 && text[end - 1] == '{') --end;
  end = TrimBlanksRight(text, end);
  if (end == 0) return ekNone;
  if (text[end - 1] == ')') {
    const size_t open = text.rfind('(', end - 1);
    // A "(" at the very start leaves no room for a name, so this is no header.
    if (open == std::string::npos || open == 0) return ekNone;
    parenthesizedText = TrimText(text.substr(open + 1, end - 1 - open - 1));
    end = TrimBlanksRight(text, open);
    if (end == 0) {
      parenthesizedText.clear();
      return ekNone;
    }
  }
  // Stopping at "}" as well as at blanks lets an entry start on the line that closes another: "}B
  // {" gives the name "B".
  size_t begin = end;
  while (begin > 0 && !IsBlank(text[begin - 1]) && text[begin - 1] != '}') --begin;
  name = text.substr(begin, end - begin);
  // Tested before the class prefix, so "class comment {" is a comment entry too.
  if (IsCommentEntryName(name)) {
    nameStart = static_cast<int>(begin) + 1;
    return ekComment;
  }
  if (SameTextAscii(TrimText(text.substr(0, begin)), "class")) {
    nameStart = 1;
    return ekClass;
  }
  nameStart = static_cast<int>(begin) + 1;
  return ekPlain;
}

int ParseEntryHeaderText(const std::string& text, std::string& name, std::string& parenthesizedText) {
  int nameStart = 0;
  return ParseEntryHeader(text, name, nameStart, parenthesizedText);
}

std::string FormatEntryHeader(const std::string& name, const std::string& parenthesizedText, bool isClass) {
  std::string header = isClass ? "class " : "";
  header += name;
  if (!parenthesizedText.empty()) header += "(" + parenthesizedText + ")";
  header += " {\r\n";
  return header;
}

bool IsCommentEntryName(const std::string& name) { return SameTextAscii(name, "COMMENT"); }

bool IsClassLibraryType(const TFileType* fileType) {
  // The null test keeps a missing type from matching if the hook returns null as well.
  return fileType != nullptr && fileType == EntryFileHooks().GetClassLibraryType();
}

std::string TitleToIdentifier(const std::string& title) {
  std::string result;
  bool dropped = false;
  for (const char c : title) {
    // strchr also finds the terminating zero of its list, so a zero byte in the title needs the
    // extra test to be kept.
    if (std::strchr("\t ():;{}", c) != nullptr && c != '\0') {
      dropped = true;
      continue;
    }
    result += dropped ? UpperAscii(c) : c;
    dropped = false;
  }
  return result.empty() ? "Default" : result;
}

// ---- scanning

TEntryScanner::TEntryScanner(bool keepBodies, int64_t startOffset)
    : FKeepBodies(keepBodies), FOffset(startOffset), FLineStart(startOffset) {}

// All state lives in fields, so a block may end anywhere, even between CR and LF or inside a
// string.
void TEntryScanner::Feed(const char* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const char c = data[i];
    const int64_t offset = FOffset++;
    // Collected before any branch can skip the byte, so an index into FCollected is always the
    // stream offset less FCollectedStart.
    if (FInEntry && FKeepBodies) FCollected += c;
    // The second half of a line end counts no line but moves the starts behind it. In "A {", CR,
    // LF, "x}" the CR at 3 sets BodyOffset to 4, and the LF at 4 moves it to 5, where the "x" is.
    if (FPendingPartner != 0) {
      const bool absorbed = c == FPendingPartner;
      FPendingPartner = 0;
      if (absorbed) {
        FLineStart = offset + 1;
        if (FInEntry && FCurrent.BodyOffset == offset) FCurrent.BodyOffset = offset + 1;
        continue;
      }
    }
    const bool afterOpenBrace = FAfterOpenBrace;
    FAfterOpenBrace = false;
    if (IsLineEndChar(c)) {
      if (afterOpenBrace) {
        // A "{" that ends its line: the body starts on the next line.
        FCurrent.BodyOffset = offset + 1;
        FCurrent.StartLine = FLineCount + 1;
        FCurrent.StartColumn = 0;
      }
      LineEnd(c, offset);
      continue;
    }
    // The line text is kept whole up to one block; a longer line is seen from there on.
    if (FLine.size() >= ScanBlockSize) {
      // FLineStart moves with the cleared text, so header offsets still fit; a header further on
      // is parsed from this byte.
      FLine.clear();
      FLineStart = offset;
    }
    FLine += c;
    switch (c) {
      case '"':
        // Quotes and semicolons count only inside a body; outside, a "{" is tested as a header
        // even after a ";".
        if (FState == TState::Body)
          FState = TState::String;
        else if (FState == TState::String)
          FState = TState::Body;
        break;
      case ';':
        if (FState == TState::Body) FState = TState::Comment;
        break;
      case '{':
        if (FState == TState::Outside || FState == TState::Body) OpenBrace(offset);
        break;
      case '}':
        if (FState == TState::Body) CloseBrace(offset);
        break;
      default:
        break;
    }
    // Blanks leave the flag set, so a "\" followed by spaces still counts as the last character of
    // its line.
    if (c == '\\')
      FEscape = true;
    else if (!IsBlank(c))
      FEscape = false;
  }
}

void TEntryScanner::LineEnd(char c, int64_t offset) {
  // A comment ends with its line in any case; a string runs on only when the line ended in "\".
  if (FState == TState::Comment || (FState == TState::String && !FEscape)) FState = TState::Body;
  FEscape = false;
  ++FLineCount;
  FPendingPartner = c == '\r' ? '\n' : '\r';
  FLineStart = offset + 1;
  FLine.clear();
}

void TEntryScanner::OpenBrace(int64_t offset) {
  std::string name;
  std::string parenthesizedText;
  int nameStart = 0;
  const int kind = ParseEntryHeader(FLine, name, nameStart, parenthesizedText);
  // A "{" without a name before it is passed over, and the scan goes on in the state it was in.
  if (kind == ekNone) return;
  FInEntry = true;
  FState = TState::Body;
  // A header found inside a body replaces the open entry, which never reaches the list because its
  // "}" was not seen.
  FCurrent = TScannedEntry{};
  FCurrent.Name = std::move(name);
  FCurrent.ParenthesizedText = std::move(parenthesizedText);
  FCurrent.IsClass = kind == ekClass;
  FCurrent.HeaderOffset = FLineStart + nameStart - 1;
  FCurrent.BodyOffset = offset + 1;
  FCurrent.StartLine = FLineCount;
  FCurrent.StartColumn = static_cast<int32_t>(offset + 1 - FLineStart);
  FAfterOpenBrace = true;
  FCollected.clear();
  FCollectedStart = offset + 1;
}

void TEntryScanner::CloseBrace(int64_t offset) {
  FCurrent.StoredLength = offset - FCurrent.BodyOffset;
  // FCollected begins right after the "{" and already holds the "}"; the cut drops a leading line
  // end and the brace.
  if (FKeepBodies)
    FCurrent.Body = FCollected.substr(static_cast<size_t>(FCurrent.BodyOffset - FCollectedStart),
                                      static_cast<size_t>(FCurrent.StoredLength));
  FEntries.push_back(std::move(FCurrent));
  FCurrent = TScannedEntry{};
  FCollected.clear();
  FInEntry = false;
  FState = TState::Outside;
}

// ---- the entry stream

TEntryStream::TEntryStream() = default;

std::unique_ptr<TEntryStream> TEntryStream::CreateFromText(const std::string& text) {
  TEntryScanner scanner(true);
  scanner.Feed(text.data(), text.size());
  if (scanner.Entries().empty()) throw EEntryError("No entries available on stream");
  TScannedEntry& entry = scanner.Entries().front();
  // Must come before SetEntry, which takes the size of the decompressed body and not StoredLength.
  TEntryDecompressor::Decompress(entry.Body);
  auto stream = std::make_unique<TEntryStream>();
  stream->SetEntry(entry.Name, entry.ParenthesizedText, entry.StartLine, entry.StartColumn,
                   static_cast<int64_t>(entry.Body.size()), entry.Body.data());
  return stream;
}

std::unique_ptr<TEntryStream> TEntryStream::CreateFromClipboard() {
  return CreateFromText(EntryFileHooks().GetClipboardText());
}

std::unique_ptr<TEntryStream> TEntryStream::CreateFromBuffer(const void* data, int64_t size) {
  auto stream = std::make_unique<TEntryStream>();
  stream->SetEntry({}, {}, 0, 0, size, data);
  return stream;
}

// Replaces the whole content. The base Seek is called directly because the override would step
// through characters, and FOffset is zeroed because Write adds to it. A size of 0 or less gives an
// empty body.
void TEntryStream::SetEntry(const std::string& name, const std::string& parenthesizedText, int32_t startLine,
                            int32_t startColumn, int64_t size, const void* body) {
  FEntryName = name;
  FParenthesizedText = parenthesizedText;
  FStartLine = startLine;
  FStartColumn = startColumn;
  FLeadingComment.clear();
  FLeadingCommentKnown = false;
  SetSize(0);
  TMemoryStream::Seek(0, TSeekOrigin::soBeginning);
  FOffset = 0;
  if (size > 0) Write(body, size);
  Reset();
}

// A line end is consumed on arrival: FOffset already points at the next line while FLineStart
// makes CurrentChar give a blank. The next call only clears the flag, so that line's first
// character is not skipped. For "a", CR, LF, "b" the offsets run 0, 3 (blank), 3 ("b").
void TEntryStream::Next() {
  if (FOffset >= FBodySize) return;
  if (FLineStart) {
    FLineStart = false;
  } else {
    ++FOffset;
    ++FColumn;
  }
  while (FOffset < FBodySize) {
    const char c = Bytes()[FOffset];
    if (c == '\t') {
      // The column is that of the tab's last cell: with size 4 a tab at column 0 reports 3 and the
      // next character 4.
      if (FTabSize >= 2) FColumn += FTabSize - 1;
      return;
    }
    if (IsLineEndChar(c)) {
      FOffset = SkipLineEnd(Bytes(), FOffset, FBodySize);
      ++FLine;
      FColumn = 0;
      FLineStart = true;
      return;
    }
    if (c != '\\') return;
    int64_t p = FOffset + 1;
    while (p < FBodySize && IsBlank(Bytes()[p])) ++p;
    // A "\" with anything but blanks before the line end is an ordinary character.
    if (p >= FBodySize || !IsLineEndChar(Bytes()[p])) return;
    // A continued line: the "\", the line end and the next line's indentation read as nothing.
    p = SkipLineEnd(Bytes(), p, FBodySize);
    ++FLine;
    const int64_t indentStart = p;
    while (p < FBodySize && IsBlank(Bytes()[p])) ++p;
    FColumn = static_cast<int32_t>(p - indentStart);
    FOffset = p;
  }
}

// Ends on the next line's first character, or on that line's own blank when it is empty.
void TEntryStream::NextLine() {
  do {
    Next();
  } while (!FLineStart && FOffset < FBodySize);
  Next();
}

char TEntryStream::CurrentChar() const {
  // Tested first, so a line end that closes the body reads as the end and not as a blank.
  if (FOffset >= FBodySize) return '\0';
  if (FLineStart) return ' ';
  return Bytes()[FOffset];
}

bool TEntryStream::AtLineEnd() const {
  return FOffset >= FBodySize - 1 || IsLineEndChar(Bytes()[FOffset + 1]);
}

// Setting FLineStart makes the first Next stay at offset 0 and still handle a tab, line end or
// continuation found there.
void TEntryStream::Reset() {
  FTabSize = EntryFileHooks().GetTabSize();
  FOffset = 0;
  FLine = FStartLine;
  FColumn = FStartColumn;
  FLineStart = true;
  Next();
}

// The flag is saved too, since one offset can stand for the line-end blank or for the character
// after it.
void TEntryStream::PushPosition() { FPositions.push_back({FOffset, FLine, FColumn, FLineStart}); }

void TEntryStream::PopPosition() {
  if (FPositions.empty()) return;
  const TSavedPosition& saved = FPositions.back();
  FOffset = saved.Offset;
  FLine = saved.Line;
  FColumn = saved.Column;
  FLineStart = saved.LineStart;
  FPositions.pop_back();
}

// Joins the ";" lines at the top of the body, without the ";" and the blanks after it: "; a" and
// "; b" give "a", CR LF, "b". The reading position is restored, and the result is kept until
// SetEntry.
std::string TEntryStream::GetLeadingComment() {
  if (FLeadingCommentKnown) return FLeadingComment;
  PushPosition();
  Reset();
  std::string result;
  for (;;) {
    while (!AtEnd() && IsBlank(CurrentChar())) Next();
    if (CurrentChar() != ';') break;
    if (!result.empty()) result += "\r\n";
    Next();
    while (!AtEnd() && !FLineStart && IsBlank(CurrentChar())) Next();
    while (!AtEnd() && !FLineStart) {
      result += CurrentChar();
      Next();
    }
  }
  PopPosition();
  FLeadingComment = result;
  FLeadingCommentKnown = true;
  return FLeadingComment;
}

int64_t TEntryStream::Read(void* buffer, int64_t count) {
  const int64_t moved = TMemoryStream::Read(buffer, count);
  // Only the offset moves; line and column stay as they were.
  FOffset += moved;
  return moved;
}

int64_t TEntryStream::Write(const void* buffer, int64_t count) {
  const int64_t moved = TMemoryStream::Write(buffer, count);
  FOffset += moved;
  // Next moves FOffset without the base position, so the sum can pass the stored bytes; the cap
  // keeps FBodySize within them.
  FBodySize = std::min(std::max(FBodySize, FOffset), TMemoryStream::GetSize());
  return moved;
}

int64_t TEntryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t position = TMemoryStream::Seek(offset, origin);
  const int64_t target = origin == TSeekOrigin::soBeginning ? offset
                         : origin == TSeekOrigin::soCurrent ? FOffset + offset
                                                            : FBodySize + offset;
  // Next only goes forward, so a target behind needs a restart. Steps can jump over a target
  // inside a line-end pair or a continuation, and the offset then lands past it.
  if (target < FOffset) Reset();
  while (FOffset < target && FOffset < FBodySize) Next();
  return position;
}

void TEntryStream::SetSize(int64_t newSize) {
  TMemoryStream::SetSize(newSize);
  FBodySize = TMemoryStream::GetSize();
}

}  // namespace zv
