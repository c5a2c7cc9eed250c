#pragma once
// Formula entry files: plain text holding many named entries, each a header line, a body and a
// closing brace. This module owns the format: the helpers for entry names and headers, the scanner
// that cuts a text into entries, and the entry stream that the parameter reader and the formula
// tokenizer read characters from, with lines and columns.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/CommonClasses.h"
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
  int64_t NameOffset = 0;    // stream offset of the name
  int64_t ParenthesizedOffset = 0;  // stream offset of the parenthesized text, when there is one
  int64_t BodyOffset = 0;    // stream offset of the first body byte
  int64_t StoredLength = 0;  // bytes of the body as stored
  int32_t StartLine = 0;     // 0-based position of the first body character in the file
  int32_t StartColumn = 0;
  std::string Body;          // the stored bytes, when the scan keeps bodies
};

// Cuts entry-file text, fed block by block in file order, into entries. Every line end (CR LF,
// LF CR, a lone CR or a lone LF) counts one line. A header is read from a window of 4096 bytes of
// its line: a longer line is seen from the last multiple of 4096 bytes into it.
class TEntryScanner {
public:
  TEntryScanner(bool keepBodies, int64_t startOffset = 0);
  void Feed(const char* data, size_t length);
  // The complete entries found so far; an entry without its "}" is never among them. The caller
  // may take them out between blocks.
  std::vector<TScannedEntry>& Entries() { return FEntries; }

private:
  enum class TState { Outside, Body, Comment, String };
  // A line end; `escaped` when a string goes on across it.
  void LineEnd(char c, int64_t offset, bool escaped);
  // The differing partner of a line end at offset: the line starts after it.
  void Absorb(int64_t offset);
  // Whether the line up to the byte at index of the block ends in "\", blanks and tabs aside.
  bool EscapedBefore(const char* data, size_t index) const;
  void OpenBrace(const char* data, size_t index);
  void CloseBrace(const char* data, size_t index);
  // The current line's text in its window, up to and including the byte at index of the block.
  std::string LineWindow(const char* data, size_t index, int64_t& windowStart) const;
  // Keeps what the next block needs of this one: the unfinished body and line.
  void EndBlock(const char* data, size_t length);

  bool FKeepBodies;
  int64_t FOffset;          // stream offset of the next block
  int64_t FBlockStart = 0;  // stream offset of the block being fed
  TState FState = TState::Outside;
  int32_t FLineCount = 0;
  int64_t FLineBegin;     // stream offset of the current line's first byte
  std::string FLineTail;  // the current line's bytes before this block, at most one window
  char FPendingPartner = 0;  // a line end whose differing partner (CR after LF or LF after CR) is absorbed
  bool FEscape = false;          // the line so far ends in "\" (kept across blocks)
  bool FAfterOpenBrace = false;  // the byte before was the "{" that started the entry
  bool FInEntry = false;
  TScannedEntry FCurrent;
  std::string FCollected;  // body bytes of earlier blocks since the "{", when bodies are kept
  int64_t FCollectedStart = 0;
  std::vector<TScannedEntry> FEntries;
};

// ---- entries and collections

class TEntryCollection;
class TEntryStream;
class TEntryMemory;

// Compression modes of the editing operations.
constexpr int ecPlain = 0;
constexpr int ecCompressed = 1;
constexpr int ecAsStored = 2;

// Stream modes of TEntryCollection::OpenStream.
constexpr int esmRead = 0;
constexpr int esmAppend = 1;
constexpr int esmRewrite = 2;

class TEntryExtras;

// One scanned entry. It lives until its collection rescans, so keep it only while holding the
// collection's lock (or between BeginAccess and EndAccess). A collection holds thousands of these,
// so the record is small: its name and parenthesized text lie in the collection (in the text a scan
// with bodies read, else in a pool of names), a plain body is a part of that text, the title is a
// place in the body, and what few users ask for waits in extras made on demand.
class TEntryData {
public:
  TEntryData(TEntryCollection* collection, int32_t index, const TScannedEntry& scanned, int64_t nameAt);
  TEntryData(TEntryData&&) noexcept;
  ~TEntryData();

