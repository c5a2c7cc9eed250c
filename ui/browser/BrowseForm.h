#pragma once
// The browser's panes: the location box and the folder tree on the left, the list of a folder's files or
// a document file's entries on the right, the selected entry's text below, and the Open or Save panel of
// the dialogs. One widget serves the browser window and the modal open and save dialogs; the window and
// the dialogs host it.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/entries/CompEntries.h"
#include "ui/browser/BrowseFolderTree.h"
#include "ui/browser/BrowseItemList.h"
#include "ui/browser/core/ItemList.h"

class QHBoxLayout;
class QVBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zv {

class TBrowseEditCommands;
class TCommandSet;
class TFileType;
class TFindEntriesForm;
class TBrowseOpenPanel;
class TBrowsePreviews;
class TBrowseSavePanel;
class TBrowseStatusBar;

// The help page of the browser window and the dialogs.
constexpr const char* BrowserHelpTopic = "Html/browsers/browsers.html";

// The name the open and save dialogs keep their placement and own settings under ("Forms\%s").
constexpr const char* BrowseDialogName = "ModalBrowseForm";

// Modes: the browser window, the open dialog, the save dialog.
constexpr int bmWindow = 0, bmOpen = 1, bmSave = 2;

// A path that the tree cannot show.
class EBrowseException : public std::exception {
public:
  explicit EBrowseException(const std::string& path)
      : FText("Cannot find the file or folder '" + path + "'.\nMake sure the path is correct.") {}
  const char* what() const noexcept override { return FText.c_str(); }

private:
  std::string FText;
};

// One place "My Computer" holds: "/", the home folder or a mounted volume.
struct TBrowseDrive {
  std::string Path;  // without trailing delimiter, except "/"
  std::string Name;
  int ImageIndex = 10;  // dkFixed, dkRemovable or dkCDROM
};
// How the list shows its items: the view style ("ViewStyleEx") and the grouping by rating
// ("GroupByRating"). The browser window keeps them under the "Browser" key, each dialog beside its
// placement; the same routine reads and writes them.
struct TBrowseViewChoices {
  int ViewStyle = 0;  // thumbnails
  bool GroupByRating = true;
};
void SerializeViewChoices(class TStructuredSerializer& settings, TBrowseViewChoices& choices);
// What the browser window starts with, from the "Browser" key (defaults: Parameter Files, library only).
struct TBrowserLayout {
  int VisibleFiles = 2;
  bool LibraryOnly = true;
  int TreeWidth = 220;
  int BottomHeight = 110;
  int PreviewPanelWidth = 0;  // none stored: as laid out
  TBrowseViewChoices View;
};
TBrowserLayout ReadBrowserLayout();
// Writes under the "Browser" key at once.
void WriteBrowserSetting(const std::function<void(class TStructuredSerializer&)>& write);
// The type a position of the file-type box stands for; nullptr for "All Files".
TFileType* FileTypeAtBoxPosition(int position);

// "/", the home folder and the mounted volumes, pseudo file systems left out.
std::vector<TBrowseDrive> BrowseDrives();

// The commands of the browser window and the dialogs, registered once when the browser is installed.
void RegisterBrowserCommands();

class TBrowseForm : public QWidget {
  Q_OBJECT
public:
  // The start path may be empty (the type's document folder) or a folder or file that no longer exists
  // (then the same).
  TBrowseForm(int mode, TFileType* filter, const std::string& startPath, const std::string& baseClass,
              QWidget* parent = nullptr, bool libraryOnly = false);
  ~TBrowseForm() override;

