/*
 * Edits the program's folders and the formula search paths through one list and one edit field.
 * Fill copies the configuration into FFolders, the handlers connected in Create change that copy,
 * and Apply hands it back to the configuration. RowChanged shows the current row in the controls
 * below the list, and the list row doubles as the index into FFolders. FFilling tells the Remember
 * handler that the page itself, not the user, is setting the controls.
 */
#include "ui/options/FoldersOptionsPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "foundation/GenUtils.h"
#include "foundation/ShellUtils.h"
#include "framework/GenSetup.h"
#include "framework/controls/QtStrings.h"
#include "ui/options/OptionsWidgets.h"

namespace zv {

namespace {

// The order is binding: rows 0 to 9 index FFolders.Folders, and rows 0 to 2 also index
// FFolders.Remember.
const char* const FolderCaptions[] = {"Open files in",     "Fractal files",     "Exported images", "System folder",
                                      "Parameter library", "Gradient library",  "Formula library", "Public formulas",
                                      "Help on formulas",  "Image library",     "Additional search paths"};
// The last row is no single folder; it edits FFolders.SearchPaths and has no folder dialog.
constexpr int SearchPathRow = 10;

}  // namespace

void TFoldersOptionsPage::Create(QWidget* page) {
  auto* grid = new QGridLayout(page);
  FFolderList = NewReportList("FolderList", {QStringLiteral("Folder"), QStringLiteral("Location")});
  for (const char* caption : FolderCaptions) new QTreeWidgetItem(FFolderList, {QString::fromLatin1(caption)});
  FitReportList(FFolderList, 11);
  FFolderEdit = NewTextEdit("FolderEdit");
  FFolderLabel = NewBuddyLabel(QString(), FFolderEdit);
  FFolderSelectButton = new QPushButton(QStringLiteral("Select &Folder..."));
  FFolderSelectButton->setObjectName(QStringLiteral("FolderSelectButton"));
  FRememberCheck = NewCheck(QStringLiteral("&Remember last location"), "RememberCheck");
  FFolderNote = new QLabel;
  FFolderNote->setObjectName(QStringLiteral("FolderNote"));
  FFolderNote->setWordWrap(true);
  grid->addWidget(FFolderList, 0, 0, 1, 2);
  grid->addWidget(FFolderLabel, 1, 0, 1, 2);
  grid->addWidget(FFolderEdit, 2, 0);
  grid->addWidget(FFolderSelectButton, 2, 1);
  grid->addWidget(FRememberCheck, 3, 0, 1, 2);
  grid->addWidget(FFolderNote, 4, 0, 1, 2);
  grid->setRowStretch(0, 1);
  grid->setColumnStretch(0, 1);

  auto rowIndex = [this] { return FFolderList->indexOfTopLevelItem(FFolderList->currentItem()); };
  connect(FFolderList, &QTreeWidget::currentItemChanged, this, [this] { RowChanged(); });
  // textEdited fires for the user's typing and not for setText, so RowChanged can load the field
  // without writing back into FFolders.
  connect(FFolderEdit, &QLineEdit::textEdited, this, [this, rowIndex](const QString& text) {
    const int row = rowIndex();
    if (row < 0) return;
    if (row == SearchPathRow) {
      FFolders.SearchPaths = ToStdString(text);
    } else {
      // Clearing the field does not clear the folder. The working copy and the list cell keep the
      // last text that was not blank, and it reappears when the row is selected again.
      if (text.trimmed().isEmpty()) return;
      FFolders.Folders[static_cast<std::size_t>(row)] = ExpandFolder(ToStdString(text));
    }
    // The cell shows the text as typed, while the working copy holds the result of ExpandFolder.
    FFolderList->currentItem()->setText(1, text);
  });
  connect(FFolderSelectButton, &QPushButton::clicked, this, [this, rowIndex] {
    const int row = rowIndex();
    if (row < 0 || row == SearchPathRow) return;
    const std::string current = FFolders.Folders[static_cast<std::size_t>(row)];
    const std::string chosen = BrowseForFolder(Dialog(), "Select " + std::string(FolderCaptions[row]), current);
    // An empty or unchanged result leaves the row as it is.
    if (chosen.empty() || chosen == current) return;
    FFolders.Folders[static_cast<std::size_t>(row)] = chosen;
    FFolderList->currentItem()->setText(1, FolderCell(chosen));
    // The current row has not changed, so no signal would bring the new folder into the edit
    // field.
    RowChanged();
  });
  connect(FRememberCheck, &QCheckBox::toggled, this, [this, rowIndex](bool on) {
    // The row test keeps the index within the three folders that have a Remember setting.
    if (const int row = rowIndex(); !FFilling && row >= 0 && row < 3) FFolders.Remember[row] = on;
  });
}

void TFoldersOptionsPage::Fill() {
  FFolders = ReadFolderPage(*ConfigManager().Folder);
  for (int row = 0; row < SearchPathRow; ++row)
    FFolderList->topLevelItem(row)->setText(1, FolderCell(FFolders.Folders[static_cast<std::size_t>(row)]));
  FFolderList->topLevelItem(SearchPathRow)->setText(1, QString::fromStdString(FFolders.SearchPaths));
  // Filling does not change the current row, so the controls below the list must be refreshed
  // explicitly.
  RowChanged();
}

// With no current item the row is -1, and the controls are then emptied and disabled.
void TFoldersOptionsPage::RowChanged() {
  const int row = FFolderList->indexOfTopLevelItem(FFolderList->currentItem());
  // The earlier value is put back at the end instead of false, so a call made while the flag was
  // already set leaves it set.
  const bool filling = FFilling;
  FFilling = true;
  // The ampersand makes the caption's first letter the shortcut to the edit field: row 0 gives
  // "&Open files in:".
  FFolderLabel->setText(row < 0 ? QString() : QStringLiteral("&%1:").arg(QString::fromLatin1(FolderCaptions[row])));
  FFolderEdit->setEnabled(row >= 0);
  FFolderSelectButton->setEnabled(row >= 0 && row != SearchPathRow);
  FFolderEdit->setText(row < 0 ? QString()
                       : row == SearchPathRow ? QString::fromStdString(FFolders.SearchPaths)
                                              : FolderCell(FFolders.Folders[static_cast<std::size_t>(row)]));
  FRememberCheck->setEnabled(row >= 0 && row < 3);
  FRememberCheck->setChecked(row >= 0 && row < 3 && FFolders.Remember[row]);
  FFolderNote->setText(row == SearchPathRow
                           ? QStringLiteral("The search paths apply to all formula types. Specify multiple paths by "
                                            "separating them with semicolons (;).")
                           : QStringLiteral("Changes to the system folder will take effect the next time you start "
                                            "Zarvex Orbita."));
  FFilling = filling;
}

void TFoldersOptionsPage::Apply() { ApplyFolderPage(*ConfigManager().Folder, FFolders); }

// Tests the working copy, so folders changed on the page count before they are stored.
void TFoldersOptionsPage::Check(TOptionsChecks& checks) const {
  if (!PublicFolderInsideFormulaFolder(FFolders.Folders[fkFormula], FFolders.Folders[fkFormulaPublic]))
    checks.Refuse(FFolderList, "The Public formulas folder must be located in the main formula library");
}

void TFoldersOptionsPage::Entered() { SelectFirstRow(FFolderList); }

}  // namespace zv