  // The decoded body, loaded through the collection on first use; it lives as long as the entry.
  std::string_view GetBody();
  int64_t GetBodySize() { return static_cast<int64_t>(GetBody().size()); }
  std::string GetTitle();
  bool HasTitle();
  std::string GetAuthor();
  double GetDate();
  int GetRating();
  std::string GetDescription();
  bool IsComment() const;
  bool ReferencesEntry(const std::string& text);
  bool ReferencesFile(const std::string& text);
  // Looks a "key=value" setting up in the named sections of the body; answers whether the key was
  // found. An empty value reads as the entry's name. With a list, every value is collected.
  bool FindSetting(const std::string& key, const std::vector<std::string>& sections, std::string& value,
                   std::vector<std::string>* list = nullptr);

  std::string GetName() const { return std::string(NameView()); }
  std::string GetParenthesizedText() const { return std::string(ParenthesizedView()); }
  // The name as the collection holds it, valid as long as the entry.
  std::string_view NameView() const;
  std::string_view ParenthesizedView() const;
  bool IsClass() const { return (FFlags & efClass) != 0; }
  int32_t GetIndex() const { return FIndex; }
  int32_t GetStartLine() const { return FStartLine; }
  int32_t GetStartColumn() const { return FStartColumn; }
  // Known once the body was loaded: the stored body was in compressed form.
  bool IsCompressed() const { return (FFlags & efCompressed) != 0; }
  int64_t GetHeaderOffset() const { return FHeaderOffset; }
  int64_t GetBodyOffset() const { return FBodyOffset; }
  int64_t GetStoredLength() const { return FStoredLength; }
  TEntryCollection* GetCollection() const { return FCollection; }

private:
  friend class TEntryCollection;
  enum : uint8_t {
    efClass = 1,
    efBodyLoaded = 2,
    efCompressed = 4,
    efOwnBody = 8,         // the body lies in the extras: loaded on its own, or decoded
    efTitleKnown = 16,
    efHasTitle = 32,
    efTitleInExtras = 64,  // the title is no single part of the body (lines joined by "\")
    efRatingKnown = 128,
  };
  bool ReferencesValue(const std::string& key, const std::string& text);
  TEntryExtras& Extras();
  // Sets the body that the entry owns.
  void OwnBody(std::string&& body, bool compressed);

  TEntryCollection* FCollection;
  int64_t FHeaderOffset;
  int64_t FBodyOffset;
  int64_t FStoredLength;
  int64_t FNameAt;  // where the name starts in the collection's text or pool of names
  std::unique_ptr<TEntryExtras> FExtras;
  int32_t FIndex;
  int32_t FStartLine;
  int32_t FStartColumn;
  uint32_t FTitleAt = 0;      // the title's place in the body; empty: the title is the name
  uint32_t FTitleLength = 0;
  // A header is read from a window of 4096 bytes, so these fit in 16 bits.
  uint16_t FNameLength;
  uint16_t FParenthesizedAt;  // from the name's start
  uint16_t FParenthesizedLength;
  uint8_t FFlags = 0;
  int8_t FRating = 3;
};

// A list of entries over a text source. Every operation runs under the collection's lock
// (re-entrant); edits run between BeginAccess and EndAccess so that a file-backed collection
// announces its change once the outermost access ends.
class TEntryCollection : public TLockedObject {
public:
  TEntryCollection();
  ~TEntryCollection() override;

  // Edits run between these (see TEntryAccess); EndAccess never raises.
  virtual void BeginAccess() { Lock(); }
  virtual bool IsModified() = 0;
  virtual void EndAccess() { Unlock(); }
  // Mode esmRead, esmAppend or esmRewrite; the stream stays the collection's.
  virtual TStream& OpenStream(int mode) = 0;
  // Ends the use of the stream; after a write, commit false drops what was written where the
  // source allows it.
  virtual void CloseStream(bool commit) = 0;

  void Scan(bool loadBodies);
  int Count();
  TEntryData* GetEntry(int index);
  bool BodiesLoaded() const { return FBodiesLoaded; }

  int IndexOf(const std::string& name);
  int IndexOfEntry(const std::string& name, bool isClass);
  // The last class entry of that name (a later one hides an earlier); -1 when none.
  int LastIndexOfClass(const std::string& name);
  int IndexOfTitle(const std::string& title);

