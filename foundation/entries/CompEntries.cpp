/*
 * Finds the entries of a text, each a header line "name {" with a body up to "}", reads settings
 * out of their bodies, and rewrites the source when entries are added, replaced, retitled or
 * deleted. A collection's Scan opens the source with OpenStream, feeds it in blocks to
 * TEntryScanner and turns each scanned entry into a TEntryData, which holds offsets and gets at
 * its body when asked. Edits open the source, write, commit through CloseStream and then scan
 * again, so entry pointers, indexes and text views taken before an edit no longer hold. Look-ups
 * by name use a hash table built on the first one after a scan. TEntryStream holds a copy of one
 * body and walks it a character at a time, keeping line and column.
 */
#include "foundation/entries/CompEntries.h"

#include "platform/AsciiText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include <emmintrin.h>

#include "foundation/entries/CompEntryCompression.h"
#include "foundation/entries/EntryFileHooks.h"
#include "foundation/GenUtils.h"
#include "platform/Exception.h"

namespace zv {
namespace {

// The most Scan hands to the scanner at once, 1 MiB. It also bounds how many scanned entries wait
// in the scanner, since Scan takes them over after each block.
constexpr int64_t ScanBlockSize = 1 << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsCommentName(std::string_view name) { return SameTextAscii(name, "COMMENT"); }
bool IsLineEndChar(char c) { return c == '\r' || c == '\n'; }


// Trims every control character and blank from both ends, as the program's trim does.
std::string_view TrimView(std::string_view text) {
  // The casts below matter: where char is signed, bytes from 0x80 up would compare as negative and
  // be trimmed like control characters, which would cut into UTF-8 text.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

std::string TrimText(const std::string& text) { return std::string(TrimView(text)); }

// Gives an end position instead of a shorter view, so callers can go on reading backwards from it
// in the same text. Line ends are not blanks here and stop it.
size_t TrimBlanksRight(std::string_view text, size_t end) {
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return end;
}

// The offset just past the line end at offset: CR LF and LF CR count as one.
int64_t SkipLineEnd(const char* data, int64_t offset, int64_t size) {
  // The caller makes sure that offset is below size and on a CR or LF. Two equal characters are
  // two line ends: in "\r\n\n" a call at 0 gives 2 and a call at 2 gives 3.
  const char first = data[offset];
  ++offset;
  if (offset < size && IsLineEndChar(data[offset]) && data[offset] != first) ++offset;
  return offset;
}

// The first byte from p on that is one of `bytes`, or end; sixteen bytes are compared at a time, as
// the text between the bytes that matter is long.
template <typename... Bytes>
const char* FindAnyOf(const char* p, const char* end, Bytes... bytes) {
  // The distance is compared, not p + 16 with end, because forming a pointer far past the end of
  // the text is not allowed. The unaligned load lets p start anywhere.
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Each searched byte gives a mask of the places where it occurs; the masks are joined, and
    // movemask makes bit i stand for byte i. The lowest set bit is the first hit: hits of 0b101000
    // mean p + 3.
    const int hits = _mm_movemask_epi8((_mm_cmpeq_epi8(block, _mm_set1_epi8(bytes)) | ...));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
    p += 16;
  }
  while (p < end && !((*p == bytes) || ...)) ++p;
  return p;
}

// The same search by position. A start past the end counts as the end, so callers may pass one
// position too many and get npos.
size_t FindAnyOf(std::string_view text, size_t from, auto... bytes) {
  const char* const end = text.data() + text.size();
  const char* found = FindAnyOf(text.data() + std::min(from, text.size()), end, bytes...);
  return found == end ? std::string_view::npos : static_cast<size_t>(found - text.data());
}

}  // namespace

// ---- name and header helpers

void SplitEntryReference(const std::string& reference, std::string& fileName, std::string& entryName) {
  // The last colon separates, so a colon within the file name stays there: "C:/a.txt:Name" gives
  // "C:/a.txt" and "Name". Without a colon the whole reference is the entry name.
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

namespace {

// The parts of a header line, as views of its text.
struct THeaderParts {
  // Both views point into the parsed text and must not outlive it. Callers subtract pointers to
  // learn where in the text the name and the parenthesized text begin.
  std::string_view Name;
  std::string_view ParenthesizedText;
};

// Reads the line backwards from its "{", since anything may stand before the name. For "class
// Foo(Bar) {" the brace and blank go, ")" at 13 and "(" at 9 enclose "Bar", the name runs back
// from 9 to 6, and the "class" left before it makes the kind ekClass. On ekNone both parts are
// empty.
int ParseHeaderParts(std::string_view text, THeaderParts& parts) {
  parts = THeaderParts{};
  size_t end = text.size();
  if (end > 0 && text[end - 1] == '{') --end;
  end = TrimBlanksRight(text, end);
  if (end == 0) return ekNone;
  if (text[end - 1] == ')') {
    const size_t open = text.rfind('(', end - 1);
    // Without a "(", or with one in the first column, there is no room for a name, so the line is
    // no header.
    if (open == std::string_view::npos || open == 0) return ekNone;
    parts.ParenthesizedText = TrimView(text.substr(open + 1, end - 1 - open - 1));
    end = TrimBlanksRight(text, open);
    if (end == 0) {
      // Only blanks stand before the "(". The text already stored is dropped, so that ekNone comes
      // with empty parts here as well.
      parts.ParenthesizedText = {};
      return ekNone;
    }
  }
  // A control character (a NUL of a damaged file) ends a name like a blank: no name can use it, and
  // every text that quotes the name would carry it.
  size_t begin = end;
  while (begin > 0 && static_cast<unsigned char>(text[begin - 1]) > ' ' && text[begin - 1] != '}') --begin;
  // Stopping at "}" lets a header follow the end of another entry on the same line: "}Foo {" names
  // "Foo". When the "}" comes directly before the brace, the name is empty and the kind is still
  // ekPlain.
  parts.Name = text.substr(begin, end - begin);
  if (IsCommentName(parts.Name)) return ekComment;
  // Everything before the name must be the word "class"; with other text there the entry is plain.
  // The comment name is tested first, so a comment stays a comment even after "class".
  if (SameTextAscii(TrimView(text.substr(0, begin)), "class")) return ekClass;
  return ekPlain;
}

}  // namespace

// nameStart is a column counted from 1: "  Foo {" gives 3. A class gives 1, as its header begins
// with the word "class", and no header gives 0. That case has to be tested first, because the name
// view then points nowhere.
int ParseEntryHeader(const std::string& text, std::string& name, int& nameStart, std::string& parenthesizedText) {
  THeaderParts parts;
  const int kind = ParseHeaderParts(text, parts);
  name = parts.Name;
  parenthesizedText = parts.ParenthesizedText;
  nameStart = kind == ekNone ? 0 : kind == ekClass ? 1 : static_cast<int>(parts.Name.data() - text.data()) + 1;
  return kind;
}

int ParseEntryHeaderText(const std::string& text, std::string& name, std::string& parenthesizedText) {
  int nameStart = 0;
  return ParseEntryHeader(text, name, nameStart, parenthesizedText);
}

// Writes the form ParseHeaderParts reads back. The line end after "{" is not part of the body: the
// scanner moves the start of the body past it.
std::string FormatEntryHeader(const std::string& name, const std::string& parenthesizedText, bool isClass) {
  std::string header = isClass ? "class " : "";
  header += name;
  if (!parenthesizedText.empty()) header += "(" + parenthesizedText + ")";
  header += " {\r\n";
  return header;
}

std::string FormatEntryReference(const std::string& fileName, const std::string& entryName, bool isClass) {
  return std::string(isClass ? "class " : "") + "'" + entryName + "' in '" + AbbreviateFolder(fileName) + "'";
}

bool IsCommentEntryName(const std::string& name) { return IsCommentName(name); }

// Types are compared by address. The null test comes first so that a null type is never taken for
// the class library type, even when the hook itself gives null.
bool IsClassLibraryType(const TFileType* fileType) {
  return fileType != nullptr && fileType == EntryFileHooks().GetClassLibraryType();
}

// Drops blanks and the characters that have a meaning in a header or label, and puts the next kept
// character in upper case: "my (new) title" becomes "myNewTitle". A title with nothing left
// becomes "Default".
std::string TitleToIdentifier(const std::string& title) {
  std::string result;
  bool dropped = false;
  for (const char c : title) {
    // strchr also finds the terminating NUL of its list, hence the second test: without it a NUL
    // in the title would count as a listed character.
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

namespace {

// A header is read from this much of its line.
constexpr int64_t LineWindowSize = 4096;

}  // namespace

// startOffset is the place in the source of the first byte that will be fed. The offsets recorded
// for entries count from the start of the source, not from the blocks.
TEntryScanner::TEntryScanner(bool keepBodies, int64_t startOffset)
    : FKeepBodies(keepBodies), FOffset(startOffset), FLineBegin(startOffset) {}

// Takes the next block, which must follow the previous one without a gap; its length is free, as
// everything that can straddle two blocks is carried in members. The data is not needed after the
// call, because EndBlock copies what a later block may ask for.
void TEntryScanner::Feed(const char* data, size_t length) {
  FBlockStart = FOffset;
  const char* const end = data + length;
  const char* p = data;
  // The previous block ended with a CR or LF. When this one begins with the other half, the two
  // are one line end, so the byte is passed over without counting a line.
  if (FPendingPartner != 0 && p < end) {
    if (*p == FPendingPartner) {
      Absorb(FBlockStart);
      ++p;
    }
    FPendingPartner = 0;
  }
  while (p < end) {
    if (FAfterOpenBrace) {
      // A "{" that ends its line: the body starts on the next line.
      FAfterOpenBrace = false;
      // In "A {\r\n" the brace is at 2 and the body first set to 3; the CR at 3 moves it to 4, and
      // Absorb moves it to 5 for the LF. The flag is a member, so this also works when "{" is the
      // last byte of a block.
      if (IsLineEndChar(*p)) {
        FCurrent.BodyOffset = FBlockStart + (p - data) + 1;
        // This line end has not been counted yet, hence the + 1.
        FCurrent.StartLine = FLineCount + 1;
        FCurrent.StartColumn = 0;
      }
    }
    // Only line ends, quotes, comments and braces move the state.
    p = FindAnyOf(p, end, '\r', '\n', '"', ';', '{', '}');
    if (p == end) break;
    const size_t index = static_cast<size_t>(p - data);
    const char c = *p++;
    switch (c) {
      case '\r':
      case '\n':
        // The escape matters only inside a string, and it has to be looked up before LineEnd runs,
        // since LineEnd moves FLineBegin to the next line.
        LineEnd(c, FBlockStart + static_cast<int64_t>(index), FState == TState::String && EscapedBefore(data, index));
        if (p < end) {
          // The second half of a line end is taken at once if it is in this block. At the end of
          // the block FPendingPartner stays set for the next Feed.
          if (*p == FPendingPartner) {
            Absorb(FBlockStart + static_cast<int64_t>(index) + 1);
            ++p;
          }
          FPendingPartner = 0;
        }
        break;
      case '"':
        // Quotes count only in a body. Outside entries and in comments a lone quote changes
        // nothing, so an apostrophe-like use in prose cannot hide the headers that follow.
        if (FState == TState::Body)
          FState = TState::String;
        else if (FState == TState::String)
          FState = TState::Body;
        break;
      case ';':
        if (FState == TState::Body) FState = TState::Comment;
        break;
      case '{':
        // A "{" in a body is looked at too: if a header stands before it, a new entry begins there
        // and the unfinished one is never reported. In strings and comments braces are plain text.
        if (FState == TState::Outside || FState == TState::Body) OpenBrace(data, index);
        break;
      default:  // '}'
        if (FState == TState::Body) CloseBrace(data, index);
        break;
    }
  }
  EndBlock(data, length);
}

void TEntryScanner::Absorb(int64_t offset) {
  // The absorbed byte belongs to the line end before it, so the line begins one byte later. A body
  // that was to begin at this very byte moves along, or it would start with a stray LF.
  FLineBegin = offset + 1;
  if (FInEntry && FCurrent.BodyOffset == offset) FCurrent.BodyOffset = offset + 1;
}

bool TEntryScanner::EscapedBefore(const char* data, size_t index) const {
  // The escape is the last byte of the line before, blanks and tabs aside, when that is a "\".
  const size_t lineStart = FLineBegin > FBlockStart ? static_cast<size_t>(FLineBegin - FBlockStart) : 0;
  for (size_t i = index; i > lineStart; --i)
    if (!IsBlank(data[i - 1])) return data[i - 1] == '\\';
  // This block's part of the line is blank throughout, so the last byte that counts lies in an
  // earlier block, and FEscape tells what it was.
  return FLineBegin < FBlockStart && FEscape;
}

void TEntryScanner::EndBlock(const char* data, size_t length) {
  const int64_t blockEnd = FBlockStart + static_cast<int64_t>(length);
  // Comes before the members for the next block are changed. If this block held only blanks of the
  // line, EscapedBefore answers with the old FEscape, so the answer is passed on over any number
  // of such blocks.
  FEscape = FLineBegin < blockEnd && EscapedBefore(data, length);
  if (FInEntry && FKeepBodies) {
    // The part of an open body that lies in this block. FCollected then runs without gaps from
    // FCollectedStart to the end of the block, which is what CloseBrace counts on.
    const int64_t from = std::max(FCollectedStart, FBlockStart);
    if (from < blockEnd) FCollected.append(data + (from - FBlockStart), static_cast<size_t>(blockEnd - from));
  }
  // Keeps the end of the unfinished line for LineWindow: a line that began in an earlier block
  // grows, one that began in this block replaces the old tail. The cut to LineWindowSize is
  // enough, as a window never reaches further back.
  if (FLineBegin < FBlockStart) {
    FLineTail.append(data, length);
  } else {
    FLineTail.clear();
    if (FLineBegin < blockEnd) FLineTail.assign(data + (FLineBegin - FBlockStart), static_cast<size_t>(blockEnd - FLineBegin));
  }
  if (static_cast<int64_t>(FLineTail.size()) > LineWindowSize)
    FLineTail.erase(0, FLineTail.size() - static_cast<size_t>(LineWindowSize));
  FOffset = blockEnd;
}

void TEntryScanner::LineEnd(char c, int64_t offset, bool escaped) {
  // A comment ends with its line, and so does a string unless a "\" continues it. A missing
  // closing quote therefore spoils the rest of one line and not the rest of the file.
  if (FState == TState::Comment || (FState == TState::String && !escaped)) FState = TState::Body;
  ++FLineCount;
  FPendingPartner = c == '\r' ? '\n' : '\r';
  FLineBegin = offset + 1;
}

std::string TEntryScanner::LineWindow(const char* data, size_t index, int64_t& windowStart) const {
  const int64_t offset = FBlockStart + static_cast<int64_t>(index);
  // Windows start at multiples of LineWindowSize from the start of the line, so a very long line
  // costs no more than 4096 bytes per brace. A brace 5000 bytes into its line has a window
  // starting at 4096, with 904 bytes before the brace.
  windowStart = offset - (offset - FLineBegin) % LineWindowSize;
  if (windowStart >= FBlockStart)
    return std::string(data + (windowStart - FBlockStart), static_cast<size_t>(offset - windowStart + 1));
  // The window begins in an earlier block. Its first `before` bytes are the last ones of
  // FLineTail, which always holds that many: the tail goes back to the start of the line or 4096
  // bytes.
  const size_t before = static_cast<size_t>(FBlockStart - windowStart);
  std::string text = FLineTail.substr(FLineTail.size() - before);
  text.append(data, index + 1);
  return text;
}

void TEntryScanner::OpenBrace(const char* data, size_t index) {
  int64_t windowStart = 0;
  const std::string window = LineWindow(data, index, windowStart);
  THeaderParts parts;
  const int kind = ParseHeaderParts(window, parts);
  // A brace without a header before it leaves the state as it was, so an open entry goes on.
  if (kind == ekNone) return;
  const int64_t offset = FBlockStart + static_cast<int64_t>(index);
  FInEntry = true;
  FState = TState::Body;
  FCurrent = TScannedEntry{};
  FCurrent.Name = parts.Name;
  FCurrent.ParenthesizedText = parts.ParenthesizedText;
  FCurrent.IsClass = kind == ekClass;
  // parts points into window, so these differences give places in the window, and windowStart
  // turns them into places in the source.
  FCurrent.NameOffset = windowStart + (parts.Name.data() - window.data());
  FCurrent.ParenthesizedOffset =
      parts.ParenthesizedText.empty() ? FCurrent.NameOffset : windowStart + (parts.ParenthesizedText.data() - window.data());
  // A class entry begins with its "class" word, and any blanks before it count as part of the
  // header. DeleteFromStream cuts from this offset, so a plain entry leaves what stands before its
  // name.
  FCurrent.HeaderOffset = kind == ekClass ? windowStart : FCurrent.NameOffset;
  FCurrent.BodyOffset = offset + 1;
  FCurrent.StartLine = FLineCount;
  FCurrent.StartColumn = static_cast<int32_t>(offset + 1 - windowStart);
  // Whether the body starts here or on the next line is known only from the next byte, which may
  // not have been fed yet; Feed decides it.
  FAfterOpenBrace = true;
  FCollected.clear();
  FCollectedStart = offset + 1;
}

void TEntryScanner::CloseBrace(const char* data, size_t index) {
  const int64_t offset = FBlockStart + static_cast<int64_t>(index);
  // The "}" itself is not counted, and the length is that of the stored form, before any
  // decompression.
  FCurrent.StoredLength = offset - FCurrent.BodyOffset;
  if (FKeepBodies) {
    // Bytes of earlier blocks from the collected ones, the rest straight from this block.
    std::string& body = FCurrent.Body;
    body.reserve(static_cast<size_t>(FCurrent.StoredLength));
    // FCollected begins right after the "{", while BodyOffset may since have moved past the line
    // end there. The difference, 2 for a CR LF, is skipped.
    if (FCurrent.BodyOffset < FBlockStart)
      body.append(FCollected, static_cast<size_t>(FCurrent.BodyOffset - FCollectedStart), std::string::npos);
    const int64_t from = std::max(FCurrent.BodyOffset, FBlockStart);
    body.append(data + (from - FBlockStart), static_cast<size_t>(offset - from));
  }
  FEntries.push_back(std::move(FCurrent));
  FCurrent = TScannedEntry{};
  FCollected.clear();
  FInEntry = false;
  FState = TState::Outside;
}

// ---- entries

namespace {

// These lists name the sections in which a setting is looked for. The names must stay in upper
// case: SetTitleInLines searches lines turned to upper case for them as they stand.
const std::vector<std::string> TitleSections = {"FRACTAL", "GRADIENT", "ALPHA", "OPACITY", "DEFAULT"};
const std::vector<std::string> ReferenceSections = {"TRANSFORM", "FORMULA", "INSIDE", "OUTSIDE"};
const std::vector<std::string> RatingSections = {"DEFAULT"};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Compares without regard to ASCII case and only as a prefix: what follows the key is for the
// caller to check. A key that would run past the end does not match.
bool SameTextAt(std::string_view text, size_t at, std::string_view key) {
  if (at + key.size() > text.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (UpperAscii(text[at + i]) != UpperAscii(key[i])) return false;
  return true;
}


bool InList(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameTextAscii(n, name); });
}

// Just past the line end that ends a ";" comment at or after from; npos when none does.
size_t AfterComment(std::string_view body, size_t from) {
  // Of a CR LF only the first byte is passed; the other one is then an ordinary byte to the search
  // that goes on from here.
  const size_t lineEnd = FindAnyOf(body, from, '\r', '\n');
  return lineEnd == std::string_view::npos ? lineEnd : lineEnd + 1;
}

// The next ":" at or after from (which lies outside a comment) that is not in a ";" comment; npos
// when none. Colons are rare: each one found is checked against a ";" earlier on its line.
size_t NextColon(std::string_view body, size_t from) {
  for (size_t colon = body.find(':', from); colon != std::string_view::npos; colon = body.find(':', from)) {
    // The look back stops at from. As from lies outside a comment, a ";" before it cannot have
    // opened one that reaches this colon.
    size_t lineStart = colon;
    while (lineStart > from && !IsLineEndChar(body[lineStart - 1])) --lineStart;
    if (body.substr(lineStart, colon - lineStart).find(';') == std::string_view::npos) return colon;
    // In a comment: it runs to the line's end.
    from = AfterComment(body, colon + 1);
    if (from == std::string_view::npos) break;
  }
  return std::string_view::npos;
}

size_t LineEndFrom(std::string_view text, size_t from) {
  while (from < text.size() && !IsLineEndChar(text[from])) ++from;
  return from;
}

size_t SkipBlanks(std::string_view text, size_t from) {
  while (from < text.size() && IsBlank(text[from])) ++from;
  return from;
}

// The value of a setting that starts at from (after "="): blanks and one double quote dropped,
// lines ended by "\" joined, cut at the next double quote. Read line by line: a part of one line,
// and where the next part starts when a "\" continues the value.
struct TValuePart {
  std::string_view Text;
  // npos marks the last part of the value.
  size_t Next = std::string_view::npos;
};

// The quote is optional, so title=abc and title="abc" start at the same letter.
size_t ValueStart(std::string_view body, size_t from) {
  const size_t j = SkipBlanks(body, from);
  return j < body.size() && body[j] == '"' ? j + 1 : j;
}

TValuePart ValuePart(std::string_view body, size_t j) {
  const size_t lineEnd = LineEndFrom(body, j);
  const std::string_view text = body.substr(j, lineEnd - j);
  const size_t end = TrimBlanksRight(text, text.size());
  // A line goes on only when it holds no quote, its last non-blank is "\" and a line end follows.
  // The blanks before the "\" stay and the next line's indentation goes: "My \" followed by "
  // fractal" gives "My fractal".
  if (text.find('"') == std::string_view::npos && end > 0 && text[end - 1] == '\\' && lineEnd < body.size())
    return {text.substr(0, end - 1),
            SkipBlanks(body, static_cast<size_t>(SkipLineEnd(body.data(), static_cast<int64_t>(lineEnd),
                                                             static_cast<int64_t>(body.size()))))};
  // Without a quote find gives npos, and the value is the rest of the line, blanks at its end
  // included.
  return {text.substr(0, text.find('"'))};
}

std::string ReadSettingValue(std::string_view body, size_t from) {
  std::string value;
  // Ends for every body, because each Next lies past one more line end.
  for (TValuePart part = ValuePart(body, ValueStart(body, from));; part = ValuePart(body, part.Next)) {
    value += part.Text;
    if (part.Next == std::string_view::npos) return value;
  }
}

// Calls found(at) with the start of each value (after "=") of the key in the named sections, until
// it answers true; answers whether the key was found.
template <typename TFound>
bool ForEachSetting(std::string_view body, const std::string& key, const std::vector<std::string>& sections,
                    TFound&& found) {
  const size_t n = body.size();
  // An empty key has no first letter to search for.
  if (key.empty()) return false;
  bool any = false;
  size_t colon = NextColon(body, 0);
  while (colon != std::string::npos) {
    // A label is the run of letters directly before the colon. When its name is not wanted,
    // everything up to the next colon is passed over, so a key in another section is not found.
    size_t labelStart = colon;
    while (labelStart > 0 && IsLetter(body[labelStart - 1])) --labelStart;
    if (!InList(sections, body.substr(labelStart, colon - labelStart))) {
      colon = NextColon(body, colon + 1);
      continue;
    }
    // Each position outside comments up to the next ":" is a candidate, and the first one from which
    // the key would reach the end ends the search. Only those holding the key's first letter can
    // match, so the others are passed over in runs.
    const size_t limit = n > key.size() ? n - key.size() : 0;
    const char first = key[0];
    size_t i = colon + 1;
    while (i < n) {
      const size_t next = std::min(FindAnyOf(body, i, ';', ':', UpperAscii(first), LowerAscii(first)), n);
      const bool keyLetter = next < n && body[next] != ';' && body[next] != ':';
      // True when a place at or past the limit comes before the next byte of interest, or is the
      // key letter itself. No setting can begin from there on, so what has been found so far is
      // the answer.
      if (std::max(i, limit) < next || (keyLetter && next >= limit)) return any;
      if (next == n) {
        i = n;
        break;
      }
      if (body[next] == ':') {
        i = next;
        break;
      }
      if (body[next] == ';') {
        // The comment is passed over whole, so neither keys nor colons within it count.
        i = std::min(AfterComment(body, next + 1), n);
        continue;
      }
      if (!SameTextAt(body, next, key)) {
        i = next + 1;
        continue;
      }
      const size_t afterKey = SkipBlanks(body, next + key.size());
      i = next + key.size();
      // Blanks may stand between key and "=", but a line end may not. Without the "=" the word is
      // no setting and the search goes on behind it.
      if (afterKey >= n || body[afterKey] != '=') continue;
      any = true;
      if (found(afterKey + 1)) return true;
    }
    // The colon that stopped the inner loop is the label of the next section. It was reached with
    // comments skipped, so it needs no check by NextColon.
    colon = i < n ? i : std::string::npos;
  }
  return any;
}

}  // namespace

// What few users of an entry ask for.
class TEntryExtras {
public:
  std::string Body;  // a body loaded on its own, or decoded
  std::string Title;
  std::string Author;
  bool AuthorKnown = false;
  std::string Description;
  bool DescriptionKnown = false;
  // Has no flag of its own: 0 means unknown, so GetDate reads the settings again on each call for
  // an entry without a usable date.
  double Date = 0;
};

// nameAt counts from the collection's NamesBase. The lengths fit in 16 bits because the scanner
// reads a header from a window of at most 4096 bytes. FParenthesizedAt holds for names that lie in
// the text; Scan changes it for names in the pool.
TEntryData::TEntryData(TEntryCollection* collection, int32_t index, const TScannedEntry& scanned, int64_t nameAt)
    : FCollection(collection),
      FHeaderOffset(scanned.HeaderOffset),
      FBodyOffset(scanned.BodyOffset),
      FStoredLength(scanned.StoredLength),
      FNameAt(nameAt),
      FIndex(index),
      FStartLine(scanned.StartLine),
      FStartColumn(scanned.StartColumn),
      FNameLength(static_cast<uint16_t>(scanned.Name.size())),
      FParenthesizedAt(static_cast<uint16_t>(scanned.ParenthesizedOffset - scanned.NameOffset)),
      FParenthesizedLength(static_cast<uint16_t>(scanned.ParenthesizedText.size())),
      FFlags(scanned.IsClass ? efClass : 0) {}

// Defaulted here and not in the header, because only here is TEntryExtras a complete type that can
// be destroyed.
TEntryData::TEntryData(TEntryData&&) noexcept = default;
TEntryData::~TEntryData() = default;

TEntryExtras& TEntryData::Extras() {
  if (!FExtras) FExtras = std::make_unique<TEntryExtras>();
  return *FExtras;
}

// The name is kept as an offset, not a pointer, since the name pool may move while a scan adds to
// it. The view holds until the collection is scanned again.
std::string_view TEntryData::NameView() const { return {FCollection->NamesBase() + FNameAt, FNameLength}; }

std::string_view TEntryData::ParenthesizedView() const {
  return {FCollection->NamesBase() + FNameAt + FParenthesizedAt, FParenthesizedLength};
}

// Both flags are needed: efBodyLoaded stops GetBody from reading the source, and efOwnBody sends
// it to the extras instead of the collection's text.
void TEntryData::OwnBody(std::string&& body, bool compressed) {
  Extras().Body = std::move(body);
  FFlags |= efOwnBody | efBodyLoaded;
  if (compressed) FFlags |= efCompressed;
}

// Reads the body from the source on first use, which raises if the entry is gone. The view then
// points either into the entry's own copy or into the collection's text, and ends with the next
// scan.
std::string_view TEntryData::GetBody() {
  if ((FFlags & efBodyLoaded) == 0) FCollection->LoadBody(*this);
  if ((FFlags & efOwnBody) != 0) return FExtras->Body;
  return FCollection->TextAt(FBodyOffset, FStoredLength);
}

bool TEntryData::IsComment() const { return IsCommentName(NameView()); }

// Without a list the first setting found decides. With one, all of them are collected and value is
// left as the last. An empty setting reads as the entry's name; a missing one leaves value empty
// and gives false.
bool TEntryData::FindSetting(const std::string& key, const std::vector<std::string>& sections, std::string& value,
                             std::vector<std::string>* list) {
  const std::string_view body = GetBody();
  value.clear();
  if (list) list->clear();
  return ForEachSetting(body, key, sections, [&](size_t at) {
    value = ReadSettingValue(body, at);
    if (value.empty()) value = NameView();
    if (!list) return true;
    list->push_back(value);
    return false;
  });
}

std::string TEntryData::GetTitle() {
  const std::string_view body = GetBody();
  if ((FFlags & efTitleKnown) == 0) {
    // Kept as its place in the body; an empty value reads as the name.
    bool hasValue = false;
    const bool found = ForEachSetting(body, "TITLE", TitleSections, [&](size_t at) {
      const TValuePart first = ValuePart(body, ValueStart(body, at));
      // A value on one line is kept as a place and length in the body, which costs no copy. One
      // that continues over several lines exists nowhere in one piece, so it is joined and kept in
      // the extras, as is one whose place or length does not fit in 32 bits.
      if (first.Next != std::string_view::npos || first.Text.size() > UINT32_MAX ||
          static_cast<size_t>(first.Text.data() - body.data()) > UINT32_MAX) {
        Extras().Title = ReadSettingValue(body, at);
        FFlags |= efTitleInExtras;
        hasValue = !FExtras->Title.empty();
      } else {
        FTitleAt = static_cast<uint32_t>(first.Text.data() - body.data());
        FTitleLength = static_cast<uint32_t>(first.Text.size());
        hasValue = FTitleLength > 0;
      }
      return true;
    });
    // An empty title setting still counts as a title if the entry has a name to stand in for it.
    if (found && (hasValue || FNameLength > 0)) FFlags |= efHasTitle;
    FFlags |= efTitleKnown;
  }
  if ((FFlags & efTitleInExtras) != 0 && !FExtras->Title.empty()) return FExtras->Title;
  if ((FFlags & efTitleInExtras) == 0 && FTitleLength > 0) return std::string(body.substr(FTitleAt, FTitleLength));
  return GetName();
}

bool TEntryData::HasTitle() {
  // Called for its effect: it sets efHasTitle the first time.
  GetTitle();
  return (FFlags & efHasTitle) != 0;
}

std::string TEntryData::GetAuthor() {
  TEntryExtras& extras = Extras();
  if (!extras.AuthorKnown) {
    const std::vector<std::string> sections = {"FRACTAL"};
    std::string value;
    FindSetting("AUTHOR", sections, value);
    // No author setting: the part of the credits before the first ";" is taken, and credits
    // without a ";" give no author. The result is remembered even when empty, so the body is
    // searched once.
    if (value.empty()) {
      std::string credits;
      FindSetting("CREDITS", sections, credits);
      const size_t semicolon = credits.find(';');
      if (semicolon != std::string::npos) value = credits.substr(0, semicolon);
    }
    extras.Author = value;
    extras.AuthorKnown = true;
  }
  return extras.Author;
}

double TEntryData::GetDate() {
  if (FExtras && FExtras->Date > 0) return FExtras->Date;
  const std::vector<std::string> sections = {"FRACTAL"};
  double date = 0;
  try {
    std::string credits;
    // Once credits are found they alone decide: if they have no second part the date is 0, and the
    // created setting is not read. For "a;b;c" the semicolons are at 1 and 3, which cuts out "b".
    if (FindSetting("CREDITS", sections, credits)) {
      // "author;date;..." : the date is the second part.
      const size_t first = credits.find(';');
      if (first != std::string::npos) {
        const size_t second = credits.find(';', first + 1);
        const size_t end = second == std::string::npos ? credits.size() : second;
        date = ParseDateNumeric(TrimText(credits.substr(first + 1, end - first - 1)));
      }
    } else {
      std::string created;
      FindSetting("CREATED", sections, created);
      date = ParseDateLong(created);
    }
  } catch (const Exception&) {
    // A date that cannot be parsed, or a body that cannot be read, counts as no date, so one bad
    // entry does not stop a caller that goes through many.
    date = 0;
  }
  if (date > 0) Extras().Date = date;
  return date;
}

int TEntryData::GetRating() {
  if ((FFlags & efRatingKnown) == 0) {
    std::string value;
    FindSetting("RATING", RatingSections, value);
    // 3 stands for no rating as well as for one that is not known here.
    FRating = SameTextAscii(value, "recommended")      ? 0
              : SameTextAscii(value, "average")        ? 1
              : SameTextAscii(value, "notRecommended") ? 2
                                                       : 3;
    FFlags |= efRatingKnown;
  }
  return FRating;
}

bool TEntryData::ReferencesValue(const std::string& key, const std::string& text) {
  // An empty search text matches each entry, and does so without loading its body.
  if (text.empty()) return true;
  std::string value;
  std::vector<std::string> values;
  // The list makes FindSetting gather every reference, as an entry may use several. The text may
  // then match any part of any of them, in either case.
  FindSetting(key, ReferenceSections, value, &values);
  const std::string wanted = LowerAscii(text);
  return std::any_of(values.begin(), values.end(),
                     [&](const std::string& v) { return LowerAscii(v).find(wanted) != std::string::npos; });
}

bool TEntryData::ReferencesEntry(const std::string& text) { return ReferencesValue("ENTRY", text); }

bool TEntryData::ReferencesFile(const std::string& text) { return ReferencesValue("FILENAME", text); }

std::string TEntryData::GetDescription() {
  TEntryExtras& extras = Extras();
  if (!extras.DescriptionKnown) {
    const std::string_view body = GetBody();
    std::string result;
    size_t i = 0;
    for (;;) {
      // Collects the comment lines at the top of the body, passing over blank lines between them,
      // and stops at the first line with anything else. A comment line without text adds an empty
      // line, except before the first text.
      i = SkipBlanks(body, i);
      if (i >= body.size()) break;
      if (body[i] == ';') {
        const size_t start = SkipBlanks(body, i + 1);
        const size_t end = std::max(start, LineEndFrom(body, i + 1));
        if (!result.empty()) result += "\r\n";
        result += body.substr(start, end - start);
        i = end;
        if (i < body.size())
          i = static_cast<size_t>(SkipLineEnd(body.data(), static_cast<int64_t>(i), static_cast<int64_t>(body.size())));
      } else if (IsLineEndChar(body[i])) {
        i = static_cast<size_t>(SkipLineEnd(body.data(), static_cast<int64_t>(i), static_cast<int64_t>(body.size())));
      } else {
        break;
      }
    }
    extras.Description = result;
    extras.DescriptionKnown = true;
  }
  return extras.Description;
}

// ---- collections

namespace {

constexpr size_t HugePageSize = size_t{2} << 20;

}  // namespace

// A piece of a collection's memory: its text, or room for its entries. Large pieces ask for huge
// pages: the first touch of each page costs a fault, and one per 2 MiB costs far less than one per
// 4 KiB.
class TEntryMemory {
public:
  // Small pieces come from the heap. Large ones are mapped with 2 MiB to spare so that they can
  // start on a huge page boundary: a mapping at 3 MiB is used from 4 MiB on, and the piece still
  // fits.
  explicit TEntryMemory(size_t size) : FSize(size) {
    if (size < HugePageSize) {
      FHeap.reset(new char[std::max<size_t>(size, 1)]);
      FData = FHeap.get();
      return;
    }
    // Room to start at a multiple of the huge page size; what is never touched takes no memory.
    FMappedSize = size + HugePageSize;
    FMapping = ::mmap(nullptr, FMappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (FMapping == MAP_FAILED) {
      FMapping = nullptr;
      throw EOutOfMemory();
    }
    const uintptr_t aligned =
        (reinterpret_cast<uintptr_t>(FMapping) + HugePageSize - 1) / HugePageSize * HugePageSize;
    FData = reinterpret_cast<char*>(aligned);
    // Only advice, for the whole huge pages the piece fills: without them it serves all the same.
    ::madvise(FData, size / HugePageSize * HugePageSize, MADV_HUGEPAGE);
  }
  ~TEntryMemory() {
    if (FMapping) ::munmap(FMapping, FMappedSize);
  }
  TEntryMemory(const TEntryMemory&) = delete;
  TEntryMemory& operator=(const TEntryMemory&) = delete;

  char* Data() const { return FData; }
  size_t Size() const { return FSize; }
  // Only lowers the size that is reported, for a read that gave less than was asked for. The
  // memory itself stays as it is.
  void Cut(size_t size) { FSize = std::min(FSize, size); }

private:
  char* FData = nullptr;
  size_t FSize;
  std::unique_ptr<char[]> FHeap;
  void* FMapping = nullptr;
  size_t FMappedSize = 0;
};

TEntryCollection::TEntryCollection() = default;
TEntryCollection::~TEntryCollection() = default;

void TEntryCollection::Scan(bool loadBodies) {
  // Methods that hold this lock call others that take it again, as IndexOfEntry does with IndexOf,
  // so it has to be one that the same thread can take more than once.
  TLocker<TLockedObject> locker(*this);
  // The source is always asked, so a file-backed collection records what it has seen.
  const bool modified = IsModified();
  // A repeated scan costs nothing while the source is unchanged, unless bodies are wanted now that
  // the last scan did not load.
  if (FScanned && !modified && !(loadBodies && !FBodiesLoaded)) return;
  // From here on the entries, names and text of the last scan are gone, and with them each pointer
  // or view handed out. The emptied FNames makes FindNamed build its table anew.
  FChunks.clear();
  FCount = 0;
  FText.reset();
  FTextStart = 0;
  FNamePool.clear();
  FNamePool.shrink_to_fit();
  FNames.clear();
  FNames.shrink_to_fit();
  FBodiesLoaded = loadBodies;
  TStream* stream = nullptr;
  try {
    stream = &OpenStream(esmRead);
  } catch (const EEntryError&) {
    // A source that cannot be opened gives an empty collection, not an error.
    return;
  }
  try {
    const int64_t start = stream->GetPosition();
    const int64_t size = std::max<int64_t>(stream->GetSize() - start, 0);
    TEntryScanner scanner(false, start);
    auto takeEntries = [&](const TEntryMemory* text) {
      for (const TScannedEntry& scanned : scanner.Entries()) {
        // Each chunk gets its full room at once and is never filled beyond it. Its entries
        // therefore do not move as more are added, and pointers from GetEntry hold until the next
        // scan.
        if (FCount % EntryChunkSize == 0) FChunks.emplace_back().reserve(EntryChunkSize);
        // The name lies in the text, or goes to the pool with its parenthesized text after it.
        int64_t nameAt = scanned.NameOffset - start;
        if (!text) {
          nameAt = static_cast<int64_t>(FNamePool.size());
          FNamePool += scanned.Name;
          FNamePool += scanned.ParenthesizedText;
        }
        TEntryData& entry = FChunks.back().emplace_back(this, static_cast<int32_t>(FCount), scanned, nameAt);
        // In the pool the parenthesized text follows the name directly, without the "(" and blanks
        // that separate them in the source.
        if (!text) entry.FParenthesizedAt = static_cast<uint16_t>(scanned.Name.size());
        ++FCount;
        if (text) {
          // A plain body is the part of the text it was stored as; a compressed one is decoded.
          std::string decoded;
          if (TEntryDecompressor::Decompress(TextAt(entry.FBodyOffset, entry.FStoredLength), decoded))
            entry.OwnBody(std::move(decoded), true);
          else
            entry.FFlags |= TEntryData::efBodyLoaded;
        }
      }
      // The scanner is emptied after each block; entries left in it would be taken a second time.
      scanner.Entries().clear();
    };
    if (loadBodies) {
      // The whole text in one read; the bodies stay parts of it.
      auto text = std::make_unique<TEntryMemory>(static_cast<size_t>(size));
      // Read may give fewer bytes than asked for, or a negative count. Cutting the piece keeps the
      // scanner away from bytes that were never filled in.
      text->Cut(static_cast<size_t>(std::max<int64_t>(stream->Read(text->Data(), size), 0)));
      FText = std::move(text);
      FTextStart = start;
      for (size_t at = 0; at < FText->Size(); at += static_cast<size_t>(ScanBlockSize)) {
        scanner.Feed(FText->Data() + at, std::min(FText->Size() - at, static_cast<size_t>(ScanBlockSize)));
        takeEntries(FText.get());
      }
    } else {
      // Large reads: a few system calls per megabyte, and no more memory than one block.
      const int64_t blockSize = std::clamp<int64_t>(size, 1, ScanBlockSize);
      const std::unique_ptr<char[]> block(new char[static_cast<size_t>(blockSize)]);
      for (;;) {
        const int64_t count = stream->Read(block.get(), blockSize);
        if (count <= 0) break;
        scanner.Feed(block.get(), static_cast<size_t>(count));
        takeEntries(nullptr);
      }
    }
  } catch (...) {
    CloseStream(false);
    throw;
  }
  CloseStream(false);
  FScanned = true;
}

void TEntryCollection::Rescan() {
  // Without this Scan could find the source unmodified and keep the old list. The new scan loads
  // bodies if the last one did.
  FScanned = false;
  Scan(FBodiesLoaded);
}

int TEntryCollection::Count() {
  TLocker<TLockedObject> locker(*this);
  return static_cast<int>(FCount);
}

TEntryData* TEntryCollection::GetEntry(int index) {
  TLocker<TLockedObject> locker(*this);
  if (index < 0 || static_cast<size_t>(index) >= FCount)
    throw EEntryError("List index out of bounds (" + std::to_string(index) + ")");
  return &EntryAt(static_cast<size_t>(index));
}

// Offsets count from the start of the stream, so the start of the text is taken off. Only for
// collections scanned with bodies: otherwise there is no text to point into.
std::string_view TEntryCollection::TextAt(int64_t offset, int64_t length) const {
  return {FText->Data() + (offset - FTextStart), static_cast<size_t>(length)};
}

const char* TEntryCollection::NamesBase() const { return FText ? FText->Data() : FNamePool.data(); }

namespace {

uint64_t HashUpperName(std::string_view name) {
  uint64_t hash = 0xcbf29ce484222325u;
  // Hashes the letters in upper case, so names that differ only in ASCII case start at the same
  // slot. The last step mixes high bits into the low ones, the only ones the slot mask uses.
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(UpperAscii(c))) * 0x100000001b3u;
  return hash ^ (hash >> 29);
}

}  // namespace

const TEntryCollection::TNamedEntries* TEntryCollection::FindNamed(const std::string& name) {
  // The slot of a name: the one holding it, else the empty one where it would go.
  const auto slotOf = [this](std::string_view wanted) -> TNamedEntries& {
    // The number of slots is a power of two, so the mask replaces a division. The probing ends
    // because the table is never full. Callers hold the lock, as the first look-up fills the
    // table.
    const size_t mask = FNames.size() - 1;
    for (size_t slot = HashUpperName(wanted) & mask;; slot = (slot + 1) & mask) {
      TNamedEntries& named = FNames[slot];
      if (named.First < 0 || SameTextAscii(EntryAt(static_cast<size_t>(named.First)).NameView(), wanted)) return named;
    }
  };
  if (FNames.empty()) {
    // At most two thirds full, so a look-up probes few slots.
    size_t slots = 16;
    while (slots < FCount + FCount / 2) slots *= 2;
    // For 100 entries the doubling runs until 150 is reached and gives 256 slots; for 10 entries
    // 16 are enough.
    FNames.assign(slots, TNamedEntries{});
    for (size_t i = 0; i < FCount; ++i) {
      const TEntryData& entry = EntryAt(i);
      TNamedEntries& named = slotOf(entry.NameView());
      // With duplicate names First keeps the first entry and LastClass is overwritten up to the
      // last class, which is the order IndexOf and LastIndexOfClass promise.
      if (named.First < 0) named.First = static_cast<int>(i);
      if (entry.IsClass()) named.LastClass = static_cast<int>(i);
    }
  }
  const TNamedEntries& named = slotOf(name);
  return named.First < 0 ? nullptr : &named;
}

int TEntryCollection::IndexOf(const std::string& name) {
  TLocker<TLockedObject> locker(*this);
  const TNamedEntries* named = FindNamed(name);
  return named ? named->First : -1;
}

int TEntryCollection::IndexOfEntry(const std::string& name, bool isClass) {
  TLocker<TLockedObject> locker(*this);
  const int index = IndexOf(name);
  // Only the first entry of the name is looked at: if that one is of the other kind, the answer is
  // -1.
  if (index < 0 || EntryAt(static_cast<size_t>(index)).IsClass() != isClass) return -1;
  return index;
}

int TEntryCollection::LastIndexOfClass(const std::string& name) {
  TLocker<TLockedObject> locker(*this);
  const TNamedEntries* named = FindNamed(name);
  return named ? named->LastClass : -1;
}

int TEntryCollection::IndexOfTitle(const std::string& title) {
  TLocker<TLockedObject> locker(*this);
  // Goes through the entries in order and reads their bodies for the titles, so after a scan
  // without bodies it loads each one up to the match. An entry without a title is compared by its
  // name.
  for (size_t i = 0; i < FCount; ++i)
    if (SameTextAscii(EntryAt(i).GetTitle(), title)) return static_cast<int>(i);
  return -1;
}

void TEntryCollection::LoadBody(TEntryData& entry) {
  TLocker<TLockedObject> locker(*this);
  // Tested again under the lock: another thread may have loaded the body since GetBody looked.
  if ((entry.FFlags & TEntryData::efBodyLoaded) != 0) return;
  TStream& stream = OpenStream(esmRead);
  std::string body;
  try {
    // The stored length comes from a scan of this source; check it against what is there now.
    const int64_t available = stream.GetSize() - entry.FBodyOffset;
    // Without this check a file that has become shorter would give a failed read, or a huge
    // allocation for a nonsensical length.
    if (entry.FBodyOffset < 0 || entry.FStoredLength < 0 || entry.FStoredLength > available)
      throw EEntryError("Entry '" + entry.GetName() + "' is no longer in its file");
    body.resize(static_cast<size_t>(entry.FStoredLength));
    stream.Seek(entry.FBodyOffset, TSeekOrigin::soBeginning);
    stream.ReadBuffer(body.data(), entry.FStoredLength);
  } catch (...) {
    CloseStream(false);
    throw;
  }
  CloseStream(false);
  const bool compressed = DecompressBody(body);
  entry.OwnBody(std::move(body), compressed);
}

void TEntryCollection::LoadEntryStream(TEntryStream& stream, int index) {
  TLocker<TLockedObject> locker(*this);
  // Scans first so that the index is looked up in the current list. The lock is held until
  // SetEntry has copied the body, because another scan would end the view.
  Scan(false);
  TEntryData& entry = *GetEntry(index);
  const std::string_view body = entry.GetBody();
  stream.SetEntry(entry.GetName(), entry.GetParenthesizedText(), entry.GetStartLine(), entry.GetStartColumn(),
                  static_cast<int64_t>(body.size()), body.data());
}

void TEntryCollection::CompressBody(std::string& body) { TEntryCompressor::Compress(body); }

bool TEntryCollection::DecompressBody(std::string& body) { return TEntryDecompressor::Decompress(body); }

void TEntryCollection::DeleteFromStream(TStream& stream, int index) {
  const int64_t start = GetEntry(index)->FHeaderOffset;
  const int64_t size = stream.GetSize();
  // The entry ends where the next header begins, so blank lines and loose text after its "}" go
  // with it. With headers at 100 and 250 in 400 bytes, the 150 bytes from 250 move to 100 and the
  // size becomes 250. The offsets are those of the last scan, so the stream must still match it up
  // to there.
  const int64_t end =
      static_cast<size_t>(index) + 1 < FCount ? EntryAt(static_cast<size_t>(index) + 1).FHeaderOffset : size;
  if (start < 0 || end < start || end > size)
    throw EEntryError("Entry '" + GetEntry(index)->GetName() + "' is no longer in its file");
  std::string tail(static_cast<size_t>(size - end), '\0');
  stream.Seek(end, TSeekOrigin::soBeginning);
  stream.ReadBuffer(tail.data(), static_cast<int64_t>(tail.size()));
  stream.Seek(start, TSeekOrigin::soBeginning);
  stream.WriteBuffer(tail.data(), static_cast<int64_t>(tail.size()));
  stream.SetSize(start + static_cast<int64_t>(tail.size()));
}

void TEntryCollection::AppendToStream(TStream& stream, const std::string& body, const std::string& name,
                                      bool isClass, int compression, const std::string& parenthesizedText) {
  // Cut the blanks and line ends at the end, looking back 16 bytes at a time, down to where the
  // source starts.
  const int64_t origin = stream.GetPosition();
  int64_t end = stream.GetSize();
  while (end > origin) {
    const int64_t chunk = std::min<int64_t>(16, end - origin);
    char bytes[16];
    stream.Seek(end - chunk, TSeekOrigin::soBeginning);
    stream.ReadBuffer(bytes, chunk);
    int64_t k = chunk;
    while (k > 0 && (IsBlank(bytes[k - 1]) || IsLineEndChar(bytes[k - 1]))) --k;
    // If the last 16 bytes end in "}" and two CR LF, k stops at 12 and the end moves back by 4. A
    // chunk of nothing but blanks moves it by the whole chunk, and the loop goes on.
    end -= chunk - k;
    if (k > 0) break;
  }
  stream.SetSize(end);
  stream.Seek(end, TSeekOrigin::soBeginning);
  // An empty line separates entries; the first entry of a source gets none before it.
  if (end > origin) stream.WriteString("\r\n\r\n");
  stream.WriteString(FormatEntryHeader(name, parenthesizedText, isClass));
  std::string stored = body;
  if (compression == ecCompressed) CompressBody(stored);
  stream.WriteString(stored);
  // A body that already ends its line gets no empty line before the "}".
  const bool endsLine = !stored.empty() && IsLineEndChar(stored.back());
  stream.WriteString(endsLine ? "}\r\n" : "\r\n}\r\n");
}

namespace {

// Closes a collection's open stream on every path; the write is kept only once it is committed.
class TOpenEntryStream {
public:
  // Made after OpenStream has succeeded, so there is always one open stream to close.
  explicit TOpenEntryStream(TEntryCollection& collection) : FCollection(collection) {}
  ~TOpenEntryStream() {
    if (!FClosed) FCollection.CloseStream(false);
  }
  TOpenEntryStream(const TOpenEntryStream&) = delete;
  TOpenEntryStream& operator=(const TOpenEntryStream&) = delete;
  void Commit() {
    // Set before the call: if committing raises, the destructor must not close the stream a second
    // time.
    FClosed = true;
    FCollection.CloseStream(true);
  }

private:
  TEntryCollection& FCollection;
  bool FClosed = false;
};

}  // namespace

// All edits pass through here. When write raises, the stream is closed without keeping the changes
// and the old list stays. After a success the list is new, so callers must not use entries they
// held before.
void TEntryCollection::WriteAndRescan(int mode, const std::function<void(TStream&)>& write) {
  TStream& stream = OpenStream(mode);
  TOpenEntryStream open(*this);
  write(stream);
  open.Commit();
  Rescan();
}

namespace {

// The whole stream from its start.
std::string ReadBody(TStream& body) {
  std::string text(static_cast<size_t>(std::max<int64_t>(0, body.GetSize())), '\0');
  body.Seek(0, TSeekOrigin::soBeginning);
  // Cut to what was really read, so a short read leaves no NULs at the end.
  text.resize(static_cast<size_t>(std::max<int64_t>(0, body.Read(text.data(), static_cast<int64_t>(text.size())))));
  return text;
}

}  // namespace

void TEntryCollection::DeleteEntry(int index) {
  const TEntryAccess access(*this);
  Scan(FBodiesLoaded);
  // Called only for its bounds check, so that a bad index raises before the source is opened for
  // writing.
  GetEntry(index);
  WriteAndRescan(esmRewrite, [&](TStream& stream) { DeleteFromStream(stream, index); });
}

void TEntryCollection::AppendEntry(TStream& body, const std::string& name, bool isClass, int compression,
                                   const std::string& parenthesizedText) {
  // Does not look for an entry of the same name; AddEntryFrom asks MakeUniqueName first.
  const std::string text = ReadBody(body);
  const TEntryAccess access(*this);
  WriteAndRescan(esmAppend,
                 [&](TStream& stream) { AppendToStream(stream, text, name, isClass, compression, parenthesizedText); });
}

void TEntryCollection::ReplaceEntry(TStream& body, const std::string& name, int compression) {
  const std::string text = ReadBody(body);
  const TEntryAccess access(*this);
  Scan(FBodiesLoaded);
  // Only a plain entry is replaced. The new one goes to the end of the source, not to the old
  // one's place; without an old one this is a simple append.
  const int index = IndexOfEntry(name, false);
  WriteAndRescan(index < 0 ? esmAppend : esmRewrite, [&](TStream& stream) {
    if (index >= 0) {
      const int64_t origin = stream.GetPosition();
      DeleteFromStream(stream, index);
      // AppendToStream takes the position it finds as the start of the source, and the deletion
      // has moved it.
      stream.Seek(origin, TSeekOrigin::soBeginning);
    }
    AppendToStream(stream, text, name, false, compression, {});
  });
}

std::string TEntryCollection::ReplaceTitledEntries(TStream& body, const std::string& title, const std::string& name,
                                                   int compression) {
  const std::string text = ReadBody(body);
  const TEntryAccess access(*this);
  // Titles are read from the bodies, so all of them are loaded in one go.
  Scan(true);
  std::vector<int> doomed;
  std::vector<std::string> kept;
  for (int i = 0; i < Count(); ++i) {
    // The title as IndexOfTitle reads it, the name for an entry without one: the entries the save
    // dialog asked about.
    if (SameTextAscii(GetEntry(i)->GetTitle(), title))
      doomed.push_back(i);
    else
      kept.push_back(GetEntry(i)->GetName());
  }
  auto taken = [&](const std::string& candidate) {
    return std::any_of(kept.begin(), kept.end(), [&](const std::string& k) { return SameTextAscii(k, candidate); });
  };
  std::string unique = name;
  // Checked only against the entries that stay, so the name of a deleted one can be used again.
  // With "A" and "A1" kept, "A" becomes "A2". The name used is returned, as it may differ from the
  // one asked for.
  for (int i = 1; taken(unique); ++i) unique = name + std::to_string(i);
  WriteAndRescan(doomed.empty() ? esmAppend : esmRewrite, [&](TStream& stream) {
    const int64_t origin = stream.GetPosition();
    // From the last: an earlier entry's place in the file does not move.
    for (auto i = doomed.rbegin(); i != doomed.rend(); ++i) {
      DeleteFromStream(stream, *i);
      stream.Seek(origin, TSeekOrigin::soBeginning);
    }
    AppendToStream(stream, text, unique, false, compression, {});
  });
  return unique;
}

std::string TEntryCollection::MakeUniqueName(const std::string& name) {
  TLocker<TLockedObject> locker(*this);
  // Relies on the list of the last scan; it does not look at the source again.
  if (IndexOf(name) < 0) return name;
  for (int i = 1;; ++i) {
    std::string candidate = name + std::to_string(i);
    if (IndexOf(candidate) < 0) return candidate;
  }
}

void TEntryCollection::AddEntryFrom(TEntryData& entry, const std::string& name, int compression, bool isClass) {
  // Everything is copied first: the source may belong to this collection, which the append rescans.
  TMemoryStream body;
  body.WriteString(std::string(entry.GetBody()));
  // The compressed flag is set only when a body is loaded, so the kind of storage can be asked for
  // only after GetBody above.
  if (compression == ecAsStored) compression = entry.IsCompressed() ? ecCompressed : ecPlain;
  const std::string parenthesizedText = entry.GetParenthesizedText();
  // Held over both the choice of the name and the append, so that no other access adds the same
  // name in between.
  const TEntryAccess access(*this);
  AppendEntry(body, MakeUniqueName(name), isClass, compression, parenthesizedText);
}

void TEntryCollection::CopyEntry(TEntryData& entry, int compression) {
  const std::string name = entry.GetName();
  AddEntryFrom(entry, name, compression, entry.IsClass());
}

void TEntryCollection::CopyEntryAs(TEntryData& entry, const std::string& name, int compression) {
  AddEntryFrom(entry, name, compression, entry.IsClass());
}

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = LineEndFrom(text, start);
    lines.push_back(text.substr(start, end - start));
    // A line end at the very end opens no further line: "a\r\n" gives one line, while "a\r\n\r\nb"
    // gives "a", an empty line and "b".
    if (end >= text.size()) break;
    start = static_cast<size_t>(SkipLineEnd(text.data(), static_cast<int64_t>(end), static_cast<int64_t>(text.size())));
  }
  return lines;
}

// The line as the title search sees it: upper case, without its comment.
std::string UpperWithoutComment(const std::string& line) {
  // Only the end is cut off, so a column found in the result is the same column in the line
  // itself.
  std::string text = line.substr(0, line.find(';'));
  for (char& c : text) c = UpperAscii(c);
  return text;
}

// Replaces the quoted value of a TITLE setting at line i, from column `from`; false when the line
// holds no such setting there.
bool ReplaceTitleValue(std::vector<std::string>& lines, size_t i, size_t from, const std::string& title) {
  const std::string upper = UpperWithoutComment(lines[i]);
  for (size_t at = upper.find("TITLE", from); at != std::string::npos; at = upper.find("TITLE", at + 1)) {
    size_t j = SkipBlanks(lines[i], at + 5);
    // A position past the end of the upper-case text lies in the comment, and a "=" or quote there
    // does not count.
    if (j >= upper.size() || lines[i][j] != '=') continue;
    j = SkipBlanks(lines[i], j + 1);
    if (j >= upper.size() || lines[i][j] != '"') continue;
    const std::string head = lines[i].substr(0, j + 1);
    std::string rest = lines[i].substr(j + 1);
    // The old value may run on over lines ended by "\"; those lines go.
    for (;;) {
      const size_t quote = rest.find('"');
      if (quote != std::string::npos) {
        // What follows the closing quote stays: title="Old" x=1 becomes title="New" x=1.
        lines[i] = head + title + rest.substr(quote);
        return true;
      }
      const size_t end = TrimBlanksRight(rest, rest.size());
      // The value goes on, so its next line is read into rest and removed from the list. Index i
      // stays on the line that receives the new title.
      if (end > 0 && rest[end - 1] == '\\' && i + 1 < lines.size()) {
        rest = lines[i + 1];
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        continue;
      }
      // The old value never had a closing quote and ended with its line, so the new one gets a
      // quote.
      lines[i] = head + title + "\"";
      return true;
    }
  }
  return false;
}

}  // namespace

