/*
 * Edits how previews are drawn, working on copies that Apply writes to the settings. Create builds
 * and connects the controls and has to run first, because the other methods use the control
 * pointers unchecked. Fill then copies the settings into the two vectors, the font and the edits.
 * A list row, a preview type and an index into both vectors are the same position, which
 * RowChanged and the edit slots rely on. Check must have passed before Apply, which takes each
 * parsed number as present.
 */
#include "ui/options/BrowserOptionsPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "foundation/GenUtils.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/QtStrings.h"
#include "ui/options/OptionsRules.h"
#include "ui/options/OptionsWidgets.h"

namespace zv {

void TBrowserOptionsPage::Create(QWidget* page) {
  auto* grid = new QGridLayout(page);

  auto* sets = new QGroupBox(QStringLiteral("Preview parameter sets"));
  auto* setsLayout = new QGridLayout(sets);
  FBrowserParamList = NewReportList("BrowserParamList", {QStringLiteral("Type"), QStringLiteral("File name"), QStringLiteral("Entry")});
  // Adds one row per preview type, in type order, so that row i later matches element i of
  // FPreviewFiles and FPreviewEntries. The tree given as parent owns the rows.
  for (int i = 0; i < TBrowserConfiguration::PreviewTypeCount(); ++i)
    new QTreeWidgetItem(FBrowserParamList, {QString::fromStdString(TBrowserConfiguration::GetPreviewType(i)->GetName())});
  FitReportList(FBrowserParamList, TBrowserConfiguration::PreviewTypeCount());
  FPreviewFileEdit = NewTextEdit("PreviewFileEdit");
  FPreviewEntryEdit = NewTextEdit("PreviewEntryEdit");
  FPreviewFileLabel = NewBuddyLabel(QString(), FPreviewFileEdit);
  FPreviewEntryLabel = NewBuddyLabel(QString(), FPreviewEntryEdit);
  FPreviewBrowseButton = new QPushButton(QStringLiteral("&Browse..."));
  FPreviewBrowseButton->setObjectName(QStringLiteral("PreviewBrowseButton"));
  auto* note = new QLabel(QStringLiteral("If you leave these values blank, Zarvex Orbita will use its own internal default parameter set."));
  note->setWordWrap(true);
  setsLayout->addWidget(FBrowserParamList, 0, 0, 1, 3);
  setsLayout->addWidget(FPreviewFileLabel, 1, 0);
  setsLayout->addWidget(FPreviewFileEdit, 1, 1);
  setsLayout->addWidget(FPreviewBrowseButton, 1, 2);
  setsLayout->addWidget(FPreviewEntryLabel, 2, 0);
  setsLayout->addWidget(FPreviewEntryEdit, 2, 1);
  setsLayout->addWidget(note, 3, 0, 1, 3);
  setsLayout->setColumnStretch(1, 1);
  connect(FBrowserParamList, &QTreeWidget::currentItemChanged, this, [this] { RowChanged(); });
  // Gives -1 when no row is current; each slot below tests for that before it uses the row as a
  // vector index.
  auto rowIndex = [this] { return FBrowserParamList->indexOfTopLevelItem(FBrowserParamList->currentItem()); };
  // textEdited comes from typing and not from setText, so nothing is written back when RowChanged
  // fills the edit. The vector gets the expanded path, while the cell repeats the text as typed.
  connect(FPreviewFileEdit, &QLineEdit::textEdited, this, [this, rowIndex](const QString& text) {
    if (const int row = rowIndex(); row >= 0) {
      FPreviewFiles[static_cast<std::size_t>(row)] = ExpandFolder(ToStdString(text));
      FBrowserParamList->currentItem()->setText(1, text);
    }
  });
  connect(FPreviewEntryEdit, &QLineEdit::textEdited, this, [this, rowIndex](const QString& text) {
    if (const int row = rowIndex(); row >= 0) {
      FPreviewEntries[static_cast<std::size_t>(row)] = ToStdString(text);
      FBrowserParamList->currentItem()->setText(2, text);
    }
  });
  connect(FPreviewBrowseButton, &QPushButton::clicked, this, [this, rowIndex] {
    const int row = rowIndex();
    if (row < 0) return;
    // Works on copies, so that a cancelled choice leaves the row as it was.
    std::string file = FPreviewFiles[static_cast<std::size_t>(row)], entry = FPreviewEntries[static_cast<std::size_t>(row)];
    if (!OptionsBrowseForEntry(Dialog(), TFileTypeIndex::ftParameter, file, entry)) return;
    FPreviewFiles[static_cast<std::size_t>(row)] = file;
    FPreviewEntries[static_cast<std::size_t>(row)] = entry;
    FBrowserParamList->currentItem()->setText(1, FolderCell(file));
    FBrowserParamList->currentItem()->setText(2, QString::fromStdString(entry));
    // The current row has not changed, so no signal would refresh the edits; this call brings the
    // chosen file and entry into them.
    RowChanged();
  });

  auto* display = new QGroupBox(QStringLiteral("Display"));
  auto* displayLayout = new QGridLayout(display);
  FEntryFontPanel = NewFontPanel("EntryFontPanel");
  auto* fontButton = new QPushButton(QStringLiteral("Select Fo&nt..."));
  fontButton->setObjectName(QStringLiteral("EntryFontButton"));
  connect(fontButton, &QPushButton::clicked, this, [this] {
    if (!ChooseFont(Dialog(), FEntryFont)) return;
    ShowFont(FEntryFontPanel, FEntryFont);
  });
  displayLayout->addWidget(NewBuddyLabel(QStringLiteral("F&ont:"), fontButton), 0, 0);
  displayLayout->addWidget(FEntryFontPanel, 0, 1);
  displayLayout->addWidget(fontButton, 0, 2);
  displayLayout->setColumnStretch(3, 1);

  auto* previews = new QGroupBox(QStringLiteral("Previews"));
  auto* previewsLayout = new QGridLayout(previews);
  FPreviewWidthEdit = NewNumberEdit("PreviewWidthEdit", 4);
  FPreviewHeightEdit = NewNumberEdit("PreviewHeightEdit", 4);
  FCacheSizeEdit = NewNumberEdit("CacheSizeEdit", 8);
  FCacheUsageCombo = new QComboBox;
  FCacheUsageCombo->setObjectName(QStringLiteral("CacheUsageCombo"));
  // The position of an item is the value stored in PreviewCacheUsage, so reordering the items
  // would change the meaning of saved settings, and Fill's clamp has to grow with the list.
  FCacheUsageCombo->addItems({QStringLiteral("Fractals and formulas"), QStringLiteral("Fractals only")});
  FCacheNote = new QLabel;
  FCacheNote->setObjectName(QStringLiteral("CacheNote"));
  FCacheNote->setWordWrap(true);
  auto* empty = new QPushButton(QStringLiteral("E&mpty Cache"));
  empty->setObjectName(QStringLiteral("EmptyCacheButton"));
  previewsLayout->addWidget(NewBuddyLabel(QStringLiteral("&Width:"), FPreviewWidthEdit), 0, 0);
  previewsLayout->addWidget(FPreviewWidthEdit, 0, 1);
  previewsLayout->addWidget(NewBuddyLabel(QStringLiteral("&Height:"), FPreviewHeightEdit), 1, 0);
  previewsLayout->addWidget(FPreviewHeightEdit, 1, 1);
  previewsLayout->addWidget(NewBuddyLabel(QStringLiteral("&Images in cache:"), FCacheSizeEdit), 2, 0);
  previewsLayout->addWidget(FCacheSizeEdit, 2, 1);
  previewsLayout->addWidget(NewBuddyLabel(QStringLiteral("&Store:"), FCacheUsageCombo), 3, 0);
  previewsLayout->addWidget(FCacheUsageCombo, 3, 1, 1, 2);
  previewsLayout->addWidget(FCacheNote, 4, 0, 1, 4);
  previewsLayout->addWidget(empty, 0, 3, Qt::AlignRight);
  previewsLayout->setColumnStretch(2, 1);
  // textChanged, unlike textEdited, is also emitted for setText, so the note follows the numbers
  // both while the user types and while Fill sets them.
  for (QLineEdit* edit : {FPreviewWidthEdit, FPreviewHeightEdit, FCacheSizeEdit})
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateCacheNote(); });
  connect(empty, &QPushButton::clicked, this, [] {
    if (AdvMessageDlg("Emptying the preview cache will remove all images from the cache. The cache will be rebuilt "
                      "automatically when looking at parameter sets in the browsers.\r\rDo you want to empty the cache?",
                      mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) == mrYes)
      OptionsClearPreviewCache();
  });

  grid->addWidget(sets, 0, 0, 1, 2);
  grid->addWidget(display, 1, 0, 1, 2);
  grid->addWidget(previews, 2, 0, 1, 2);
  grid->setRowStretch(3, 1);
}

