/*
 * Asks what to do about a formula that cannot be found, and looks for files that hold it while the
 * dialog is open. The constructor builds the controls, restores the settings and queues Search,
 * which then runs inside the dialog's event loop and adds matches as they come. Search handles
 * events between steps, so accept and done can run in the middle of it; FClosing is how done tells
 * it to stop. accept turns the chosen radio button into the result code, and
 * ShowMissingFormulaForm reads the code and the file after exec returns.
 */
#include "ui/dialogs/MissingFormulaForm.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "document/FracParReaders.h"
#include "foundation/GenUtils.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/EntryFileHooks.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/controls/QtStrings.h"

namespace zv {
namespace {

// Splits at either kind of slash, so "sets\mine.x" and "sets/mine.x" both give "mine.x" on every
// platform.
std::string LastComponent(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

TMissingFormulaForm::TMissingFormulaForm(const std::string& fileName, const std::string& entryName, QWidget* parent)
    : QDialog(parent), FFileName(fileName), FEntryName(entryName) {
  setObjectName("MissingFormulaForm");
  setWindowTitle("Missing Formula");
  const std::string name = LastComponent(fileName);
  const size_t dot = name.rfind('.');
  const TFileType* type = dot == std::string::npos ? nullptr : FileTypeList().FindByExtension(name.substr(dot));
  // The null test matters: without it an unknown extension would count as a class whenever no
  // class library type is registered.
  FIsClass = type != nullptr && type == EntryFileHooks().GetClassLibraryType();

  auto* layout = new QVBoxLayout(this);
  auto* message = new QLabel(
      ToQString("Zarvex Orbita was unable to find " + FormatEntryReference(name, entryName, FIsClass) + "."), this);
  message->setWordWrap(true);
  layout->addWidget(message);
  FStatus = new QLabel("Searching for possible matches...", this);
  layout->addWidget(FStatus);
  FMatches = new QTreeWidget(this);
  FMatches->setColumnCount(2);
  FMatches->setHeaderLabels({"Formula", "File"});
  FMatches->setRootIsDecorated(false);
  FMatches->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FMatches->setSelectionBehavior(QAbstractItemView::SelectRows);
  // A long path keeps its file name in view; the whole path is the row's tool tip.
  FMatches->setTextElideMode(Qt::ElideMiddle);
  layout->addWidget(FMatches, 1);
  layout->addWidget(new QLabel("What do you want to do?", this));
  const char* const captions[] = {"&Use the formula selected in the list above",
                                  "&Look for the formula on your computer",
                                  "&Download the formula from the online formula library", "&Try again"};
  // The index of a button is also its result code, so the captions must stay in the order of the
  // mf constants that accept reports.
  for (size_t i = 0; i < FChoices.size(); ++i) {
    FChoices[i] = new QRadioButton(captions[i], this);
    layout->addWidget(FChoices[i]);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(520, 380);

  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));
  // The widths are applied only after the placement call above, which may have changed the two
  // members through SerializeSettings.
  FMatches->setColumnWidth(0, FFormulaWidth);
  FMatches->setColumnWidth(1, FFileWidth);
  FAction = std::clamp(FAction, 0, 4);
  // A remembered action may be 4, but there are only four buttons, 0 to 3, so 4 checks the last
  // one, "Try again".
  FChoices[static_cast<size_t>(std::min(FAction, 3))]->setChecked(true);
  // Only a known kind of file can be searched for; the search starts once the dialog shows.
  if (type != nullptr) QTimer::singleShot(0, this, [this] { Search(); });
}

TMissingFormulaForm::~TMissingFormulaForm() = default;

void TMissingFormulaForm::SerializeSettings(TStructuredSerializer& serializer) {
  // The members first take the widths the columns have now, so that saving records what the user
  // dragged them to. The serializer's answers then replace them, with 150 and 250 as defaults.
  if (FMatches) {
    FFormulaWidth = FMatches->columnWidth(0);
    FFileWidth = FMatches->columnWidth(1);
  }
  FFormulaWidth = serializer.SerializeIntegerValue("FormulaWidth", FFormulaWidth, 150);
  FFileWidth = serializer.SerializeIntegerValue("FileWidth", FFileWidth, 250);
  FAction = std::clamp(serializer.SerializeIntegerValue("Action", FAction, 0), 0, 4);
}

void TMissingFormulaForm::Search() {
  // One search per dialog. FSearching also turns away a call that arrives from processEvents while
  // the first search is still running.
  if (FSearchFinished || FSearching) return;
  FSearching = true;
  // The callback receives a path for a match and null otherwise; in both cases it handles events
  // and answers whether to go on. The form outlives the search even when closed meanwhile, because
  // exec cannot return before this nested call has.
  SearchFormulaMatches(FFileName, FEntryName, FIsClass, [this](const std::string* match) {
    if (match) {
      auto* row = new QTreeWidgetItem(FMatches, {ToQString(FEntryName), ToQString(AbbreviateFolder(*match))});
      row->setToolTip(1, row->text(1));
      // The first match is selected at once, so the option to use a match works without a click.
      // Later matches leave the selection alone.
      if (FMatches->topLevelItemCount() == 1) {
        FMatches->setCurrentItem(row);
        row->setSelected(true);
      }
    }
    // The dialog stays responsive, and a close ends the search.
    QApplication::processEvents();
    return !FClosing;
  });
  FSearchFinished = true;
  FSearching = false;
  if (!FClosing)
    FStatus->setText(FMatches->topLevelItemCount() == 0 ? "No matches were found."
                                                        : "The following possible matches were found:");
}

void TMissingFormulaForm::accept() {
  int code = 0;
  for (size_t i = 0; i < FChoices.size(); ++i)
    if (FChoices[i]->isChecked()) code = static_cast<int>(i);
  QTreeWidgetItem* row = FMatches->currentItem();
  // A current row need not be selected, since Ctrl+click can deselect it, so both are tested. An
  // empty list has no current row and fails here too; returning without the base call keeps the
  // dialog open.
  if (code == mfUseMatch && (row == nullptr || !row->isSelected())) {
    AdvMessageDlg("Please select a file from the list, or choose another option \r\nif there are no files in the list.",
                  mtWarning, MsgDlgButtons({mbOK}), 0);
    return;
  }
  FResultCode = code;
  // Set before QDialog::accept, which calls done, where the settings are saved with the new
  // choice.
  FAction = code;
  // The row shows the path as AbbreviateFolder shortened it, so it is expanded again for the
  // caller.
  if (code == mfUseMatch) FMatchFile = ExpandFolder(row->text(1).toStdString());
  QDialog::accept();
}

void TMissingFormulaForm::done(int result) {
  // Set first, so that a search still running gets false from its callback and leaves the status
  // label alone.
  FClosing = true;
  // Any close but OK cancels and keeps the remembered choice as it was.
  if (result != QDialog::Accepted) FResultCode = mfCancel;
  ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  QDialog::done(result);
}

int ShowMissingFormulaForm(const std::string& fileName, const std::string& entryName, std::string& matchFile) {
  TMissingFormulaForm form(fileName, entryName, QApplication::activeWindow());
  form.exec();
  // For the other answers, cancelling included, the caller's matchFile keeps its value.
  if (form.ResultCode() == mfUseMatch) matchFile = form.MatchFile();
  return form.ResultCode();
}

}  // namespace zv
