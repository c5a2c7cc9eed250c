/*
 * Turns a clipboard or a drag into one TTransfer and works out which path may receive it.
 * ListTarget and TreeTarget first match what arrives against the kind of place, then pass the
 * candidate path through Checked, and an empty string means refusal at either stage. Nothing is
 * written here, so callers can ask before they start an operation.
 */
#include "ui/browser/core/PasteTargets.h"

#include "foundation/GenUtils.h"
#include "framework/GenFileTypes.h"
#include "ui/browser/core/EntryOps.h"
#include "ui/browser/core/FileOps.h"
#include "ui/browser/core/ItemList.h"

namespace zv {

namespace {

// The location check: the same place only when allowed, never inside a moved or copied folder.
std::string Checked(const std::string& target, const TTransfer& transfer) {
  if (target.empty()) return {};
  // Entries from the clipboard come from nowhere in particular.
  if (transfer.Container.empty()) return target;
  return IsTargetAllowed(transfer.Container, transfer.Items, target, transfer.SameAllowed) ? target : std::string();
}

}  // namespace

// Entries leave Container empty, which makes Checked skip the location test. A kind that is
// neither files nor entries returns the default transfer, whose IsEmpty is true.
TTransfer ClipboardTransfer(const TFilesClipboard& files, TClipboardKind kind, const TFileType* filterRootType) {
  TTransfer transfer;
  if (kind == ckFiles) {
    transfer.Container = files.Container;
    transfer.Items = files.Items;
    // Cut items are moved, which into their own folder means nothing.
    transfer.SameAllowed = !files.Cut;
  } else if (IsEntriesClipboardKind(kind)) {
    transfer.Entries = true;
    transfer.EntriesType = EntriesPasteType(kind, filterRootType);
    transfer.SameAllowed = true;
  }
  return transfer;
}

TTransfer DragTransfer(const TBrowseDragData& data, const TFileType* filterRootType, bool ctrl) {
  TTransfer transfer;
  // Unlike clipboard entries, dragged ones keep their source file here, so Checked compares it
  // with the target and Ctrl matters for them too.
  transfer.Container = data.SourcePath;
  transfer.SameAllowed = ctrl;
  if (!data.Entries) {
    transfer.Items = data.Names;
    return transfer;
  }
  // Entries stays false here, so a drag without names counts as empty and both target functions
  // refuse it.
  if (data.Names.empty()) return transfer;
  transfer.Entries = true;
  // The type the entries would have on the clipboard: a fractal file's are parameter sets, a MAP
  // palette's a gradient.
  const TFileType* containerType = FileTypeList().FindFileType(data.FileType);
  transfer.EntriesType = EntriesPasteType(EntriesClipboardKind(containerType), filterRootType);
  return transfer;
}

std::string ListTarget(const TListState& list, const TTargetItem& item, const TTransfer& transfer) {
  if (transfer.IsEmpty()) return {};
  switch (list.ViewKind) {
    case vkComputer:
      return !transfer.Entries && item.Kind == tkDrive ? Checked(item.Path, transfer) : std::string();
    case vkFolder:
      // Files dropped on a file or on no item go to the folder being shown; just a folder item
      // redirects them.
      if (!transfer.Entries) return Checked(item.Kind == tkFolder ? item.Path : list.CurrentPath, transfer);
      return item.Kind == tkFile && FileTakesEntries(item.Path, transfer.EntriesType) ? Checked(item.Path, transfer)
                                                                                      : std::string();
    case vkParameters:
    case vkGradient:
    case vkFormula: {
      if (!transfer.Entries || TEntrySource::IsReadOnlyContainer(list.ContainerFile)) return {};
      // Class entries carry no type, so the view kind stands in for the comparison: they fit the
      // Formula view and are refused by the parameter and gradient views.
      const bool typed = transfer.EntriesType ? list.ContainerType == transfer.EntriesType
                                              : list.ViewKind == vkFormula;
      return typed ? Checked(list.ContainerFile, transfer) : std::string();
    }
    default: return {};
  }
}

std::string TreeTarget(const TTargetItem& node, const TTransfer& transfer) {
  if (transfer.IsEmpty()) return {};
  if (!transfer.Entries)
    return node.Kind == tkFolder || node.Kind == tkDrive ? Checked(node.Path, transfer) : std::string();
  // Entries need a file node that takes their type, so a folder or drive is refused even if it
  // contains suitable files.
  return node.Kind == tkFile && FileTakesEntries(node.Path, transfer.EntriesType) ? Checked(node.Path, transfer)
                                                                                  : std::string();
}

}  // namespace zv
