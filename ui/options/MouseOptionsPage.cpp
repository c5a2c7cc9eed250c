/*
 * Edits the drag actions, animated zooms, double-click zooming and switch options held in
 * ConfigManager().Fractal. Create() builds the controls and must run before Fill(), which copies
 * the settings into them. One combo box serves twelve drag rows, so the actions live in the array
 * FMouseActions: RowChanged() loads the combo box from it, and the activated handler writes the
 * user's choice back. The other values stay in their controls until Apply() stores them. Apply()
 * dereferences parsed numbers without testing them, so Check() has to pass first.
 */
#include "ui/options/MouseOptionsPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "framework/GenSetup.h"
#include "ui/options/OptionsRules.h"
#include "ui/options/OptionsWidgets.h"

namespace zv {

namespace {

// The position of a name is the action number that is stored, so reordering this list changes the
// meaning of saved settings. Fill() clamps to 0..7 to stay inside it.
const char* const MouseActionNames[] = {"(nothing)", "Select", "Drag", "Zoom", "Rotate", "Stretch", "Skew", "Popup menu"};
const char* const ModifierPrefixes[] = {"", "Shift + ", "Ctrl + ", "Alt + ", "Shift + Ctrl + ", "Ctrl + Alt + "};

// The twelve rows are two runs of the same six modifiers, left button first. Row 9 gives 9 % 6 = 3
// and is not below 6, so it reads "Alt + Right-drag".
QString MouseRowCaption(int row) {
  return QString::fromLatin1(ModifierPrefixes[row % 6]) + (row < 6 ? QStringLiteral("Left-drag") : QStringLiteral("Right-drag"));
}

}  // namespace

void TMouseOptionsPage::Create(QWidget* page) {
  auto* grid = new QGridLayout(page);

  auto* actions = new QGroupBox(QStringLiteral("Mouse actions"));
  auto* actionsLayout = new QVBoxLayout(actions);
  FMouseActionList = NewReportList("MouseActionList", {QStringLiteral("Mouse input"), QStringLiteral("Action")});
  // Twelve rows match the size of FMouseActions. A row's index in the list is used directly as its
  // index in the array.
  for (int row = 0; row < 12; ++row) new QTreeWidgetItem(FMouseActionList, {MouseRowCaption(row), QString()});
  QStringList actionNames;
  for (const char* name : MouseActionNames) actionNames << QString::fromLatin1(name);
  FitReportList(FMouseActionList, 12, actionNames);
  FMouseActionLabel = new QLabel;
  FMouseActionInput = new QComboBox;
  FMouseActionInput->setObjectName(QStringLiteral("MouseActionInput"));
  FMouseActionInput->addItems(actionNames);
  FMouseActionLabel->setBuddy(FMouseActionInput);
  actionsLayout->addWidget(FMouseActionList, 1);
  actionsLayout->addWidget(FMouseActionLabel);
  actionsLayout->addWidget(FMouseActionInput);
  connect(FMouseActionList, &QTreeWidget::currentItemChanged, this, [this] { RowChanged(); });
  // The activated signal comes from a user's choice and not from setCurrentIndex(), so showing
  // another row in RowChanged() does not write back into the array.
  connect(FMouseActionInput, &QComboBox::activated, this, [this](int action) {
    const int row = FMouseActionList->indexOfTopLevelItem(FMouseActionList->currentItem());
    if (row < 0) return;
    FMouseActions[static_cast<std::size_t>(row)] = action;
    FMouseActionList->currentItem()->setText(1, QString::fromLatin1(MouseActionNames[action]));
  });

  auto* animation = new QGroupBox(QStringLiteral("Animated zooms"));
  auto* animationLayout = new QGridLayout(animation);
  const char* animationCaptions[] = {"&Off", "Only &single-layer images", "Al&ways"};
  // The button ids 0 to 2 are the values of the Animation setting. A change toggles two buttons,
  // so UpdateControls() runs twice, which is harmless because it only derives enabled states from
  // the controls.
  auto* animationGroup = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    FAnimationRadios[i] = NewRadio(QString::fromLatin1(animationCaptions[i]), QStringLiteral("AnimationRadio%1").arg(i));
    animationGroup->addButton(FAnimationRadios[i], i);
    animationLayout->addWidget(FAnimationRadios[i], i, 0, 1, 4);
  }
  FLimitSizeCheck = NewCheck(QStringLiteral("&Not with images larger than"), "LimitSizeCheck");
  FAnimationWidthEdit = NewNumberEdit("AnimationWidthEdit", 6);
  FAnimationHeightEdit = NewNumberEdit("AnimationHeightEdit", 6);
  animationLayout->addWidget(FLimitSizeCheck, 3, 0);
  animationLayout->addWidget(FAnimationWidthEdit, 3, 1);
  animationLayout->addWidget(new QLabel(QStringLiteral("x")), 3, 2);
  animationLayout->addWidget(FAnimationHeightEdit, 3, 3);
  FDurationEdit = NewNumberEdit("DurationEdit", 6);
  animationLayout->addWidget(NewBuddyLabel(QStringLiteral("&Duration (seconds):"), FDurationEdit), 4, 0);
  animationLayout->addWidget(FDurationEdit, 4, 1);
  animationLayout->setColumnStretch(4, 1);
  connect(animationGroup, &QButtonGroup::idToggled, this, [this] { UpdateControls(); });
  connect(FLimitSizeCheck, &QCheckBox::toggled, this, [this] { UpdateControls(); });

