#pragma once
// Where a paste or a drop may go, decided before anything is written: the folder or document file that
// the tree's node or the list's item stands for, refused when it cannot take what arrives. Files go
// into folders and drives; entries only into a document file whose type holds them, never into a
// fractal file or a MAP palette (their entries are made from the file and can only be copied out).
#include <string>
#include <vector>

#include "foundation/entries/ClipboardKinds.h"
#include "ui/browser/core/BrowseClipboard.h"
#include "ui/browser/core/EntryOps.h"

namespace zv {

class TFileType;

// What a paste or a drop brings.
struct TTransfer {
  bool Entries = false;
  // For entries: the type a target file must hold; nullptr for class entries, which any file of the
  // Formula view takes.
  TFileType* EntriesType = nullptr;
  // The folder of the files or the file of the entries; empty for entries from the clipboard.
  std::string Container;
  // File and folder names (a folder never goes into itself); empty for entries.
  std::vector<std::string> Items;
  // Whether the container itself may take them: a paste after Copy, a drop with Ctrl held.
  bool SameAllowed = false;
  // Nothing to paste or drop.
  bool IsEmpty() const { return !Entries && Items.empty(); }
};

// The clipboard as a paste brings it: its files, or entries of the type the kind stands for (the
// filter's root type decides for class entries), or nothing.
TTransfer ClipboardTransfer(const TFilesClipboard& files, TClipboardKind kind, const TFileType* filterRootType);
// A drag from a browser as a drop brings it; Ctrl held allows the place it comes from.
TTransfer DragTransfer(const TBrowseDragData& data, const TFileType* filterRootType, bool ctrl);

// What a tree node or a list item is.
enum TTargetKind { tkNone, tkComputer, tkLibrary, tkDrive, tkFolder, tkFile };
struct TTargetItem {
  TTargetKind Kind = tkNone;
  std::string Path;
};

// What the list shows: its view kind, its folder, or the file whose entries it lists.
struct TListState {
  int ViewKind = 0;
  std::string CurrentPath;
  std::string ContainerFile;
  const TFileType* ContainerType = nullptr;
};

// The target of a paste or drop on the list's item (Kind tkNone: no item): the Computer view takes
// files on a drive, the Folder view files into the item's folder or the shown folder and entries into
// a document file of their type, an entry view entries of its own type into the shown file. Empty when
// refused, also when the location check fails (IsTargetAllowed).
std::string ListTarget(const TListState& list, const TTargetItem& item, const TTransfer& transfer);
// The target of a paste or drop on a tree node: files on folders and drives, entries on document files
// of their type. Empty when refused.
std::string TreeTarget(const TTargetItem& node, const TTransfer& transfer);

}  // namespace zv
