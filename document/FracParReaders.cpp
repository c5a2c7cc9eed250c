/*
 * Opens parameter entries from text, the clipboard, files or streams, and finds replacements for
 * formula files that a loading entry names but that cannot be used. Every way of opening ends in
 * Open, which keeps hold of the collection and loads one entry from it. When a file is missing,
 * the base reader looks for a copy embedded in that same collection and writes it into the formula
 * folder. The reporting reader gathers messages along the way. The interactive reader falls back
 * to earlier answers and then to dialogs, where a cancel ends the load with ELoadCancelled.
 */
#include "document/FracParReaders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "foundation/GenUtils.h"
#include "foundation/entries/EntryFileHooks.h"
#include "platform/AsciiText.h"

namespace zv {
namespace {

// Class libraries as the file-kind numbers of the formula loader give them.
constexpr int32_t ClassLibraryKind = 8;

// Embedded entries are restored only into files with one of these extensions.
const char* const FormulaExtensions[] = {".zfm", ".zcl", ".zxf", ".zlb"};

// The last component of a name read from a document, where "\" separates as "/" does.
std::string LastComponent(const std::string& name) {
  // Both "C:\lib\my.zfm" and "lib/my.zfm" give "my.zfm"; a trailing separator gives an empty name.
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The dot stays part of the result: "my.v2.zfm" gives ".zfm", and a name without a dot gives an
// empty string.
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool IsPlainFormulaFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Without the cast, bytes above 0x7F could be negative where char is signed and would be refused
  // as control characters, and with them every UTF-8 name that is not plain ASCII.
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  const std::string extension = ExtensionOf(name);
  return std::any_of(std::begin(FormulaExtensions), std::end(FormulaExtensions),
                     [&](const char* known) { return SameTextAscii(extension, known); });
}

std::string FormulaFolder() { return AddTrailingDelimiter(EntryFileHooks().GetFolder(FormulaFolderKind)); }

// Subfolders first (depth first), then the folder's files with the extension that hold the entry.
// False once the visitor stopped the search.
bool SearchMatches(const std::string& folder, const std::string& extension, const std::string& entryName,
                   bool isClass, const TMatchVisitor& visit, int depth) {
  // Too deep a folder ends only this branch; true lets the search go on with its siblings.
  if (depth > 32) return true;
  std::vector<std::string> folders, files;
  // A folder that cannot be opened leaves both lists empty and counts as searched.
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* item = readdir(dir)) {
      const std::string name = item->d_name;
      if (name == "." || name == "..") continue;
      struct stat info;
      if (lstat((folder + name).c_str(), &info) != 0) continue;  // links are not followed
      if (S_ISDIR(info.st_mode))
        folders.push_back(folder + name + "/");
      else if (S_ISREG(info.st_mode) && SameTextAscii(ExtensionOf(name), extension))
        files.push_back(folder + name);
    }
    closedir(dir);
  }
  // readdir gives no defined order; sorting makes the sequence of matches repeatable.
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  for (const std::string& sub : folders)
    if (!SearchMatches(sub, extension, entryName, isClass, visit, depth + 1)) return false;
  for (const std::string& file : files) {
    bool found = false;
    try {
      TEntryFileHandle handle = FileManager().OpenFile(file, false);
      found = handle->IndexOfEntry(entryName, isClass) >= 0;
    } catch (const Exception&) {
      // A file that does not open holds no match.
    }
    // The visitor is called for files without a match too, with nullptr, so it can stop a long
    // search between any two files.
    if (!visit(found ? &file : nullptr)) return false;
  }
  return true;
}

}  // namespace

// The key under which a parameter file carries a formula entry: "lib/My Lib.zlb" with the class
// Base gives "My_Lib.zlb:class:Base". Spaces are replaced in the file part only, so the entry name
// must match as it is.
std::string MakeEmbeddedEntryName(const std::string& fileName, const std::string& entryName, bool isClass) {
  std::string name = LastComponent(fileName);
  std::replace(name.begin(), name.end(), ' ', '_');
  return name + ":" + (isClass ? "class:" : "") + entryName;
}

// An empty result means that nothing may be written for this name, and callers report it. The
// folder part of the name is dropped, so the document chooses the file name but not the place.
std::string EmbeddedTargetPath(const std::string& fileName) {
  const std::string name = LastComponent(fileName);
  const std::string folder = FormulaFolder();
  // Besides unsuitable names, this refuses a formula folder that comes out empty or as the bare
  // root.
  if (!IsPlainFormulaFileName(name) || folder.size() <= 1) return {};
  // A file of that name anywhere below the formula folder is preferred, so restored entries join
  // it instead of starting a second file at the top.
  const std::string found = FindFileInFolderTree(folder, name);
  return found.empty() ? folder + name : found;
}

