#include "ui/options/OptionsForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "document/FracRenderManager.h"
#include "foundation/GenUtils.h"
#include "framework/GenFileTypes.h"
#include "foundation/Serializers.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvColorBox.h"
#include "framework/controls/AdvGraphics.h"
#include "framework/controls/QtStrings.h"
#include "framework/controls/UiFormulaHighlighterQt.h"
#include "platform/Exception.h"
#include "ui/base/Hooks.h"
#include "ui/options/OptionsWidgets.h"

namespace zv {

namespace {

constexpr const char* FormName = "OptionsForm";

const char* const MouseActionNames[] = {"(nothing)", "Select", "Drag", "Zoom", "Rotate", "Stretch", "Skew", "Popup menu"};
const char* const ModifierPrefixes[] = {"", "Shift + ", "Ctrl + ", "Alt + ", "Shift + Ctrl + ", "Ctrl + Alt + "};

QString MouseRowCaption(int row) {
  return QString::fromLatin1(ModifierPrefixes[row % 6]) + (row < 6 ? QStringLiteral("Left-drag") : QStringLiteral("Right-drag"));
}

}  // namespace

TOptionsForm::TOptionsForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QLatin1String(FormName));
  setWindowTitle(QStringLiteral("Options"));
  auto* layout = new QVBoxLayout(this);
  FPages = new QTabWidget;
  FPages->setObjectName(QStringLiteral("PageControl"));
  layout->addWidget(FPages, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->setObjectName(QStringLiteral("Buttons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  FTemplates.Assign(ConfigManager().Editor->Templates);
  FAttributes.Assign(ConfigManager().Editor->Attributes);

  CreateMousePage();
  CreateFractalPage();
  CreateDefaultsPage();
  CreateGradientPage();
  CreateEditorPage();
  CreateSyntaxPage();
  CreateBrowserPage();
  CreateEnvironmentPage();
  CreateFoldersPage();

  FFilling = true;
  FillMousePage();
  FillFractalPage();
  FillDefaultsPage();
  FillGradientPage();
  FillEditorPage();
  FillSyntaxPage();
  FillBrowserPage();
  FillEnvironmentPage();
  FillFoldersPage();
  FFilling = false;

  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));
  connect(FPages, &QTabWidget::currentChanged, this, &TOptionsForm::PageChanged);
  FPages->setCurrentIndex(std::clamp(FActivePage, 0, OptionsPageCount - 1));
  PageChanged(FPages->currentIndex());
}

TOptionsForm::~TOptionsForm() = default;

void TOptionsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FPlaced) return;
  FPlaced = true;
  // As large as the pages ask, within the screen, and wholly on it.
  const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  // The window manager's frame is not known before the window is mapped: room is kept for it.
  const QSize frameRoom(16, 64);
  QSize wanted = sizeHint().expandedTo(size());
  for (QWidget* page : FPageWidgets) wanted = wanted.expandedTo(page->sizeHint() + (size() - FPages->currentWidget()->size()));
  wanted = wanted.boundedTo(available.size() - frameRoom);
  resize(wanted);
  const QRect placed = geometry();
  if (!available.adjusted(frameRoom.width() / 2, frameRoom.height() / 2, -frameRoom.width() / 2, -frameRoom.height() / 2)
           .contains(placed))
    move(available.center() - QPoint(wanted.width() / 2, wanted.height() / 2));
}

void TOptionsForm::SerializeSettings(TStructuredSerializer& serializer) {
  if (FPages) FActivePage = FPages->currentIndex();
  FActivePage = std::clamp(serializer.SerializeIntegerValue("ActivePage", FActivePage, 0), 0, OptionsPageCount - 1);
}

QWidget* TOptionsForm::NewPage(int index, const char* name, const QString& caption) {
  // A page scrolls when the screen is smaller than the dialog, so no control is ever out of reach.
  auto* scroller = new QScrollArea;
  scroller->setObjectName(QLatin1String(name));
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  auto* page = new QWidget;
  scroller->setWidget(page);
  FPages->insertTab(index, scroller, caption);
  FPageWidgets[static_cast<std::size_t>(index)] = page;
  return page;
}

void TOptionsForm::PageChanged(int index) {
  QTreeWidget* list = index == opMouse     ? FMouseActionList
                      : index == opEditor  ? FTemplateList
                      : index == opBrowser ? FBrowserParamList
                      : index == opFolders ? FFolderList
                                           : nullptr;
  if (!list || list->topLevelItemCount() == 0) return;
  list->setCurrentItem(list->topLevelItem(0));
  list->setFocus();
}