void TEntryCollection::SetTitleInLines(std::vector<std::string>& lines, const std::string& title) {
  const std::string titleLine = "  title=\"" + title + "\"";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string upper = UpperWithoutComment(lines[i]);
    for (const std::string& section : TitleSections) {
      const size_t label = upper.find(section + ":");
      if (label == std::string::npos) continue;
      const size_t labelEnd = label + section.size() + 1;
      for (size_t k = i; k < lines.size(); ++k) {
        // On the label's own line only the part after the label belongs to the section.
        const size_t from = k == i ? labelEnd : 0;
        if (ReplaceTitleValue(lines, k, from, title)) return;
        // Another colon begins the next section. Its line is searched before the loop stops, since
        // a title may stand ahead of that label.
        if (UpperWithoutComment(lines[k]).find(':', from) != std::string::npos) break;
      }
      // The section has no title yet. Settings behind the label move to a line of their own:
      // "default: a=1" becomes "default:", the title line and " a=1".
      const std::string rest = lines[i].substr(labelEnd);
      lines[i].resize(labelEnd);
      auto at = lines.begin() + static_cast<std::ptrdiff_t>(i) + 1;
      // Inserting makes earlier iterators invalid, so the one that insert returns is used for the
      // next line.
      at = lines.insert(at, titleLine);
      if (!TrimText(rest).empty()) lines.insert(at + 1, rest);
      return;
    }
  }
  lines.push_back("default:");
  lines.push_back(titleLine);
}