void SearchFormulaMatches(const std::string& fileName, const std::string& entryName, bool isClass,
                          const TMatchVisitor& visit) {
  const std::string extension = ExtensionOf(LastComponent(fileName));
  // Without an extension there is nothing to select files by, so the visitor is not called at all.
  if (extension.empty()) return;
  for (const std::string& folder : EntryFileHooks().GetFormulaSearchFolders())
    if (!folder.empty() && !SearchMatches(AddTrailingDelimiter(folder), extension, entryName, isClass, visit, 0))
      return;
}

// Collects every match by never stopping the search; callers that need to interrupt it use
// SearchFormulaMatches with their own visitor.
std::vector<std::string> FindFormulaMatches(const std::string& fileName, const std::string& entryName, bool isClass) {
  std::vector<std::string> matches;
  SearchFormulaMatches(fileName, entryName, isClass, [&](const std::string* match) {
    if (match) matches.push_back(*match);
    return true;
  });
  return matches;
}

// ---- TCollectionParReader

TCollectionParReader::TCollectionParReader(TEntryCollection& collection, int entryIndex) {
  // Nothing is handed over here, so the caller must keep the collection alive as long as the
  // reader uses it.
  Open(nullptr, {}, collection, entryIndex);
}

TCollectionParReader::~TCollectionParReader() = default;

// FCollection is a plain pointer to a collection kept alive by the owned pointer, by the file
// handle or, when both are empty, by the caller. All three are set before the entry loads. An
// index outside the collection raises an error, which is also how an empty text or stream is
// noticed when index 0 is asked for.
void TCollectionParReader::Open(std::unique_ptr<TEntryCollection> owned, TEntryFileHandle file,
                                TEntryCollection& collection, int index) {
  FOwnedCollection = std::move(owned);
  FFile = std::move(file);
  FCollection = &collection;
  TEntryData* entry = index >= 0 && index < collection.Count() ? collection.GetEntry(index) : nullptr;
  if (!entry) throw EEntryError("No entries available on stream");
  LoadEntry(*entry);
}

void TCollectionParReader::OpenText(const std::string& text) {
  try {
    auto collection = TEntryReader::CreateFromText(text, true);
    // The reference is taken before the pointer is moved away; the collection itself stays where
    // it is, so the reference remains valid.
    TEntryCollection& held = *collection;
    Open(std::move(collection), {}, held, 0);
  } catch (const EInvalidParFile&) {
    // This error passes unchanged, while any other failure is turned into the reader's own error.
    throw;
  } catch (const std::exception&) {
    throw CreateError();
  }
}

void TCollectionParReader::OpenFileEntry(const std::string& fileName, const std::string& entryName) {
  // One message serves both failures, a file that does not open and an entry that is not in it.
  const std::string error = "Could not open " + FormatEntryReference(fileName, entryName, false);
  TEntryFileHandle file;
  try {
    file = FileManager().OpenFile(fileName, false);
  } catch (const EEntryError&) {
    throw EEntryError(error);
  }
  const int index = file->IndexOfEntry(entryName, false);
  if (index < 0) throw EEntryError(error);
  TEntryCollection& collection = *file;
  Open(nullptr, std::move(file), collection, index);
}

std::unique_ptr<TCollectionParReader> TCollectionParReader::CreateFromText(const std::string& text) {
  std::unique_ptr<TCollectionParReader> reader(new TCollectionParReader());
  reader->OpenText(text);
  return reader;
}

std::unique_ptr<TCollectionParReader> TCollectionParReader::CreateFromClipboard() {
  return CreateFromText(EntryFileHooks().GetClipboardText());
}

std::unique_ptr<TCollectionParReader> TCollectionParReader::CreateFromFile(const std::string& fileName,
                                                                           const std::string& entryName) {
  std::unique_ptr<TCollectionParReader> reader(new TCollectionParReader());
  reader->OpenFileEntry(fileName, entryName);
  return reader;
}

std::unique_ptr<TCollectionParReader> TCollectionParReader::CreateFromFileIndex(const std::string& fileName,
                                                                                int entryIndex) {
  // Indexes count from 0 but the message counts from 1, so index 0 is reported as entry 1.
  const std::string error = "Could not open entry " + std::to_string(entryIndex + 1) + " in '" + fileName + "'";
  TEntryFileHandle file;
  try {
    file = FileManager().OpenFile(fileName, false);
  } catch (const EEntryError&) {
    throw EEntryError(error);
  }
  // Checked here so that the error names the file and entry; Open would raise only its general
  // message.
  if (entryIndex < 0 || entryIndex >= file->Count()) throw EEntryError(error);
  std::unique_ptr<TCollectionParReader> reader(new TCollectionParReader());
  TEntryCollection& collection = *file;
  reader->Open(nullptr, std::move(file), collection, entryIndex);
  return reader;
}