  int Mode() const { return FMode; }
  TFileType* FileTypeFilter() const { return FFilter; }
  // The class whose descendants a class library lists (empty: all).
  const std::string& BaseClass() const { return FBaseClass; }
  const std::string& CurrentPath() const { return FCurrentPath; }
  int ViewKind() const { return FItemList->ViewKind(); }
  bool LibraryOnly() const { return FLibraryOnly; }
  const std::string& LibraryFolder() const { return FLibraryFolder; }
  const std::string& ContainerFile() const { return FItemList->ContainerFile(); }
  // The type of the file whose entries the list shows (nullptr for none).
  TFileType* ContainerType() const { return FItemList->ContainerType(); }
  // The tree node whose contents the list shows.
  QTreeWidgetItem* ShownNode() const { return FShownNode; }
  const std::string& SelectedFile() const { return FSelectedFile; }
  const std::string& SelectedEntry() const { return FSelectedEntry; }
  const std::string& Title() const { return FTitle; }
  bool SaveFormulas() const { return FSaveFormulas; }
  bool SaveColor() const { return FSaveColor; }
  bool SaveOpacity() const { return FSaveOpacity; }

  QTreeWidget* Tree() const { return FTree; }
  QTreeWidget* List() const { return FList; }
  // The view that shows the list's items in the current view style.
  QWidget* ListView() const;
  // The splitter between the text pane and the preview panel.
  QSplitter* PreviewSplitter() const;
  TBrowsePreviews* Previews() const { return FPreviews; }
  // The list of the shown node's items, with the text pane and the previews.
  TBrowseItemList& ItemList() const { return *FItemList; }
  QPlainTextEdit* Memo() const { return FItemList->Memo(); }
  int ViewStyle() const;
  // Thumbnails, Large Icons, Small Icons, List or Details.
  void SetViewStyle(int style);
  // Recommended files and formulas first and not recommended ones last, in the tree and the list.
  bool GroupByRating() const { return FGroupByRating; }
  void SetGroupByRating(bool on);
  TBrowseViewChoices ViewChoices() const { return {ViewStyle(), FGroupByRating}; }
  void SetViewChoices(const TBrowseViewChoices& choices);
  QLabel* StatusItems() const;
  QLabel* StatusSize() const;
  QComboBox* LocationInput() const { return FLocation; }
  QLineEdit* TitleInput() const;
  QLineEdit* FileNameInput() const;
  QPushButton* DefaultButton() const;

  // Selects the tree node of a path (a folder, a document file, "My Computer" or "Library");
  // EBrowseException when there is none.
  void GoToPath(const std::string& path);
  // Selects the entry of that identifier (case ignored) in an entry view.
  void SelectEntry(const std::string& name);
  void SetTitle(const std::string& text);
  void SetSaveOptions(bool saveFormulas, bool saveColor, bool saveOpacity);
  void SetFileTypeFilter(TFileType* type);
  void SetLibraryOnly(bool libraryOnly);
  // Open and Save: opens the selected item (a drive, folder or file shows its contents; an entry
  // closes the dialog, or opens in the window), or in the save dialog checks the boxes. From the list
  // (double click, Enter) the selected item counts even when a name was typed in the save dialog.
  void DefaultAction(bool fromList = false);
  void GoUp();
  // Reads the tree and the list again and shows the same node with the same items selected.
  void Refresh();
  // The same, showing the node of a path (the default folder when it has gone) with the items of those
  // names selected. The path is a copy: it may be the current one, which the refresh clears.
  void RefreshAt(std::string path, const std::vector<std::string>& selected);
  // The browser's help page (F1 and the Help buttons of the dialogs).
  static void ShowHelp();

  // The form's commands: the window's menus, the tool buttons and the pop-up show these actions.
  TCommandSet& CommandSet() const { return *FCommands; }
  // The file and entry commands on the focused tree node or the list's selection, the pop-up, the cut
  // marks, rename in place, and drag and drop.
  TBrowseEditCommands& EditCommands() const { return *FEditCommands; }
  // The checks of the view styles, Group By Rating (shown where ratings apply) and the file types.
  void UpdateViewCommands();
  // Reports the caption for the mode, filter and shown node through OnCaptionChanged.
  void SetCaption();
  static void ShowError(const std::string& text);

  // The window's layout under the "Browser" key: pane sizes, library only, the file types shown, the
  // view style and the grouping. Read before the form is made (ReadBrowserLayout) and written when the
  // window closes.
  void WriteLayout();