void TBrowserOptionsPage::Fill() {
  const TBrowserConfiguration& browser = *ConfigManager().Browser;
  FPreviewFiles.clear();
  FPreviewEntries.clear();
  for (int i = 0; i < TBrowserConfiguration::PreviewTypeCount(); ++i) {
    TFileType* type = TBrowserConfiguration::GetPreviewType(i);
    FPreviewFiles.push_back(browser.GetPreviewFileName(type));
    FPreviewEntries.push_back(browser.GetPreviewEntry(type));
    QTreeWidgetItem* row = FBrowserParamList->topLevelItem(i);
    row->setText(1, FolderCell(FPreviewFiles.back()));
    row->setText(2, QString::fromStdString(FPreviewEntries.back()));
  }
  FEntryFont = FontFromSettings(browser.EntryFont, Dialog()->font());
  ShowFont(FEntryFontPanel, FEntryFont);
  FPreviewWidthEdit->setText(QString::number(browser.PreviewWidth));
  FPreviewHeightEdit->setText(QString::number(browser.PreviewHeight));
  FCacheSizeEdit->setText(QString::number(browser.PreviewCacheSize));
  // Brings a stored value outside the list to the nearest item: -1 selects item 0 and 5 selects
  // item 1. Apply then stores the selected index in its place.
  FCacheUsageCombo->setCurrentIndex(std::clamp(browser.PreviewCacheUsage, 0, 1));
  // Called directly because refilling keeps the current row: currentItemChanged stays silent and
  // the edits would go on showing the old values.
  RowChanged();
  UpdateCacheNote();
}

