#pragma once
// Operations on the entries of document files that the user selected in the browser: paste, copy and
// move between files with the overwrite question, copies inside one file, delete and retitle. Each
// write goes through the entry collection, which rewrites its file in one safe save.
#include <memory>
#include <string>
#include <vector>

#include "foundation/entries/ClipboardKinds.h"
#include "foundation/entries/CompEntries.h"
#include "ui/browser/core/OperationQuestions.h"

namespace zv {

class TFileType;

// The entries of a container file as the browser reads them. A fractal file's parameter entry and a
// MAP palette's gradient entry are made from the file and can only be copied (read-only); other files
// are opened through the file manager, with create also when missing.
class TEntrySource {
public:
  explicit TEntrySource(const std::string& fileName, bool create = false);
  TEntrySource(TEntrySource&&) noexcept;
  ~TEntrySource();

  TEntryCollection& Collection();
  bool IsReadOnly() const { return FReadOnly; }
  // The container's type (by extension), or nullptr.
  TFileType* FileType() const { return FFileType; }
  // Whether entries of this file can only be copied: a fractal file or a MAP palette.
  static bool IsReadOnlyContainer(const std::string& fileName);

private:
  TEntryFileHandle FFile;
  std::unique_ptr<TEntryCollection> FMade;
  TFileType* FFileType = nullptr;
  bool FReadOnly = false;
};

// Cut and Copy of entries: the clipboard text of the named entries of the container and its kind
// (EntriesClipboardKind of the container's type). With cut, the entries are then deleted from the
// container, unless it is read-only.
std::string EntriesToClipboard(const std::string& containerFile, const std::vector<std::string>& names, bool cut,
                               TClipboardKind& kind);
// Paste of entries from a clipboard text into an existing target file (its open error otherwise),
// keeping the source. The entries are of the type entriesType (nullptr: class entries, see
// FileTakesEntries). sourceFile names the file they were copied from, when known: pasted into that
// file, they become copies as in PasteEntries. False when cancelled.
bool PasteEntriesFromText(const std::string& text, const std::string& targetFile, const TFileType* entriesType,
                          IOperationQuestions& questions, const std::string& sourceFile = {});

// Whether entries of a type (nullptr: class entries, which any file of the Formula view takes) may be
// written into a document file: its type must include theirs, and it is no fractal file or MAP palette.
bool FileTakesEntries(const std::string& fileName, const TFileType* entriesType);
// The type of the entries a file of that type holds, as a paste or a drop brings them: a fractal file's
// are parameter sets, a MAP palette's a gradient; nullptr for class libraries and files of no type.
TFileType* EntriesTypeOf(const TFileType* containerType);
// Raises EEntryError, before anything is written, for a file that cannot take entries of that type
// (FileTakesEntries).
void CheckEntryTarget(const std::string& targetFile, const TFileType* entriesType);

// "The entry '%s' already exists in '%s'.\rDo you want to overwrite it?" of a title and a file name.
std::string EntryExistsQuestion(const std::string& title, const std::string& fileName);

// Copies (keepSource) or moves the named entries (identifiers) of the source into the target. Into
// the same file each copy gets a unique name and "Copy of " before its title. Into another file, an
// entry whose title the target already holds asks the question once per entry: Yes deletes every
// target entry of that title, No skips the entry, and the "to all" answers apply to every later
// conflict. The copy is appended under its name made unique, then a move deletes the source entry.
// Names the source does not hold are skipped. Returns false when cancelled; entries before stay done.
// Entries of a source file go only into a target file whose type takes them (CheckEntryTarget).
bool PasteEntries(TEntryCollection& source, TEntryCollection& target, bool keepSource,
                  const std::vector<std::string>& names, IOperationQuestions& questions);

// Deletes the named entries; returns how many were found and deleted.
int DeleteEntries(TEntryCollection& container, const std::vector<std::string>& names);

// Sets the title of the entry from an in-place edit (double quotes and braces dropped); false when the
// entry is gone.
bool RetitleEntry(TEntryCollection& container, const std::string& name, const std::string& text);

// Whether two collections are one file: both entry files of the same file (device and inode).
bool IsSameEntryFile(TEntryCollection& a, TEntryCollection& b);

}  // namespace zv