  // The path a filter or root change returns to.
  std::string DefaultLocation() const;
  bool IsInLibrary(const std::string& path) const;
  // Whether the tree and the list show files of that name's extension.
  bool AcceptsExtension(const std::string& fileName) const;

  // Called when the dialog should close with OK (dialog modes) or when a caption changes.
  std::function<void()> OnAccept;
  std::function<void()> OnReject;
  std::function<void(const QString&)> OnCaptionChanged;
  // The status texts (StatusItems, StatusSize) changed.
  std::function<void()> OnStatusChanged;
  // Opens an entry, a fractal file or another document in the window mode.
  std::function<void(const std::string& fileName, const std::string& entry)> OnOpenItem;

  // The list's selected names (file names or entry identifiers).
  std::vector<std::string> SelectedNames() const;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The text pane's font, from the "EntryFont" setting (at creation and after a settings change).
  void ApplyEntryFont(class TObject* sender);
  static void FilesChanged(void* self, class TFileManager& manager, const std::vector<std::string>& files);
  // After the tree read again what reported changes touched: the list follows when what it shows went
  // or changed.
  void ChangesApplied(bool currentGone);

  using TNodeKind = TBrowseFolderTree::TNodeKind;
  using enum TBrowseFolderTree::TNodeKind;
  static TNodeKind Kind(const QTreeWidgetItem* node) { return TBrowseFolderTree::Kind(node); }
  static std::string NodePath(const QTreeWidgetItem* node) { return TBrowseFolderTree::NodePath(node); }

  void BuildControls();
  // One builder per group of controls, then the connections, keys and menus.
  void BuildTopRow(QVBoxLayout* layout);
  void BuildPanes(QVBoxLayout* layout);
  void BuildDialogPanels(QVBoxLayout* layout);
  void ConnectViews();
  void BuildKeys();
  void BuildMenus();
  // Every command's action, bound to its handler.
  void BuildCommands();
  // The edit commands' tool buttons in the row.
  void BuildEditButtons(QHBoxLayout* row);
  void BuildTree();
  void ShowNode(QTreeWidgetItem* node);
  void UpdateLocationBox(QTreeWidgetItem* node);
  // The selected item names the entry or file the dialogs return; the list shows its text and preview.
  void ListSelectionChanged();
  // Whether the filter shows files that can be rated (none, or the formula kinds): the Group By Rating
  // items show then.
  bool RatesFormulas() const;
  void LocationChosen(const std::string& text);
  void NavigateToDefault();
  bool ValidateSave();

  int FMode;
  TFileType* FFilter = nullptr;
  std::string FBaseClass;
  std::string FCurrentPath;
  bool FLibraryOnly = false;
  bool FGroupByRating = true;
  std::string FLibraryFolder;
  std::string FSelectedFile, FSelectedEntry, FTitle;
  bool FSaveFormulas = false, FSaveColor = true, FSaveOpacity = true;
  bool FCreating = true;
  QTreeWidgetItem* FShownNode = nullptr;
  std::unique_ptr<TBrowseEditCommands> FEditCommands;
  // The folder or file the list shows, and its age when it was read.
  std::string ShownSource() const;
  TFileAge FShownAge;

  QComboBox* FLocation = nullptr;
  QToolButton* FUpButton = nullptr;
  QComboBox* FFileTypeBox = nullptr;
  QToolButton* FLibraryButton = nullptr;
  QSplitter* FMainSplitter = nullptr;
  std::unique_ptr<TBrowseFolderTree> FFolderTree;
  QTreeWidget* FTree = nullptr;  // the folder tree's view
  std::unique_ptr<TBrowseItemList> FItemList;
  QTreeWidget* FList = nullptr;  // the item list's details view
  TBrowsePreviews* FPreviews = nullptr;  // the item list's icon view and previews
  QToolButton* FViewButton = nullptr;
  TBrowseStatusBar* FStatusBar = nullptr;
  TBrowseOpenPanel* FOpenPanel = nullptr;
  TBrowseSavePanel* FSavePanel = nullptr;
  TCommandSet* FCommands = nullptr;  // a child of the form
};

}  // namespace zv
