/*
 * Builds the Environment page of the Options dialog and moves its values between the widgets and
 * ConfigManager().General. Create makes the widgets and connects the handlers, Fill loads the
 * configuration, Check tests the two number fields and Apply writes the values back. The wallpaper
 * path and the interface font have no widget to edit them in, so FWallpaperFile and FUIFont carry
 * them from Fill through the click handlers to Apply. UpdatePreview brings the wallpaper controls
 * in line with the radio buttons whenever one of the wallpaper settings changes. Apply relies on
 * Check having accepted the fields first.
 */
#include "ui/options/EnvironmentOptionsPage.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "framework/GenSetup.h"
#include "framework/controls/QtStrings.h"
#include "ui/base/Wallpaper.h"
#include "ui/options/OptionsRules.h"
#include "ui/options/OptionsWidgets.h"

namespace zv {

namespace {

// The preview's width in pixels; Create derives the height as three quarters of it, 160 * 3 / 4 =
// 120.
constexpr int WallpaperPreviewSize = 160;

}  // namespace

// Widgets are created without a parent and get one when their layout takes them in, so each must
// be added to a layout to be shown and deleted with the page. The signals are connected before
// Fill runs, so setting values there already triggers the wallpaper handlers.
void TEnvironmentOptionsPage::Create(QWidget* page) {
  auto* grid = new QGridLayout(page);

  auto* compiler = new QGroupBox(QStringLiteral("Compiler"));
  auto* compilerLayout = new QGridLayout(compiler);
  FMessageLimitEdit = NewNumberEdit("MessageLimitEdit", 8);
  FWarningsCheck = NewCheck(QStringLiteral("&Generate warnings"), "WarningsCheck");
  FHideMessagesCheck = NewCheck(QStringLiteral("&Hide messages upon success"), "HideMessagesCheck");
  FMessagePositionCheck = NewCheck(QStringLiteral("C&ursor position in run-time messages"), "MessagePositionCheck");
  compilerLayout->addWidget(NewBuddyLabel(QStringLiteral("&Run-time message limit:"), FMessageLimitEdit), 0, 0);
  compilerLayout->addWidget(FMessageLimitEdit, 0, 1);
  compilerLayout->addWidget(FWarningsCheck, 1, 0, 1, 3);
  compilerLayout->addWidget(FHideMessagesCheck, 2, 0, 1, 3);
  compilerLayout->addWidget(FMessagePositionCheck, 3, 0, 1, 3);
  // Column 2 has no widget of its own, so it soaks up spare width and the number field stays next
  // to its label.
  compilerLayout->setColumnStretch(2, 1);

  auto* startup = new QGroupBox(QStringLiteral("On startup"));
  auto* startupLayout = new QGridLayout(startup);
  FStartupActionCombo = new QComboBox;
  FStartupActionCombo->setObjectName(QStringLiteral("StartupActionCombo"));
  // Fill and Apply translate the position in this list with StartupActionIndex and
  // StartupActionValue, so a change of order or an inserted entry has to be matched in both.
  FStartupActionCombo->addItems({QStringLiteral("Do nothing"), QStringLiteral("Select formula"),
                                 QStringLiteral("Select parameter set"), QStringLiteral("Load default parameter set")});
  FCheckAssocCheck = NewCheck(QStringLiteral("Chec&k file associations"), "CheckAssocCheck");
  startupLayout->addWidget(NewBuddyLabel(QStringLiteral("&Action:"), FStartupActionCombo), 0, 0);
  startupLayout->addWidget(FStartupActionCombo, 0, 1);
  startupLayout->addWidget(FCheckAssocCheck, 1, 0, 1, 2);
  startupLayout->setColumnStretch(2, 1);

  auto* wallpaper = new QGroupBox(QStringLiteral("Wallpaper"));
  auto* wallpaperLayout = new QGridLayout(wallpaper);
  auto* wallpaperGroup = new QButtonGroup(this);
  const char* modes[] = {"&Off", "&Tile", "&Center"};
  // The index is also the stored WallpaperMode: 0 is off, 1 is tile and 2 is center. Fill and
  // Apply both depend on this order.
  for (int i = 0; i < 3; ++i) {
    FWallpaperRadios[static_cast<std::size_t>(i)] = NewRadio(QString::fromLatin1(modes[i]), QStringLiteral("WallpaperRadio%1").arg(i));
    wallpaperGroup->addButton(FWallpaperRadios[static_cast<std::size_t>(i)], i);
    wallpaperLayout->addWidget(FWallpaperRadios[static_cast<std::size_t>(i)], i, 0);
  }
  FWallpaperColorsCheck = NewCheck(QStringLiteral("Match colors to &Windows scheme"), "WallpaperColorsCheck");
  FWallpaperSelectButton = new QPushButton(QStringLiteral("Se&lect..."));
  FWallpaperSelectButton->setObjectName(QStringLiteral("WallpaperSelectButton"));
  FWallpaperPreview = new QLabel;
  FWallpaperPreview->setObjectName(QStringLiteral("WallpaperPreview"));
  FWallpaperPreview->setFixedSize(WallpaperPreviewSize, WallpaperPreviewSize * 3 / 4);
  FWallpaperPreview->setAlignment(Qt::AlignCenter);
  FWallpaperPreview->setFrameShape(QFrame::StyledPanel);
  // A QLabel has no clicked signal, so the page watches the label's events in eventFilter.
  FWallpaperPreview->installEventFilter(this);
  wallpaperLayout->addWidget(FWallpaperColorsCheck, 3, 0, 1, 2);
  wallpaperLayout->addWidget(FWallpaperSelectButton, 4, 0, Qt::AlignLeft);
  wallpaperLayout->addWidget(FWallpaperPreview, 0, 1, 3, 1, Qt::AlignRight);
  // Switching modes toggles two buttons, the old one off and the new one on. Reacting to the
  // second alone loads the image once per switch.
  connect(wallpaperGroup, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) UpdatePreview();
  });
  connect(FWallpaperColorsCheck, &QCheckBox::toggled, this, [this] { UpdatePreview(); });
  connect(FWallpaperSelectButton, &QPushButton::clicked, this, [this] {
    const QString chosen = QFileDialog::getOpenFileName(Dialog(), QStringLiteral("Select wallpaper image"),
                                                        QString::fromStdString(FWallpaperFile),
                                                        QStringLiteral("Bitmap files (*.bmp);;All files (*)"));
    // A cancelled file dialog returns an empty string, and the earlier path is then kept.
    if (chosen.isEmpty()) return;
    FWallpaperFile = chosen.toStdString();
    UpdatePreview();
  });

  auto* general = new QGroupBox(QStringLiteral("General"));
  auto* generalLayout = new QGridLayout(general);
  FInputDelayCombo = new QComboBox;
  FInputDelayCombo->setObjectName(QStringLiteral("InputDelayCombo"));
  // The list comes from InputDelayChoices, and InputDelayIndex and InputDelayValue map its
  // positions to the stored delay, so the entries must stay in the order given.
  for (const std::string& choice : InputDelayChoices()) FInputDelayCombo->addItem(QString::fromStdString(choice));
  FHistorySizeEdit = NewNumberEdit("HistorySizeEdit", 2);
  FUIFontPanel = NewFontPanel("UIFontPanel");
  auto* uiFontButton = new QPushButton(QStringLiteral("S&elect Font..."));
  uiFontButton->setObjectName(QStringLiteral("UIFontButton"));
  connect(uiFontButton, &QPushButton::clicked, this, [this] {
    if (!ChooseFont(Dialog(), FUIFont)) return;
    ShowFont(FUIFontPanel, FUIFont);
  });
  FOwnerEdit = NewTextEdit("OwnerEdit");
  generalLayout->addWidget(NewBuddyLabel(QStringLiteral("&Input box delay:"), FInputDelayCombo), 0, 0);
  generalLayout->addWidget(FInputDelayCombo, 0, 1);
  generalLayout->addWidget(NewBuddyLabel(QStringLiteral("File &menu history size:"), FHistorySizeEdit), 1, 0);
  generalLayout->addWidget(FHistorySizeEdit, 1, 1);
  // The label's buddy is the button, because the panel beside it merely displays the font and
  // cannot be edited.
  generalLayout->addWidget(NewBuddyLabel(QStringLiteral("User interface &font:"), uiFontButton), 2, 0);
  generalLayout->addWidget(FUIFontPanel, 2, 1, 1, 2);
  generalLayout->addWidget(uiFontButton, 2, 3);
  generalLayout->addWidget(new QLabel(QStringLiteral("(restart required)")), 3, 1, 1, 3);
  generalLayout->addWidget(NewBuddyLabel(QStringLiteral("Your &name:"), FOwnerEdit), 4, 0);
  generalLayout->addWidget(FOwnerEdit, 4, 1, 1, 3);
  auto* ownerNote = new QLabel(QStringLiteral("This is used to generate copyright information automatically."));
  ownerNote->setWordWrap(true);
  generalLayout->addWidget(ownerNote, 5, 1, 1, 3);
  generalLayout->setColumnStretch(2, 1);

  grid->addWidget(compiler, 0, 0);
  grid->addWidget(startup, 1, 0);
  grid->addWidget(wallpaper, 0, 1, 2, 1);
  grid->addWidget(general, 2, 0, 1, 2);
  // The empty row below the groups takes the extra height, which keeps them together at the top of
  // the page.
  grid->setRowStretch(3, 1);
}