  void LoadBody(TEntryData& entry);
  void LoadEntryStream(TEntryStream& stream, int index);
  static void CompressBody(std::string& body);
  // True when the body was in compressed form and is now decoded.
  static bool DecompressBody(std::string& body);

  void DeleteEntry(int index);
  void AppendEntry(TStream& body, const std::string& name, bool isClass, int compression,
                   const std::string& parenthesizedText);
  std::string MakeUniqueName(const std::string& name);
  // Puts the body in place of the entry of that name, or appends it, in one write, so a failed save
  // loses neither the old entry nor the file.
  void ReplaceEntry(TStream& body, const std::string& name, int compression);
  // In one write: deletes every entry whose title is the title (any case) and appends the body under
  // the name made unique among the entries left. Returns the name it was given.
  std::string ReplaceTitledEntries(TStream& body, const std::string& title, const std::string& name, int compression);
  void AddEntryFrom(TEntryData& entry, const std::string& name, int compression, bool isClass);
  void CopyEntry(TEntryData& entry, int compression);
  void CopyEntryAs(TEntryData& entry, const std::string& name, int compression);
  void SetEntryTitle(int index, const std::string& title);
  static void SetTitleInLines(std::vector<std::string>& lines, const std::string& title);

protected:
  // Parameter files keep their entries' titles as they are.
  virtual bool KeepsTitles() const { return false; }

private:
  friend class TEntryData;
  // The edits work on an open stream so that a retitle (delete and append) is one write.
  void DeleteFromStream(TStream& stream, int index);
  void AppendToStream(TStream& stream, const std::string& body, const std::string& name, bool isClass,
                      int compression, const std::string& parenthesizedText);
  // Opens the stream in the mode, writes, commits (or drops the write when it raises) and rescans.
  void WriteAndRescan(int mode, const std::function<void(TStream&)>& write);
  void Rescan();
  struct TNamedEntries {
    int First = -1;
    int LastClass = -1;
  };
  // The entries of a name; nullptr when none has it.
  const TNamedEntries* FindNamed(const std::string& name);

  // Entries live in chunks that never move, so an entry stays where it is until the next scan.
  static constexpr size_t EntryChunkSize = 256;
  TEntryData& EntryAt(size_t index) { return FChunks[index / EntryChunkSize][index % EntryChunkSize]; }
  // Bytes of the text at a stream offset.
  std::string_view TextAt(int64_t offset, int64_t length) const;
  const char* NamesBase() const;

  bool FBodiesLoaded = false;
  bool FScanned = false;
  std::vector<std::vector<TEntryData>> FChunks;
  size_t FCount = 0;
  // The source's text as the last scan with bodies read it, from stream offset FTextStart: the plain
  // bodies and all names are parts of it.
  std::unique_ptr<TEntryMemory> FText;
  int64_t FTextStart = 0;
  // The names and parenthesized texts of a scan without the text.
  std::string FNamePool;
  // Slots of an open-addressing table by upper-case name, made on the first look-up after a scan,
  // so that finding an entry costs the same in a file of ten entries and in one of ten thousand.
  std::vector<TNamedEntries> FNames;
};

// Holds a collection's access (BeginAccess ... EndAccess) for a scope, so that a file-backed collection
// announces its change once, when the outermost access ends, on every path out.
class TEntryAccess {
public:
  explicit TEntryAccess(TEntryCollection& collection) : FCollection(collection) { FCollection.BeginAccess(); }
  ~TEntryAccess() { FCollection.EndAccess(); }
  TEntryAccess(const TEntryAccess&) = delete;
  TEntryAccess& operator=(const TEntryAccess&) = delete;

private:
  TEntryCollection& FCollection;
};

// A collection over a stream that it reads from its start position.
class TEntryReader : public TEntryCollection {
public:
  TEntryReader(TStream& stream, bool loadBodies);
  // The file, read where it lies and held open (an edit changes a copy of it in memory); a missing
  // file gives an empty collection, one that is not a regular file "Could not open '%s'".
  static std::unique_ptr<TEntryReader> CreateFromFile(const std::string& fileName, bool loadBodies);
  static std::unique_ptr<TEntryReader> CreateFromText(const std::string& text, bool loadBodies);

