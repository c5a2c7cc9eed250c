#pragma once
// What the browser does with each kind of document, in one table beside the kinds' own (framework/
// GenFileTypes): the list's view of a file's entries, the item commands that take the file or its
// entries, and whether its entries preview. A kind the browser is to show gets its row here. These are
// the browser's traits, in its own terms (the list's views and columns, ItemList), which the kinds'
// library below the windows does not see; what a kind is beyond the browser (the editor opens it, the
// browser keeps its last file) the kind's row answers.
#include <string>

#include "foundation/entries/ClipboardKinds.h"
#include "framework/GenFileTypes.h"

namespace zv {

struct TBrowseKind {
  int ViewKind;       // the list's view of the file's entries (vkNone: the file holds none to list)
  bool Rated;         // Rating: formula, colouring, transformation and class files and entries
  bool Rendered;      // Render to Disk
  bool EntryPreview;  // an entry of the kind shows a rendered preview
  bool WholeFile;     // the file is one item made from all of it (a fractal file's set, a MAP palette)
  const char* NewFileName;          // New makes a file of this name ("" when it makes none)
  TClipboardKind EntriesClipboard;  // what its entries are on the Clipboard
};

// The row of a kind (a colouring side and a gradient variant answer as their parent kind); none gives
// the row of a file of no kind.
const TBrowseKind& BrowseKindOf(const TFileType* type);
// The row of a kind's root kind (a colouring side answers as a colouring file).
const TBrowseKind& BrowseRootKindOf(const TFileType* type);
// The row of a file's kind, by its extension.
const TBrowseKind& BrowseKindOfFile(const std::string& fileName);
// Open as Text takes the file: the formula editor opens its kind (the kind's EditorOpens).
bool OpensAsText(const std::string& fileName);

}  // namespace zv