void TEntryCollection::SetEntryTitle(int index, const std::string& title) {
  if (KeepsTitles()) return;
  const TEntryAccess access(*this);
  Scan(FBodiesLoaded);
  TEntryData& entry = *GetEntry(index);
  std::vector<std::string> lines = SplitLines(std::string(entry.GetBody()));
  const std::string name = entry.GetName();
  const bool isClass = entry.IsClass();
  const std::string parenthesizedText = entry.GetParenthesizedText();
  SetTitleInLines(lines, title);
  std::string body;
  // The lines are joined with CR LF whatever ended them before. The entry is then stored
  // uncompressed and at the end of the source, even if it was compressed.
  for (const std::string& line : lines) body += line + "\r\n";
  // Delete and append in one write, so a failed save loses nothing.
  WriteAndRescan(esmRewrite, [&](TStream& stream) {
    const int64_t origin = stream.GetPosition();
    DeleteFromStream(stream, index);
    stream.Seek(origin, TSeekOrigin::soBeginning);
    AppendToStream(stream, body, name, isClass, ecPlain, parenthesizedText);
  });
}

// ---- reader and writer

TEntryReader::TEntryReader(TStream& stream, bool loadBodies)
    : FSource(&stream), FStartPosition(stream.GetPosition()) {
  // Scan calls OpenStream, which needs FSource and FStartPosition, so it may run only once both
  // are set. A stream passed by reference is not owned and must outlive the reader.
  Scan(loadBodies);
}

