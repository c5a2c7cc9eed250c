#pragma once
// The browser's file and entry commands on the GUI side: the clipboard bridge (the files clipboard
// kept in step with the program's clipboard manager), Cut, Copy and Paste of a selection, the drag
// object the tree and the list start, and the error box around an operation. The operations
// themselves are in ui/browser/core; their questions are message boxes here.
#include <functional>
#include <string>
#include <vector>

#include "framework/controls/AdvDrag.h"
#include "platform/Objects.h"
#include "ui/browser/core/BrowseClipboard.h"
#include "ui/browser/core/EntryOps.h"
#include "ui/browser/core/FileOps.h"
#include "ui/browser/core/OperationQuestions.h"

namespace zv {

class TFileType;

// The browser's view of the clipboard: the parsed files clipboard and the kind, re-read on every
// change the clipboard manager announces. One per browser window.
class TBrowseClipboard {
public:
  // Subscribes to the clipboard manager and reads the clipboard; onChange (may be empty) runs after
  // each re-read, so the window refreshes its edit commands and cut marks.
  explicit TBrowseClipboard(std::function<void()> onChange = {});
  ~TBrowseClipboard();
  TBrowseClipboard(const TBrowseClipboard&) = delete;
  TBrowseClipboard& operator=(const TBrowseClipboard&) = delete;

  // Empty when the clipboard holds no files (kind other than 11, or a text refused as unsafe).
  const TFilesClipboard& Files() const { return FFiles; }
  TClipboardKind Kind() const;
  void Refresh();

  // Cut and Copy of files and folders of one container.
  static void CopyFiles(const std::string& container, const std::vector<std::string>& items, bool cut);
  // Cut and Copy of entries of a container file (fractal files and MAP palettes are always copied).
  static void CopyEntries(const std::string& containerFile, const std::vector<std::string>& names, bool cut);

  // Paste into a folder: moves after Cut (and then clears the clipboard), copies after Copy. False
  // when cancelled or when the clipboard holds no files.
  bool PasteFiles(const std::string& targetFolder, IOperationQuestions& questions);
  // Paste of the clipboard's entries, of the type entriesType (EntriesPasteType of the kind), into an
  // existing entry file that takes that type; entries copied from that very file become copies beside
  // their originals. False when cancelled or when the clipboard holds no entries.
  bool PasteEntries(const std::string& targetFile, const TFileType* entriesType, IOperationQuestions& questions);

private:
  void ClipboardChanged(TObject*);
  std::function<void()> FOnChange;
  TFilesClipboard FFiles;
};

// The drag object of the browser's tree and list; other windows take its data when it is dropped on
// them (an entry of a parameter file on a fractal window opens it there). Windows that cannot link the
// browser read the same data from the object's properties: "browseSource" (QString), "browseNames"
// (QStringList), "browseFileType" (int: the kind's KindNumber, -1 for none; FindFileType reads it),
// "browseReadOnly" and "browseEntries" (bool).
class TBrowseDragObject : public TAdvDragObject {
  Q_OBJECT
public:
  // The property that marks the browser's tree and list as drop targets of its own.
  static constexpr const char* BrowserTargetProperty = "browserDropTarget";

  explicit TBrowseDragObject(TBrowseDragData data);
  const TBrowseDragData& Data() const { return FData; }
  // Another window takes a copy: the drag proposes to copy, and the browser's own tree and list move
  // unless the source is read-only or Ctrl is held.
  Qt::DropAction DefaultAction() const override { return Qt::CopyAction; }
  Qt::DropAction ActionOver(const QWidget* target, Qt::DropAction proposed) const override;

private:
  TBrowseDragData FData;
};

// Whether Ctrl is held now: a drop on the browser copies then.
bool DropCopyKeyHeld();

// The browser drag object a drag target was given as source (OnDragOver, OnDragDrop), or nullptr.
TBrowseDragObject* BrowseDragObjectOf(QObject* source);

// Runs an operation with the wait cursor and notifications of the file manager held, so browsers
// refresh once; an exception reaches the application's error box (ShowException) and returns false.
bool RunBrowseOperation(const std::function<void()>& operation);

}  // namespace zv
