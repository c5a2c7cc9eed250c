#include "foundation/entries/CompEntries.h"

#include "platform/AsciiText.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

#include "foundation/entries/CompEntryCompression.h"
#include "foundation/entries/EntryFileHooks.h"
#include "foundation/GenUtils.h"

namespace zv {
namespace {

constexpr size_t ScanBlockSize = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEndChar(char c) { return c == '\r' || c == '\n'; }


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
  if (offset < size && IsLineEndChar(data[offset]) && data[offset] != first) ++offset;
  return offset;
}

}  // namespace

// ---- name and header helpers

void SplitEntryReference(const std::string& reference, std::string& fileName, std::string& entryName) {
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
    if (open == std::string::npos || open == 0) return ekNone;
    parenthesizedText = TrimText(text.substr(open + 1, end - 1 - open - 1));
    end = TrimBlanksRight(text, open);
    if (end == 0) {
      parenthesizedText.clear();
      return ekNone;
    }
  }
  // A control character (a NUL of a damaged file) ends a name like a blank: no name can use it, and
  // every text that quotes the name would carry it.
  size_t begin = end;
  while (begin > 0 && static_cast<unsigned char>(text[begin - 1]) > ' ' && text[begin - 1] != '}') --begin;
  name = text.substr(begin, end - begin);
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

std::string FormatEntryReference(const std::string& fileName, const std::string& entryName, bool isClass) {
  return std::string(isClass ? "class " : "") + "'" + entryName + "' in '" + AbbreviateFolder(fileName) + "'";
}

bool IsCommentEntryName(const std::string& name) { return SameTextAscii(name, "COMMENT"); }

bool IsClassLibraryType(const TFileType* fileType) {
  return fileType != nullptr && fileType == EntryFileHooks().GetClassLibraryType();
}

std::string TitleToIdentifier(const std::string& title) {
  std::string result;
  bool dropped = false;
  for (const char c : title) {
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

void TEntryScanner::Feed(const char* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const char c = data[i];
    const int64_t offset = FOffset++;
    if (FInEntry && FKeepBodies) FCollected += c;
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
      FLine.clear();
      FLineStart = offset;
    }
    FLine += c;
    switch (c) {
      case '"':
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
    if (c == '\\')
      FEscape = true;
    else if (!IsBlank(c))
      FEscape = false;
  }
}

void TEntryScanner::LineEnd(char c, int64_t offset) {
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
  if (kind == ekNone) return;
  FInEntry = true;
  FState = TState::Body;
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
  if (FKeepBodies)
    FCurrent.Body = FCollected.substr(static_cast<size_t>(FCurrent.BodyOffset - FCollectedStart),
                                      static_cast<size_t>(FCurrent.StoredLength));
  FEntries.push_back(std::move(FCurrent));
  FCurrent = TScannedEntry{};
  FCollected.clear();
  FInEntry = false;
  FState = TState::Outside;
}

// ---- entries

namespace {

const std::vector<std::string> TitleSections = {"FRACTAL", "GRADIENT", "ALPHA", "OPACITY", "DEFAULT"};
const std::vector<std::string> ReferenceSections = {"TRANSFORM", "FORMULA", "INSIDE", "OUTSIDE"};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool SameTextAt(const std::string& text, size_t at, const std::string& key) {
  if (at + key.size() > text.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (UpperAscii(text[at + i]) != UpperAscii(key[i])) return false;
  return true;
}


bool InList(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameTextAscii(n, name); });
}

// The next ":" at or after from that is not in a ";" comment; npos when none.
size_t NextColon(const std::string& body, size_t from) {
  bool comment = false;
  for (size_t i = from; i < body.size(); ++i) {
    const char c = body[i];
    if (comment) {
      if (IsLineEndChar(c)) comment = false;
    } else if (c == ';') {
      comment = true;
    } else if (c == ':') {
      return i;
    }
  }
  return std::string::npos;
}

size_t LineEndFrom(const std::string& text, size_t from) {
  while (from < text.size() && !IsLineEndChar(text[from])) ++from;
  return from;
}

size_t SkipBlanks(const std::string& text, size_t from) {
  while (from < text.size() && IsBlank(text[from])) ++from;
  return from;
}

// The value of a setting that starts at from (after "="): blanks and one double quote dropped,
// lines ended by "\" joined, cut at the next double quote.
std::string ReadSettingValue(const std::string& body, size_t from) {
  std::string value;
  size_t j = SkipBlanks(body, from);
  if (j < body.size() && body[j] == '"') ++j;
  for (;;) {
    const size_t lineEnd = LineEndFrom(body, j);
    const std::string text = body.substr(j, lineEnd - j);
    const size_t end = TrimBlanksRight(text, text.size());
    if (text.find('"') == std::string::npos && end > 0 && text[end - 1] == '\\' && lineEnd < body.size()) {
      value += text.substr(0, end - 1);
      j = SkipBlanks(body, static_cast<size_t>(SkipLineEnd(body.data(), static_cast<int64_t>(lineEnd),
                                                           static_cast<int64_t>(body.size()))));
      continue;
    }
    value += text.substr(0, text.find('"'));
    return value;
  }
}

}  // namespace