std::unique_ptr<TCollectionParReader> TCollectionParReader::CreateFromStream(TStream& stream) {
  std::unique_ptr<TCollectionParReader> reader(new TCollectionParReader());
  try {
    auto collection = std::make_unique<TEntryReader>(stream, true);
    TEntryCollection& held = *collection;
    reader->Open(std::move(collection), {}, held, 0);
  } catch (const EInvalidParFile&) {
    throw;
  } catch (const std::exception&) {
    throw reader->CreateError();
  }
  return reader;
}

void TCollectionParReader::RestoreEntry(TEntryData& entry, const std::string& targetPath, const std::string& name,
                                        bool isClass) {
  // A link at the target is replaced by the restored file, never written through.
  struct stat info;
  if (lstat(targetPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) unlink(targetPath.c_str());
  TEntryFileHandle target = FileManager().OpenFile(targetPath, true);
  // An entry of that name already in the target wins over the embedded one and is left as it is.
  if (target->IndexOfEntry(name, isClass) < 0) target->AddEntryFrom(entry, name, ecAsStored, isClass);
}

// Restores all classes embedded for a library at once: for "My Lib.zlb" each entry whose name
// starts with "My_Lib.zlb:class:" is written under the rest of its name. The file name itself is
// not changed.
void TCollectionParReader::ResolveFileName(std::string& fileName) {
  const std::string prefix = MakeEmbeddedEntryName(fileName, {}, true);
  std::string target;
  bool targetKnown = false;
  for (int i = 0; i < FCollection->Count(); ++i) {
    TEntryData& entry = *FCollection->GetEntry(i);
    const std::string name = entry.GetName();
    // A name that consists of the prefix alone would give a class without a name.
    if (!StartsWithAscii(name, prefix) || name.size() == prefix.size()) continue;
    // The target is worked out at the first embedded class and then reused, so a collection
    // without any causes neither a folder search nor a report.
    if (!targetKnown) {
      target = EmbeddedTargetPath(fileName);
      targetKnown = true;
      if (target.empty()) {
        ReportRefusedName(fileName);
        return;
      }
    }
    RestoreEntry(entry, target, name.substr(prefix.size()), true);
  }
}

// True asks the loader to try again with the changed file name; false means that the collection
// has nothing to offer, that the name was refused or that the restore was already tried.
bool TCollectionParReader::LocateMissingFile(std::string& fileName, std::string& entryName, const std::string&,
                                             int32_t fileKind) {
  if (entryName.empty()) return false;
  const bool isClass = fileKind == ClassLibraryKind;
  int index = FCollection->IndexOf(MakeEmbeddedEntryName(fileName, entryName, isClass));
  // The second form names only the entry, so it matches whatever file the document asks for.
  if (index < 0) index = FCollection->IndexOf("FRM:" + entryName);
  if (index < 0) return false;
  const std::string target = EmbeddedTargetPath(fileName);
  if (target.empty()) {
    ReportRefusedName(fileName);
    return false;
  }
  // An entry restored once that still does not load is not restored again: the loader would ask forever.
  const std::string restored = target + "\n" + entryName;
  if (std::find(FRestored.begin(), FRestored.end(), restored) != FRestored.end()) return false;
  // Noted before the restore, so one that fails with an exception is not repeated either.
  FRestored.push_back(restored);
  // The entry is stored under its plain name, whichever of the two forms it was found by.
  RestoreEntry(*FCollection->GetEntry(index), target, entryName, isClass);
  fileName = target;
  return true;
}

// ---- TReportingParReader

std::unique_ptr<TReportingParReader> TReportingParReader::CreateFromFile(const std::string& fileName,
                                                                         const std::string& entryName) {
  std::unique_ptr<TReportingParReader> reader(new TReportingParReader());
  reader->OpenFileEntry(fileName, entryName);
  return reader;
}

// A formula used by many layers fails once for each of them but gives a single line; messages keep
// the order in which they first appeared.
void TReportingParReader::AddOnce(std::vector<std::string>& list, const std::string& message) {
  if (std::find(list.begin(), list.end(), message) == list.end()) list.push_back(message);
}

void TReportingParReader::ReportCompileError(const std::string& fileName, const std::string& entryName) {
  AddOnce(FCompileErrors, "Error compiling '" + entryName + "' in '" + AbbreviateFolder(fileName) + "'.");
}

void TReportingParReader::ReportUnknownParameter(const std::string& key, const std::string& entryName,
                                                 const std::string& fileName) {
  AddOnce(FMissingParameters, "Could not locate parameter '" + key + "' in '" + entryName + "' in '" +
                                  AbbreviateFolder(fileName) + "'.");
}

void TReportingParReader::ReportRefusedName(const std::string& name) {
  // Listed among the compile errors, so ShowWarnings presents it together with them.
  AddOnce(FCompileErrors, "Could not restore the embedded entries of '" + name + "': not a formula file name.");
}

// ---- the dialogs

namespace {

ILoadDialogs& FallbackLoadDialogs() {
  // Created at the first call, so the fallback does not depend on the order in which static
  // objects are initialised.
  static TLoadDialogs dialogs;
  return dialogs;
}

// The hook holds only the function's address, which lets it be initialised at compile time and be
// ready before any other static object runs.
constinit THook<ILoadDialogs> LoadDialogsHook(&FallbackLoadDialogs);

}  // namespace

ILoadDialogs& LoadDialogs() { return LoadDialogsHook.Get(); }

ILoadDialogs* InstallLoadDialogs(ILoadDialogs* dialogs) { return LoadDialogsHook.Install(dialogs); }

// ---- TInteractiveParReader

std::unique_ptr<TInteractiveParReader> TInteractiveParReader::CreateFromFile(const std::string& fileName,
                                                                             const std::string& entryName) {
  std::unique_ptr<TInteractiveParReader> reader(new TInteractiveParReader());
  reader->OpenFileEntry(fileName, entryName);
  return reader;
}

std::unique_ptr<TInteractiveParReader> TInteractiveParReader::CreateFromText(const std::string& text) {
  std::unique_ptr<TInteractiveParReader> reader(new TInteractiveParReader());
  reader->OpenText(text);
  return reader;
}

bool TInteractiveParReader::LocateMissingFile(std::string& fileName, std::string& entryName,
                                              const std::string& baseClass, int32_t fileKind) {
  // Embedded entries come first, so the user is asked only about what the collection cannot
  // supply. A refused name is reported there and still reaches the questions below.
  if (TReportingParReader::LocateMissingFile(fileName, entryName, baseClass, fileKind)) return true;
  // An answer given earlier in this load is applied again without asking, so ten layers with the
  // same missing formula lead to one question.
  for (const TParFile& known : FReplacements)
    if (SameTextAscii(known.MissingFile, fileName) && SameTextAscii(known.MissingEntry, entryName)) {
      fileName = known.ReplacementFile;
      entryName = known.ReplacementEntry;
      return true;
    }
  // The dialogs may overwrite both arguments, so the names asked for are kept for the comparison
  // and the record at the end.
  const std::string missingFile = fileName, missingEntry = entryName;
  bool remember = true;
  // The entry readers below the kinds' table pass a kind as its number (-1: an image file, not asked about).
  if (const std::optional<TFileTypeIndex> kind = FileKindOf(fileKind)) {
    std::string match;
    // A match changes only the file, browsing may change file and entry, and the last two choices
    // keep the entry and retry the bare file name.
    switch (LoadDialogs().AskMissingFormula(fileName, entryName, match)) {
      case mfUseMatch:
        fileName = match;
        break;
      case mfLookFor:
        if (!LoadDialogs().BrowseForEntry(*kind, fileName, entryName, "Select replacement for " + entryName,
                                          baseClass))
          throw ELoadCancelled();
        break;
      case mfDownload:
        fileName = LastComponent(fileName);
        LoadDialogs().UpdateFormulas(fileName);
        // A download or a retry says nothing lasting about this name; if it fails again, the user
        // is asked again.
        remember = false;
        break;
      case mfTryAgain:
        fileName = LastComponent(fileName);
        remember = false;
        break;
      default:
        throw ELoadCancelled();
    }
  } else {
    std::string replacement;
    // An empty answer counts as a cancel, since the loader would have no file to try.
    if (!LoadDialogs().AskMissingImage(fileName, replacement) || replacement.empty()) throw ELoadCancelled();
    fileName = replacement;
  }
  // An unchanged pair must not be recorded: the loop above would then keep returning the same
  // missing name, and the user would never be asked again.
  if (remember && (fileName != missingFile || entryName != missingEntry))
    FReplacements.push_back({missingEntry, missingFile, entryName, fileName});
  return true;
}

void TInteractiveParReader::ShowWarnings() {
  // No dialog appears for a load without messages; the lists are only read here, not emptied.
  if (GetCompileErrors().empty() && GetMissingParameters().empty()) return;
  LoadDialogs().ShowLoadWarnings(GetCompileErrors(), GetMissingParameters());
}

}  // namespace zv