void TEnvironmentOptionsPage::Fill() {
  const TGeneralConfiguration& general = *ConfigManager().General;
  FMessageLimitEdit->setText(QString::number(general.RunTimeMessageCount));
  FWarningsCheck->setChecked(general.GenerateWarnings);
  FHideMessagesCheck->setChecked(general.HideMsgUponSuccess);
  FMessagePositionCheck->setChecked(general.RunTimeMessagePosition);
  FStartupActionCombo->setCurrentIndex(StartupActionIndex(general.StartupAction));
  FCheckAssocCheck->setChecked(general.CheckAssocAtStartup != 0);
  // The path is set before the check box and the radio buttons, because their toggled signals can
  // run UpdatePreview, which reads it.
  FWallpaperFile = general.WallpaperFile;
  // A stored value other than 1 shows as unchecked, and Apply then writes it back as 0.
  FWallpaperColorsCheck->setChecked(general.WallpaperColors == 1);
  // The clamp keeps the array index valid for a stored mode out of range: -1 selects button 0 and
  // 7 selects button 2.
  FWallpaperRadios[static_cast<std::size_t>(std::clamp(general.WallpaperMode, 0, 2))]->setChecked(true);
  FInputDelayCombo->setCurrentIndex(InputDelayIndex(general.ToolInputDelay));
  FHistorySizeEdit->setText(QString::number(general.FileHistorySize));
  FUIFont = FontFromSettings(general.UIFont, Dialog()->font());
  ShowFont(FUIFontPanel, FUIFont);
  FOwnerEdit->setText(QString::fromStdString(DisplayText(general.Owner)));
  // The setters above emit toggled just when a state changes, so filling in the same check state
  // but another image file would leave the old picture without this call.
  UpdatePreview();
}