TEntryReader::TEntryReader(std::unique_ptr<TStream> stream, bool loadBodies)
    : FOwnedStream(std::move(stream)), FSource(FOwnedStream.get()), FStartPosition(0) {
  Scan(loadBodies);
}

std::unique_ptr<TEntryReader> TEntryReader::CreateFromFile(const std::string& fileName, bool loadBodies) {
  // Read where it lies: of the file, a scan keeps only the bodies it is asked for, and bodies read
  // later come from the open file.
  std::unique_ptr<TStream> stream;
  if (access(fileName.c_str(), F_OK) != 0) {
    // A file that does not exist reads as one without entries.
    stream = std::make_unique<TMemoryStream>();
  } else {
    // The file stream opens only regular files.
    try {
      // The stream stays open as long as the reader lives, or until an edit replaces it with a
      // copy, because bodies not loaded by the scan are read from it later.
      stream = std::make_unique<TFileStream>(fileName, WithShareDenyWrite(fmOpenRead));
    } catch (const EStreamError&) {
      throw EEntryError("Could not open '" + fileName + "'");
    }
  }
  return std::unique_ptr<TEntryReader>(new TEntryReader(std::move(stream), loadBodies));
}

std::unique_ptr<TEntryReader> TEntryReader::CreateFromText(const std::string& text, bool loadBodies) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteString(text);
  return std::unique_ptr<TEntryReader>(new TEntryReader(std::move(stream), loadBodies));
}