TEntryData::TEntryData(TEntryCollection* collection, int32_t index, TScannedEntry&& scanned)
    : FCollection(collection),
      FBodyOffset(scanned.BodyOffset),
      FStoredLength(scanned.StoredLength),
      FName(std::move(scanned.Name)),
      FHeaderOffset(scanned.HeaderOffset),
      FIndex(index),
      FClass(scanned.IsClass),
      FParenthesizedText(std::move(scanned.ParenthesizedText)),
      FStartLine(scanned.StartLine),
      FStartColumn(scanned.StartColumn) {}

const std::string& TEntryData::GetBody() {
  if (!FBodyLoaded && FCollection) FCollection->LoadBody(*this);
  return FBody;
}

bool TEntryData::IsComment() const { return IsCommentEntryName(FName); }

bool TEntryData::FindSetting(const std::string& key, const std::vector<std::string>& sections, std::string& value,
                             std::vector<std::string>* list) {
  const std::string& body = GetBody();
  const size_t n = body.size();
  value.clear();
  if (list) list->clear();
  if (key.empty()) return false;
  bool found = false;
  size_t colon = NextColon(body, 0);
  while (colon != std::string::npos) {
    size_t labelStart = colon;
    while (labelStart > 0 && IsLetter(body[labelStart - 1])) --labelStart;
    if (!InList(sections, body.substr(labelStart, colon - labelStart))) {
      colon = NextColon(body, colon + 1);
      continue;
    }
    bool comment = false;
    size_t i = colon + 1;
    for (; i < n; ++i) {
      const char c = body[i];
      if (comment) {
        if (IsLineEndChar(c)) comment = false;
        continue;
      }
      if (c == ';') {
        comment = true;
        continue;
      }
      if (c == ':') break;
      if (i + key.size() >= n) return found;
      if (!SameTextAt(body, i, key)) continue;
      const size_t afterKey = SkipBlanks(body, i + key.size());
      if (afterKey >= n || body[afterKey] != '=') {
        i += key.size() - 1;
        continue;
      }
      value = ReadSettingValue(body, afterKey + 1);
      if (value.empty()) value = FName;
      found = true;
      if (!list) return true;
      list->push_back(value);
      i += key.size() - 1;
    }
    colon = i < n ? i : std::string::npos;
  }
  return found;
}

std::string TEntryData::GetTitle() {
  if (!FTitleKnown) {
    std::string value;
    FindSetting("TITLE", TitleSections, value);
    FHasTitle = !value.empty();
    FTitle = FHasTitle ? value : FName;
    FTitleKnown = true;
  }
  return FTitle;
}

bool TEntryData::HasTitle() {
  GetTitle();
  return FHasTitle;
}

std::string TEntryData::GetAuthor() {
  if (!FAuthorKnown) {
    const std::vector<std::string> sections = {"FRACTAL"};
    std::string value;
    FindSetting("AUTHOR", sections, value);
    if (value.empty()) {
      std::string credits;
      FindSetting("CREDITS", sections, credits);
      const size_t semicolon = credits.find(';');
      if (semicolon != std::string::npos) value = credits.substr(0, semicolon);
    }
    FAuthor = value;
    FAuthorKnown = true;
  }
  return FAuthor;
}

double TEntryData::GetDate() {
  if (FDate > 0) return FDate;
  const std::vector<std::string> sections = {"FRACTAL"};
  double date = 0;
  try {
    std::string credits;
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
    date = 0;
  }
  if (date > 0) FDate = date;
  return date;
}

int TEntryData::GetRating() {
  if (!FRatingKnown) {
    std::string value;
    FindSetting("RATING", {"DEFAULT"}, value);
    FRating = SameTextAscii(value, "recommended")      ? 0
              : SameTextAscii(value, "average")        ? 1
              : SameTextAscii(value, "notRecommended") ? 2
                                                       : 3;
    FRatingKnown = true;
  }
  return FRating;
}