bool TOptionsForm::Apply() {
  std::vector<TInvalid> invalid;
  CheckPages(invalid);
  if (invalid.empty() && !PublicFolderInsideFormulaFolder(FFolders.Folders[fkFormula], FFolders.Folders[fkFormulaPublic]))
    invalid.push_back({opFolders, FFolderList, "The Public formulas folder must be located in the main formula library"});
  if (!invalid.empty()) {
    const TInvalid& first = invalid.front();
    FPages->setCurrentIndex(first.Page);
    if (first.Control) {
      first.Control->setFocus();
      if (auto* edit = qobject_cast<QLineEdit*>(first.Control)) edit->selectAll();
    }
    ShowOptionsError(first.Message);
    return false;
  }
  try {
    ApplyMousePage();
    ApplyFractalPage();
    ApplyDefaultsPage();
    ApplyGradientPage();
    ApplyEditorPage();
    ApplySyntaxPage();
    ApplyBrowserPage();
    ApplyEnvironmentPage();
    ApplyFoldersPage();
  } catch (const std::exception& error) {
    ShowOptionsError(error.what());
    return false;
  }
  ConfigManager().NotifyChanged();
  return true;
}

void TOptionsForm::accept() {
  if (Apply()) QDialog::accept();
}

void TOptionsForm::done(int result) {
  ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  QDialog::done(result);
}

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    if (auto* box = qobject_cast<TAdvColorBox*>(watched); box && box->isEnabled()) {
      PickColor(box);
      return true;
    }
    if (watched == FSyntaxEdit->viewport()) SelectSyntaxRowAtCaret();
    if (watched == FWallpaperPreview && FWallpaperSelectButton->isEnabled()) FWallpaperSelectButton->click();
  }
  if (event->type() == QEvent::KeyPress && FPages->currentIndex() == opEditor) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_A && FAddTemplateButton->isEnabled()) {
      FAddTemplateButton->click();
      return true;
    }
    if (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_D && FDeleteTemplateButton->isEnabled()) {
      FDeleteTemplateButton->click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TOptionsForm::PickColor(TAdvColorBox* box) {
  const QColor chosen = OptionsSelectSimpleColor(this, box->Color());
  if (chosen == box->Color()) return;
  box->SetColor(chosen);
  if (box == FForegroundBox || box == FBackgroundColorBox) SyntaxAttributeEdited();
}

// ---- Mouse

void TOptionsForm::CreateMousePage() {
  QWidget* page = NewPage(opMouse, "MouseTab", QStringLiteral("Mouse"));
  auto* grid = new QGridLayout(page);

  auto* actions = new QGroupBox(QStringLiteral("Mouse actions"));
  auto* actionsLayout = new QVBoxLayout(actions);
  FMouseActionList = NewReportList("MouseActionList", {QStringLiteral("Mouse input"), QStringLiteral("Action")});
  for (int row = 0; row < 12; ++row) new QTreeWidgetItem(FMouseActionList, {MouseRowCaption(row), QString()});
  FitReportList(FMouseActionList, 12);
  FMouseActionLabel = new QLabel;
  FMouseActionInput = new QComboBox;
  FMouseActionInput->setObjectName(QStringLiteral("MouseActionInput"));
  for (const char* name : MouseActionNames) FMouseActionInput->addItem(QString::fromLatin1(name));
  FMouseActionLabel->setBuddy(FMouseActionInput);
  actionsLayout->addWidget(FMouseActionList, 1);
  actionsLayout->addWidget(FMouseActionLabel);
  actionsLayout->addWidget(FMouseActionInput);
  connect(FMouseActionList, &QTreeWidget::currentItemChanged, this, [this] { MouseRowChanged(); });
  connect(FMouseActionInput, &QComboBox::activated, this, [this](int action) {
    const int row = FMouseActionList->indexOfTopLevelItem(FMouseActionList->currentItem());
    if (row < 0) return;
    FMouseActions[static_cast<std::size_t>(row)] = action;
    FMouseActionList->currentItem()->setText(1, QString::fromLatin1(MouseActionNames[action]));
  });

  auto* animation = new QGroupBox(QStringLiteral("Animated zooms"));
  auto* animationLayout = new QGridLayout(animation);
  const char* animationCaptions[] = {"&Off", "Only &single-layer images", "Al&ways"};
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
  connect(animationGroup, &QButtonGroup::idToggled, this, [this] { UpdateMouseControls(); });
  connect(FLimitSizeCheck, &QCheckBox::toggled, this, [this] { UpdateMouseControls(); });

  auto* zooming = new QGroupBox(QStringLiteral("Double-click zooming"));
  auto* zoomLayout = new QGridLayout(zooming);
  FZoomDestinationRadios[0] = NewRadio(QStringLiteral("Zoom to mo&use position"), QStringLiteral("ZoomMouseRadio"));
  FZoomDestinationRadios[1] = NewRadio(QStringLiteral("Zoom to &center of window"), QStringLiteral("ZoomCenterRadio"));
  FZoomFactorCombo = new QComboBox;
  FZoomFactorCombo->setObjectName(QStringLiteral("ZoomFactorCombo"));
  FZoomShiftFactorCombo = new QComboBox;
  FZoomShiftFactorCombo->setObjectName(QStringLiteral("ZoomShiftFactorCombo"));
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
  for (QWidget* control : std::initializer_list<QWidget*>{FSwitchRadios[0], FSwitchRadios[1], FSwitchSizeCheck,
                                                          FSwitchGradientCheck, FSwitchColoringCheck})
    switchLayout->addWidget(control);
  connect(switchGroup, &QButtonGroup::idToggled, this, [this] { UpdateMouseControls(); });

  grid->addWidget(actions, 0, 0, 3, 1);
  grid->addWidget(animation, 0, 1);
  grid->addWidget(zooming, 1, 1);
  grid->addWidget(switching, 2, 1);
  grid->setColumnStretch(0, 1);
}

void TOptionsForm::FillMousePage() {
  const TFractalConfiguration& fractal = *ConfigManager().Fractal;
  for (int slot = 0; slot < MouseSlotCount; ++slot) {
    FMouseActions[static_cast<std::size_t>(slot)] = std::clamp(fractal.GetMouseLeftAction(slot), 0, 7);
    FMouseActions[static_cast<std::size_t>(slot + 6)] = std::clamp(fractal.GetMouseRightAction(slot), 0, 7);
  }
  for (int row = 0; row < 12; ++row)
    FMouseActionList->topLevelItem(row)->setText(1, QString::fromLatin1(MouseActionNames[FMouseActions[static_cast<std::size_t>(row)]]));
  FAnimationRadios[static_cast<std::size_t>(std::clamp(fractal.Animation, 0, 2))]->setChecked(true);
  FLimitSizeCheck->setChecked(fractal.AnimationLimitSize);
  FAnimationWidthEdit->setText(QString::number(fractal.AnimationMaxWidth));
  FAnimationHeightEdit->setText(QString::number(fractal.AnimationMaxHeight));
  FDurationEdit->setText(QString::fromStdString(DurationText(fractal.AnimationDuration)));
  FZoomDestinationRadios[fractal.ZoomDestination == 1 ? 1 : 0]->setChecked(true);
  FZoomFactorCombo->setCurrentIndex(std::clamp(fractal.ZoomFactor, 0, 4));
  FZoomShiftFactorCombo->setCurrentIndex(std::clamp(fractal.ZoomShiftFactor, 0, 4));
  FSwitchRadios[(fractal.SwitchOptions & soNewWindow) ? 0 : 1]->setChecked(true);
  FSwitchSizeCheck->setChecked(fractal.SwitchOptions & soUseSize);
  FSwitchGradientCheck->setChecked(fractal.SwitchOptions & soUseGradient);
  FSwitchColoringCheck->setChecked(fractal.SwitchOptions & soUseColoring);
  MouseRowChanged();
  UpdateMouseControls();
}

void TOptionsForm::MouseRowChanged() {
  const int row = FMouseActionList->indexOfTopLevelItem(FMouseActionList->currentItem());
  FMouseActionLabel->setText(row < 0 ? QStringLiteral("&Action:") : QStringLiteral("%1 &action:").arg(MouseRowCaption(row)));
  FMouseActionInput->setEnabled(row >= 0);
  if (row >= 0) FMouseActionInput->setCurrentIndex(FMouseActions[static_cast<std::size_t>(row)]);
}

void TOptionsForm::UpdateMouseControls() {
  const bool animated = !FAnimationRadios[0]->isChecked();
  FLimitSizeCheck->setEnabled(animated);
  FDurationEdit->setEnabled(animated);
  const bool limited = animated && FLimitSizeCheck->isChecked();
  FAnimationWidthEdit->setEnabled(limited);
  FAnimationHeightEdit->setEnabled(limited);
  FSwitchSizeCheck->setEnabled(FSwitchRadios[0]->isChecked());
}

void TOptionsForm::ApplyMousePage() {
  TFractalConfiguration& fractal = *ConfigManager().Fractal;
  for (int slot = 0; slot < MouseSlotCount; ++slot) {
    fractal.SetMouseLeftAction(slot, FMouseActions[static_cast<std::size_t>(slot)]);
    fractal.SetMouseRightAction(slot, FMouseActions[static_cast<std::size_t>(slot + 6)]);
  }
  for (int i = 0; i < 3; ++i)
    if (FAnimationRadios[static_cast<std::size_t>(i)]->isChecked()) fractal.Animation = i;
  fractal.AnimationLimitSize = FLimitSizeCheck->isChecked();
  fractal.AnimationMaxWidth = static_cast<std::int32_t>(*ParseWholeNumber(Text(FAnimationWidthEdit), 1, INT32_MAX));
  fractal.AnimationMaxHeight = static_cast<std::int32_t>(*ParseWholeNumber(Text(FAnimationHeightEdit), 1, INT32_MAX));
  fractal.AnimationDuration = *DurationMilliseconds(Text(FDurationEdit));
  fractal.ZoomDestination = FZoomDestinationRadios[1]->isChecked() ? 1 : 0;
  fractal.ZoomFactor = FZoomFactorCombo->currentIndex();
  fractal.ZoomShiftFactor = FZoomShiftFactorCombo->currentIndex();
  fractal.SwitchOptions = (FSwitchRadios[0]->isChecked() ? soNewWindow : 0) | (FSwitchSizeCheck->isChecked() ? soUseSize : 0) |
                          (FSwitchColoringCheck->isChecked() ? soUseColoring : 0) |
                          (FSwitchGradientCheck->isChecked() ? soUseGradient : 0);
}

// ---- Fractal

void TOptionsForm::CreateFractalPage() {
  QWidget* page = NewPage(opFractal, "FractalTab", QStringLiteral("Fractal"));
  auto* grid = new QGridLayout(page);

  auto* window = new QGroupBox(QStringLiteral("Fractal windows"));
  auto* windowLayout = new QGridLayout(window);
  FMaxWidthEdit = NewNumberEdit("MaxWidthEdit", 6);
  FMaxHeightEdit = NewNumberEdit("MaxHeightEdit", 6);
  windowLayout->addWidget(NewBuddyLabel(QStringLiteral("Maximum &width:"), FMaxWidthEdit), 0, 0);
  windowLayout->addWidget(FMaxWidthEdit, 0, 1);
  windowLayout->addWidget(NewBuddyLabel(QStringLiteral("Maximum &height:"), FMaxHeightEdit), 1, 0);
  windowLayout->addWidget(FMaxHeightEdit, 1, 1);
  FBackgroundBox = NewColorBox("BackgroundColorBox", this);
  auto* backgroundButton = new QPushButton(QStringLiteral("Se&lect..."));
  backgroundButton->setObjectName(QStringLiteral("BackgroundSelectButton"));
  connect(backgroundButton, &QPushButton::clicked, this, [this] { PickColor(FBackgroundBox); });
  auto* backgroundLabel = NewBuddyLabel(QStringLiteral("Backgro&und color:"), backgroundButton);
  backgroundLabel->installEventFilter(this);
  windowLayout->addWidget(backgroundLabel, 2, 0);
  windowLayout->addWidget(FBackgroundBox, 2, 1);
  windowLayout->addWidget(backgroundButton, 2, 2);
  FCrosshairCheck = NewCheck(QStringLiteral("Use crosshair &mouse cursor"), "CrosshairCheck");
  FSaveWhenClosingCheck = NewCheck(QStringLiteral("Ask to &save when closing"), "SaveWhenClosingCheck");
  FCompressCheck = NewCheck(QStringLiteral("C&ompress parameter sets larger than 2 KB"), "CompressCheck");
  windowLayout->addWidget(FCrosshairCheck, 3, 0, 1, 3);
  windowLayout->addWidget(FSaveWhenClosingCheck, 4, 0, 1, 3);
  windowLayout->addWidget(FCompressCheck, 5, 0, 1, 3);
  windowLayout->setColumnStretch(3, 1);

  auto* calculation = new QGroupBox(QStringLiteral("Calculation"));
  auto* calculationLayout = new QGridLayout(calculation);
  FMinThreadsEdit = NewNumberEdit("MinThreadsEdit", 4);
  FMaxThreadsEdit = NewNumberEdit("MaxThreadsEdit", 4);
  FPreviewSpeedEdit = NewNumberEdit("PreviewSpeedEdit", 4);
  calculationLayout->addWidget(NewBuddyLabel(QStringLiteral("Mi&nimum number of threads:"), FMinThreadsEdit), 0, 0);
  calculationLayout->addWidget(FMinThreadsEdit, 0, 1);
  calculationLayout->addWidget(NewBuddyLabel(QStringLiteral("Ma&ximum number of threads:"), FMaxThreadsEdit), 1, 0);
  calculationLayout->addWidget(FMaxThreadsEdit, 1, 1);
  calculationLayout->addWidget(NewBuddyLabel(QStringLiteral("Animation preview speed (fps):"), FPreviewSpeedEdit), 2, 0);
  calculationLayout->addWidget(FPreviewSpeedEdit, 2, 1);
  auto* arbitraryGroup = new QButtonGroup(this);
  const char* arbitraryCaptions[] = {"Ne&ver", "When nec&essary", "Alwa&ys"};
  auto* arbitraryBox = new QGroupBox(QStringLiteral("Use arbitrary precision"));
  auto* arbitraryLayout = new QHBoxLayout(arbitraryBox);
  for (int i = 0; i < 3; ++i) {
    FArbitraryRadios[static_cast<std::size_t>(i)] = NewRadio(QString::fromLatin1(arbitraryCaptions[i]), QStringLiteral("ArbitraryRadio%1").arg(i));
    arbitraryGroup->addButton(FArbitraryRadios[static_cast<std::size_t>(i)], i);
    arbitraryLayout->addWidget(FArbitraryRadios[static_cast<std::size_t>(i)]);
  }
  calculationLayout->addWidget(arbitraryBox, 3, 0, 1, 3);
  calculationLayout->setColumnStretch(2, 1);

  auto* sounds = new QGroupBox(QStringLiteral("Sounds"));
  auto* soundLayout = new QGridLayout(sounds);
  const QString soundCaptions[] = {QStringLiteral("When frac&tal window finishes"), QStringLiteral("When &render job finishes")};
  for (int i = 0; i < 2; ++i) {
    FSoundChecks[static_cast<std::size_t>(i)] = NewCheck(soundCaptions[i], i == 0 ? "FractalSoundCheck" : "RenderSoundCheck");
    FSoundTestButtons[static_cast<std::size_t>(i)] = new QPushButton(QStringLiteral("Test"));
    FSoundTestButtons[static_cast<std::size_t>(i)]->setObjectName(i == 0 ? "FractalSoundTestButton" : "RenderSoundTestButton");
    FSoundSelectButtons[static_cast<std::size_t>(i)] = new QPushButton(QStringLiteral("Select..."));
    FSoundSelectButtons[static_cast<std::size_t>(i)]->setObjectName(i == 0 ? "FractalSoundSelectButton" : "RenderSoundSelectButton");
    soundLayout->addWidget(FSoundChecks[static_cast<std::size_t>(i)], i, 0);
    soundLayout->addWidget(FSoundTestButtons[static_cast<std::size_t>(i)], i, 1);
    soundLayout->addWidget(FSoundSelectButtons[static_cast<std::size_t>(i)], i, 2);
    connect(FSoundChecks[static_cast<std::size_t>(i)], &QCheckBox::toggled, this, [this] { UpdateFractalControls(); });
    connect(FSoundTestButtons[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] {
      const std::string& file = FSoundFiles[static_cast<std::size_t>(i)];
      if (TRenderManager* manager = RenderManager(); manager && manager->OnPlaySound && !file.empty())
        manager->OnPlaySound(file);
    });
    connect(FSoundSelectButtons[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] {
      const QString chosen = QFileDialog::getOpenFileName(
          this, QStringLiteral("Select sound file"), QString::fromStdString(FSoundFiles[static_cast<std::size_t>(i)]),
          QStringLiteral("Sound files (*.wav);;All files (*)"));
      if (!chosen.isEmpty()) FSoundFiles[static_cast<std::size_t>(i)] = chosen.toStdString();
    });
  }
  auto* soundNote = new QLabel(QStringLiteral("Use the buttons to select and test sound files. Sounds are played only if the "
                                              "calculation took more than one minute to finish."));
  soundNote->setWordWrap(true);
  soundLayout->addWidget(soundNote, 2, 0, 1, 4);
  soundLayout->setColumnStretch(3, 1);

  grid->addWidget(window, 0, 0);
  grid->addWidget(calculation, 0, 1);
  grid->addWidget(sounds, 1, 0, 1, 2);
  grid->setRowStretch(2, 1);
}

void TOptionsForm::FillFractalPage() {
  const TFractalConfiguration& fractal = *ConfigManager().Fractal;
  FMaxWidthEdit->setText(QString::number(fractal.MaxWidth));
  FMaxHeightEdit->setText(QString::number(fractal.MaxHeight));
  FBackgroundBox->SetColor(ColorValueToQColor(static_cast<std::uint32_t>(fractal.BackgroundColor) & 0xFFFFFFu, palette()));
  FCrosshairCheck->setChecked(fractal.CrosshairCursor);
  FSaveWhenClosingCheck->setChecked(fractal.SaveWhenClosing);
  FCompressCheck->setChecked(fractal.CompressParameters);
  FMinThreadsEdit->setText(QString::number(fractal.MinThreads));
  FMaxThreadsEdit->setText(QString::number(fractal.MaxThreads));
  FPreviewSpeedEdit->setText(QString::number(fractal.PreviewFramesPerSecond));
  FSoundChecks[0]->setChecked(fractal.SoundEnabled);
  FSoundFiles[0] = fractal.SoundFile;
  FSoundChecks[1]->setChecked(ConfigManager().Render->SoundEnabled);
  FSoundFiles[1] = ConfigManager().Render->SoundFile;
  FArbitraryRadios[static_cast<std::size_t>(std::clamp(fractal.ArbitraryPrecision, 0, 2))]->setChecked(true);
  UpdateFractalControls();
}

void TOptionsForm::UpdateFractalControls() {
  for (std::size_t i = 0; i < 2; ++i) {
    FSoundTestButtons[i]->setEnabled(FSoundChecks[i]->isChecked());
    FSoundSelectButtons[i]->setEnabled(FSoundChecks[i]->isChecked());
  }
}

void TOptionsForm::ApplyFractalPage() {
  TFractalConfiguration& fractal = *ConfigManager().Fractal;
  fractal.MaxWidth = static_cast<std::int32_t>(*ParseWholeNumber(Text(FMaxWidthEdit), 1, INT32_MAX));
  fractal.MaxHeight = static_cast<std::int32_t>(*ParseWholeNumber(Text(FMaxHeightEdit), 1, INT32_MAX));
  const QColor background = FBackgroundBox->Color();
  fractal.BackgroundColor = background.red() | background.green() << 8 | background.blue() << 16;
  fractal.CrosshairCursor = FCrosshairCheck->isChecked();
  fractal.SaveWhenClosing = FSaveWhenClosingCheck->isChecked();
  fractal.CompressParameters = FCompressCheck->isChecked();
  StoreThreads(fractal, static_cast<std::int32_t>(*ParseWholeNumber(Text(FMinThreadsEdit), 1, 32)),
               static_cast<std::int32_t>(*ParseWholeNumber(Text(FMaxThreadsEdit), 1, 32)));
  fractal.PreviewFramesPerSecond = *ParseNumber(Text(FPreviewSpeedEdit), 1, 50);
  fractal.SoundEnabled = FSoundChecks[0]->isChecked();
  fractal.SoundFile = FSoundFiles[0];
  ConfigManager().Render->SoundEnabled = FSoundChecks[1]->isChecked();
  ConfigManager().Render->SoundFile = FSoundFiles[1];
  for (int i = 0; i < 3; ++i)
    if (FArbitraryRadios[static_cast<std::size_t>(i)]->isChecked()) fractal.ArbitraryPrecision = i;
}

// ---- Defaults

void TOptionsForm::CreateDefaultsPage() {
  QWidget* page = NewPage(opDefaults, "DefaultsTab", QStringLiteral("Defaults"));
  auto* grid = new QGridLayout(page);

  auto* newFractal = new QGroupBox(QStringLiteral("On new fractal"));
  auto* newLayout = new QVBoxLayout(newFractal);
  FNewActionRadios[0] = NewRadio(QStringLiteral("Select &formula"), QStringLiteral("NewSelectFormulaRadio"));
  FNewActionRadios[1] = NewRadio(QStringLiteral("Load default &parameter set"), QStringLiteral("NewDefaultSetRadio"));
  newLayout->addWidget(FNewActionRadios[0]);
  newLayout->addWidget(FNewActionRadios[1]);

  auto* image = new QGroupBox(QStringLiteral("Image"));
  auto* imageLayout = new QGridLayout(image);
  FDefaultWidthEdit = NewNumberEdit("DefaultWidthEdit", 6);
  FDefaultHeightEdit = NewNumberEdit("DefaultHeightEdit", 6);
  FSizeOverrideCheck = NewCheck(QStringLiteral("&Override parameter set"), "SizeOverrideCheck");
  FKeepAspectCheck = NewCheck(QStringLiteral("&Keep aspect ratio"), "KeepAspectCheck");
  FResolutionEdit = NewNumberEdit("ResolutionEdit", 6);
  FResolutionOverrideCheck = NewCheck(QStringLiteral("O&verride parameter set"), "ResolutionOverrideCheck");
  FGammaEdit = NewNumberEdit("GammaEdit", 6);
  FGammaOverrideCheck = NewCheck(QStringLiteral("Overri&de parameter set"), "GammaOverrideCheck");
  imageLayout->addWidget(NewBuddyLabel(QStringLiteral("&Width:"), FDefaultWidthEdit), 0, 0);
  imageLayout->addWidget(FDefaultWidthEdit, 0, 1);
  imageLayout->addWidget(FSizeOverrideCheck, 0, 2);
  imageLayout->addWidget(NewBuddyLabel(QStringLiteral("&Height:"), FDefaultHeightEdit), 1, 0);
  imageLayout->addWidget(FDefaultHeightEdit, 1, 1);
  imageLayout->addWidget(FKeepAspectCheck, 1, 2);
  imageLayout->addWidget(NewBuddyLabel(QStringLiteral("&Resolution:"), FResolutionEdit), 2, 0);
  imageLayout->addWidget(FResolutionEdit, 2, 1);
  imageLayout->addWidget(FResolutionOverrideCheck, 2, 2);
  imageLayout->addWidget(NewBuddyLabel(QStringLiteral("&Gamma:"), FGammaEdit), 3, 0);
  imageLayout->addWidget(FGammaEdit, 3, 1);
  imageLayout->addWidget(FGammaOverrideCheck, 3, 2);
  imageLayout->setColumnStretch(3, 1);
  connect(FSizeOverrideCheck, &QCheckBox::toggled, this, [this] { UpdateDefaultsControls(); });

  auto* set = new QGroupBox(QStringLiteral("Default parameter set"));
  auto* setLayout = new QGridLayout(set);
  FDefaultFileEdit = NewTextEdit("DefaultFileEdit");
  FDefaultEntryEdit = NewTextEdit("DefaultEntryEdit");
  auto* browse = new QPushButton(QStringLiteral("&Browse..."));
  browse->setObjectName(QStringLiteral("DefaultSetBrowseButton"));
  connect(browse, &QPushButton::clicked, this, [this] {
    std::string file = ExpandFolder(Text(FDefaultFileEdit)), entry = Text(FDefaultEntryEdit);
    if (OptionsBrowseForEntry(this, ftParameter, file, entry)) {
      FDefaultFileEdit->setText(QString::fromStdString(AbbreviateFolder(file)));
      FDefaultEntryEdit->setText(QString::fromStdString(entry));
    }
  });
  setLayout->addWidget(NewBuddyLabel(QStringLiteral("File &name:"), FDefaultFileEdit), 0, 0);
  setLayout->addWidget(FDefaultFileEdit, 0, 1);
  setLayout->addWidget(browse, 0, 2);
  setLayout->addWidget(NewBuddyLabel(QStringLiteral("&Entry:"), FDefaultEntryEdit), 1, 0);
  setLayout->addWidget(FDefaultEntryEdit, 1, 1);
  setLayout->setColumnStretch(1, 1);

  auto* credits = new QGroupBox(QStringLiteral("Comments"));
  auto* creditsLayout = new QGridLayout(credits);
  FCommentsMemo = new QPlainTextEdit;
  FCommentsMemo->setObjectName(QStringLiteral("CommentsMemo"));
  FCommentsMemo->setTabChangesFocus(true);
  FCopyrightEdit = NewTextEdit("CopyrightEdit");
  FCopyrightSample = new QLabel;
  FCopyrightSample->setObjectName(QStringLiteral("CopyrightSample"));
  creditsLayout->addWidget(NewBuddyLabel(QStringLiteral("&Comments:"), FCommentsMemo), 0, 0, Qt::AlignTop);
  creditsLayout->addWidget(FCommentsMemo, 0, 1);
  creditsLayout->addWidget(NewBuddyLabel(QStringLiteral("Copyrigh&t:"), FCopyrightEdit), 1, 0);
  creditsLayout->addWidget(FCopyrightEdit, 1, 1);
  creditsLayout->addWidget(new QLabel(QStringLiteral("Sample:")), 2, 0);
  creditsLayout->addWidget(FCopyrightSample, 2, 1);
  connect(FCopyrightEdit, &QLineEdit::textChanged, this, [this](const QString& word) {
    FCopyrightSample->setText(QString::fromStdString(
        DisplayText(FormatCopyrightNotice(word.toStdString(), ConfigManager().General->Owner))));
  });

  grid->addWidget(newFractal, 0, 0);
  grid->addWidget(image, 0, 1);
  grid->addWidget(set, 1, 0, 1, 2);
  grid->addWidget(credits, 2, 0, 1, 2);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(1, 1);
}

void TOptionsForm::FillDefaultsPage() {
  const TFractalConfiguration& fractal = *ConfigManager().Fractal;
  FNewActionRadios[fractal.NewAction == 1 ? 1 : 0]->setChecked(true);
  FDefaultWidthEdit->setText(QString::number(fractal.DefaultWidth));
  FDefaultHeightEdit->setText(QString::number(fractal.DefaultHeight));
  FSizeOverrideCheck->setChecked(!fractal.UseParameterSize);
  FKeepAspectCheck->setChecked(fractal.UseParameterAspect);
  FResolutionEdit->setText(QString::number(fractal.DefaultResolution));
  FResolutionOverrideCheck->setChecked(!fractal.UseParameterResolution);
  FGammaEdit->setText(QString::number(fractal.DefaultGamma));
  FGammaOverrideCheck->setChecked(!fractal.UseParameterGamma);
  FDefaultFileEdit->setText(QString::fromStdString(AbbreviateFolder(fractal.DefaultFile)));
  FDefaultEntryEdit->setText(QString::fromStdString(fractal.DefaultEntry));
  FCommentsMemo->setPlainText(QString::fromStdString(DisplayText(fractal.DefaultComments)));
  FCopyrightEdit->setText(QString::fromStdString(DisplayText(fractal.DefaultCopyright)));
  emit FCopyrightEdit->textChanged(FCopyrightEdit->text());
  UpdateDefaultsControls();
}

void TOptionsForm::UpdateDefaultsControls() { FKeepAspectCheck->setEnabled(FSizeOverrideCheck->isChecked()); }

void TOptionsForm::ApplyDefaultsPage() {
  TFractalConfiguration& fractal = *ConfigManager().Fractal;
  fractal.NewAction = FNewActionRadios[1]->isChecked() ? 1 : 0;
  fractal.DefaultWidth = static_cast<std::int32_t>(*ParseWholeNumber(Text(FDefaultWidthEdit), 1, INT32_MAX));
  fractal.DefaultHeight = static_cast<std::int32_t>(*ParseWholeNumber(Text(FDefaultHeightEdit), 1, INT32_MAX));
  fractal.UseParameterSize = !FSizeOverrideCheck->isChecked();
  fractal.UseParameterAspect = FKeepAspectCheck->isChecked();
  fractal.DefaultResolution = *ParseNumber(Text(FResolutionEdit), 1, 10000);
  fractal.UseParameterResolution = !FResolutionOverrideCheck->isChecked();
  fractal.DefaultGamma = *ParseNumber(Text(FGammaEdit), 0.1, 10);
  fractal.UseParameterGamma = !FGammaOverrideCheck->isChecked();
  fractal.DefaultFile = ExpandFolder(Text(FDefaultFileEdit));
  fractal.DefaultEntry = Text(FDefaultEntryEdit);
  fractal.DefaultComments = ToStdString(FCommentsMemo->toPlainText());
  fractal.DefaultCopyright = ToStdString(FCopyrightEdit->text());
}

// ---- Gradient

void TOptionsForm::CreateGradientPage() {
  QWidget* page = NewPage(opGradient, "GradientTab", QStringLiteral("Gradient"));
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox(QStringLiteral("Default gradient"));
  auto* grid = new QGridLayout(group);
  FGradientFileEdit = NewTextEdit("GradientFileEdit");
  FGradientEntryEdit = NewTextEdit("GradientEntryEdit");
  auto* browse = new QPushButton(QStringLiteral("&Browse..."));
  browse->setObjectName(QStringLiteral("GradientBrowseButton"));
  connect(browse, &QPushButton::clicked, this, [this] {
    std::string file = ExpandFolder(Text(FGradientFileEdit)), entry = Text(FGradientEntryEdit);
    if (OptionsBrowseForEntry(this, ftGradient, file, entry)) {
      FGradientFileEdit->setText(QString::fromStdString(AbbreviateFolder(file)));
      FGradientEntryEdit->setText(QString::fromStdString(entry));
    }
  });
  grid->addWidget(NewBuddyLabel(QStringLiteral("File &name:"), FGradientFileEdit), 0, 0);
  grid->addWidget(FGradientFileEdit, 0, 1);
  grid->addWidget(browse, 0, 2);
  grid->addWidget(NewBuddyLabel(QStringLiteral("&Entry:"), FGradientEntryEdit), 1, 0);
  grid->addWidget(FGradientEntryEdit, 1, 1);
  auto* note = new QLabel(QStringLiteral("If you leave these values blank, Zarvex Orbita will use its own internal default gradient."));
  note->setWordWrap(true);
  grid->addWidget(note, 2, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  layout->addWidget(group);
  layout->addStretch(1);
}

void TOptionsForm::FillGradientPage() {
  const TGradientConfiguration& gradient = *ConfigManager().Gradient;
  FGradientFileEdit->setText(QString::fromStdString(AbbreviateFolder(gradient.DefaultFile)));
  FGradientEntryEdit->setText(QString::fromStdString(gradient.DefaultEntry));
}

void TOptionsForm::ApplyGradientPage() {
  TGradientConfiguration& gradient = *ConfigManager().Gradient;
  gradient.DefaultFile = ExpandFolder(Text(FGradientFileEdit));
  gradient.DefaultEntry = Text(FGradientEntryEdit);
}

// ---- checks of every page

void TOptionsForm::CheckPages(std::vector<TInvalid>& invalid) {
  auto whole = [&](int page, QLineEdit* edit, std::int64_t low, std::int64_t high, const char* what) {
    if (!ParseWholeNumber(Text(edit), low, high))
      invalid.push_back({page, edit, std::string(what) + " must be a whole number from " + std::to_string(low) + " to " +
                                           std::to_string(high)});
  };
  auto number = [&](int page, QLineEdit* edit, double low, double high, const char* what, const char* range) {
    if (!ParseNumber(Text(edit), low, high)) invalid.push_back({page, edit, std::string(what) + " must be a number from " + range});
  };
  whole(opMouse, FAnimationWidthEdit, 1, INT32_MAX, "The width");
  whole(opMouse, FAnimationHeightEdit, 1, INT32_MAX, "The height");
  if (!DurationMilliseconds(Text(FDurationEdit)))
    invalid.push_back({opMouse, FDurationEdit, "The duration must be a number of seconds from 0.1 to 10"});
  whole(opFractal, FMaxWidthEdit, 1, INT32_MAX, "The maximum width");
  whole(opFractal, FMaxHeightEdit, 1, INT32_MAX, "The maximum height");
  whole(opFractal, FMinThreadsEdit, 1, 32, "The minimum number of threads");
  whole(opFractal, FMaxThreadsEdit, 1, 32, "The maximum number of threads");
  number(opFractal, FPreviewSpeedEdit, 1, 50, "The preview speed", "1 to 50");
  whole(opDefaults, FDefaultWidthEdit, 1, INT32_MAX, "The width");
  whole(opDefaults, FDefaultHeightEdit, 1, INT32_MAX, "The height");
  number(opDefaults, FResolutionEdit, 1, 10000, "The resolution", "1 to 10000");
  number(opDefaults, FGammaEdit, 0.1, 10, "The gamma", "0.1 to 10");
  whole(opEditor, FTabSizeEdit, 1, 16, "The tab size");
  whole(opBrowser, FPreviewWidthEdit, 1, 640, "The preview width");
  whole(opBrowser, FPreviewHeightEdit, 1, 480, "The preview height");
  whole(opBrowser, FCacheSizeEdit, 0, 1000000, "The number of images in the cache");
  whole(opEnvironment, FMessageLimitEdit, 10, 1000000, "The run-time message limit");
  whole(opEnvironment, FHistorySizeEdit, 0, 9, "The history size");
}

bool ShowOptionsDialog(QWidget* parent) {
  TOptionsForm form(parent);
  return form.exec() == QDialog::Accepted;
}

}  // namespace zv
