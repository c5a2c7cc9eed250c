#pragma once
// The browser's item list: the drives of "My Computer", a folder's folders and files or a document
// file's entries, in the details list or the icon view, with the selected item's text in the pane below,
// its preview beside it and the counts in the status bar. It owns these views, what they show, and the
// columns' widths and sort order of each view kind; the form tells it which node to show and hears the
// selection through its own connections.
#include <functional>
#include <string>

#include "ui/browser/BrowsePreviews.h"
#include "ui/browser/core/ItemList.h"

class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace zv {

class TAdvTreeView;
class TBrowsePreviews;
class TBrowseStatusBar;
class TEntryData;
class TFileType;

class TBrowseItemList {
public:
  // What the list asks of the form that hosts it.
  struct TContext {
    int Mode = 0;  // bmWindow, bmOpen or bmSave: the column settings are kept per mode
    std::string BaseClass;  // a class library lists the classes derived from it
    std::function<TFileType*()> Filter;  // the file-type filter now; nullptr for all files
  };

  // The details list (named "List") and the icon view are made in a stack in the list's parent (a
  // splitter), the text pane (named "Memo") and the preview panel in the text's parent.
  TBrowseItemList(QWidget* listParent, QWidget* textParent, TContext context);

  TAdvTreeView* View() const { return FList; }
  QPlainTextEdit* Memo() const { return FMemo; }
  TBrowsePreviews* Previews() const { return FPreviews; }
  // The panel the counts and sizes go to (the browser window's; none in the tests of the list alone).
  void SetStatusBar(TBrowseStatusBar* statusBar) { FStatusBar = statusBar; }

  // What the list shows: the view kind, and in an entry view the document file and its kind.
  int ViewKind() const { return FViewKind; }
  const std::string& ContainerFile() const { return FContainerFile; }
  TFileType* ContainerType() const { return FContainerType; }

  // Shows what a tree node holds: the drives of "My Computer", the entries of a document file, or the
  // folders and the files the filter shows of a folder (at the path the form shows for it). Each view kind
  // has its columns, their widths and sort order as last left.
  void Fill(QTreeWidgetItem* node, const std::string& shownPath);
  // The selected item the text pane and the preview show: the current one, else the first selected.
  QTreeWidgetItem* SelectedItem() const;
  // The text pane, the preview and the status bar follow the selection; with none in an entry view
  // they show the shown file.
  void SelectionChanged();
  // The shown document file itself in the text pane and the preview: a fractal file's parameters, a
  // MAP palette's text and colours, another file's "comment" entry; nothing for a folder.
  void ShowNodeFile();
  void UpdateStatusBar();
  // The same column reverses the order; another sorts by it ascending.
  void SortByColumn(int column);
  // Column widths and the sort order of each view kind and mode, under the "Browser" key.
  void WriteColumnSettings();
  // What the thumbnail of an item, and the large preview of the selection, show.
  TPreviewRequest PreviewRequestFor(QTreeWidgetItem* item) const;

private:
  // The list's columns: those of the view kind, no more.
  void SetColumns(int viewKind);
  void FillEntries(const std::string& fileName);
  std::string ColumnKey(int viewKind, const std::string& suffix) const;
  void ReadColumnSettings();
  // The text pane for a file of the Folder view: a fractal file's parameter set, a MAP palette's text,
  // else nothing; false when the file cannot be read.
  bool ShowFileText(QTreeWidgetItem* item);
  // The kind of a listed entry: the container's, or a colouring's side.
  TFileType* EntryType(const TEntryData& entry) const;

  TContext FContext;
  TAdvTreeView* FList = nullptr;
  QPlainTextEdit* FMemo = nullptr;
  TBrowsePreviews* FPreviews = nullptr;
  TBrowseStatusBar* FStatusBar = nullptr;
  int FViewKind = vkNone;
  std::string FFolder;  // the folder the Folder view lists
  std::string FContainerFile;
  TFileType* FContainerType = nullptr;
  // What ShowNodeFile shows of the container.
  QString FFileText;
  TPreviewRequest FFileRequest;
  int FSortColumn = 0;
  int FColumnsKind = vkNone;  // the view kind whose column settings the list shows
  bool FSortAscending = true;
};

}  // namespace zv