bool TEntryData::ReferencesValue(const std::string& key, const std::string& text) {
  if (text.empty()) return true;
  std::string value;
  std::vector<std::string> values;
  FindSetting(key, ReferenceSections, value, &values);
  const std::string wanted = LowerAscii(text);
  return std::any_of(values.begin(), values.end(),
                     [&](const std::string& v) { return LowerAscii(v).find(wanted) != std::string::npos; });
}

bool TEntryData::ReferencesEntry(const std::string& text) { return ReferencesValue("ENTRY", text); }

bool TEntryData::ReferencesFile(const std::string& text) { return ReferencesValue("FILENAME", text); }

std::string TEntryData::GetDescription() {
  if (!FDescriptionKnown) {
    const std::string& body = GetBody();
    std::string result;
    size_t i = 0;
    for (;;) {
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
    FDescription = result;
    FDescriptionKnown = true;
  }
  return FDescription;
}

// ---- collections

TEntryCollection::TEntryCollection() = default;
TEntryCollection::~TEntryCollection() = default;

void TEntryCollection::Scan(bool loadBodies) {
  TLocker<TLockedObject> locker(*this);
  // The source is always asked, so a file-backed collection records what it has seen.
  const bool modified = IsModified();
  if (FScanned && !modified && !(loadBodies && !FBodiesLoaded)) return;
  FEntries.clear();
  FBodiesLoaded = loadBodies;
  TStream* stream = nullptr;
  try {
    stream = &OpenStream(esmRead);
  } catch (const EEntryError&) {
    return;
  }
  try {
    TEntryScanner scanner(loadBodies, stream->GetPosition());
    std::vector<char> block(ScanBlockSize);
    for (;;) {
      const int64_t count = stream->Read(block.data(), static_cast<int64_t>(block.size()));
      if (count <= 0) break;
      scanner.Feed(block.data(), static_cast<size_t>(count));
    }
    int32_t index = 0;
    for (TScannedEntry& scanned : scanner.Entries()) {
      std::string body = std::move(scanned.Body);
      auto entry = std::make_unique<TEntryData>(this, index++, std::move(scanned));
      if (loadBodies) {
        entry->FCompressed = DecompressBody(body);
        entry->FDecodedLength = static_cast<int64_t>(body.size());
        entry->FBody = std::move(body);
        entry->FBodyLoaded = true;
      }
      FEntries.push_back(std::move(entry));
    }
  } catch (...) {
    CloseStream(false);
    throw;
  }
  CloseStream(false);
  FScanned = true;
}

void TEntryCollection::Rescan() {
  FScanned = false;
  Scan(FBodiesLoaded);
}

int TEntryCollection::Count() {
  TLocker<TLockedObject> locker(*this);
  return static_cast<int>(FEntries.size());
}

TEntryData* TEntryCollection::GetEntry(int index) {
  TLocker<TLockedObject> locker(*this);
  if (index < 0 || index >= static_cast<int>(FEntries.size()))
    throw EEntryError("List index out of bounds (" + std::to_string(index) + ")");
  return FEntries[static_cast<size_t>(index)].get();
}

int TEntryCollection::IndexOf(const std::string& name) {
  TLocker<TLockedObject> locker(*this);
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (SameTextAscii(FEntries[i]->GetName(), name)) return static_cast<int>(i);
  return -1;
}

int TEntryCollection::IndexOfEntry(const std::string& name, bool isClass) {
  TLocker<TLockedObject> locker(*this);
  const int index = IndexOf(name);
  if (index < 0 || FEntries[static_cast<size_t>(index)]->IsClass() != isClass) return -1;
  return index;
}

int TEntryCollection::IndexOfTitle(const std::string& title) {
  TLocker<TLockedObject> locker(*this);
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (SameTextAscii(FEntries[i]->GetTitle(), title)) return static_cast<int>(i);
  return -1;
}

void TEntryCollection::LoadBody(TEntryData& entry) {
  if (entry.FBodyLoaded) return;
  TLocker<TLockedObject> locker(*this);
  if (entry.FBodyLoaded) return;
  TStream& stream = OpenStream(esmRead);
  std::string body;
  try {
    // The stored length comes from a scan of this source; check it against what is there now.
    const int64_t available = stream.GetSize() - entry.FBodyOffset;
    if (entry.FBodyOffset < 0 || entry.FStoredLength < 0 || entry.FStoredLength > available)
      throw EEntryError("Entry '" + entry.FName + "' is no longer in its file");
    body.resize(static_cast<size_t>(entry.FStoredLength));
    stream.Seek(entry.FBodyOffset, TSeekOrigin::soBeginning);
    stream.ReadBuffer(body.data(), entry.FStoredLength);
  } catch (...) {
    CloseStream(false);
    throw;
  }
  CloseStream(false);
  entry.FCompressed = DecompressBody(body);
  entry.FDecodedLength = static_cast<int64_t>(body.size());
  entry.FBody = std::move(body);
  entry.FBodyLoaded = true;
}

void TEntryCollection::LoadEntryStream(TEntryStream& stream, int index) {
  TLocker<TLockedObject> locker(*this);
  Scan(false);
  TEntryData& entry = *GetEntry(index);
  const std::string& body = entry.GetBody();
  stream.SetEntry(entry.GetName(), entry.GetParenthesizedText(), entry.GetStartLine(), entry.GetStartColumn(),
                  static_cast<int64_t>(body.size()), body.data());
}

void TEntryCollection::CompressBody(std::string& body) { TEntryCompressor::Compress(body); }

bool TEntryCollection::DecompressBody(std::string& body) { return TEntryDecompressor::Decompress(body); }

void TEntryCollection::DeleteFromStream(TStream& stream, int index) {
  const int64_t start = GetEntry(index)->FHeaderOffset;
  const int64_t size = stream.GetSize();
  const int64_t end =
      index + 1 < static_cast<int>(FEntries.size()) ? FEntries[static_cast<size_t>(index) + 1]->FHeaderOffset : size;
  if (start < 0 || end < start || end > size) throw EEntryError("Entry '" + GetEntry(index)->FName + "' is no longer in its file");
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
    end -= chunk - k;
    if (k > 0) break;
  }
  stream.SetSize(end);
  stream.Seek(end, TSeekOrigin::soBeginning);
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
  explicit TOpenEntryStream(TEntryCollection& collection) : FCollection(collection) {}
  ~TOpenEntryStream() {
    if (!FClosed) FCollection.CloseStream(false);
  }
  TOpenEntryStream(const TOpenEntryStream&) = delete;
  TOpenEntryStream& operator=(const TOpenEntryStream&) = delete;
  void Commit() {
    FClosed = true;
    FCollection.CloseStream(true);
  }

private:
  TEntryCollection& FCollection;
  bool FClosed = false;
};

}  // namespace