// Brings the labels, edits and browse button in line with the current row. The size test covers a
// row that becomes current while the vectors are still empty, before the first Fill. For a type
// named Formula the first label reads "&File name for formula:"; with no row, "previews" replaces
// the name, the edits are cleared and the controls disabled.
void TBrowserOptionsPage::RowChanged() {
  const int row = FBrowserParamList->indexOfTopLevelItem(FBrowserParamList->currentItem());
  const bool any = row >= 0 && static_cast<std::size_t>(row) < FPreviewFiles.size();
  const QString caption = any ? FBrowserParamList->currentItem()->text(0).toLower() : QStringLiteral("previews");
  FPreviewFileLabel->setText(QStringLiteral("&File name for %1:").arg(caption));
  FPreviewEntryLabel->setText(QStringLiteral("&Entry for %1:").arg(caption));
  FPreviewFileEdit->setText(any ? FolderCell(FPreviewFiles[static_cast<std::size_t>(row)]) : QString());
  FPreviewEntryEdit->setText(any ? QString::fromStdString(FPreviewEntries[static_cast<std::size_t>(row)]) : QString());
  for (QWidget* control : std::initializer_list<QWidget*>{FPreviewFileEdit, FPreviewEntryEdit, FPreviewBrowseButton})
    control->setEnabled(any);
}

// Renews the note only when all three numbers parse within the limits that Check and Apply use.
// With width 160, height 120 and 1000001 images, the last gives no value and the previous note
// stays.
void TBrowserOptionsPage::UpdateCacheNote() {
  const auto width = ParseWholeNumber(Text(FPreviewWidthEdit), 1, 640);
  const auto height = ParseWholeNumber(Text(FPreviewHeightEdit), 1, 480);
  const auto images = ParseWholeNumber(Text(FCacheSizeEdit), 0, 1000000);
  if (width && height && images) FCacheNote->setText(QString::fromStdString(PreviewCacheNote(*width, *height, *images)));
}

void TBrowserOptionsPage::Apply() {
  TBrowserConfiguration& browser = *ConfigManager().Browser;
  for (int i = 0; i < TBrowserConfiguration::PreviewTypeCount(); ++i) {
    TFileType* type = TBrowserConfiguration::GetPreviewType(i);
    browser.SetPreviewFileName(type, FPreviewFiles[static_cast<std::size_t>(i)]);
    browser.SetPreviewEntry(type, FPreviewEntries[static_cast<std::size_t>(i)]);
  }
  browser.EntryFont = KeptFont(browser.EntryFont, FEntryFont, Dialog()->font());
  // The dereference needs a parsed value, so the limits here must stay equal to those in Check: a
  // width of 700 gives nothing to dereference and has to be refused there. The limits also keep
  // the casts to 32 bits without loss.
  browser.PreviewWidth = static_cast<std::int32_t>(*ParseWholeNumber(Text(FPreviewWidthEdit), 1, 640));
  browser.PreviewHeight = static_cast<std::int32_t>(*ParseWholeNumber(Text(FPreviewHeightEdit), 1, 480));
  browser.PreviewCacheSize = static_cast<std::int32_t>(*ParseWholeNumber(Text(FCacheSizeEdit), 0, 1000000));
  browser.PreviewCacheUsage = FCacheUsageCombo->currentIndex();
}

void TBrowserOptionsPage::Check(TOptionsChecks& checks) const {
  checks.WholeNumber(FPreviewWidthEdit, 1, 640, "The preview width");
  checks.WholeNumber(FPreviewHeightEdit, 1, 480, "The preview height");
  checks.WholeNumber(FCacheSizeEdit, 0, 1000000, "The number of images in the cache");
}

// A row that becomes current here reaches RowChanged through currentItemChanged, which is what
// enables the edits.
void TBrowserOptionsPage::Entered() { SelectFirstRow(FBrowserParamList); }

}  // namespace zv
