/*
 * Chooses a parameter file, the sets in it to render and the folder for their images.
 * LoadParameterSets reads the file into FSets and adds a list row for each set, so row i always
 * stands for FSets[i]; the other methods index by that. UpdateSelection then sets the ticks by the
 * selection mode, and must run again when the mode or folder changes. At OK, CanClose checks file,
 * ticks, names and folder, and JobParameterText reads the file anew to build the text of the job
 * from the ticked rows.
 */
#include "ui/main/render/RenderFilesGroup.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <cstdio>
#include <filesystem>
#include <map>

#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "foundation/ShellUtils.h"
#include "foundation/entries/CompEntries.h"
#include "framework/GenSetup.h"
#include "framework/controls/QtStrings.h"
#include "platform/Exception.h"
#include "ui/main/render/RenderSettings.h"

namespace zv {

TRenderFilesGroup::TRenderFilesGroup(TRenderSettings& values, const TRenderSource& source, QWidget* parent)
    : TRenderGroup(QStringLiteral("Files"), values, source, parent) {
  FGrid = new QGridLayout(this);
  FParameterFileInput = new QLineEdit(this);
  FParameterFileInput->setObjectName(QStringLiteral("ParameterFileInput"));
  FDestinationFolderInput = new QLineEdit(this);
  FDestinationFolderInput->setObjectName(QStringLiteral("DestinationFolderInput"));
  // The positions are the values of FileSelect: UpdateSelection tests 1 for "Skip existing" and 2
  // for "Select:".
  FFileSelectInput = MakeCombo("FileSelectInput", {"All", "Skip existing", "Select:"}, false);
  // Which sets by kind: kept with the other values, but never shown; the selection takes its place.
  FFileTypeInput = MakeCombo("FileTypeInput", {"Stills and animations", "Only stills", "Only animations"}, false);
  FFileTypeInput->setVisible(false);
  FImagesList = new QListWidget(this);
  FImagesList->setObjectName(QStringLiteral("ImagesList"));
  FImagesList->setMinimumHeight(120);
  auto* browseFile = new QPushButton(QStringLiteral("Brow&se..."), this);
  browseFile->setObjectName(QStringLiteral("BrowseParameterFileButton"));
  browseFile->setToolTip(QStringLiteral("Browse (Ctrl+P)"));
  auto* browseFolder = new QPushButton(QStringLiteral("&Browse..."), this);
  browseFolder->setObjectName(QStringLiteral("BrowseDestinationFolderButton"));
  browseFolder->setToolTip(QStringLiteral("Browse (Ctrl+B)"));
  FGrid->addWidget(new QLabel(QStringLiteral("Parameter file:"), this), 0, 0);
  FGrid->addWidget(FParameterFileInput, 0, 1);
  FGrid->addWidget(browseFile, 0, 2);
  FGrid->addWidget(new QLabel(QStringLiteral("Destination folder:"), this), 1, 0);
  FGrid->addWidget(FDestinationFolderInput, 1, 1);
  FGrid->addWidget(browseFolder, 1, 2);
  // Row 2 is left free for AddFormatRow.
  FGrid->addWidget(new QLabel(QStringLiteral("Parameter sets:"), this), 3, 0);
  FGrid->addWidget(FFileSelectInput, 3, 1);
  // Shares its cell with the selection box, which works only because this one is hidden.
  FGrid->addWidget(FFileTypeInput, 3, 1);
  FGrid->addWidget(FImagesList, 4, 0, 1, 3);
  FGrid->setColumnStretch(1, 1);

  connect(browseFile, &QPushButton::clicked, this, Guarded([this] { BrowseParameterFile(); }));
  connect(browseFolder, &QPushButton::clicked, this, Guarded([this] { BrowseDestinationFolder(); }));
  connect(FFileSelectInput, &QComboBox::currentIndexChanged, this, Guarded([this] {
            FValues.FileSelect = FFileSelectInput->currentIndex();
            UpdateSelection();
          }));
  connect(FFileTypeInput, &QComboBox::currentIndexChanged, this, Guarded([this] {
            FValues.FileType = FFileTypeInput->currentIndex();
            emit Changed();
          }));
  // Followed at each key, since the folder decides which images already exist and so which rows
  // "Skip existing" unticks.
  connect(FDestinationFolderInput, &QLineEdit::textEdited, this, Guarded([this] {
            FFolder = ExpandFolder(FDestinationFolderInput->text().trimmed().toStdString());
            UpdateSelection();
          }));
  // editingFinished also comes when the box merely loses the focus. Without the comparison that
  // would reload the list and lose the user's ticks.
  connect(FParameterFileInput, &QLineEdit::editingFinished, this, Guarded([this] {
            const std::string typed = ExpandFolder(FParameterFileInput->text().trimmed().toStdString());
            if (typed == FParameterFile) return;
            FParameterFile = typed;
            LoadParameterSets();
          }));
  // A tick set by the user reports a change. UpdateSelection changes rows under FFilling and emits
  // a single Changed at its end instead of one for each row.
  connect(FImagesList, &QListWidget::itemChanged, this, Guarded([this] { emit Changed(); }));
}

void TRenderFilesGroup::Open(const std::string& fileName) {
  FParameterFile = ExpandFolder(fileName);
  const std::string exportFolder = ConfigManager().Folder->GetFolder(fkExport);
  // The default is a subfolder of the export folder named after the parameter file, which keeps
  // the images of different files apart. Without an export folder FFolder stays as it was.
  if (!exportFolder.empty()) FFolder = (std::filesystem::path(exportFolder) / ExtractBaseName(FParameterFile)).string();
  FParameterFileInput->setText(ToQString(AbbreviateFolder(FParameterFile)));
  FDestinationFolderInput->setText(ToQString(AbbreviateFolder(FFolder)));
  // Needed explicitly, as setText emits neither textEdited nor editingFinished.
  LoadParameterSets();
}

// Takes in the format widgets made by another group; adding them to this grid makes them children
// of this group, so they are shown and destroyed with it.
void TRenderFilesGroup::AddFormatRow(QWidget* format, QWidget* options) {
  FGrid->addWidget(new QLabel(QStringLiteral("Format:"), this), 2, 0);
  FGrid->addWidget(format, 2, 1);
  FGrid->addWidget(options, 2, 2);
}

void TRenderFilesGroup::Fill() {
  FFileSelectInput->setCurrentIndex(FValues.FileSelect);
  FFileTypeInput->setCurrentIndex(FValues.FileType);
}

// Rebuilds FSets and the rows together, in the same order, and so drops all earlier ticks.
void TRenderFilesGroup::LoadParameterSets() {
  FSets.clear();
  try {
    std::unique_ptr<TEntryReader> entries = TEntryReader::CreateFromFile(FParameterFile, true);
    for (int i = 0; i < entries->Count(); ++i) {
      TEntryData* entry = entries->GetEntry(i);
      // Comments and the embedded formula entries ("name:kind") are no images.
      if (!entry || entry->IsClass() || entry->IsComment() || entry->GetName().find(':') != std::string::npos)
        continue;
      // The name finds the entry again in JobParameterText; the title is what the list shows and
      // what the image file is named after.
      FSets.push_back({entry->GetName(), entry->GetTitle()});
    }
  } catch (const Exception&) {
    // A file that cannot be read lists nothing; OK says so.
  }
  {
    const QScopedValueRollback filling(FFilling, true);
    FImagesList->clear();
    for (const TParameterSet& set : FSets) FImagesList->addItem(ToQString(set.Title));
  }
  UpdateSelection();
}

std::string TRenderFilesGroup::SetImageFile(size_t set, int32_t position) const {
  // Characters that a file name cannot hold are replaced here, so two different titles can still
  // end in the same file.
  std::string base = ReplaceInvalidFileNameChars(FSets[set].Title);
  // As the job names an image without a title: by its place among the job's sets.
  if (base.find_first_not_of(' ') == std::string::npos) {
    char name[32];
    // At least three digits: position 7 gives "Image007". The buffer has room for the longest
    // int32_t.
    std::snprintf(name, sizeof name, "Image%.3d", position);
    base = name;
  }
  return (std::filesystem::path(FFolder) / (base + RenderExtension(FValues.FormatIndex))).string();
}

// Brings the rows in line with the selection mode. In Select the user can change the ticks; in the
// other two modes they are set here and cannot be clicked.
void TRenderFilesGroup::UpdateSelection() {
  {
    // setFlags and setCheckState both emit itemChanged.
    const QScopedValueRollback filling(FFilling, true);
    for (int item = 0; item < FImagesList->count(); ++item) {
      QListWidgetItem* row = FImagesList->item(item);
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      if (FValues.FileSelect == 2) {
        row->setFlags(flags | Qt::ItemIsUserCheckable);
        // Select keeps the user's ticks; a list new to Select starts with every set ticked.
        if (row->data(Qt::CheckStateRole).isNull()) row->setCheckState(Qt::Checked);
        continue;
      }
      row->setFlags(flags);
      // With an error code, a path that cannot be queried counts as not existing instead of
      // throwing, and its set stays ticked.
      std::error_code error;
      const bool skip = FValues.FileSelect == 1 && !FFolder.empty() &&
                        std::filesystem::exists(SetImageFile(static_cast<size_t>(item), item), error);
      row->setCheckState(skip ? Qt::Unchecked : Qt::Checked);
    }
    // The rows are painted on the viewport, which has a role of its own.
    FImagesList->viewport()->setBackgroundRole(FValues.FileSelect == 2 ? QPalette::Base : QPalette::Button);
  }
  emit Changed();
}

int32_t TRenderFilesGroup::TickedSets() const {
  int32_t count = 0;
  for (int item = 0; item < FImagesList->count(); ++item)
    if (FImagesList->item(item)->checkState() == Qt::Checked) ++count;
  return count;
}

// The checks that change nothing come first, then the question about the folder. The folder is
// created last, so a refusal for another reason leaves no empty folder behind.
bool TRenderFilesGroup::CanClose() {
  std::error_code error;
  if (!std::filesystem::is_regular_file(FParameterFile, error))
    return RefuseRender(FParameterFileInput, "Please enter the name of an existing parameter file.");
  if (TickedSets() == 0) return RefuseRender(FFileSelectInput, "Please select at least one parameter set to render.");
  // Two ticked sets of one title would write one image over the other.
  std::map<std::string, std::string> names;
  for (int item = 0; item < FImagesList->count(); ++item) {
    if (FImagesList->item(item)->checkState() != Qt::Checked) continue;
    // Each pass adds one name or returns, so names.size() is the number of ticked sets before this
    // one. With rows 0, 2 and 5 ticked, an untitled row 5 has position 2 and is named "Image002".
    const std::string file = SetImageFile(static_cast<size_t>(item), static_cast<int32_t>(names.size()));
    // emplace leaves an entry that is already there alone and returns it, which gives the message
    // the title of the earlier set.
    const auto [previous, added] = names.emplace(file, FSets[static_cast<size_t>(item)].Title);
    if (!added)
      return RefuseRender(FFileSelectInput, "The parameter sets '" + previous->second + "' and '" +
                                                FSets[static_cast<size_t>(item)].Title + "' would both be saved as '" +
                                                std::filesystem::path(file).filename().string() +
                                                "'.\nPlease select only one of them.");
  }
  const std::string cannot = "The directory '" + FFolder + "' could not be created.";
  // A relative folder would depend on the program's working directory.
  if (FFolder.empty() || !std::filesystem::path(FFolder).is_absolute())
    return RefuseRender(FDestinationFolderInput, cannot);
  if (std::filesystem::is_directory(FFolder, error)) {
    if (!AskRender("The destination folder already exists.\nDo you want to replace existing files in this folder?",
                   mtConfirmation)) {
      FDestinationFolderInput->setFocus();
      return false;
    }
  } else {
    // Creates missing parent folders too. The test after it covers both an error and a path that
    // is still no directory.
    std::filesystem::create_directories(FFolder, error);
    if (error || !std::filesystem::is_directory(FFolder, error)) return RefuseRender(FDestinationFolderInput, cannot);
  }
  return true;
}

// Unlike LoadParameterSets, this lets the exception of an unreadable file pass to the caller, as
// it does its own for a set that has gone.
std::string TRenderFilesGroup::JobParameterText() const {
  // One job of the ticked sets and the file's embedded formula entries: the job renders its sets one
  // after another into the folder and keeps one log for them (a job per set would start the log anew).
  std::unique_ptr<TEntryReader> entries = TEntryReader::CreateFromFile(FParameterFile, true);
  // These pointers are borrowed from entries, which therefore has to live until the last
  // CopyEntry.
  std::vector<TEntryData*> embedded;
  for (int i = 0; i < entries->Count(); ++i)
    if (TEntryData* entry = entries->GetEntry(i); entry && entry->GetName().find(':') != std::string::npos)
      embedded.push_back(entry);
  TEntryWriter writer;
  for (int item = 0; item < FImagesList->count(); ++item) {
    if (FImagesList->item(item)->checkState() != Qt::Checked) continue;
    const TParameterSet& set = FSets[static_cast<size_t>(item)];
    // Looks the set up by name because the file may have changed since the list was filled, and
    // positions with it.
    const int index = entries->IndexOf(set.Name);
    TEntryData* entry = index >= 0 ? entries->GetEntry(index) : nullptr;
    if (!entry) throw Exception("The parameter set '" + set.Title + "' is no longer in '" + FParameterFile + "'.");
    writer.CopyEntry(*entry, ecAsStored);
  }
  // The embedded entries are all copied, whichever sets are ticked, and follow the sets in the
  // text.
  for (TEntryData* formula : embedded) writer.CopyEntry(*formula, ecAsStored);
  return writer.GetText();
}

void TRenderFilesGroup::BrowseParameterFile() {
  QFileDialog dialog(window(), QStringLiteral("Browse Parameter File"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Parameter files (*.zpr *.par)"), QStringLiteral("All files (*)")});
  if (!FParameterFile.empty()) {
    dialog.setDirectory(ToQString(std::filesystem::path(FParameterFile).parent_path().string()));
    dialog.selectFile(ToQString(std::filesystem::path(FParameterFile).filename().string()));
  } else {
    dialog.setDirectory(ToQString(ConfigManager().Folder->GetFolder(fkParameter)));
  }
  // Cancel leaves the file, the list and its ticks as they are.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  FParameterFile = dialog.selectedFiles().front().toStdString();
  FParameterFileInput->setText(ToQString(AbbreviateFolder(FParameterFile)));
  LoadParameterSets();
}

void TRenderFilesGroup::BrowseDestinationFolder() {
  const std::string start = FFolder.empty() ? ConfigManager().Folder->GetFolder(fkExport) : FFolder;
  const std::string chosen = BrowseForFolder(window(), "Browse Destination Folder", start);
  // An empty answer means that no folder was chosen, so the old one stays.
  if (chosen.empty()) return;
  FFolder = chosen;
  FDestinationFolderInput->setText(ToQString(AbbreviateFolder(FFolder)));
  // The new folder may hold other images, which changes what "Skip existing" unticks.
  UpdateSelection();
}

}  // namespace zv