void TEntryCollection::WriteAndRescan(int mode, const std::function<void(TStream&)>& write) {
  TStream& stream = OpenStream(mode);
  TOpenEntryStream open(*this);
  write(stream);
  open.Commit();
  Rescan();
}

void TEntryCollection::DeleteEntry(int index) {
  const TEntryAccess access(*this);
  Scan(FBodiesLoaded);
  GetEntry(index);
  WriteAndRescan(esmRewrite, [&](TStream& stream) { DeleteFromStream(stream, index); });
}

void TEntryCollection::AppendEntry(TStream& body, const std::string& name, bool isClass, int compression,
                                   const std::string& parenthesizedText) {
  std::string text(static_cast<size_t>(std::max<int64_t>(0, body.GetSize())), '\0');
  body.Seek(0, TSeekOrigin::soBeginning);
  text.resize(static_cast<size_t>(std::max<int64_t>(0, body.Read(text.data(), static_cast<int64_t>(text.size())))));
  const TEntryAccess access(*this);
  WriteAndRescan(esmAppend,
                 [&](TStream& stream) { AppendToStream(stream, text, name, isClass, compression, parenthesizedText); });
}

std::string TEntryCollection::MakeUniqueName(const std::string& name) {
  TLocker<TLockedObject> locker(*this);
  if (IndexOf(name) < 0) return name;
  for (int i = 1;; ++i) {
    std::string candidate = name + std::to_string(i);
    if (IndexOf(candidate) < 0) return candidate;
  }
}

void TEntryCollection::AddEntryFrom(TEntryData& entry, const std::string& name, int compression, bool isClass) {
  // Everything is copied first: the source may belong to this collection, which the append rescans.
  TMemoryStream body;
  body.WriteString(entry.GetBody());
  if (compression == ecAsStored) compression = entry.IsCompressed() ? ecCompressed : ecPlain;
  const std::string parenthesizedText = entry.GetParenthesizedText();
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
    if (end >= text.size()) break;
    start = static_cast<size_t>(SkipLineEnd(text.data(), static_cast<int64_t>(end), static_cast<int64_t>(text.size())));
  }
  return lines;
}

