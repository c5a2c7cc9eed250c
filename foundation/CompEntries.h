#pragma once
// Formula entry files: plain text holding many named entries, each a header line, a body and a
// closing brace. This module owns the format: the helpers for entry names and headers, the scanner
// that cuts a text into entries, and the entry stream that the parameter reader and the formula
// tokenizer read characters from, with lines and columns.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/Stream.h"

namespace zv {

class TFileType;

// Errors of entry files.
class EEntryError : public Exception {
public:
  using Exception::Exception;
};

// Entry kinds that a header line gives.
constexpr int ekNone = 0;
constexpr int ekPlain = 1;
constexpr int ekClass = 2;
constexpr int ekComment = 3;

// ---- name and header helpers

// Splits "file:entry" at the last ":"; without ":" the file is empty and the entry the whole text.
void SplitEntryReference(const std::string& reference, std::string& fileName, std::string& entryName);
std::string JoinEntryReference(const std::string& fileName, const std::string& entryName);
std::string UnderscoresToBlanks(const std::string& name);
// The kind (ekNone to ekComment) of a header: the text of a line up to and including "{".
// nameStart is 1-based: the line start for class entries, else the name's first character.
int ParseEntryHeader(const std::string& text, std::string& name, int& nameStart, std::string& parenthesizedText);
int ParseEntryHeaderText(const std::string& text, std::string& name, std::string& parenthesizedText);
// The header line: prefix, name, "(" text ")" when the text is not empty, " {" and CR LF.
std::string FormatEntryHeader(const std::string& name, const std::string& parenthesizedText, bool isClass);
// "class 'Name' in 'folder/file'" and the like, for messages.
std::string FormatEntryReference(const std::string& fileName, const std::string& entryName, bool isClass);
bool IsClassLibraryType(const TFileType* fileType);
bool IsCommentEntryName(const std::string& name);
// An entry name made from a title: "My (new) fractal" gives "MyNewFractal".
std::string TitleToIdentifier(const std::string& title);

// ---- scanning

// One entry as the scanner finds it.
struct TScannedEntry {
  std::string Name;
  std::string ParenthesizedText;
  bool IsClass = false;
  int64_t HeaderOffset = 0;  // stream offset of the name, or of the line start for class entries
  int64_t BodyOffset = 0;    // stream offset of the first body byte
  int64_t StoredLength = 0;  // bytes of the body as stored
  int32_t StartLine = 0;     // 0-based position of the first body character in the file
  int32_t StartColumn = 0;
  std::string Body;          // the stored bytes, when the scan keeps bodies
};

// Cuts entry-file text, fed block by block in file order, into entries. Every line end (CR LF,
// LF CR, a lone CR or a lone LF) counts one line.
class TEntryScanner {
public:
  TEntryScanner(bool keepBodies, int64_t startOffset = 0);
  void Feed(const char* data, size_t length);
  // The complete entries found so far; an entry without its "}" is never among them.
  std::vector<TScannedEntry>& Entries() { return FEntries; }

private:
  enum class TState { Outside, Body, Comment, String };
  void LineEnd(char c, int64_t offset);
  void OpenBrace(int64_t offset);
  void CloseBrace(int64_t offset);

  bool FKeepBodies;
  int64_t FOffset;
  TState FState = TState::Outside;
  int32_t FLineCount = 0;
  int64_t FLineStart;
  std::string FLine;  // the text of the current line, from FLineStart
  char FPendingPartner = 0;  // a line end whose differing partner (CR after LF or LF after CR) is absorbed
  bool FEscape = false;
  bool FAfterOpenBrace = false;  // the byte before was the "{" that started the entry
  bool FInEntry = false;
  TScannedEntry FCurrent;
  std::string FCollected;  // body bytes since the "{" when bodies are kept
  int64_t FCollectedStart = 0;
  std::vector<TScannedEntry> FEntries;
};

// ---- the entry stream

// The body of one entry, read character by character with line and column in file coordinates.
// Every line end reads as one blank; a "\" before a line end (blanks and tabs aside) continues the
// line; a tab spans the editor's tab size in columns.
class TEntryStream : public TMemoryStream {
public:
  TEntryStream();

  // The first entry of a text; EEntryError "No entries available on stream" when it has none.
  static std::unique_ptr<TEntryStream> CreateFromText(const std::string& text);
  static std::unique_ptr<TEntryStream> CreateFromClipboard();
  // A copy of the block as the body, at line and column 0.
  static std::unique_ptr<TEntryStream> CreateFromBuffer(const void* data, int64_t size);

  void SetEntry(const std::string& name, const std::string& parenthesizedText, int32_t startLine,
                int32_t startColumn, int64_t size, const void* body);

  void Next();
  void NextLine();
  char CurrentChar() const;
  bool AtEnd() const { return FOffset >= FBodySize; }
  bool AtLineEnd() const;
  void Reset();
  void PushPosition();
  void PopPosition();
  std::string GetLeadingComment();

  int32_t GetLine() const { return FLine; }
  int32_t GetColumn() const { return FColumn; }
  int64_t GetOffset() const { return FOffset; }
  int64_t GetBodySize() const { return FBodySize; }
  int32_t GetStartLine() const { return FStartLine; }
  int32_t GetStartColumn() const { return FStartColumn; }
  const std::string& GetEntryName() const { return FEntryName; }
  const std::string& GetParenthesizedText() const { return FParenthesizedText; }
  std::string GetBody() const { return ToString(); }

  // Read and Write move the current offset by the bytes moved (Write also raises the size); Seek
  // brings the current offset to the target, stepping again from the start when it lies behind.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

private:
  struct TSavedPosition {
    int64_t Offset;
    int32_t Line;
    int32_t Column;
    bool LineStart;
  };

  std::string FLeadingComment;
  bool FLeadingCommentKnown = false;
  std::string FEntryName;
  int64_t FOffset = 0;
  std::string FParenthesizedText;
  bool FLineStart = true;
  int32_t FLine = 0;
  int32_t FColumn = 0;
  int64_t FBodySize = 0;
  int32_t FStartLine = 0;
  int32_t FStartColumn = 0;
  std::vector<TSavedPosition> FPositions;
  int FTabSize = 2;

  const char* Bytes() const { return static_cast<const char*>(GetMemory()); }
};

}  // namespace zv
