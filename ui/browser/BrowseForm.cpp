#include "ui/browser/BrowseFormParts.h"

namespace zv {

using namespace browseform;

// ---- construction

void SerializeViewChoices(TStructuredSerializer& settings, TBrowseViewChoices& choices) {
  choices.ViewStyle = ClampInt(settings.SerializeIntegerValue("ViewStyleEx", choices.ViewStyle, 0), vsThumbnails, vsDetails);
  choices.GroupByRating = SerializeBooleanDefault(settings, "GroupByRating", choices.GroupByRating, true);
}

TBrowserLayout ReadBrowserLayout() {
  TBrowserLayout layout;
  TSerializerRef reader = ConfigManager().OpenReader("Browser");
  TStructuredSerializer& settings = *reader;
  layout.VisibleFiles = ClampInt(settings.SerializeIntegerValue("VisibleFiles", 2, 2), 0, 7);
  layout.LibraryOnly = SerializeBooleanDefault(settings, "LibraryOnly", true, true);
  layout.TreeWidth = std::max(60, settings.SerializeIntegerValue("TreeWidth", 220, 220));
  layout.BottomHeight = std::max(30, settings.SerializeIntegerValue("BottomHeight", 110, 110));
  layout.PreviewPanelWidth = std::max(0, settings.SerializeIntegerValue("PreviewPanelWidth", 0, 0));
  SerializeViewChoices(settings, layout.View);
  return layout;
}

void WriteBrowserSetting(const std::function<void(TStructuredSerializer&)>& write) {
  TSerializerRef writer = ConfigManager().OpenWriter("Browser");
  TStructuredSerializer& settings = *writer;
  write(settings);
  settings.Flush();
}

TFileType* FileTypeAtBoxPosition(int position) {
  return position < 0 || position >= static_cast<int>(std::size(BoxTypes)) ? nullptr
                                                                           : FileTypeList().FindFileType(BoxTypes[position]);
}

void TBrowseForm::WriteLayout() {
  WriteBrowserSetting([this](TStructuredSerializer& settings) {
    const QList<int> panes = static_cast<QSplitter*>(FTree->parentWidget())->sizes();
    const QList<int> rows = FMainSplitter->sizes();
    settings.SerializeIntegerValue("TreeWidth", panes.value(0), 220);
    settings.SerializeIntegerValue("BottomHeight", rows.value(1), 110);
    settings.SerializeIntegerValue("PreviewPanelWidth", PreviewSplitter()->sizes().value(1), 0);
    SerializeBooleanDefault(settings, "LibraryOnly", FLibraryOnly, true);
    settings.SerializeIntegerValue("VisibleFiles", BoxPosition(FFilter), 2);
    TBrowseViewChoices choices = ViewChoices();
    SerializeViewChoices(settings, choices);
  });
}

TBrowseForm::TBrowseForm(int mode, TFileType* filter, const std::string& startPath, const std::string& baseClass,
                         QWidget* parent, bool libraryOnly)
    : QWidget(parent), FMode(mode), FBaseClass(baseClass) {
  setObjectName(QStringLiteral("BrowseForm"));
  FEditCommands = std::make_unique<TBrowseEditCommands>(*this);
  // The file changes that came during an edit in place, once its editor has closed.
  FEditCommands->OnRenameEnded = [this] {
    if (FFolderTree->ChangesPending()) QTimer::singleShot(0, this, [this] { FFolderTree->ApplyChanges(); });
  };
  BuildControls();
  FileManager().Subscribe(&TBrowseForm::FilesChanged, this);
  ApplyEntryFont(nullptr);
  ConfigManager().Add(MakeMethod<&TBrowseForm::ApplyEntryFont>(this));
  SetFileTypeFilter(filter);
  if (FMode == bmWindow) {
    FLibraryOnly = libraryOnly && filter != nullptr && !WithoutTrailingDelimiter(FLibraryFolder).empty();
    UpdateViewCommands();
    const TBrowserLayout layout = ReadBrowserLayout();
    static_cast<QSplitter*>(FTree->parentWidget())->setSizes({layout.TreeWidth, std::max(160, width() - layout.TreeWidth)});
    FMainSplitter->setSizes({std::max(100, height() - layout.BottomHeight), layout.BottomHeight});
    if (layout.PreviewPanelWidth > 0) {
      // Never narrower than the preview itself.
      const int preview = std::max(layout.PreviewPanelWidth, FPreviews->PreviewBox()->minimumWidth());
      PreviewSplitter()->setSizes({std::max(100, width() - preview), preview});
    }
  }
  // The window starts as the last window was left, a dialog as that dialog was left.
  TBrowseViewChoices choices;
  if (FMode == bmWindow) {
    choices = ReadBrowserLayout().View;
  } else {
    TSerializerRef reader = ConfigManager().OpenFormReader(BrowseDialogName);
    SerializeViewChoices(*reader, choices);
  }
  FPreviews->SetViewStyle(choices.ViewStyle);
  FGroupByRating = choices.GroupByRating;
  FList->setProperty(GroupByRatingProperty, FGroupByRating);
  UpdateViewCommands();
  // The ratings as their files hold them now: the first list shows their marks and groups by them.
  FormulaRatings().Reload();
  BuildTree();
  try {
    if (startPath.empty()) throw EBrowseException(startPath);
    GoToPath(startPath);
  } catch (const EBrowseException&) {
    NavigateToDefault();
  }
  FCreating = false;
  if (FMode == bmSave) FileNameInput()->setFocus();
  else ListView()->setFocus();
}

TBrowseForm::~TBrowseForm() {
  ConfigManager().Remove(MakeMethod<&TBrowseForm::ApplyEntryFont>(this));
  FItemList->WriteColumnSettings();
  FileManager().Unsubscribe(&TBrowseForm::FilesChanged, this);
}

// ---- the default action

void TBrowseForm::DefaultAction(bool fromList) {
  QTreeWidgetItem* item = FItemList->SelectedItem();
  // In the save dialog a name typed over the selected file counts, not the selection.
  if (!fromList && item && FMode == bmSave && ViewKind() == vkFolder && !FileNameInput()->text().isEmpty() &&
      FileNameInput()->text() != item->text(0))
    item = nullptr;
  if (!fromList && item && FMode == bmSave && ViewKind() == vkFolder && item->data(0, KindRole).toInt() == nkFile &&
      !TitleInput()->text().isEmpty()) {
    // A file and a title: save into that file.
    item = nullptr;
  }
  try {
    if (item) {
      const std::string name = ToStdString(item->data(0, NameRole).toString());
      switch (ViewKind()) {
        case vkComputer:
          GoToPath(name);
          return;
        case vkFolder:
          GoToPath(JoinPath(FCurrentPath, name));
          return;
        default:
          break;
      }
      if (ViewKind() < vkParameters) return;
      if (FMode == bmOpen) {
        if (OnAccept) OnAccept();
      } else if (FMode == bmSave) {
        if (ValidateSave() && OnAccept) OnAccept();
      } else if (OnOpenItem) {
        for (QTreeWidgetItem* selected : FList->selectedItems())
          OnOpenItem(ContainerFile(), ToStdString(selected->data(0, NameRole).toString()));
      }
      return;
    }
    if (FMode == bmWindow && FShownNode && Kind(FShownNode) == nkFile && ViewKind() == vkParameters &&
        FList->topLevelItemCount() == 0 && OnOpenItem) {
      // A fractal file has no entries to pick: it opens as a whole.
      OnOpenItem(ContainerFile(), {});
      return;
    }
    if (FMode != bmSave) return;
    std::string folder;
    switch (ClassifySaveName(FCurrentPath, ToStdString(FileNameInput()->text()), folder)) {
      case ssNavigate:
        GoToPath(folder);
        return;
      case ssPickFile:
        AdvMessageDlg("Please click a file first, or type a file name.", mtWarning, MsgDlgButtons({mbOK}), 0);
        FileNameInput()->setFocus();
        return;
      case ssValidate:
        if (ValidateSave() && OnAccept) OnAccept();
        return;
    }
  } catch (const EBrowseException& error) {
    ShowError(error.what());
  }
}

bool TBrowseForm::ValidateSave() {
  TSaveInput input;
  FSavePanel->ReadInto(input);
  input.Type = FFilter;
  input.CurrentPath = FCurrentPath;
  if (input.FileName.empty() && !ContainerFile().empty()) input.FileName = ExtractFileName(ContainerFile());
  TSaveOutcome outcome;
  try {
    outcome = zv::ValidateSave(input);
  } catch (const std::exception& error) {
    // A file that cannot be read shows its error and keeps the dialog open.
    ShowError(error.what());
    FSavePanel->Focus(scFileName);
    return false;
  }
  if (!outcome.Accepted) {
    FSavePanel->Focus(outcome.Focus);
    return false;
  }
  FSelectedFile = outcome.SelectedFile;
  FSelectedEntry = outcome.SelectedEntry;
  FTitle = outcome.Title;
  FSaveFormulas = outcome.SaveFormulas;
  FSaveColor = outcome.SaveColor;
  FSaveOpacity = outcome.SaveOpacity;
  return true;
}

// ---- keys

void TBrowseForm::ShowHelp() { HelpViewer().ShowTopic(QString::fromLatin1(BrowserHelpTopic)); }

void TBrowseForm::keyPressEvent(QKeyEvent* event) {
  // The window leaves F1 to the main window's context help, which asks the window for its topic.
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier && FMode != bmWindow) {
    ShowHelp();
    return;
  }
  if (event->key() == Qt::Key_Escape && FMode != bmWindow) {
    if (OnReject) OnReject();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TBrowseForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  if (watched == FLocation || watched == FLocation->lineEdit()) {
    if (!enter) return false;
    LocationChosen(ToStdString(FLocation->currentText()));
    return true;
  }
  // The keys an in-place editor leaves (Enter, once the editor has taken the text) end here: they
  // neither open the item nor reach a dialog's default button.
  if (FEditCommands->IsEditingLabel()) return enter;
  if (key->key() == Qt::Key_Backspace) {
    GoUp();
    return true;
  }
  if (key->key() == Qt::Key_Delete) {
    FEditCommands->DeleteSelection();
    return true;
  }
  if (key->key() == Qt::Key_F2) {
    FEditCommands->BeginRename();
    return true;
  }
  if (enter) {
    if (watched == FTree && FMode != bmSave) {
      ListView()->setFocus();
      if (!FList->currentItem() && FList->topLevelItemCount() > 0) FList->setCurrentItem(FList->topLevelItem(0));
    } else {
      const bool fromList = watched == FList || watched == FPreviews->IconView();
      // The item with the focus frame is the one Enter opens, selected or not (the list's first item
      // when the list has just taken the focus).
      if (fromList && FList->selectedItems().isEmpty() && FList->currentItem())
        FList->currentItem()->setSelected(true);
      DefaultAction(fromList);
    }
    return true;
  }
  return false;
}

}  // namespace zv