  auto* zooming = new QGroupBox(QStringLiteral("Double-click zooming"));
  auto* zoomLayout = new QGridLayout(zooming);
  FZoomDestinationRadios[0] = NewRadio(QStringLiteral("Zoom to mo&use position"), QStringLiteral("ZoomMouseRadio"));
  FZoomDestinationRadios[1] = NewRadio(QStringLiteral("Zoom to &center of window"), QStringLiteral("ZoomCenterRadio"));
  FZoomFactorCombo = new QComboBox;
  FZoomFactorCombo->setObjectName(QStringLiteral("ZoomFactorCombo"));
  FZoomShiftFactorCombo = new QComboBox;
  FZoomShiftFactorCombo->setObjectName(QStringLiteral("ZoomShiftFactorCombo"));
  // The settings hold the index of the item, not the factor: "2x" is index 0 and "4x" is index 2.
  // Changing the first factor would shift the meaning of stored values.
  for (int factor = 2; factor <= 6; ++factor) {
    FZoomFactorCombo->addItem(QStringLiteral("%1x").arg(factor));
    FZoomShiftFactorCombo->addItem(QStringLiteral("%1x").arg(factor));
  }
  zoomLayout->addWidget(FZoomDestinationRadios[0], 0, 0, 1, 2);
  zoomLayout->addWidget(FZoomDestinationRadios[1], 1, 0, 1, 2);
  zoomLayout->addWidget(NewBuddyLabel(QStringLiteral("Dou&ble-click:"), FZoomFactorCombo), 2, 0);
  zoomLayout->addWidget(FZoomFactorCombo, 2, 1);
  zoomLayout->addWidget(NewBuddyLabel(QStringLiteral("S&hift+double-click:"), FZoomShiftFactorCombo), 3, 0);
  zoomLayout->addWidget(FZoomShiftFactorCombo, 3, 1);
  zoomLayout->setColumnStretch(2, 1);