  bool IsModified() override { return false; }
  TStream& OpenStream(int mode) override;
  void CloseStream(bool) override {}

private:
  TEntryReader(std::unique_ptr<TStream> stream, bool loadBodies);
  std::unique_ptr<TStream> FOwnedStream;
  TStream* FSource;
  int64_t FStartPosition;
};

// A collection written into memory.
class TEntryWriter : public TEntryCollection {
public:
  TEntryWriter();
  std::string GetText() const { return FStream.ToString(); }
  void SaveToStream(TStream& stream);

  bool IsModified() override { return false; }
  TStream& OpenStream(int mode) override;
  void CloseStream(bool) override {}

private:
  TMemoryStream FStream;
};

// ---- entry files and their cache

// What the file system says of a file, to notice a change: a file rewritten twice within one
// second differs in its nanosecond time, its size or its inode.
struct TFileAge {
  bool Exists = false;
  int64_t Size = 0;
  int64_t Seconds = 0;
  int64_t Nanoseconds = 0;
  uint64_t Inode = 0;
  uint64_t Device = 0;
  bool operator==(const TFileAge&) const = default;

  static TFileAge Of(const std::string& fileName);
};

// A collection over a file on disk. Edits read the file into memory, change it there and replace
// the file through a temporary file and an atomic rename, so a failed save leaves it as it was.
// Users hold a file through a TEntryFileHandle, which counts their reference.
class TEntryFile : public TEntryCollection {
public:
  // With create set, a missing file is made empty first; then the file is scanned.
  TEntryFile(const std::string& fileName, bool loadBodies, bool create);
  ~TEntryFile() override;

  // The references the handles hold; a file with none stays cached until the cache needs its place.
  int32_t GetReferenceCount() const { return FReferenceCount; }
  const std::string& GetFileName() const { return FFileName; }

  void BeginAccess() override;
  bool IsModified() override;
  // Announces the change of the file to the file manager when the outermost access ends.
  void EndAccess() override;
  // "Could not open '%s'" when the file cannot be opened.
  TStream& OpenStream(int mode) override;
  void CloseStream(bool commit) override;

protected:
  // For files that live elsewhere than on disk: nothing is scanned yet.
  explicit TEntryFile(const std::string& fileName);
  bool KeepsTitles() const override;

private:
  friend class TFileManager;
  friend class TVirtualAccount;
  friend class TEntryFileHandle;
  void AddReference() { ++FReferenceCount; }
  void ReleaseReference() { --FReferenceCount; }

  TFileAge FFileAge;
  std::string FFileName;
  std::atomic<int32_t> FReferenceCount{0};
  int32_t FAccessDepth = 0;
  std::unique_ptr<TStream> FStream;
  int FStreamMode = esmRead;
};

// An entry file held in memory, named "::" + account name + ":" + number.
class TVirtualEntryFile : public TEntryFile {
public:
  TVirtualEntryFile(const std::string& accountName, const std::string& number, const std::string& clientFileName);

  const std::string& GetNumber() const { return FNumber; }
  const std::string& GetClientFileName() const { return FClientFileName; }
  TMemoryStream& GetStream() { return FMemory; }

  bool IsModified() override { return false; }
  TStream& OpenStream(int mode) override;
  void CloseStream(bool) override {}

private:
  std::string FNumber;
  std::string FClientFileName;
  TMemoryStream FMemory;
};

// One reference to an entry file, from the file cache or a virtual account: while a handle holds the
// file the cache never frees it; the destructor gives the reference back. Move-only.
class TEntryFileHandle {
public:
  TEntryFileHandle() = default;
  TEntryFileHandle(TEntryFileHandle&& other) noexcept : FFile(std::exchange(other.FFile, nullptr)) {}
  TEntryFileHandle& operator=(TEntryFileHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      FFile = std::exchange(other.FFile, nullptr);
    }
    return *this;
  }
  ~TEntryFileHandle() { Reset(); }

  TEntryFile* Get() const { return FFile; }
  TEntryFile& operator*() const { return *FFile; }
  TEntryFile* operator->() const { return FFile; }
  explicit operator bool() const { return FFile != nullptr; }
  // Gives the reference back now.
  void Reset() {
    if (FFile) std::exchange(FFile, nullptr)->ReleaseReference();
  }

