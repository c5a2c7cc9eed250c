// The browser form's commands: their registration, the form's actions bound to their handlers, the
// checks of the view commands, the edit commands' tool buttons, and the find dialog.
#include "ui/browser/BrowseFormParts.h"

namespace zv {

using namespace browseform;

// Declares the browser's commands with their captions, shown keys and checkable flags, then ties
// them to one form. BuildCommands gives the registered ids handlers that call the form or its edit
// commands object. Buttons and menus take their actions from that set, so it must be built before
// them. State flows back through UpdateViewCommands, which sets checks, icons and availability
// from the form's fields. Loops over parallel tables do much of the work, so the order of ids,
// captions and handlers must agree.
void RegisterBrowserCommands() {
  // The keys are the form's own (its shortcuts and key filter): the actions only show them.
  Commands().Register({
      {"Browser.Open", "&Open"},
      {"Browser.Cut", "Cu&t", {}, "Ctrl+X"},
      {"Browser.Copy", "&Copy", {}, "Ctrl+C"},
      {"Browser.Paste", "&Paste", {}, "Ctrl+V"},
      {"Browser.Delete", "&Delete", {}, "Del"},
      {"Browser.Rename", "Rena&me", {}, "F2"},
      {"Browser.New.Folder", "&Folder"},
      {"Browser.Refresh", "&Refresh", {}, "F5"},
      // The window's View menu has a Refresh of its own caption.
      {"Browser.View.Refresh", "Refres&h", {}, "F5"},
      {"Browser.LibraryOnly", "Library &Only", {}, "Ctrl+L", true},
      {"Browser.FindEntries", "&Find Entries..."},
      {"Browser.OpenAsText", "Open &as Text"},
      {"Browser.RenderToDisk", "R&ender to Disk...", {}, "Ctrl+R"},
      {"Browser.GroupByRating", "&Group By Rating", {}, {}, true},
      {"Browser.SelectAll", "Select &All"},
      {"Browser.InvertSelection", "&Invert Selection"},
  });
  for (const auto& command : NewFileCommands) Commands().Register({command.Id, QString::fromLatin1(command.Caption)});
  static const char* const ratingNames[] = {"&Recommended", "&Average", "&Not Recommended"};
  // The index is the rating itself: BuildCommands passes the same number to SetRating, so 0 is
  // Recommended and 2 is Not Recommended.
  for (int value = 0; value < 3; ++value)
    Commands().Register({RatingIds[value], QString::fromLatin1(ratingNames[value]), {}, {}, true});
  for (int style = vsThumbnails; style <= vsDetails; ++style)
    Commands().Register({ViewStyleIds[style], QString::fromLatin1(ViewStyleNames[style]), {}, {}, true});
  // The position also indexes BoxTypes, so the three tables must keep one order: position 3 is
  // Gradient Files, Browser.FileType.Gradient and ftGradient.
  for (int position = 0; position < static_cast<int>(std::size(BoxTexts)); ++position)
    Commands().Register({FileTypeIds[position], QString::fromLatin1(BoxTexts[position]), {}, {}, true});
}

// FEditCommands must exist before this runs: the handlers keep a reference to that very object, so
// it may not be replaced while the actions can still fire.
void TBrowseForm::BuildCommands() {
  FCommands = new TCommandSet(this);
  TCommandSet& c = *FCommands;
  c.Add("Browser.Open", [this] { DefaultAction(true); });
  TBrowseEditCommands& edit = *FEditCommands;
  const std::function<void()> edits[] = {[&edit] { edit.CopyToClipboard(true); },
                                         [&edit] { edit.CopyToClipboard(false); },
                                         [&edit] { edit.Paste(); },
                                         [&edit] { edit.DeleteSelection(); },
                                         [&edit] { edit.BeginRename(); }};
  // The command's number picks both its id and its handler, so the array above must follow
  // EditCommandIds: cut, copy, paste, delete, rename. All five start disabled.
  for (int command = TBrowseEditCommands::ecCut; command <= TBrowseEditCommands::ecRename; ++command)
    c.Add(EditCommandIds[command], edits[command])->setEnabled(false);
  c.Add("Browser.New.Folder", [&edit] { edit.NewFolder(); });
  // The type index is captured by value, and the file type itself is looked up only when the
  // command runs.
  for (const auto& command : NewFileCommands)
    c.Add(command.Id, [&edit, type = command.Type] { edit.NewFile(FileTypeList().GetFileType(type)); });
  c.Add("Browser.Refresh", [this] { Refresh(); });
  c.Add("Browser.View.Refresh", [this] { Refresh(); });
  // Qt flips a checkable action before it reports the trigger, so isChecked already gives the
  // state the user asked for.
  c.Add("Browser.LibraryOnly", [this] { SetLibraryOnly(FCommands->Action("Browser.LibraryOnly")->isChecked()); });
  c.Add("Browser.FindEntries", [&edit] { edit.ShowFindEntries(); });
  c.Add("Browser.OpenAsText", [&edit] { edit.OpenAsText(); });
  for (int value = 0; value < 3; ++value) c.Add(RatingIds[value], [&edit, value] { edit.SetRating(value); });
  c.Add("Browser.RenderToDisk", [&edit] { edit.RenderToDisk(); });
  // An action group is exclusive by default: checking one style clears the one before.
  auto* styles = new QActionGroup(this);
  for (int style = vsThumbnails; style <= vsDetails; ++style)
    styles->addAction(c.Add(ViewStyleIds[style], [this, style] { SetViewStyle(style); }));
  c.Add("Browser.GroupByRating", [this] { SetGroupByRating(FCommands->Action("Browser.GroupByRating")->isChecked()); });
  auto* types = new QActionGroup(this);
  for (int position = 0; position < static_cast<int>(std::size(BoxTexts)); ++position) {
    QAction* action = c.Add(FileTypeIds[position], [this, position] { SetFileTypeFilter(FileTypeAtBoxPosition(position)); });
    action->setIcon(FileTypeImage(position));
    types->addAction(action);
  }
  c.Add("Browser.SelectAll", [&edit] { edit.SelectAll(); });
  c.Add("Browser.InvertSelection", [&edit] { edit.InvertSelection(); });
  // A widget shortcut of a menu or a button never meets the keys: the form's shortcuts run them.
  for (const auto& [id, action] : c.Actions()) action->setShortcutContext(Qt::WidgetShortcut);
}

// Called after a change of view style or grouping and again just before the View menu opens; it
// does nothing until BuildCommands has made the set.
void TBrowseForm::UpdateViewCommands() {
  if (!FCommands) return;
  for (int style = vsThumbnails; style <= vsDetails; ++style) FCommands->SetChecked(ViewStyleIds[style], style == ViewStyle());
  FViewButton->setIcon(ViewStyleImage(ViewStyle()));
  QAction* grouping = FCommands->Action("Browser.GroupByRating");
  // Grouping is offered for all files or for a filter whose kind is rated; hiding the command
  // leaves FGroupByRating as it was.
  grouping->setVisible(RatesFormulas());
  grouping->setChecked(FGroupByRating);
  // Checking the one position is enough, as the group clears the others. No filter, or a root type
  // not in the box, gives position 0, All Files.
  FCommands->SetChecked(FileTypeIds[BoxPosition(FFilter)], true);
  // Without a filter the window takes one when the library is switched on; a dialog keeps its own.
  const bool library = FFilter ? !WithoutTrailingDelimiter(FLibraryFolder).empty() : FMode == bmWindow;
  FCommands->SetEnabled("Browser.LibraryOnly", library);
  FCommands->SetChecked("Browser.LibraryOnly", FLibraryOnly);
  // The library button is separate from the command's action, so both must be set alike here.
  FLibraryButton->setEnabled(library);
  FLibraryButton->setChecked(FLibraryOnly);
}

void TBrowseForm::BuildEditButtons(QHBoxLayout* row) {
  // Rename has no button.
  static const char* const buttons[] = {"CutButton", "CopyButton", "PasteButton", "DeleteButton"};
  // The loop must end at ecDelete: the table of object names has four entries, and ecRename would
  // read past it.
  for (int command = TBrowseEditCommands::ecCut; command <= TBrowseEditCommands::ecDelete; ++command) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(buttons[command]));
    // The button takes its text, icon and enabled state from the action and follows its later
    // changes.
    button->setDefaultAction(FCommands->Action(EditCommandIds[command]));
    row->addWidget(button);
  }
}

// Reads the stored names rather than the visible captions, which may differ; the result is empty
// when nothing is selected.
std::vector<std::string> TBrowseForm::SelectedNames() const {
  std::vector<std::string> names;
  for (QTreeWidgetItem* item : FList->selectedItems()) names.push_back(ToStdString(item->data(0, NameRole).toString()));
  return names;
}

}  // namespace zv