TStream& TEntryReader::OpenStream(int mode) {
  // An edit of a reader over a file changes a copy of it in memory, never the file.
  if (mode != esmRead && dynamic_cast<TFileStream*>(FOwnedStream.get()) != nullptr) {
    // The whole file is copied once, before the first edit; later calls find a memory stream and
    // pass this by. Offsets of the last scan hold for the copy as well, which DeleteFromStream
    // depends on.
    auto memory = std::make_unique<TMemoryStream>();
    memory->LoadFromStream(*FOwnedStream);
    FOwnedStream = std::move(memory);
    FSource = FOwnedStream.get();
  }
  // Each use begins at the same place, so text before the starting position of a borrowed stream
  // is never seen or changed.
  FSource->Seek(FStartPosition, TSeekOrigin::soBeginning);
  return *FSource;
}

TEntryWriter::TEntryWriter() { Scan(false); }

void TEntryWriter::SaveToStream(TStream& stream) { stream.WriteString(FStream.ToString()); }

TStream& TEntryWriter::OpenStream(int) {
  FStream.Seek(0, TSeekOrigin::soBeginning);
  return FStream;
}

// ---- the entry stream

TEntryStream::TEntryStream() = default;

std::unique_ptr<TEntryStream> TEntryStream::CreateFromText(const std::string& text) {
  // Bodies are kept, since there is no source behind the text from which to load them later.
  TEntryScanner scanner(true);
  scanner.Feed(text.data(), text.size());
  if (scanner.Entries().empty()) throw EEntryError("No entries available on stream");
  TScannedEntry& entry = scanner.Entries().front();
  TEntryDecompressor::Decompress(entry.Body);
  auto stream = std::make_unique<TEntryStream>();
  stream->SetEntry(entry.Name, entry.ParenthesizedText, entry.StartLine, entry.StartColumn,
                   static_cast<int64_t>(entry.Body.size()), entry.Body.data());
  return stream;
}