  auto* switching = new QGroupBox(QStringLiteral("Switch"));
  auto* switchLayout = new QVBoxLayout(switching);
  auto* switchGroup = new QButtonGroup(this);
  FSwitchRadios[0] = NewRadio(QStringLiteral("To n&ew window"), QStringLiteral("SwitchNewRadio"));
  FSwitchRadios[1] = NewRadio(QStringLiteral("To sa&me window"), QStringLiteral("SwitchSameRadio"));
  switchGroup->addButton(FSwitchRadios[0], 0);
  switchGroup->addButton(FSwitchRadios[1], 1);
  FSwitchSizeCheck = NewCheck(QStringLiteral("Use si&ze from original window"), "SwitchSizeCheck");
  FSwitchGradientCheck = NewCheck(QStringLiteral("Use &gradient from original window"), "SwitchGradientCheck");
  FSwitchColoringCheck = NewCheck(QStringLiteral("Use colo&ring settings from original window"), "SwitchColoringCheck");
  // The explicit element type is needed because radio buttons and check boxes have no common type
  // that could be deduced from the list.
  for (QWidget* control : std::initializer_list<QWidget*>{FSwitchRadios[0], FSwitchRadios[1], FSwitchSizeCheck,
                                                          FSwitchGradientCheck, FSwitchColoringCheck})
    switchLayout->addWidget(control);
  connect(switchGroup, &QButtonGroup::idToggled, this, [this] { UpdateControls(); });

  grid->addWidget(actions, 0, 0, 3, 1);
  grid->addWidget(animation, 0, 1);
  grid->addWidget(zooming, 1, 1);
  grid->addWidget(switching, 2, 1);
  grid->setColumnStretch(0, 1);
}

// Out-of-range settings are clamped on the way in, so a damaged value picks an existing row,
// button or item instead of indexing past the end.
void TMouseOptionsPage::Fill() {
  const TFractalConfiguration& fractal = *ConfigManager().Fractal;
  for (int slot = 0; slot < MouseSlotCount; ++slot) {
    FMouseActions[static_cast<std::size_t>(slot)] = std::clamp(fractal.GetMouseLeftAction(slot), 0, 7);
    // Right-drag actions start at row 6: slot 2 fills row 2, "Ctrl + Left-drag", and row 8, "Ctrl
    // + Right-drag".
    FMouseActions[static_cast<std::size_t>(slot + 6)] = std::clamp(fractal.GetMouseRightAction(slot), 0, 7);
  }
  for (int row = 0; row < 12; ++row)
    FMouseActionList->topLevelItem(row)->setText(1, QString::fromLatin1(MouseActionNames[FMouseActions[static_cast<std::size_t>(row)]]));
  FAnimationRadios[static_cast<std::size_t>(std::clamp(fractal.Animation, 0, 2))]->setChecked(true);
  FLimitSizeCheck->setChecked(fractal.AnimationLimitSize);
  FAnimationWidthEdit->setText(QString::number(fractal.AnimationMaxWidth));
  FAnimationHeightEdit->setText(QString::number(fractal.AnimationMaxHeight));
  FDurationEdit->setText(QString::fromStdString(DurationText(fractal.AnimationDuration)));
  // Any value other than 1 shows as zooming to the mouse position.
  FZoomDestinationRadios[fractal.ZoomDestination == 1 ? 1 : 0]->setChecked(true);
  FZoomFactorCombo->setCurrentIndex(std::clamp(fractal.ZoomFactor, 0, 4));
  FZoomShiftFactorCombo->setCurrentIndex(std::clamp(fractal.ZoomShiftFactor, 0, 4));
  FSwitchRadios[(fractal.SwitchOptions & soNewWindow) ? 0 : 1]->setChecked(true);
  FSwitchSizeCheck->setChecked(fractal.SwitchOptions & soUseSize);
  FSwitchGradientCheck->setChecked(fractal.SwitchOptions & soUseGradient);
  FSwitchColoringCheck->setChecked(fractal.SwitchOptions & soUseColoring);
  // Both refreshes are called outright, because setChecked() and setText() signal nothing when the
  // value stays the same, and a signal sent halfway through the filling saw only part of the
  // settings.
  RowChanged();
  UpdateControls();
}

