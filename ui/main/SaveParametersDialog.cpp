// "Save Parameters": chooses the parameter file, the title and whether formulas go with the entry, and
// checks them before the window writes anything.
#include "ui/main/SaveParametersDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/GenUtils.h"
#include "foundation/entries/CompEntries.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "ui/main/DocumentForm.h"
#include "ui/main/RenderDialog.h"

namespace zv {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The name a parameter set is written to: ".zpr" is added to a name without extension.
std::string ParameterFileName(const std::string& typed) {
  // Any extension counts, so "set.txt" stays as it is and "set" becomes "set.zpr". An empty name
  // comes back as ".zpr", which is why Validate tests for an empty box before it calls this.
  return std::filesystem::path(typed).has_extension() ? typed : typed + ".zpr";
}

// Asks the system by opening the file for reading and closing it at once, so permissions are
// tested without reading any content.
bool Readable(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

// The F members start as the caller's values and change only at the end of a successful Validate,
// so after Cancel the accessors still return what was passed in.
TSaveParametersForm::TSaveParametersForm(const std::string& fileName, const std::string& entry,
                                         const std::string& title, bool saveFormulas, QWidget* parent)
    : QDialog(parent), FFile(fileName), FEntry(entry), FTitle(title), FSaveFormulas(saveFormulas) {
  setObjectName(QStringLiteral("SaveParametersForm"));
  setWindowTitle(QStringLiteral("Save Parameters"));
  auto* grid = new QGridLayout(this);
  // The box holds the abbreviated form of the path. Code that needs the real path must pass the
  // text through ExpandFolder first, as ListEntries, BrowseFile and Validate do.
  FFileInput = new QLineEdit(Text(AbbreviateFolder(fileName)), this);
  FFileInput->setObjectName(QStringLiteral("FileNameInput"));
  FFileInput->setMinimumWidth(360);
  auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
  browse->setObjectName(QStringLiteral("BrowseButton"));
  // Push buttons in a dialog are auto-default, so without this Enter in a text box could press
  // Browse instead of Save.
  browse->setAutoDefault(false);
  FEntryList = new QListWidget(this);
  FEntryList->setObjectName(QStringLiteral("EntryList"));
  FEntryList->setMinimumHeight(120);
  FTitleInput = new QLineEdit(Text(title), this);
  FTitleInput->setObjectName(QStringLiteral("TitleInput"));
  FFormulasCheck = new QCheckBox(QStringLiteral("Save &formulas with the parameters"), this);
  FFormulasCheck->setObjectName(QStringLiteral("SaveFormulasCheck"));
  FFormulasCheck->setChecked(saveFormulas);
  auto* fileLabel = new QLabel(QStringLiteral("File &name:"), this);
  fileLabel->setBuddy(FFileInput);
  auto* titleLabel = new QLabel(QStringLiteral("&Title:"), this);
  titleLabel->setBuddy(FTitleInput);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  FSaveButton = buttons->button(QDialogButtonBox::Save);
  grid->addWidget(fileLabel, 0, 0);
  grid->addWidget(FFileInput, 0, 1);
  grid->addWidget(browse, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Entries in the file:"), this), 1, 0, Qt::AlignTop);
  grid->addWidget(FEntryList, 1, 1, 1, 2);
  grid->addWidget(titleLabel, 2, 0);
  grid->addWidget(FTitleInput, 2, 1, 1, 2);
  grid->addWidget(FFormulasCheck, 3, 1, 1, 2);
  grid->addWidget(buttons, 4, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, [this] { RunCommand([this] { BrowseFile(); }); });
  // Listing waits for Enter or the loss of focus, so the file is not opened again at each typed
  // character.
  connect(FFileInput, &QLineEdit::editingFinished, this, [this] { ListEntries(); });
  // Picking an entry copies its title, ready to be overwritten or edited. The text is empty when
  // the list loses its current row, for example on clearing, and must not wipe a typed title.
  connect(FEntryList, &QListWidget::currentTextChanged, this, [this](const QString& text) {
    if (!text.isEmpty()) FTitleInput->setText(text);
  });
  // A file name of blanks counts as empty. The call below sets the first state, because the boxes
  // were filled before these connections existed.
  const auto enableSave = [this] {
    FSaveButton->setEnabled(!FFileInput->text().trimmed().isEmpty() && !FTitleInput->text().isEmpty());
  };
  connect(FFileInput, &QLineEdit::textChanged, this, enableSave);
  connect(FTitleInput, &QLineEdit::textChanged, this, enableSave);
  enableSave();
  // The list must be filled before the loop below can look for the given entry. The loop compares
  // the internal name stored with each row, not the title shown.
  ListEntries();
  // The given entry is selected; its title stays the one given.
  for (int i = 0; i < FEntryList->count(); ++i)
    if (FEntryList->item(i)->data(Qt::UserRole).toString().toStdString() == entry) {
      // With signals on, setCurrentRow would run the handler above and replace the caller's title
      // with the one stored in the file.
      const QSignalBlocker blocker(FEntryList);
      FEntryList->setCurrentRow(i);
    }
  FFileInput->setFocus();
}

// Clears first, so each early return or read error leaves an empty list rather than the entries of
// the previous file.
void TSaveParametersForm::ListEntries() {
  FEntryList->clear();
  const std::string fileName = ParameterFileName(ExpandFolder(FFileInput->text().trimmed().toStdString()));
  std::error_code error;
  // The error code overload reports a bad path without throwing. A file that does not exist yet is
  // a normal case here, as Save may name a new one.
  if (fileName.empty() || !std::filesystem::is_regular_file(fileName, error)) return;
  try {
    TEntryFileHandle file = FileManager().OpenFile(fileName, false);
    TEntryAccess access(*file);
    for (int i = 0; i < file->Count(); ++i) {
      TEntryData& data = *file->GetEntry(i);
      const std::string name = data.GetName();
      // Comment entries and those with a colon in their name are not offered as titles to pick.
      if (data.IsComment() || name.find(':') != std::string::npos) continue;
      auto* item = new QListWidgetItem(Text(data.GetTitle()), FEntryList);
      // The row shows the title, while the name travels with it as user data for the constructor's
      // search.
      item->setData(Qt::UserRole, Text(name));
    }
  } catch (const std::exception&) {
    // A file that cannot be read lists nothing; saving into it reports the error.
  }
}

// Only fills the file box and the list. The chosen name gets its checks in Validate, and
// cancelling leaves both as they were.
void TSaveParametersForm::BrowseFile() {
  QFileDialog dialog(this, QStringLiteral("Save Parameters"));
  dialog.setObjectName(QStringLiteral("SaveParametersFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // Saving adds an entry to an existing file; the entry question comes on Save.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(QStringLiteral("Parameter file (*.zpr)"));
  const std::string current = ExpandFolder(FFileInput->text().trimmed().toStdString());
  // An empty box starts in the configured parameter folder. Otherwise "/a/b.zpr" opens the folder
  // "/a" with "b.zpr" preselected.
  dialog.setDirectory(Text(current.empty() ? ConfigManager().Folder->GetFolder(fkParameter)
                                           : std::filesystem::path(current).parent_path().string()));
  if (!current.empty()) dialog.selectFile(Text(std::filesystem::path(current).filename().string()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  FFileInput->setText(Text(AbbreviateFolder(ParameterFileName(dialog.selectedFiles().front().toStdString()))));
  // Setting the text from code does not emit editingFinished, so the list has to be refreshed
  // here.
  ListEntries();
}

// Checks the file, then the title, then a clash with an existing entry, and stores the results
// only when all have passed. The parameter file itself is not written here.
bool TSaveParametersForm::Validate() {
  // Returns false so that a failed check can warn, move the focus and leave Validate in one
  // statement.
  const auto warn = [](QWidget* control, const std::string& text) {
    AdvMessageDlg(text, mtWarning, MsgDlgButtons({mbOK}), 0);
    control->setFocus();
    return false;
  };
  const std::string typed = ExpandFolder(FFileInput->text().trimmed().toStdString());
  std::error_code error;
  // The folder test uses the name as typed, before the extension is added: the existing folder
  // "/a/sets" would otherwise turn into the file name "/a/sets.zpr".
  if (typed.empty() || std::filesystem::is_directory(typed, error))
    return warn(FFileInput, "Please click a file first, or type a file name.");
  std::string fileName = ParameterFileName(typed);
  // A relative name is placed in the parameter folder, or in the current directory when none is
  // configured. With the folder "/p/q", "../a.zpr" becomes "/p/a.zpr"; the normalizing works on
  // the text alone, without following links.
  if (std::filesystem::path(fileName).is_relative()) {
    const std::string folder = ConfigManager().Folder->GetFolder(fkParameter);
    fileName = (std::filesystem::path(folder.empty() ? "." : folder) / fileName).lexically_normal().string();
  }
  const bool exists = std::filesystem::exists(fileName, error);
  // An existing file must be a regular one that opens for reading: a file read as empty would lose its
  // entries when the new one is written.
  if (exists ? !std::filesystem::is_regular_file(fileName, error) || !Readable(fileName)
             : !RenderDestinationValid(std::filesystem::absolute(fileName, error).string()))
    return warn(FFileInput, "The file name '" + fileName + "' is invalid.\nPlease enter a valid file name.");
  if (FTitleInput->text().isEmpty()) return warn(FTitleInput, "Please enter a title first.");
  const std::string title = StripQuotesAndBraces(FTitleInput->text().toStdString());
  const std::string identifier = TitleToIdentifier(title);
  std::string entry = identifier;
  if (exists) {
    TEntryFileHandle file = FileManager().OpenFileLoaded(fileName, false);
    TEntryAccess access(*file);
    // The clash is looked up by title, since that is what the user sees; the entry's name is
    // settled afterwards.
    const int index = file->IndexOfTitle(title);
    if (index >= 0) {
      // Every answer but Yes returns to the dialog with the F members unchanged.
      if (AdvMessageDlg("The entry '" + title + "' already exists in '" + fileName + "'.\nDo you want to overwrite it?",
                        mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) != mrYes)
        return false;
      // The save puts the new entry in the old one's place in one write.
      entry = file->GetEntry(index)->GetName();
    } else {
      // The title is new, but its identifier may already belong to another entry, so the file
      // supplies a name that is free.
      entry = file->MakeUniqueName(identifier);
    }
  }
  // From here nothing can refuse the save, so the four results are set together.
  FFile = fileName;
  FEntry = entry;
  FTitle = title;
  FSaveFormulas = FFormulasCheck->isChecked();
  // BrowseForSaveParameters starts from this file the next time it is called without a name.
  ConfigManager().Browser->SetLastFileName(FileTypeList().GetFileType(ftParameter), fileName);
  return true;
}

// Both accept and reject end here, which makes it the one place that can hold the dialog open.
// Cancel skips the validation.
void TSaveParametersForm::done(int result) {
  // A file that cannot be read shows its error and keeps the dialog open.
  bool close = result != QDialog::Accepted;
  // If Validate throws, the assignment never happens and close keeps its false.
  if (!close) RunCommand([&] { close = Validate(); });
  if (close) QDialog::done(result);
}

// The arguments are both input and output: they fill the dialog, and on Cancel they are left
// untouched.
bool BrowseForSaveParameters(std::string& fileName, std::string& entry, std::string& title, bool& saveFormulas,
                             QWidget* parent) {
  const std::string start =
      fileName.empty() ? ConfigManager().Browser->GetLastFileName(FileTypeList().GetFileType(ftParameter)) : fileName;
  TSaveParametersForm form(start, entry, title, saveFormulas, parent);
  if (form.exec() != QDialog::Accepted) return false;
  fileName = form.SelectedFile();
  entry = form.SelectedEntry();
  title = form.Title();
  saveFormulas = form.SaveFormulas();
  return true;
}

}  // namespace zv
