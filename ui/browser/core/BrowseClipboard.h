#pragma once
// What the browser puts on the clipboard and carries in a drag: files and folders as a "fileinfo"
// entry (clipboard kind 11), entries as entry-file text under a kind that names their type, and the
// fields of a drag from the browser. Free of the GUI: the browser window moves the texts to and from
// the clipboard manager.
#include <memory>
#include <string>
#include <vector>

#include "foundation/entries/ClipboardKinds.h"
#include "framework/GenFileTypes.h"
#include "ui/browser/core/OperationQuestions.h"

namespace zv {

class TEntryCollection;
class TEntryReader;

// ---- files clipboard

// The parsed files clipboard: the folder holding the items (absolute, without trailing "/"), the
// item names and whether they were cut. Empty when the clipboard holds no files.
struct TFilesClipboard {
  std::string Container;
  std::vector<std::string> Items;
  bool Cut = false;

  bool IsEmpty() const { return Items.empty(); }
  bool operator==(const TFilesClipboard&) const = default;
};

// A name that stands for one item in its folder: not empty, not "." or "..", without "/", NUL or a
// line break.
bool IsPlainItemName(const std::string& name);

// The clipboard text of files: an entry "fileinfo" with the section "files", then "cut", "container"
// and one "item" per name.
std::string FilesClipboardText(const TFilesClipboard& files);
// Reads a files clipboard text. Any other program can put such a text on the clipboard, so anything
// but plain item names in an existing absolute folder gives an empty clipboard, never an error.
TFilesClipboard ParseFilesClipboard(const std::string& text);

// ---- entries clipboard

// The clipboard kind of entries copied from a container of that type: 4 fractal and parameter,
// 5 gradient and MAP palette, 13 transformation, 14 formula, 12 class library, 15 the others.
TClipboardKind EntriesClipboardKind(const TFileType* containerType);
// The type a paste target must have for entries of a clipboard kind; nullptr for kind 12 unless the
// filter's root type is a transformation, formula or colouring (any file of the Formula view then
// takes them), and for kinds that hold no entries.
TFileType* EntriesPasteType(TClipboardKind kind, const TFileType* filterRootType);
// Whether a kind is one the browser pastes as entries (4, 5, 12 to 15).
bool IsEntriesClipboardKind(TClipboardKind kind);

// The clipboard text of copies of the named entries (identifiers) of the source, bodies as stored;
// names the source does not hold are left out.
std::string EntriesClipboardText(TEntryCollection& source, const std::vector<std::string>& names);
// The entries of a clipboard text, for PasteEntries.
std::unique_ptr<TEntryReader> ReadEntriesClipboard(const std::string& text);

// ---- drag data

// What a drag from the browser carries. Other windows read these fields when it is dropped on them.
struct TBrowseDragData {
  // A folder for files, the container file for entries.
  std::string SourcePath;
  // File or folder names, or entry identifiers.
  std::vector<std::string> Names;
  // The dragged items' kind, or ftNoType for none (folders, mixed files).
  TFileTypeIndex FileType = ftNoType;
  // The source is a fractal file or a MAP palette: its entries can only be copied.
  bool ReadOnly = false;
  // The names are entries.
  bool Entries = false;
};

// A drop on a browser's tree or list: copies when copy is set or the source is read-only, else moves.
// Files go to the target folder (CopyOrMoveFiles); entries into the target file, created when missing
// (PasteEntries, the source kept only when copying). False when a question was cancelled.
bool DropItems(const TBrowseDragData& data, const std::string& target, bool copy, IOperationQuestions& questions);

// ---- paste

// Paste of files: moves the items after Cut, copies them after Copy (CopyOrMoveFiles). The caller
// clears the clipboard after a cut paste. False when a question was cancelled.
bool PasteFiles(const TFilesClipboard& files, const std::string& targetFolder, IOperationQuestions& questions);

// ---- cut marks

// Whether a path (a file, a folder or an entry container) is shown cut: it is one of the cut items
// or lies inside one. Compared by whole components, exactly.
bool IsCutPath(const TFilesClipboard& files, const std::string& path);

}  // namespace zv