// With no current item the index is -1: the label falls back to plain "Action" and the combo box
// is disabled, which keeps the array from being read at -1.
void TMouseOptionsPage::RowChanged() {
  const int row = FMouseActionList->indexOfTopLevelItem(FMouseActionList->currentItem());
  FMouseActionLabel->setText(row < 0 ? QStringLiteral("&Action:") : QStringLiteral("%1 &action:").arg(MouseRowCaption(row)));
  FMouseActionInput->setEnabled(row >= 0);
  if (row >= 0) FMouseActionInput->setCurrentIndex(FMouseActions[static_cast<std::size_t>(row)]);
}

// Disabling a control does not clear it, so its value survives and Apply() still stores it. With
// "Off" chosen, the size limit, both size edits and the duration are disabled even if the limit is
// ticked.
void TMouseOptionsPage::UpdateControls() {
  const bool animated = !FAnimationRadios[0]->isChecked();
  FLimitSizeCheck->setEnabled(animated);
  FDurationEdit->setEnabled(animated);
  const bool limited = animated && FLimitSizeCheck->isChecked();
  FAnimationWidthEdit->setEnabled(limited);
  FAnimationHeightEdit->setEnabled(limited);
  FSwitchSizeCheck->setEnabled(FSwitchRadios[0]->isChecked());
}

// Call this only after Check() has accepted the page: the parsers return an empty optional for bad
// text, and dereferencing that is undefined behaviour.
void TMouseOptionsPage::Apply() {
  TFractalConfiguration& fractal = *ConfigManager().Fractal;
  for (int slot = 0; slot < MouseSlotCount; ++slot) {
    fractal.SetMouseLeftAction(slot, FMouseActions[static_cast<std::size_t>(slot)]);
    fractal.SetMouseRightAction(slot, FMouseActions[static_cast<std::size_t>(slot + 6)]);
  }
  // The index of the checked button is the stored value. If no button were checked, the setting
  // would keep its old value.
  for (int i = 0; i < 3; ++i)
    if (FAnimationRadios[static_cast<std::size_t>(i)]->isChecked()) fractal.Animation = i;
  fractal.AnimationLimitSize = FLimitSizeCheck->isChecked();
  fractal.AnimationMaxWidth = static_cast<std::int32_t>(*ParseWholeNumber(Text(FAnimationWidthEdit), 1, INT32_MAX));
  fractal.AnimationMaxHeight = static_cast<std::int32_t>(*ParseWholeNumber(Text(FAnimationHeightEdit), 1, INT32_MAX));
  fractal.AnimationDuration = *DurationMilliseconds(Text(FDurationEdit));
  fractal.ZoomDestination = FZoomDestinationRadios[1]->isChecked() ? 1 : 0;
  fractal.ZoomFactor = FZoomFactorCombo->currentIndex();
  fractal.ZoomShiftFactor = FZoomShiftFactorCombo->currentIndex();
  // The mask is rebuilt from nothing, so a bit other than these four is dropped. The size flag is
  // stored even while its check box is disabled by "To same window".
  fractal.SwitchOptions = (FSwitchRadios[0]->isChecked() ? soNewWindow : 0) | (FSwitchSizeCheck->isChecked() ? soUseSize : 0) |
                          (FSwitchColoringCheck->isChecked() ? soUseColoring : 0) |
                          (FSwitchGradientCheck->isChecked() ? soUseGradient : 0);
}

// The limits have to agree with those in Apply(), which parses the same texts again and relies on
// the outcome.
void TMouseOptionsPage::Check(TOptionsChecks& checks) const {
  checks.WholeNumber(FAnimationWidthEdit, 1, INT32_MAX, "The width");
  checks.WholeNumber(FAnimationHeightEdit, 1, INT32_MAX, "The height");
  if (!DurationMilliseconds(Text(FDurationEdit)))
    checks.Refuse(FDurationEdit, "The duration must be a number of seconds from 0.1 to 10");
}

// Can run twice in a row while the dialog opens, once from the tab change and once directly, so it
// must bear repeating.
void TMouseOptionsPage::Entered() { SelectFirstRow(FMouseActionList); }

}  // namespace zv