std::unique_ptr<TEntryStream> TEntryStream::CreateFromEntry(TEntryData& entry) {
  auto stream = std::make_unique<TEntryStream>();
  entry.GetCollection()->LoadEntryStream(*stream, entry.GetIndex());
  return stream;
}

std::unique_ptr<TEntryStream> TEntryStream::CreateFromStream(TStream& source) {
  TEntryReader reader(source, false);
  if (reader.Count() == 0) throw EEntryError("No entries available on stream");
  // The reader ends with this function, which is fine because the new stream holds a copy of the
  // body.
  return CreateFromEntry(*reader.GetEntry(0));
}

std::unique_ptr<TEntryStream> TEntryStream::CreateFromFileEntry(const std::string& fileName,
                                                               const std::string& entryName) {
  auto stream = std::make_unique<TEntryStream>();
  const TFoundEntry found = FileManager().FindEntry(fileName, entryName, false);
  found.File().LoadEntryStream(*stream, found.Index());
  return stream;
}

std::unique_ptr<TEntryStream> TEntryStream::CreateFromClipboard() {
  return CreateFromText(EntryFileHooks().GetClipboardText());
}

std::unique_ptr<TEntryStream> TEntryStream::CreateFromBuffer(const void* data, int64_t size) {
  auto stream = std::make_unique<TEntryStream>();
  // A bare buffer has no header, so the name is empty and lines and columns count from 0.
  stream->SetEntry({}, {}, 0, 0, size, data);
  return stream;
}

