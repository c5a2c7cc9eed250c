// The browser form's side of its item list: the entry or file the selection names, the view styles and
// the grouping by rating, and the text pane's font.
#include "ui/browser/BrowseFormParts.h"

namespace zv {

using namespace browseform;

void TBrowseForm::SelectEntry(const std::string& name) {
  if (ViewKind() < vkParameters || name.empty()) return;
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = FList->topLevelItem(i);
    if (SameTextAscii(ToStdString(item->data(0, NameRole).toString()), name)) {
      FList->setCurrentItem(item);
      item->setSelected(true);
      FList->scrollToItem(item);
      return;
    }
  }
}

void TBrowseForm::SetTitle(const std::string& text) {
  FTitle = text;
  if (ToStdString(TitleInput()->text()) != text) TitleInput()->setText(ToQString(text));
}

void TBrowseForm::SetSaveOptions(bool saveFormulas, bool saveColor, bool saveOpacity) {
  FSavePanel->SetChoices(saveFormulas, saveColor, saveOpacity);
}

void TBrowseForm::ListSelectionChanged() {
  QTreeWidgetItem* item = FItemList->SelectedItem();
  if (item && ViewKind() >= vkParameters) {
    FSelectedFile = ContainerFile();
    FSelectedEntry = ToStdString(item->data(0, NameRole).toString());
    if (FMode == bmSave) SetTitle(ToStdString(item->text(0)));
  } else if (item && ViewKind() == vkFolder && FMode == bmSave && item->data(0, KindRole).toInt() == nkFile) {
    FileNameInput()->setText(item->text(0));
  }
  FItemList->SelectionChanged();
}

// ---- views

QWidget* TBrowseForm::ListView() const { return FPreviews->CurrentView(); }

void TBrowseForm::ApplyEntryFont(TObject*) {
  // The text pane shows entries in the font the options set for them, else the application's.
  Memo()->setFont(FontFromSettings(ConfigManager().Browser->EntryFont, QApplication::font(Memo())));
}

QSplitter* TBrowseForm::PreviewSplitter() const { return static_cast<QSplitter*>(Memo()->parentWidget()); }

int TBrowseForm::ViewStyle() const { return FPreviews->ViewStyle(); }

bool TBrowseForm::RatesFormulas() const {
  return !FFilter || BrowseKindOf(FFilter).Rated;
}

void TBrowseForm::SetGroupByRating(bool on) {
  if (on == FGroupByRating) return;
  FGroupByRating = on;
  FList->setProperty(GroupByRatingProperty, on);
  UpdateViewCommands();
  // The tree's order follows on a refresh; the list sorts again.
  Refresh();
}

void TBrowseForm::SetViewChoices(const TBrowseViewChoices& choices) {
  SetViewStyle(choices.ViewStyle);
  SetGroupByRating(choices.GroupByRating);
}

void TBrowseForm::SetViewStyle(int style) {
  const int old = ViewStyle();
  FPreviews->SetViewStyle(style);
  UpdateViewCommands();
  if (ViewStyle() == old) return;
  // Thumbnails replace the icons: to or from them the list is filled again.
  if (!FCreating && (old == vsThumbnails || ViewStyle() == vsThumbnails)) Refresh();
}

}  // namespace zv