private:
  friend class TFileManager;
  // Takes a new reference to the file.
  explicit TEntryFileHandle(TEntryFile* file) : FFile(file) { FFile->AddReference(); }

  TEntryFile* FFile = nullptr;
};

// An entry that TFileManager::FindEntry found: holds its file (reference and lock) until it is
// destroyed, so the entry is neither rescanned away nor freed while it is used. Move-only, and to be
// used and destroyed on the thread that found it.
class TFoundEntry {
public:
  TFoundEntry(TFoundEntry&& other) noexcept = default;
  TFoundEntry& operator=(TFoundEntry&&) = delete;
  ~TFoundEntry() {
    if (FFile) FFile->Unlock();
  }

  TEntryFile& File() const { return *FFile; }
  int Index() const { return FIndex; }
  TEntryData& Entry() const { return *FFile->GetEntry(FIndex); }

private:
  friend class TFileManager;
  // Takes the file's lock.
  explicit TFoundEntry(TEntryFileHandle file) : FFile(std::move(file)) { FFile->Lock(); }

  TEntryFileHandle FFile;
  int FIndex = -1;
};

// The in-memory entry files that a render server keeps for one client connection.
class TVirtualAccount : public TObject {
public:
  explicit TVirtualAccount(const std::string& name);
  ~TVirtualAccount() override;

  const std::string& GetName() const { return FName; }
  // The file stored for a client's file name (a relative name matches by file-name part), made
  // when there is none.
  TVirtualEntryFile* GetFile(const std::string& fileName);
  TVirtualEntryFile* FindFile(const std::string& number);
  int Count() const { return static_cast<int>(FFiles.size()); }

private:
  std::vector<std::unique_ptr<TVirtualEntryFile>> FFiles;
  std::string FName;
};

// The process-wide cache of entry files.
class TFileManager : public TObject {
public:
  // Called with the names of the files that changed.
  using TChangeCallback = void (*)(void* userData, TFileManager& manager, const std::vector<std::string>& changedFiles);
  static constexpr int MaxCachedFiles = 16;
  static constexpr int MaxSubscriptions = 1024;

  TFileManager();
  ~TFileManager() override;

  // Each returns a handle that holds one reference to the file for the caller.
  TEntryFileHandle OpenFileEx(const std::string& fileName, bool create, bool loadBodies);
  TEntryFileHandle OpenFile(const std::string& fileName, bool create) { return OpenFileEx(fileName, create, false); }
  TEntryFileHandle OpenFileLoaded(const std::string& fileName, bool create) {
    return OpenFileEx(fileName, create, true);
  }
  static bool IsVirtualName(const std::string& name);
  // The account keeps the file; the handle must not outlive the account.
  TEntryFileHandle OpenVirtualFile(const std::string& name);

  // The entry with its file's reference and lock; "Could not open ..." when the file or entry is
  // missing.
  TFoundEntry FindEntry(const std::string& fileName, const std::string& entryName, bool isClass);
  // Replaces a relative name by the full path of the file in the search folders that holds the
  // entry; absolute and virtual names stay as they are.
  void ResolveFileName(const std::vector<std::string>& searchFolders, std::string& fileName, bool isClass,
                       const std::string& entryName);
  bool SearchFolder(const std::string& folder, std::string& fileName, bool isClass, const std::string& entryName);

  TVirtualAccount* CreateVirtualAccount();
  void FreeVirtualAccount(TVirtualAccount* account);

  void BeginUpdate();
  void EndUpdate();
  void NotifyFileChanged(const std::string& fileName);
  // Calls every subscription; one that raises is reported to the crash reporter and the others are
  // still called, so announcing a change never raises.
  void SendNotifications();
  void Subscribe(TChangeCallback callback, void* userData);
  void Unsubscribe(TChangeCallback callback, void* userData);

  // The names of the cached files, least recently used first.
  std::vector<std::string> GetCachedFileNames();

private:
  struct TSubscription {
    TChangeCallback Callback;
    void* UserData;
  };
  bool SearchFolderTree(const std::string& folder, const std::string& fileName, bool isClass,
                        const std::string& entryName, std::string& found, int depth);