void TEntryStream::SetEntry(const std::string& name, const std::string& parenthesizedText, int32_t startLine,
                            int32_t startColumn, int64_t size, const void* body) {
  FEntryName = name;
  FParenthesizedText = parenthesizedText;
  FStartLine = startLine;
  FStartColumn = startColumn;
  FLeadingComment.clear();
  FLeadingCommentKnown = false;
  // The body is copied in, so the caller's memory is not needed afterwards. Reset comes last, as
  // it starts from the line and column set above and reads the first byte.
  SetSize(0);
  if (size > 0) Write(body, size);
  Reset();
}

void TEntryStream::Next() {
  if (FPosition >= FSize) return;
  // A line end reads as one blank: FPosition already stands on the first byte of the next line
  // while FLineStart is set. This step only clears the flag. In "a\r\nb" the characters read are
  // "a", a blank and "b".
  if (FLineStart) {
    FLineStart = false;
  } else {
    ++FPosition;
    ++FColumn;
  }
  while (FPosition < FSize) {
    const char c = Bytes()[FPosition];
    if (c == '\t') {
      // Counts a tab as a fixed number of columns, not up to the next tab stop; one of them was
      // added above.
      if (FTabSize >= 2) FColumn += FTabSize - 1;
      return;
    }
    if (IsLineEndChar(c)) {
      FPosition = SkipLineEnd(Bytes(), FPosition, FSize);
      ++FLine;
      FColumn = 0;
      FLineStart = true;
      return;
    }
    if (c != '\\') return;
    // A "\" continues the line only when nothing but blanks follows it there. Otherwise it is an
    // ordinary character and is read as such.
    int64_t p = FPosition + 1;
    while (p < FSize && IsBlank(Bytes()[p])) ++p;
    if (p >= FSize || !IsLineEndChar(Bytes()[p])) return;
    // A continued line: the "\", the line end and the next line's indentation read as nothing.
    p = SkipLineEnd(Bytes(), p, FSize);
    ++FLine;
    const int64_t indentStart = p;
    while (p < FSize && IsBlank(Bytes()[p])) ++p;
    // The column restarts behind the indentation. The loop then looks at the byte there, which may
    // itself be a line end or another "\".
    FColumn = static_cast<int32_t>(p - indentStart);
    FPosition = p;
  }
}