// The line as the title search sees it: upper case, without its comment.
std::string UpperWithoutComment(const std::string& line) {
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
    if (j >= upper.size() || lines[i][j] != '=') continue;
    j = SkipBlanks(lines[i], j + 1);
    if (j >= upper.size() || lines[i][j] != '"') continue;
    const std::string head = lines[i].substr(0, j + 1);
    std::string rest = lines[i].substr(j + 1);
    // The old value may run on over lines ended by "\"; those lines go.
    for (;;) {
      const size_t quote = rest.find('"');
      if (quote != std::string::npos) {
        lines[i] = head + title + rest.substr(quote);
        return true;
      }
      const size_t end = TrimBlanksRight(rest, rest.size());
      if (end > 0 && rest[end - 1] == '\\' && i + 1 < lines.size()) {
        rest = lines[i + 1];
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        continue;
      }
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
        const size_t from = k == i ? labelEnd : 0;
        if (ReplaceTitleValue(lines, k, from, title)) return;
        if (UpperWithoutComment(lines[k]).find(':', from) != std::string::npos) break;
      }
      const std::string rest = lines[i].substr(labelEnd);
      lines[i].resize(labelEnd);
      auto at = lines.begin() + static_cast<std::ptrdiff_t>(i) + 1;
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
  std::vector<std::string> lines = SplitLines(entry.GetBody());
  const std::string name = entry.GetName();
  const bool isClass = entry.IsClass();
  const std::string parenthesizedText = entry.GetParenthesizedText();
  SetTitleInLines(lines, title);
  std::string body;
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
  Scan(loadBodies);
}

TEntryReader::TEntryReader(std::unique_ptr<TStream> stream, bool loadBodies)
    : FOwnedStream(std::move(stream)), FSource(FOwnedStream.get()), FStartPosition(0) {
  Scan(loadBodies);
}

std::unique_ptr<TEntryReader> TEntryReader::CreateFromFile(const std::string& fileName, bool loadBodies) {
  auto stream = std::make_unique<TMemoryStream>();
  if (access(fileName.c_str(), F_OK) == 0) stream->LoadFromFile(fileName);
  return std::unique_ptr<TEntryReader>(new TEntryReader(std::move(stream), loadBodies));
}

std::unique_ptr<TEntryReader> TEntryReader::CreateFromText(const std::string& text, bool loadBodies) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteString(text);
  return std::unique_ptr<TEntryReader>(new TEntryReader(std::move(stream), loadBodies));
}

TStream& TEntryReader::OpenStream(int) {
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
  SetSize(0);
  if (size > 0) Write(body, size);
  Reset();
}

void TEntryStream::Next() {
  if (FPosition >= FSize) return;
  if (FLineStart) {
    FLineStart = false;
  } else {
    ++FPosition;
    ++FColumn;
  }
  while (FPosition < FSize) {
    const char c = Bytes()[FPosition];
    if (c == '\t') {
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
    int64_t p = FPosition + 1;
    while (p < FSize && IsBlank(Bytes()[p])) ++p;
    if (p >= FSize || !IsLineEndChar(Bytes()[p])) return;
    // A continued line: the "\", the line end and the next line's indentation read as nothing.
    p = SkipLineEnd(Bytes(), p, FSize);
    ++FLine;
    const int64_t indentStart = p;
    while (p < FSize && IsBlank(Bytes()[p])) ++p;
    FColumn = static_cast<int32_t>(p - indentStart);
    FPosition = p;
  }
}

void TEntryStream::NextLine() {
  do {
    Next();
  } while (!FLineStart && FPosition < FSize);
  Next();
}

char TEntryStream::CurrentChar() const {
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
  FLineStart = true;
  Next();
}

void TEntryStream::PushPosition() { FPositions.push_back({FPosition, FLine, FColumn, FLineStart}); }

void TEntryStream::PopPosition() {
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

int64_t TEntryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = origin == TSeekOrigin::soBeginning ? offset
                         : origin == TSeekOrigin::soCurrent ? FPosition + offset
                                                            : FSize + offset;
  if (target < 0) throw EStreamError("Seek before the start of an entry stream");
  if (target < FPosition) Reset();
  while (FPosition < target && FPosition < FSize) Next();
  return FPosition;
}

}  // namespace zv
