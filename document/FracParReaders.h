#pragma once
// The readers every parameter set the user opens, pastes or drops goes through. The collection
// reader reads an entry of an entry collection and restores formula entries the collection carries
// embedded; the reporting reader collects the load problems that do not stop a load; the
// interactive reader asks the user about missing formula and image files through the load dialogs,
// remembers the answers for the rest of the load and shows the collected problems at the end.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "framework/GenFileTypes.h"
#include "platform/Exception.h"
#include "platform/Hook.h"

namespace zv {

// The user cancelled a question of the load: the load failed, it did not succeed silently.
class ELoadCancelled : public Exception {
public:
  ELoadCancelled() : Exception("Loading was cancelled.") {}
};

// The entry name under which a collection embeds a referenced entry: the file's name without folder
// (blanks as "_"), ":", "class:" for class-library entries, then the entry name.
std::string MakeEmbeddedEntryName(const std::string& fileName, const std::string& entryName, bool isClass);

// The formula-folder file an embedded entry of a referenced file may be restored into: the
// referenced name's last component, which must be a plain name with a formula-file extension; found
// in the formula folder tree, else made in the formula folder. Empty for any other name.
std::string EmbeddedTargetPath(const std::string& fileName);

// The formula files that hold the entry: in every folder of the formula search list, depth first
// (each subfolder before the folder's own files), the files with the missing file's extension. The
// visitor sees each match (full path) and, with nullptr, each file without one; it answers false to
// stop the search.
using TMatchVisitor = std::function<bool(const std::string* match)>;
void SearchFormulaMatches(const std::string& fileName, const std::string& entryName, bool isClass,
                          const TMatchVisitor& visit);
std::vector<std::string> FindFormulaMatches(const std::string& fileName, const std::string& entryName, bool isClass);

class TCollectionParReader : public TParReader {
public:
  // The collection stays the caller's.
  TCollectionParReader(TEntryCollection& collection, int entryIndex);
  ~TCollectionParReader() override;

  // The text as a collection of its own; its first entry. Every failure is the reader's error.
  static std::unique_ptr<TCollectionParReader> CreateFromText(const std::string& text);
  static std::unique_ptr<TCollectionParReader> CreateFromClipboard();
  // The entry of a file through the file manager, which keeps the file referenced.
  static std::unique_ptr<TCollectionParReader> CreateFromFile(const std::string& fileName,
                                                              const std::string& entryName);
  // "Could not open entry %d in '%s'" when there is no such entry.
  static std::unique_ptr<TCollectionParReader> CreateFromFileIndex(const std::string& fileName, int entryIndex);
  // The first entry from the stream's position; every failure is the reader's error.
  static std::unique_ptr<TCollectionParReader> CreateFromStream(TStream& stream);

  void ResolveFileName(std::string& fileName) override;
  bool LocateMissingFile(std::string& fileName, std::string& entryName, const std::string& baseClass,
                         int32_t fileKind) override;

  TEntryCollection& GetCollection() const { return *FCollection; }

protected:
  TCollectionParReader() = default;
  // An embedded entry's file name that was refused.
  virtual void ReportRefusedName(const std::string&) {}
  // The first entry of the text, or the entry of the file; for the factories of the subclasses.
  void OpenText(const std::string& text);
  void OpenFileEntry(const std::string& fileName, const std::string& entryName);
  // Copies the entry into the target file unless it holds one of that name.
  static void RestoreEntry(TEntryData& entry, const std::string& targetPath, const std::string& name, bool isClass);

private:
  void Open(std::unique_ptr<TEntryCollection> owned, TEntryFileHandle file, TEntryCollection& collection, int index);

  TEntryCollection* FCollection = nullptr;
  std::unique_ptr<TEntryCollection> FOwnedCollection;
  TEntryFileHandle FFile;
  std::vector<std::string> FRestored;  // target path and entry of each restored entry
};

class TReportingParReader : public TCollectionParReader {
public:
  using TCollectionParReader::TCollectionParReader;
  static std::unique_ptr<TReportingParReader> CreateFromFile(const std::string& fileName, const std::string& entryName);

  void ReportCompileError(const std::string& fileName, const std::string& entryName) override;
  void ReportUnknownParameter(const std::string& key, const std::string& entryName,
                              const std::string& fileName) override;

  const std::vector<std::string>& GetCompileErrors() const { return FCompileErrors; }
  const std::vector<std::string>& GetMissingParameters() const { return FMissingParameters; }

protected:
  TReportingParReader() = default;
  void ReportRefusedName(const std::string& name) override;

private:
  static void AddOnce(std::vector<std::string>& list, const std::string& message);

  std::vector<std::string> FCompileErrors;
  std::vector<std::string> FMissingParameters;
};

// Answers of the missing-formula question.
constexpr int mfUseMatch = 0;
constexpr int mfLookFor = 1;
constexpr int mfDownload = 2;
constexpr int mfTryAgain = 3;
constexpr int mfCancel = 4;

// The dialogs of a load; the GUI installs them, and without it every question is cancelled.
class ILoadDialogs {
public:
  virtual ~ILoadDialogs() = default;
  // The Missing Formula dialog: one of the answers above; with mfUseMatch, the chosen file.
  virtual int AskMissingFormula(const std::string& fileName, const std::string& entryName, std::string& matchFile) = 0;
  // Browsing for an entry of the file type: true with the chosen file and entry. A class parameter's
  // base class (file:class) narrows the classes offered to those derived from it.
  virtual bool BrowseForEntry(TFileTypeIndex fileKind, std::string& fileName, std::string& entryName,
                              const std::string& caption, const std::string& baseClass) = 0;
  // The formula collection update for the file name, modal.
  virtual void UpdateFormulas(const std::string& fileName) = 0;
  // The missing image file: true with the chosen replacement.
  virtual bool AskMissingImage(const std::string& fileName, std::string& replacement) = 0;
  // The Warnings dialog: compile errors first, then missing parameters.
  virtual void ShowLoadWarnings(const std::vector<std::string>& compileErrors,
                                const std::vector<std::string>& missingParameters) = 0;

protected:
  ILoadDialogs() = default;
};

// Cancels every question and shows nothing.
class TLoadDialogs : public ILoadDialogs {
public:
  int AskMissingFormula(const std::string&, const std::string&, std::string&) override { return mfCancel; }
  bool BrowseForEntry(TFileTypeIndex, std::string&, std::string&, const std::string&, const std::string&) override {
    return false;
  }
  void UpdateFormulas(const std::string&) override {}
  bool AskMissingImage(const std::string&, std::string&) override { return false; }
  void ShowLoadWarnings(const std::vector<std::string>&, const std::vector<std::string>&) override {}
};

ILoadDialogs& LoadDialogs();
ILoadDialogs* InstallLoadDialogs(ILoadDialogs* dialogs);

class TInteractiveParReader : public TReportingParReader {
public:
  using TReportingParReader::TReportingParReader;
  static std::unique_ptr<TInteractiveParReader> CreateFromFile(const std::string& fileName,
                                                               const std::string& entryName);
  static std::unique_ptr<TInteractiveParReader> CreateFromText(const std::string& text);

  // A cancelled question raises ELoadCancelled.
  bool LocateMissingFile(std::string& fileName, std::string& entryName, const std::string& baseClass,
                         int32_t fileKind) override;
  void ShowWarnings();

private:
  TInteractiveParReader() = default;

  struct TParFile {
    std::string MissingEntry, MissingFile, ReplacementEntry, ReplacementFile;
  };
  std::vector<TParFile> FReplacements;
};

}  // namespace zv