void TEntryStream::NextLine() {
  // Runs to the blank that stands for the line end, then one step further to the first character
  // of the next line. Lines joined by "\" pass as one, because Next never shows their line ends.
  do {
    Next();
  } while (!FLineStart && FPosition < FSize);
  Next();
}

char TEntryStream::CurrentChar() const {
  // NUL stands for the end of the body, so callers can test a character without asking for the end
  // first.
  if (FPosition >= FSize) return '\0';
  if (FLineStart) return ' ';
  return Bytes()[FPosition];
}

bool TEntryStream::AtLineEnd() const {
  return FPosition >= FSize - 1 || IsLineEndChar(Bytes()[FPosition + 1]);
}

void TEntryStream::Reset() {
  FTabSize = EntryFileHooks().GetTabSize();
  FPosition = 0;
  FLine = FStartLine;
  FColumn = FStartColumn;
  // Starts as if a line end had just been read, so that Next looks at byte 0 without stepping over
  // it and handles a tab, line end or "\" there as anywhere else.
  FLineStart = true;
  Next();
}

void TEntryStream::PushPosition() { FPositions.push_back({FPosition, FLine, FColumn, FLineStart}); }

void TEntryStream::PopPosition() {
  // A pop without a push changes nothing.
  if (FPositions.empty()) return;
  const TSavedPosition& saved = FPositions.back();
  FPosition = saved.Offset;
  FLine = saved.Line;
  FColumn = saved.Column;
  FLineStart = saved.LineStart;
  FPositions.pop_back();
}

std::string TEntryStream::GetLeadingComment() {
  if (FLeadingCommentKnown) return FLeadingComment;
  // The reading below moves the position, and callers in the middle of a body must find their
  // place again.
  PushPosition();
  Reset();
  std::string result;
  for (;;) {
    while (!AtEnd() && IsBlank(CurrentChar())) Next();
    // The loop above also passes empty lines, as line ends read as blanks. The first character
    // that is neither a blank nor a ";" ends the comment.
    if (CurrentChar() != ';') break;
    if (!result.empty()) result += "\r\n";
    Next();
    while (!AtEnd() && !FLineStart && IsBlank(CurrentChar())) Next();
    // Stops at the line end by the flag, not by the character, which would look like any other
    // blank. Comment lines ended by "\" are joined here, as Next joins them.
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

int64_t TEntryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = origin == TSeekOrigin::soBeginning ? offset
                         : origin == TSeekOrigin::soCurrent ? FPosition + offset
                                                            : FSize + offset;
  if (target < 0) throw EStreamError("Seek before the start of an entry stream");
  // Line and column are known only by walking from the start, so going back means starting over,
  // and a seek costs time in proportion to the distance.
  if (target < FPosition) Reset();
  while (FPosition < target && FPosition < FSize) Next();
  // May be past the target, as Next steps over line ends and continued lines in one go: in
  // "a\r\nb" a seek from 0 to 1 ends at 3. A target beyond the end stops at the end.
  return FPosition;
}

}  // namespace zv