// The first radio button decides whether the other wallpaper controls can be used. FWallpaperFile
// is left alone when the wallpaper is off, so turning it on again brings back the same image and
// Apply still stores the path.
void TEnvironmentOptionsPage::UpdatePreview() {
  const bool off = FWallpaperRadios[0]->isChecked();
  FWallpaperSelectButton->setEnabled(!off);
  FWallpaperColorsCheck->setEnabled(!off);
  FWallpaperPreview->setVisible(!off);
  if (off) {
    FWallpaperPreview->clear();
    return;
  }
  // Override cursors form a stack, so this call and the restore below must stay paired, with no
  // return between them.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QImage image = LoadWallpaper(FWallpaperFile, FWallpaperColorsCheck->isChecked() ? 1 : 0);
  QApplication::restoreOverrideCursor();
  // With no image to show, the label is emptied so that the previous picture does not stay beside
  // a different file.
  if (image.isNull()) {
    FWallpaperPreview->clear();
    return;
  }
  // The image is fitted into 156 by 116 pixels, which leaves room for the frame, and keeps its
  // proportions. An image of 1560 by 780 becomes 156 by 78.
  FWallpaperPreview->setPixmap(QPixmap::fromImage(image.scaled(FWallpaperPreview->size() - QSize(4, 4), Qt::KeepAspectRatio,
                                                               Qt::SmoothTransformation)));
}

void TEnvironmentOptionsPage::Apply() {
  TGeneralConfiguration& general = *ConfigManager().General;
  // The parse result is dereferenced without a test, so Check must have passed with the same
  // range. Change the limits here and in Check together; the same goes for the history size below.
  general.RunTimeMessageCount = static_cast<std::int32_t>(*ParseWholeNumber(Text(FMessageLimitEdit), 10, 1000000));
  general.GenerateWarnings = FWarningsCheck->isChecked();
  general.HideMsgUponSuccess = FHideMessagesCheck->isChecked();
  general.RunTimeMessagePosition = FMessagePositionCheck->isChecked();
  general.StartupAction = StartupActionValue(FStartupActionCombo->currentIndex());
  general.CheckAssocAtStartup = FCheckAssocCheck->isChecked() ? 1 : 0;
  // One button of the group is checked at a time, so at most one pass writes the mode; with none
  // checked the stored mode stays as it was.
  for (int i = 0; i < 3; ++i)
    if (FWallpaperRadios[static_cast<std::size_t>(i)]->isChecked()) general.WallpaperMode = i;
  general.WallpaperFile = FWallpaperFile;
  general.WallpaperColors = FWallpaperColorsCheck->isChecked() ? 1 : 0;
  general.ToolInputDelay = InputDelayValue(FInputDelayCombo->currentIndex());
  general.FileHistorySize = static_cast<std::int32_t>(*ParseWholeNumber(Text(FHistorySizeEdit), 0, 9));
  // KeptFont receives the stored value, the page's font and the dialog's font, the same base font
  // that Fill hands to FontFromSettings. Keep the two calls in step.
  general.UIFont = KeptFont(general.UIFont, FUIFont, Dialog()->font());
  general.Owner = ToStdString(FOwnerEdit->text());
}

// Release of any mouse button over the preview counts as a click. The file dialog is modal, so
// click() returns after it has closed, and the event then still goes on to the base class.
bool TEnvironmentOptionsPage::eventFilter(QObject* watched, QEvent* event) {
  // A click on the preview selects another image, as the Select button does.
  if (event->type() == QEvent::MouseButtonRelease && watched == FWallpaperPreview && FWallpaperSelectButton->isEnabled())
    FWallpaperSelectButton->click();
  return TOptionsPage::eventFilter(watched, event);
}

// These limits are the precondition for the dereferences in Apply.
void TEnvironmentOptionsPage::Check(TOptionsChecks& checks) const {
  checks.WholeNumber(FMessageLimitEdit, 10, 1000000, "The run-time message limit");
  checks.WholeNumber(FHistorySizeEdit, 0, 9, "The history size");
}

}  // namespace zv