  uint32_t FAccountCounter = 0;
  std::vector<std::unique_ptr<TVirtualAccount>> FAccounts;  // guarded by FLock
  std::vector<std::unique_ptr<TEntryFile>> FFiles;          // guarded by FLock
  std::recursive_mutex FLock;
  std::mutex FNotifyLock;  // guards the changed list, the update depth and the subscriptions
  std::vector<std::string> FChangedFiles;
  int32_t FUpdateDepth = 0;
  std::vector<TSubscription> FSubscriptions;
};

TFileManager& FileManager();

// The base of the writers that copy every entry a document uses into the document itself.
class TEmbeddedEntryWriter : public TObject {
public:
  TEmbeddedEntryWriter(TEntryCollection& target, int compression);

  virtual bool AcceptsEntry(const std::string& fileName, const std::string& entryName);
  // The name the entry is stored under; it carries the class distinction.
  virtual std::string MakeEmbeddedName(const std::string& fileName, const std::string& entryName, bool isClass) = 0;
  // Writes each stored name once per writer, replacing an entry of that name in the target.
  void WriteEntry(const std::string& fileName, const std::string& entryName, bool isClass,
                  const std::string& parenthesizedText, const std::string& body);

private:
  TEntryCollection& FTarget;
  int FCompression;
  std::vector<std::string> FNames;  // sorted by upper-case name
};

// ---- the entry stream

// The body of one entry, read character by character with line and column in file coordinates.
// Every line end reads as one blank; a "\" before a line end (blanks and tabs aside) continues the
// line; a tab spans the editor's tab size in columns. The stream's position is the current offset:
// the character reads and the stream operations move the same position.
class TEntryStream : public TMemoryStream {
public:
  TEntryStream();

  // The first entry of a text; EEntryError "No entries available on stream" when it has none.
  static std::unique_ptr<TEntryStream> CreateFromEntry(TEntryData& entry);
  static std::unique_ptr<TEntryStream> CreateFromText(const std::string& text);
  static std::unique_ptr<TEntryStream> CreateFromStream(TStream& stream);
  static std::unique_ptr<TEntryStream> CreateFromClipboard();
  // The plain entry of a file, found through the file cache; the file's lock and reference are
  // given back once the body is copied.
  static std::unique_ptr<TEntryStream> CreateFromFileEntry(const std::string& fileName, const std::string& entryName);
  // A copy of the block as the body, at line and column 0.
  static std::unique_ptr<TEntryStream> CreateFromBuffer(const void* data, int64_t size);

  void SetEntry(const std::string& name, const std::string& parenthesizedText, int32_t startLine,
                int32_t startColumn, int64_t size, const void* body);

  void Next();
  void NextLine();
  char CurrentChar() const;
  bool AtEnd() const { return FPosition >= FSize; }
  bool AtLineEnd() const;
  void Reset();
  void PushPosition();
  void PopPosition();
  std::string GetLeadingComment();

  int32_t GetLine() const { return FLine; }
  int32_t GetColumn() const { return FColumn; }
  int64_t GetOffset() const { return FPosition; }
  int64_t GetBodySize() const { return FSize; }
  int32_t GetStartLine() const { return FStartLine; }
  int32_t GetStartColumn() const { return FStartColumn; }
  const std::string& GetEntryName() const { return FEntryName; }
  const std::string& GetParenthesizedText() const { return FParenthesizedText; }
  std::string GetBody() const { return ToString(); }

  // Read and Write move the current offset by the bytes moved (Write also raises the size) and keep
  // line and column as they were; Seek brings the current offset to the target character by
  // character, stepping again from the start when it lies behind, and returns where it stopped.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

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
  std::string FParenthesizedText;
  bool FLineStart = true;
  int32_t FLine = 0;
  int32_t FColumn = 0;
  int32_t FStartLine = 0;
  int32_t FStartColumn = 0;
  std::vector<TSavedPosition> FPositions;
  int FTabSize = 2;

  const char* Bytes() const { return static_cast<const char*>(GetMemory()); }
};

}  // namespace zv
