// "Render to Disk" for one fractal: the dialog, its checks on OK and the jobs it submits.
#include "ui/main/RenderDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "document/FracFile.h"
#include "document/FracParReaders.h"
#include "document/FracRender.h"
#include "document/FracRenderManager.h"
#include "foundation/anim/AnimController.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "foundation/ShellUtils.h"
#include "document/ui/ExportFormatList.h"
#include "document/ui/FracExportForm.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/QtStrings.h"
#include "platform/Exception.h"
#include "ui/base/Hooks.h"
#include "ui/main/FractalForm.h"
#include "ui/main/MainForm.h"
#include "ui/base/ToolWindows.h"

namespace zv {

namespace {

constexpr int32_t MaxRenderSide = 100000;
constexpr double MaxResolution = 10000;

bool ParseNumber(const std::string& text, double& value) {
  const QString trimmed = QString::fromStdString(text).trimmed();
  bool ok = false;
  value = trimmed.toDouble(&ok);
  return ok && std::isfinite(value);
}

std::string FirstExtension(int32_t formatIndex) {
  const std::string extensions = ExportFormat(formatIndex).Extensions;
  return extensions.substr(0, extensions.find(','));
}

// The nearest folder of the path that exists.
std::filesystem::path ExistingFolder(std::filesystem::path path) {
  std::error_code error;
  while (!path.empty() && !std::filesystem::is_directory(path, error)) {
    if (path == path.parent_path()) return {};
    path = path.parent_path();
  }
  return path;
}

dev_t DeviceOf(const std::filesystem::path& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

std::string SpaceText(double megabytes) {
  return megabytes < 0 ? std::string() : QString::asprintf("%.1f MB", megabytes).toStdString();
}

}  // namespace

// ---- rules

bool RenderSizeToPixels(const std::string& text, int unit, double resolution, int32_t& pixels) {
  double value = 0;
  if (!ParseNumber(text, value)) return false;
  if (unit == ruInch) value *= resolution;
  if (unit == ruCm) value = value * resolution / 2.54;
  if (unit == ruPixels && value != std::floor(value)) return false;
  value = std::round(value);
  if (value < 1 || value > MaxRenderSide) return false;
  pixels = static_cast<int32_t>(value);
  return true;
}

std::string RenderPixelsToText(int32_t pixels, int unit, double resolution) {
  if (unit == ruInch) return FloatToShortText(pixels / resolution);
  if (unit == ruCm) return FloatToShortText(pixels * 2.54 / resolution);
  return std::to_string(pixels);
}

bool RenderResolutionToPerInch(const std::string& text, int unit, double& perInch) {
  double value = 0;
  if (!ParseNumber(text, value)) return false;
  if (unit == ruPerCm) value *= 2.54;
  if (value < 1 || value > MaxResolution) return false;
  perInch = value;
  return true;
}

TRenderAntiAliasing RenderAntiAliasing(int choice, const TRenderAntiAliasing& custom) {
  switch (choice) {
    case 1: return {1, 0, 0.3};
    case 2: return {1, 1, 0.1};
    case 3: return {1, 1, 0.0};
    case 4: return custom;
    default: return {0, 0, 0.0};
  }
}

double RenderMotionBlur(int choice, double customPercent) {
  static const double amounts[] = {0, 0.25, 0.5, 1.0};
  return choice >= 0 && choice < 4 ? amounts[choice] : customPercent / 100;
}

std::vector<TRenderTile> SplitRenderTiles(int32_t width, int32_t height, int32_t horizontal, int32_t vertical) {
  std::vector<TRenderTile> tiles;
  const int32_t tileWidth = width / horizontal, tileHeight = height / vertical;
  for (int32_t row = 0; row < vertical; ++row)
    for (int32_t column = 0; column < horizontal; ++column)
      tiles.push_back({column * tileWidth, row * tileHeight, column + 1 == horizontal ? width : (column + 1) * tileWidth,
                       row + 1 == vertical ? height : (row + 1) * tileHeight,
                       " " + std::string(1, static_cast<char>('A' + column)) + std::to_string(row + 1)});
  return tiles;
}

std::string RenderTilesInfo(int32_t horizontal, int32_t vertical) {
  const int32_t count = horizontal * vertical;
  if (count < 2) return "1 tile, numbered A1";
  return QString::asprintf("%d tiles, numbered from A1 to %c%d", count, 'A' + horizontal - 1, vertical).toStdString();
}

bool RenderSizeFits(int64_t width, int64_t height, int32_t horizontal, int32_t vertical) {
  return (width / horizontal) * (height / vertical) * 4 < 2147483647LL;
}

std::string RenderDestinationName(const std::string& fileName, int32_t formatIndex) {
  if (ExportFormatOfFileName(fileName) == formatIndex) return fileName;
  return fileName + FirstExtension(formatIndex);
}

bool RenderDestinationMayExist(const std::string& fileName) {
  const std::filesystem::path path(fileName);
  const std::string stem = path.stem().string(), extension = path.extension().string();
  std::error_code error;
  for (std::filesystem::directory_iterator it(path.parent_path().empty() ? "." : path.parent_path(), error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() >= stem.size() + extension.size() && name.compare(0, stem.size(), stem) == 0 &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
      return true;
  }
  return false;
}

bool RenderDestinationValid(const std::string& fileName) {
  const std::filesystem::path path(fileName);
  if (!path.is_absolute() || !path.has_filename()) return false;
  struct stat info {};
  if (::lstat(fileName.c_str(), &info) == 0) return S_ISREG(info.st_mode);
  // Only a name that does not exist is probed, so that no file is ever truncated here.
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(fileName.c_str());
  return true;
}

int64_t FreeDiskSpace(const std::string& path) {
  const std::filesystem::path folder = ExistingFolder(path);
  struct statvfs info {};
  if (folder.empty() || ::statvfs(folder.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

// ---- the dialog

TRenderForm::TRenderForm(int32_t flags, int32_t frameCount, int32_t currentFrame, double aspectRatio,
                         const std::string& title, const std::string& parameterText, const std::string& sourceName,
                         QWidget* parent)
    : QDialog(parent),
      FFlags(flags),
      FFrameCount(std::max(frameCount, 1)),
      FCurrentFrame(std::max(currentFrame, 1)),
      FAspectRatio(aspectRatio > 0 ? aspectRatio : 1.0),
      FTitle(title),
      FParameterText(parameterText),
      FSourceName(sourceName) {
  setObjectName(QStringLiteral("RenderForm"));
  setWindowTitle(QString::fromStdString("Render '" + title + "' to Disk"));
  CreateControls();
}

void TRenderForm::SerializeSettings(TStructuredSerializer& s) {
  FExportSettings.Serialize(s);
  const auto integer = [&s](const char* name, int32_t& value, int32_t byDefault, int32_t low, int32_t high) {
    value = std::clamp(s.SerializeIntegerValue(name, value, byDefault), low, high);
  };
  const auto flag = [&s](const char* name, bool& value, bool byDefault) {
    value = s.SerializeIntegerValue(name, value ? 1 : 0, byDefault ? 1 : 0) != 0;
  };
  integer("FileFormat", FFormatIndex, efPNG, 0, ExportFormatCount - 1);
  integer("ImageWidth", FImageWidth, 640, 1, MaxRenderSide);
  integer("ImageHeight", FImageHeight, 480, 1, MaxRenderSide);
  FResolution = std::clamp(s.SerializeFloatValue("Resolution", FResolution, 300), 1.0, MaxResolution);
  if (!std::isfinite(FResolution)) FResolution = 300;
  integer("PortionLeft", FPortion[0], 0, -MaxRenderSide, MaxRenderSide);
  integer("PortionTop", FPortion[1], 0, -MaxRenderSide, MaxRenderSide);
  integer("PortionRight", FPortion[2], FImageWidth, -MaxRenderSide, 2 * MaxRenderSide);
  integer("PortionBottom", FPortion[3], FImageHeight, -MaxRenderSide, 2 * MaxRenderSide);
  flag("PortionEnabled", FPortionEnabled, false);
  integer("HorTiles", FHorTiles, 2, 1, 9);
  integer("VerTiles", FVerTiles, 2, 1, 9);
  flag("TilesEnabled", FTilesEnabled, false);
  integer("AntiAliasing", FAntiAliasing, 2, 0, 4);
  integer("Depth", FCustom.Depth, 1, 0, 4);
  FCustom.Threshold = std::clamp(s.SerializeFloatValue("Threshold", FCustom.Threshold, 0.1), 0.0, 3.0);
  integer("Subdivisions", FCustom.Subdivision, 1, 0, 1);
  integer("FrameRange", FFrameRange, 1, 0, 2);
  integer("BeginFrame", FBeginFrame, 1, 1, 1 << 30);
  integer("EndFrame", FEndFrame, 100, FBeginFrame, 1 << 30);
  integer("MotionBlur", FMotionBlur, 2, 0, 4);
  FBlurAmount = std::clamp(s.SerializeFloatValue("MotionBlurAmount", FBlurAmount, 0.5), 0.0, 10.0);
  flag("ForceLinear", FForceLinear, false);
  flag("GenerateLog", FGenerateLog, true);
  flag("OpenFinished", FOpenFinished, false);
  flag("OriginalAspect", FOriginalAspect, true);
  integer("ImageUnits", FImageUnits, ruPixels, 0, 2);
  integer("ResolutionUnits", FResolutionUnits, ruPerInch, 0, 1);
  integer("SelectOption", FFileSelect, 0, 0, 2);
  integer("TypeOption", FFileType, 0, 0, 2);
}

QComboBox* TRenderForm::MakeCombo(const char* name, const QStringList& items, bool editable) {
  auto* box = new QComboBox(this);
  box->setObjectName(QLatin1String(name));
  box->addItems(items);
  box->setEditable(editable);
  // Typed sizes are taken as typed: "160" must not complete to the listed "1600".
  if (editable) box->setCompleter(nullptr);
  return box;
}

QSpinBox* TRenderForm::MakeSpin(const char* name, int low, int high) {
  auto* box = new QSpinBox(this);
  box->setObjectName(QLatin1String(name));
  box->setRange(low, high);
  return box;
}

std::function<void()> TRenderForm::Guarded(std::function<void()> handler) {
  // The handlers change values only for what the user does, not while the boxes are filled; what
  // fails shows in a message box.
  return [this, handler = std::move(handler)] {
    if (!FShowing) RunCommand(handler);
  };
}

void TRenderForm::CreateControls() {
  // The groups scroll when the screen is too small for them (a large scale); OK and Cancel stay below.
  auto* outer = new QVBoxLayout(this);
  FScroll = new QScrollArea(this);
  FScroll->setObjectName(QStringLiteral("GroupsScroll"));
  FScroll->setFrameShape(QFrame::NoFrame);
  FScroll->setWidgetResizable(true);
  FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The focus goes to the first box, the destination, not to the scrolling frame.
  FScroll->setFocusPolicy(Qt::NoFocus);
  FGroups = new QWidget(FScroll);
  auto* layout = new QVBoxLayout(FGroups);
  layout->setContentsMargins(0, 0, 0, 0);
  CreateFilesGroup(layout);
  CreateDestinationGroup(layout);
  CreateSizeGroup(layout);
  CreateAntiAliasingGroup(layout);
  CreateAnimationGroup(layout);
  CreateOptionsGroup(layout);

  layout->addStretch(1);
  FScroll->setWidget(FGroups);
  outer->addWidget(FScroll, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("Buttons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);
  FDestinationInput->setMinimumWidth(360);

  connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+P")), this), &QShortcut::activated, this,
          Guarded([this] {
            if (FParameterFileMode) BrowseParameterFile();
          }));
  connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+B")), this), &QShortcut::activated, this,
          Guarded([this] {
            if (FParameterFileMode) BrowseDestinationFolder();
            else BrowseDestination();
          }));
  connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+O")), this), &QShortcut::activated, this,
          Guarded([this] { ShowOptions(); }));
}

void TRenderForm::CreateFilesGroup(QVBoxLayout* layout) {
  // Files (parameter-file mode): the file, the folder, and which of its sets are rendered.
  FFilesGroup = new QGroupBox(QStringLiteral("Files"), this);
  auto* files = new QGridLayout(FFilesGroup);
  FParameterFileInput = new QLineEdit(FFilesGroup);
  FParameterFileInput->setObjectName(QStringLiteral("ParameterFileInput"));
  FDestinationFolderInput = new QLineEdit(FFilesGroup);
  FDestinationFolderInput->setObjectName(QStringLiteral("DestinationFolderInput"));
  FFileSelectInput = MakeCombo("FileSelectInput", {"All", "Skip existing", "Select:"}, false);
  // Which sets by kind: kept with the other values, but never shown; the selection takes its place.
  FFileTypeInput = MakeCombo("FileTypeInput", {"Stills and animations", "Only stills", "Only animations"}, false);
  FFileTypeInput->setVisible(false);
  FImagesList = new QListWidget(FFilesGroup);
  FImagesList->setObjectName(QStringLiteral("ImagesList"));
  FImagesList->setMinimumHeight(120);
  auto* browseFile = new QPushButton(QStringLiteral("Bro&wse..."), FFilesGroup);
  browseFile->setObjectName(QStringLiteral("BrowseParameterFileButton"));
  browseFile->setToolTip(QStringLiteral("Browse (Ctrl+P)"));
  auto* browseFolder = new QPushButton(QStringLiteral("&Browse..."), FFilesGroup);
  browseFolder->setObjectName(QStringLiteral("BrowseDestinationFolderButton"));
  browseFolder->setToolTip(QStringLiteral("Browse (Ctrl+B)"));
  files->addWidget(new QLabel(QStringLiteral("Parameter file:"), FFilesGroup), 0, 0);
  files->addWidget(FParameterFileInput, 0, 1);
  files->addWidget(browseFile, 0, 2);
  files->addWidget(new QLabel(QStringLiteral("Destination folder:"), FFilesGroup), 1, 0);
  files->addWidget(FDestinationFolderInput, 1, 1);
  files->addWidget(browseFolder, 1, 2);
  files->addWidget(new QLabel(QStringLiteral("Parameter sets:"), FFilesGroup), 3, 0);
  files->addWidget(FFileSelectInput, 3, 1);
  files->addWidget(FFileTypeInput, 3, 1);
  files->addWidget(FImagesList, 4, 0, 1, 3);
  files->setColumnStretch(1, 1);
  FFilesGroup->setVisible(false);
  layout->addWidget(FFilesGroup);

  connect(browseFile, &QPushButton::clicked, this, Guarded([this] { BrowseParameterFile(); }));
  connect(browseFolder, &QPushButton::clicked, this, Guarded([this] { BrowseDestinationFolder(); }));
  connect(FFileSelectInput, &QComboBox::currentIndexChanged, this, Guarded([this] {
            FFileSelect = FFileSelectInput->currentIndex();
            UpdateSelection();
          }));
  connect(FFileTypeInput, &QComboBox::currentIndexChanged, this, Guarded([this] {
            FFileType = FFileTypeInput->currentIndex();
            UpdateSpace();
          }));
  connect(FDestinationFolderInput, &QLineEdit::textEdited, this, Guarded([this] {
            FFolder = ExpandFolder(FDestinationFolderInput->text().trimmed().toStdString());
            UpdateSelection();
          }));
  connect(FParameterFileInput, &QLineEdit::editingFinished, this, Guarded([this] {
            const std::string typed = ExpandFolder(FParameterFileInput->text().trimmed().toStdString());
            if (typed == FParameterFile) return;
            FParameterFile = typed;
            LoadParameterSets();
          }));
  connect(FImagesList, &QListWidget::itemChanged, this, Guarded([this] { UpdateSpace(); }));
}

void TRenderForm::CreateDestinationGroup(QVBoxLayout* layout) {
  // Destination.
  auto* destination = new QGroupBox(QStringLiteral("Destination"), this);
  FDestinationGroup = destination;
  auto* grid = new QGridLayout(destination);
  FDestinationInput = new QLineEdit(destination);
  FDestinationInput->setObjectName(QStringLiteral("DestinationFileInput"));
  auto* browse = new QPushButton(QStringLiteral("&Browse..."), destination);
  browse->setObjectName(QStringLiteral("BrowseDestinationFileButton"));
  browse->setToolTip(QStringLiteral("Browse (Ctrl+B)"));
  QStringList formats;
  for (int32_t format = 0; format < ExportFormatCount; ++format) formats << ExportFormatCaption(format);
  FFormatInput = MakeCombo("FormatInput", formats, false);
  FOptionsButton = new QPushButton(QStringLiteral("&Options..."), destination);
  FOptionsButton->setObjectName(QStringLiteral("OptionsButton"));
  FOptionsButton->setToolTip(QStringLiteral("Options (Ctrl+O)"));
  grid->addWidget(new QLabel(QStringLiteral("File:"), destination), 0, 0);
  grid->addWidget(FDestinationInput, 0, 1);
  grid->addWidget(browse, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Format:"), destination), 1, 0);
  grid->addWidget(FFormatInput, 1, 1);
  grid->addWidget(FOptionsButton, 1, 2);
  grid->setColumnStretch(1, 1);
  layout->addWidget(destination);

  connect(browse, &QPushButton::clicked, this, Guarded([this] { BrowseDestination(); }));
  connect(FOptionsButton, &QPushButton::clicked, this, Guarded([this] { ShowOptions(); }));
  connect(FFormatInput, &QComboBox::currentIndexChanged, this, Guarded([this] { SetFormat(FFormatInput->currentIndex()); }));
  connect(FDestinationInput, &QLineEdit::textEdited, this, Guarded([this] { DestinationEdited(); }));
}

void TRenderForm::CreateSizeGroup(QVBoxLayout* layout) {
  // Size.
  auto* size = new QGroupBox(QStringLiteral("Size"), this);
  auto* grid = new QGridLayout(size);
  FWidthInput = MakeCombo("WidthInput", {"320", "640", "800", "1024", "1280", "1600", "2048"}, true);
  FHeightInput = MakeCombo("HeightInput", {"200", "240", "480", "600", "768", "1024", "1200", "2048"}, true);
  FUnitInput = MakeCombo("UnitInput", {"pixels", "inch", "cm"}, false);
  FOriginalAspectCheck = new QCheckBox(QStringLiteral("&Use original aspect ratio"), size);
  FOriginalAspectCheck->setObjectName(QStringLiteral("OriginalAspectCheck"));
  FResolutionInput = MakeCombo("ResolutionInput", {"72", "150", "180", "300", "360", "600", "720"}, true);
  FResolutionUnitInput = MakeCombo("ResolutionUnitInput", {"pixels / inch", "pixels / cm"}, false);
  const auto label = [size](const char* text, QWidget* buddy) {
    auto* caption = new QLabel(QLatin1String(text), size);
    caption->setBuddy(buddy);
    return caption;
  };
  grid->addWidget(label("&Width:", FWidthInput), 0, 0);
  grid->addWidget(FWidthInput, 0, 1);
  grid->addWidget(label("&Height:", FHeightInput), 0, 2);
  grid->addWidget(FHeightInput, 0, 3);
  grid->addWidget(FUnitInput, 0, 4);
  grid->addWidget(FOriginalAspectCheck, 1, 1, 1, 4);
  grid->addWidget(label("&Resolution:", FResolutionInput), 2, 0);
  grid->addWidget(FResolutionInput, 2, 1);
  grid->addWidget(FResolutionUnitInput, 2, 2, 1, 2);
  FPortionCheck = new QCheckBox(QStringLiteral("Render portion"), size);
  FPortionCheck->setObjectName(QStringLiteral("PortionCheck"));
  grid->addWidget(FPortionCheck, 3, 0, 1, 5);
  FPortionPanel = new QWidget(size);
  auto* portion = new QHBoxLayout(FPortionPanel);
  portion->setContentsMargins(0, 0, 0, 0);
  const char* const portionNames[] = {"LeftInput", "TopInput", "RightInput", "BottomInput"};
  const char* const portionLabels[] = {"Left:", "Top:", "Right:", "Bottom:"};
  for (int i = 0; i < 4; ++i) {
    FPortionInputs[i] = MakeSpin(portionNames[i], -MaxRenderSide, 2 * MaxRenderSide);
    portion->addWidget(new QLabel(QLatin1String(portionLabels[i]), FPortionPanel));
    portion->addWidget(FPortionInputs[i], 1);
  }
  grid->addWidget(FPortionPanel, 4, 0, 1, 5);
  FTilesCheck = new QCheckBox(QStringLiteral("Split i&nto tiles"), size);
  FTilesCheck->setObjectName(QStringLiteral("TilesCheck"));
  grid->addWidget(FTilesCheck, 5, 0, 1, 5);
  FTilesPanel = new QWidget(size);
  auto* tiles = new QHBoxLayout(FTilesPanel);
  tiles->setContentsMargins(0, 0, 0, 0);
  FHorTilesInput = MakeSpin("HorTilesInput", 1, 9);
  FVerTilesInput = MakeSpin("VerTilesInput", 1, 9);
  FTilesInfoLabel = new QLabel(FTilesPanel);
  FTilesInfoLabel->setObjectName(QStringLiteral("TilesInfoLabel"));
  tiles->addWidget(FHorTilesInput);
  tiles->addWidget(new QLabel(QStringLiteral("x"), FTilesPanel));
  tiles->addWidget(FVerTilesInput);
  tiles->addWidget(FTilesInfoLabel, 1);
  grid->addWidget(FTilesPanel, 6, 0, 1, 5);
  auto* space = new QFormLayout;
  FEstimateLabel = new QLabel(size);
  FEstimateLabel->setObjectName(QStringLiteral("EstimateValue"));
  FSystemSpaceLabel = new QLabel(size);
  FDestinationSpaceLabel = new QLabel(size);
  FWarningIcon = new QLabel(size);
  FWarningIcon->setObjectName(QStringLiteral("WarningIcon"));
  FWarningIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  auto* estimate = new QHBoxLayout;
  estimate->addWidget(FEstimateLabel);
  estimate->addWidget(FWarningIcon);
  estimate->addStretch(1);
  space->addRow(QStringLiteral("Estimated space per folder:"), estimate);
  space->addRow(QStringLiteral("Available in system folder:"), FSystemSpaceLabel);
  space->addRow(QStringLiteral("Available in destination folder:"), FDestinationSpaceLabel);
  grid->addLayout(space, 7, 0, 1, 5);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  layout->addWidget(size);

  connect(FWidthInput, &QComboBox::editTextChanged, this, Guarded([this] { SizeEdited(true); }));
  connect(FHeightInput, &QComboBox::editTextChanged, this, Guarded([this] { SizeEdited(false); }));
  connect(FUnitInput, &QComboBox::currentIndexChanged, this, Guarded([this] { UnitsChanged(); }));
  connect(FResolutionUnitInput, &QComboBox::currentIndexChanged, this, Guarded([this] { UnitsChanged(); }));
  connect(FResolutionInput, &QComboBox::editTextChanged, this, Guarded([this] { ResolutionEdited(); }));
  connect(FOriginalAspectCheck, &QCheckBox::toggled, this, Guarded([this] { AspectToggled(); }));
  connect(FPortionCheck, &QCheckBox::toggled, this, Guarded([this] {
            FPortionEnabled = FPortionCheck->isChecked();
            UpdateVisibility();
          }));
  for (int i = 0; i < 4; ++i)
    connect(FPortionInputs[i], &QSpinBox::valueChanged, this, Guarded([this, i] {
              FPortion[i] = FPortionInputs[i]->value();
              UpdateSpace();
            }));
  connect(FTilesCheck, &QCheckBox::toggled, this, Guarded([this] {
            FTilesEnabled = FTilesCheck->isChecked();
            UpdateVisibility();
          }));
  for (QSpinBox* box : {FHorTilesInput, FVerTilesInput})
    connect(box, &QSpinBox::valueChanged, this, Guarded([this] {
              FHorTiles = FHorTilesInput->value();
              FVerTiles = FVerTilesInput->value();
              UpdateVisibility();
            }));
}

void TRenderForm::CreateAntiAliasingGroup(QVBoxLayout* layout) {
  // Anti-aliasing.
  auto* antiAliasing = new QGroupBox(QStringLiteral("Anti-aliasing"), this);
  auto* row = new QHBoxLayout(antiAliasing);
  FAntiAliasingInput = MakeCombo("AntiAliasingInput", {"Off", "Quick", "Normal", "Non-adaptive", "Custom:"}, false);
  FDepthInput = MakeSpin("DepthInput", 1, 4);
  FThresholdInput = MakeCombo("ThresholdInput", {"0.1", "0.2", "0.3", "0.5", "1.0"}, true);
  FSubdivisionsInput = MakeCombo("SubdivisionsInput", {"4 (2 x 2)", "9 (3 x 3)"}, false);
  row->addWidget(FAntiAliasingInput);
  row->addWidget(new QLabel(QStringLiteral("Depth:"), antiAliasing));
  row->addWidget(FDepthInput);
  row->addWidget(new QLabel(QStringLiteral("Threshold:"), antiAliasing));
  row->addWidget(FThresholdInput);
  row->addWidget(new QLabel(QStringLiteral("Subdivisions:"), antiAliasing));
  row->addWidget(FSubdivisionsInput);
  layout->addWidget(antiAliasing);

  connect(FAntiAliasingInput, &QComboBox::currentIndexChanged, this, Guarded([this] {
            FAntiAliasing = FAntiAliasingInput->currentIndex();
            AntiAliasingChanged();
          }));
  connect(FDepthInput, &QSpinBox::valueChanged, this, Guarded([this] { FCustom.Depth = FDepthInput->value(); }));
  connect(FSubdivisionsInput, &QComboBox::currentIndexChanged, this,
          Guarded([this] { FCustom.Subdivision = FSubdivisionsInput->currentIndex(); }));
  connect(FThresholdInput, &QComboBox::editTextChanged, this, Guarded([this] {
            double value = 0;
            if (ParseNumber(FThresholdInput->currentText().toStdString(), value) && value >= 0 && value <= 3)
              FCustom.Threshold = value;
          }));
}

void TRenderForm::CreateAnimationGroup(QVBoxLayout* layout) {
  // Animation.
  FAnimationGroup = new QGroupBox(QStringLiteral("Animation"), this);
  auto* grid = new QGridLayout(FAnimationGroup);
  FFrameRangeInput = MakeCombo("FrameRangeInput", {"Single frame", "Entire animation", "Custom frame range:"}, false);
  FBeginFrameInput = MakeSpin("BeginFrameInput", 1, 1 << 30);
  FEndFrameInput = MakeSpin("EndFrameInput", 1, 1 << 30);
  FOffsetInput = MakeSpin("OffsetInput", -(1 << 30), 1 << 30);
  FFileNamesLabel = new QLabel(FAnimationGroup);
  FFileNamesLabel->setObjectName(QStringLiteral("FileNamesLabel"));
  FFileNamesLabel->setWordWrap(true);
  FMotionBlurInput = MakeCombo("MotionBlurInput", {"Off", "Minimum", "Normal", "Maximum", "Custom:"}, false);
  FBlurAmountInput = MakeCombo("BlurAmountInput", {"10", "25", "50", "75", "100", "250", "500"}, true);
  grid->addWidget(new QLabel(QStringLiteral("Frames:"), FAnimationGroup), 0, 0);
  grid->addWidget(FFrameRangeInput, 0, 1);
  grid->addWidget(FBeginFrameInput, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("to"), FAnimationGroup), 0, 3);
  grid->addWidget(FEndFrameInput, 0, 4);
  grid->addWidget(new QLabel(QStringLiteral("File number offset:"), FAnimationGroup), 1, 0);
  grid->addWidget(FOffsetInput, 1, 1);
  grid->addWidget(FFileNamesLabel, 2, 0, 1, 5);
  grid->addWidget(new QLabel(QStringLiteral("Motion blur:"), FAnimationGroup), 3, 0);
  grid->addWidget(FMotionBlurInput, 3, 1);
  grid->addWidget(FBlurAmountInput, 3, 2);
  grid->addWidget(new QLabel(QStringLiteral("%"), FAnimationGroup), 3, 3);
  layout->addWidget(FAnimationGroup);

  connect(FFrameRangeInput, &QComboBox::currentIndexChanged, this, Guarded([this] {
            FFrameRange = FFrameRangeInput->currentIndex();
            FramesChanged();
          }));
  connect(FBeginFrameInput, &QSpinBox::valueChanged, this, Guarded([this] {
            FBeginFrame = FBeginFrameInput->value();
            FEndFrame = std::max(FEndFrame, FBeginFrame);
            FramesChanged();
          }));
  connect(FEndFrameInput, &QSpinBox::valueChanged, this, Guarded([this] {
            FEndFrame = FEndFrameInput->value();
            FBeginFrame = std::min(FBeginFrame, FEndFrame);
            FramesChanged();
          }));
  connect(FOffsetInput, &QSpinBox::valueChanged, this, Guarded([this] {
            FExportSettings.FFileNumberOffset = FOffsetInput->value();
            FramesChanged();
          }));
  connect(FMotionBlurInput, &QComboBox::currentIndexChanged, this, Guarded([this] {
            FMotionBlur = FMotionBlurInput->currentIndex();
            MotionBlurChanged();
          }));
  connect(FBlurAmountInput, &QComboBox::editTextChanged, this, Guarded([this] {
            double value = 0;
            if (ParseNumber(FBlurAmountInput->currentText().toStdString(), value) && value >= 0 && value <= 1000)
              FBlurAmount = value / 100;
            UpdateSpace();
          }));
}

void TRenderForm::CreateOptionsGroup(QVBoxLayout* layout) {
  // Options.
  auto* options = new QGroupBox(QStringLiteral("Options"), this);
  auto* column = new QVBoxLayout(options);
  FForceLinearCheck = new QCheckBox(QStringLiteral("For&ce Linear drawing method"), options);
  FGenerateLogCheck = new QCheckBox(QStringLiteral("&Generate log file"), options);
  FOpenFinishedCheck = new QCheckBox(QStringLiteral("Open wh&en finished"), options);
  FForceLinearCheck->setObjectName(QStringLiteral("ForceLinearCheck"));
  FGenerateLogCheck->setObjectName(QStringLiteral("GenerateLogCheck"));
  FOpenFinishedCheck->setObjectName(QStringLiteral("OpenFinishedCheck"));
  column->addWidget(FForceLinearCheck);
  column->addWidget(FGenerateLogCheck);
  column->addWidget(FOpenFinishedCheck);
  layout->addWidget(options);

  connect(FForceLinearCheck, &QCheckBox::toggled, this, [this](bool on) { FForceLinear = on; });
  connect(FGenerateLogCheck, &QCheckBox::toggled, this, [this](bool on) { FGenerateLog = on; });
  connect(FOpenFinishedCheck, &QCheckBox::toggled, this, [this](bool on) { FOpenFinished = on; });
}

void TRenderForm::ShowValues() {
  const std::string exportFolder = ConfigManager().Folder->GetFolder(fkExport);
  if (!FParameterFileMode && FDestination.empty() && !exportFolder.empty())
    FDestination = (std::filesystem::path(exportFolder) / ReplaceInvalidFileNameChars(FTitle)).string() +
                   FirstExtension(FFormatIndex);
  if (KeepsAspect()) FImageHeight = std::clamp<int32_t>(static_cast<int32_t>(std::lround(FImageWidth / FAspectRatio)), 1, MaxRenderSide);
  if (!FPortionEnabled) ResetPortion();
  {
    const QScopedValueRollback showing(FShowing, true);
    FDestinationInput->setText(ToQString(AbbreviateFolder(FDestination)));
    FFormatInput->setCurrentIndex(FFormatIndex);
    FUnitInput->setCurrentIndex(FImageUnits);
    FResolutionUnitInput->setCurrentIndex(FResolutionUnits);
    FOriginalAspectCheck->setChecked(FOriginalAspect);
    FPortionCheck->setChecked(FPortionEnabled);
    for (int i = 0; i < 4; ++i) FPortionInputs[i]->setValue(FPortion[i]);
    FTilesCheck->setChecked(FTilesEnabled);
    FHorTilesInput->setValue(FHorTiles);
    FVerTilesInput->setValue(FVerTiles);
    FAntiAliasingInput->setCurrentIndex(FAntiAliasing);
    FFrameRangeInput->setCurrentIndex(FFrameRange);
    FOffsetInput->setValue(FExportSettings.FFileNumberOffset);
    FMotionBlurInput->setCurrentIndex(FMotionBlur);
    FForceLinearCheck->setChecked(FForceLinear);
    FGenerateLogCheck->setChecked(FGenerateLog);
    FOpenFinishedCheck->setChecked(FOpenFinished);
    FFileSelectInput->setCurrentIndex(FFileSelect);
    FFileTypeInput->setCurrentIndex(FFileType);
  }
  UnitsChanged();
  AntiAliasingChanged();
  FramesChanged();
  MotionBlurChanged();
  SetFormat(FFormatIndex);
  UpdateVisibility();
}

void TRenderForm::ResetPortion() {
  FPortion[0] = FPortion[1] = 0;
  FPortion[2] = FImageWidth;
  FPortion[3] = FImageHeight;
}

void TRenderForm::SetFormat(int32_t index) {
  ShowFormat(std::clamp<int32_t>(index, 0, ExportFormatCount - 1));
  const std::string typed = FDestinationInput->text().toStdString();
  if (!typed.empty() && ExportFormatOfFileName(typed) != FFormatIndex) {
    const std::filesystem::path path(typed);
    std::string changed = path.has_extension() ? typed.substr(0, typed.size() - path.extension().string().size()) : typed;
    FDestinationInput->setText(ToQString(changed + FirstExtension(FFormatIndex)));
    FDestination = ExpandFolder(FDestinationInput->text().toStdString());
  }
  // Skip existing looks for the files of the new format.
  if (FParameterFileMode) UpdateSelection();
  FramesChanged();
}

void TRenderForm::DestinationEdited() {
  FDestination = ExpandFolder(FDestinationInput->text().toStdString());
  const int32_t format = ExportFormatOfFileName(FDestination);
  if (format >= 0 && format != FFormatIndex) ShowFormat(format);
  FramesChanged();
}

void TRenderForm::ShowFormat(int32_t index) {
  FFormatIndex = index;
  {
    const QScopedValueRollback showing(FShowing, true);
    FFormatInput->setCurrentIndex(index);
  }
  FOptionsButton->setEnabled(ExportFormat(index).Capabilities != 0);
}

void TRenderForm::SizeEdited(bool width) {
  int32_t pixels = 0;
  QComboBox* box = width ? FWidthInput : FHeightInput;
  const bool valid = RenderSizeToPixels(box->currentText().toStdString(), FImageUnits, FResolution, pixels);
  MarkInvalid(box, !valid);
  if (!valid) return;
  (width ? FImageWidth : FImageHeight) = pixels;
  // A parameter file's sets each keep their own ratio inside the box: width and height stay apart.
  if (KeepsAspect()) {
    const double other = width ? pixels / FAspectRatio : pixels * FAspectRatio;
    (width ? FImageHeight : FImageWidth) = std::clamp<int32_t>(static_cast<int32_t>(std::lround(other)), 1, MaxRenderSide);
    const QScopedValueRollback showing(FShowing, true);
    QComboBox* follower = width ? FHeightInput : FWidthInput;
    follower->setEditText(ToQString(RenderPixelsToText(width ? FImageHeight : FImageWidth, FImageUnits, FResolution)));
    MarkInvalid(follower, false);
  }
  ResetPortion();
  UpdateVisibility();
}

void TRenderForm::ResolutionEdited() {
  double perInch = 0;
  const bool valid = RenderResolutionToPerInch(FResolutionInput->currentText().toStdString(), FResolutionUnits, perInch);
  MarkInvalid(FResolutionInput, !valid);
  if (!valid) return;
  FResolution = perInch;
  // Sizes typed in inch or cm keep their pixels; the boxes show them again in the new resolution.
  if (FImageUnits != ruPixels) UnitsChanged();
}

void TRenderForm::UnitsChanged() {
  FImageUnits = FUnitInput->currentIndex();
  FResolutionUnits = FResolutionUnitInput->currentIndex();
  const QScopedValueRollback showing(FShowing, true);
  // A box is rewritten only when its text does not already mean the stored value.
  const auto show = [this](QComboBox* box, int32_t pixels) {
    int32_t meant = 0;
    if (!RenderSizeToPixels(box->currentText().toStdString(), FImageUnits, FResolution, meant) || meant != pixels) {
      box->setEditText(ToQString(RenderPixelsToText(pixels, FImageUnits, FResolution)));
      MarkInvalid(box, false);
    }
  };
  show(FWidthInput, FImageWidth);
  show(FHeightInput, FImageHeight);
  double meant = 0;
  if (!RenderResolutionToPerInch(FResolutionInput->currentText().toStdString(), FResolutionUnits, meant) ||
      std::abs(meant - FResolution) > 1e-9) {
    FResolutionInput->setEditText(
        ToQString(FloatToShortText(FResolutionUnits == ruPerCm ? FResolution / 2.54 : FResolution)));
    MarkInvalid(FResolutionInput, false);
  }
}

bool TRenderForm::KeepsAspect() const { return FOriginalAspect && !FParameterFileMode; }

void TRenderForm::MarkInvalid(QComboBox* box, bool invalid) {
  // The box keeps what was typed, tinted, and says why; the value it had stays in force.
  if (box->property("invalid").toBool() == invalid) return;
  box->setProperty("invalid", invalid);
  QPalette palette = box->palette();
  if (invalid)
    palette.setColor(QPalette::Base, QColor(255, 205, 205));
  else
    palette = QPalette();
  box->setPalette(palette);
  box->setToolTip(invalid ? QStringLiteral("Not a valid value: the last valid one is kept.") : QString());
}

void TRenderForm::AspectToggled() {
  FOriginalAspect = FOriginalAspectCheck->isChecked();
  if (!KeepsAspect()) return;
  FImageHeight = std::clamp<int32_t>(static_cast<int32_t>(std::lround(FImageWidth / FAspectRatio)), 1, MaxRenderSide);
  ResetPortion();
  UnitsChanged();
  UpdateVisibility();
}

void TRenderForm::AntiAliasingChanged() {
  const bool custom = FAntiAliasing == 4;
  const TRenderAntiAliasing shown = RenderAntiAliasing(FAntiAliasing, FCustom);
  const QScopedValueRollback showing(FShowing, true);
  FDepthInput->setEnabled(custom);
  FThresholdInput->setEnabled(custom);
  FSubdivisionsInput->setEnabled(custom);
  const bool off = FAntiAliasing == 0;
  FDepthInput->setSpecialValueText(off ? QStringLiteral(" ") : QString());
  FDepthInput->setMinimum(off ? 0 : 1);
  FDepthInput->setValue(off ? 0 : shown.Depth);
  FThresholdInput->setEditText(off ? QString() : ToQString(FloatToShortText(shown.Threshold)));
  FSubdivisionsInput->setCurrentIndex(off ? -1 : shown.Subdivision);
}

void TRenderForm::FramesChanged() {
  int32_t first = FCurrentFrame, last = FCurrentFrame;
  if (FFrameRange == 1) first = 1, last = FFrameCount;
  if (FFrameRange == 2) first = FBeginFrame, last = FEndFrame;
  {
    const QScopedValueRollback showing(FShowing, true);
    FBeginFrameInput->setEnabled(FFrameRange == 2);
    FEndFrameInput->setEnabled(FFrameRange == 2);
    FBeginFrameInput->setValue(first);
    FEndFrameInput->setValue(last);
    // The frames of each parameter set are its own: only a custom range has numbers to show.
    if (FParameterFileMode && FFrameRange != 2) {
      FBeginFrameInput->clear();
      FEndFrameInput->clear();
    }
    FOffsetInput->setEnabled(FFormatIndex != efAVI);
  }
  const std::string destination = FDestination.empty() ? "Fractal" + FirstExtension(FFormatIndex) : FDestination;
  std::string names = std::filesystem::path(destination).filename().string();
  if (FFormatIndex != efAVI) {
    names.clear();
    for (int32_t frame = first; frame <= std::min(last, first + 10); ++frame) {
      if (!names.empty()) names += ", ";
      names += std::filesystem::path(FExportSettings.GetSequenceFileName(destination, frame)).filename().string();
    }
  }
  FFileNamesLabel->setText(ToQString(names));
  UpdateSpace();
}

void TRenderForm::MotionBlurChanged() {
  const QScopedValueRollback showing(FShowing, true);
  FBlurAmountInput->setEnabled(FMotionBlur == 4);
  FBlurAmountInput->setEditText(ToQString(FloatToShortText(RenderMotionBlur(FMotionBlur, FBlurAmount * 100) * 100)));
}

void TRenderForm::UpdateVisibility() {
  FPortionPanel->setVisible(FPortionEnabled && !FTilesEnabled);
  FPortionCheck->setEnabled(!FTilesEnabled);
  if (FTilesEnabled) FPortionCheck->setChecked(false);
  FTilesPanel->setVisible(FTilesEnabled);
  FTilesInfoLabel->setText(ToQString(RenderTilesInfo(FHorTiles, FVerTiles)));
  FAnimationGroup->setVisible(Animated());
  FFilesGroup->setVisible(FParameterFileMode);
  FDestinationGroup->setVisible(!FParameterFileMode);
  FTilesCheck->setVisible(!FParameterFileMode);
  FOpenFinishedCheck->setVisible(!FParameterFileMode);
  {
    const QScopedValueRollback showing(FShowing, true);
    for (int i = 0; i < 4; ++i) FPortionInputs[i]->setValue(FPortion[i]);
  }
  UpdateSpace();
  // Shown boxes make the dialog taller; it moves up so that OK stays on the screen.
  QTimer::singleShot(0, this, [this] { KeepOnScreen(); });
}

void TRenderForm::FitToScreen() {
  // As large as the groups want, but never larger than the screen: the groups scroll inside.
  FGroups->adjustSize();
  const QSize wanted = FGroups->sizeHint();
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const QMargins margins = layout()->contentsMargins();
  const int buttons = layout()->itemAt(1)->sizeHint().height() + layout()->spacing();
  const QRect available = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 800);
  // The window manager's frame is known once the dialog is shown; before, a title bar's worth.
  const int decoration = std::max(isVisible() ? frameGeometry().height() - height() : 0, 40);
  const int maxHeight = std::max(200, available.height() - decoration);
  const int height = std::min(wanted.height() + margins.top() + margins.bottom() + buttons, maxHeight);
  const bool scrolls = height == maxHeight;
  const int width = std::min(wanted.width() + margins.left() + margins.right() + (scrolls ? scrollBar : 0),
                             available.width());
  setFixedSize(width, height);
}

void TRenderForm::KeepOnScreen() {
  if (!isVisible() || !screen()) return;
  FitToScreen();
  // The whole frame on the screen, title bar first: OK and Cancel are then reachable too.
  // A pixel's margin: at a fractional scale the frame's last device pixel may round outwards.
  const QRect available = screen()->availableGeometry().adjusted(0, 0, -1, -1);
  const QRect frame = frameGeometry();
  const int left = std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
  const int top = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
  if (left != frame.left() || top != frame.top()) move(x() + left - frame.left(), y() + top - frame.top());
}

void TRenderForm::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // The window manager places the dialog after it is shown; a place off the screen is corrected.
  if (isVisible()) QTimer::singleShot(0, this, [this] { KeepOnScreen(); });
}

void TRenderForm::showEvent(QShowEvent* event) {
  FitToScreen();
  QDialog::showEvent(event);
  QTimer::singleShot(0, this, [this] { KeepOnScreen(); });
}

TRenderForm::TSpaceEstimate TRenderForm::UpdateSpace() {
  const int32_t capabilities = ExportFormat(FFormatIndex).Capabilities;
  double factor = (capabilities & ecTransparency) && FExportSettings.FSaveTransparency ? 4 : 3;
  if (FParameterFileMode) factor *= TickedSets();
  // A parameter file's sets count as animated unless only stills are rendered.
  const bool frames = Animated() && !(FParameterFileMode && FFileType == OnlyStills);
  if (frames && FFrameRange == 1) factor *= FFrameCount;
  if (frames && FFrameRange == 2) factor *= FEndFrame - FBeginFrame + 1;
  double width = FImageWidth, height = FImageHeight;
  if (FPortionEnabled && !FTilesEnabled) {
    width = std::clamp(FPortion[2] - FPortion[0], 0, MaxRenderSide);
    height = std::clamp(FPortion[3] - FPortion[1], 0, MaxRenderSide);
  }
  const double estimate = width * 0.6 * (height / 1048576 * factor);
  const TFolderSpace& destination =
      FolderSpace(FParameterFileMode ? FFolder : std::filesystem::path(FDestination).parent_path().string());
  const TFolderSpace& system = FolderSpace(RenderManager() ? RenderManager()->SystemFolder() : "");
  double destinationSpace = destination.Free >= 0 ? destination.Free / 1048576.0 : -1;
  double systemSpace = system.Free >= 0 ? system.Free / 1048576.0 : -1;
  if (destinationSpace >= 0 && systemSpace >= 0 && destination.Device == system.Device) {
    destinationSpace /= 2;
    systemSpace /= 2;
  }
  FEstimateLabel->setText(ToQString(SpaceText(estimate)));
  FSystemSpaceLabel->setText(ToQString(SpaceText(systemSpace)));
  FDestinationSpaceLabel->setText(ToQString(SpaceText(destinationSpace)));
  const TSpaceEstimate space{estimate, destinationSpace, systemSpace};
  FWarningIcon->setVisible(space.Short());
  return space;
}

const TRenderForm::TFolderSpace& TRenderForm::FolderSpace(const std::string& path) {
  // Asked after every keystroke in the destination: the file system is asked once per folder typed.
  auto found = FSpaceCache.find(path);
  if (found != FSpaceCache.end()) return found->second;
  TFolderSpace space;
  if (!path.empty()) {
    const std::filesystem::path folder = ExistingFolder(path);
    if (!folder.empty()) {
      space.Free = FreeDiskSpace(folder.string());
      space.Device = DeviceOf(folder);
    }
  }
  return FSpaceCache.emplace(path, space).first->second;
}

void TRenderForm::BrowseDestination() {
  QFileDialog dialog(this, QStringLiteral("Browse Destination File"));
  dialog.setObjectName(QStringLiteral("SaveDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // OK asks about every existing file of the destination's series, extension added or not.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const TExportFileFilters filters(true);
  dialog.setNameFilters(filters.Filters());
  dialog.selectNameFilter(filters.FilterOf(FFormatIndex));
  if (!FDestination.empty()) {
    dialog.setDirectory(ToQString(std::filesystem::path(FDestination).parent_path().string()));
    dialog.selectFile(ToQString(std::filesystem::path(FDestination).filename().string()));
  } else {
    dialog.setDirectory(ToQString(ConfigManager().Folder->GetFolder(fkExport)));
    dialog.selectFile(ToQString(ReplaceInvalidFileNameChars(FTitle)));
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const int32_t format = filters.FormatOf(dialog.selectedNameFilter());
  FDestination = RenderDestinationName(dialog.selectedFiles().front().toStdString(), std::max(format, 0));
  FDestinationInput->setText(ToQString(AbbreviateFolder(FDestination)));
  SetFormat(std::max(format, 0));
}

void TRenderForm::BrowseParameterFile() {
  QFileDialog dialog(this, QStringLiteral("Browse Parameter File"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Parameter files (*.zpr *.par)"), QStringLiteral("All files (*)")});
  if (!FParameterFile.empty()) {
    dialog.setDirectory(ToQString(std::filesystem::path(FParameterFile).parent_path().string()));
    dialog.selectFile(ToQString(std::filesystem::path(FParameterFile).filename().string()));
  } else {
    dialog.setDirectory(ToQString(ConfigManager().Folder->GetFolder(fkParameter)));
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  FParameterFile = dialog.selectedFiles().front().toStdString();
  FParameterFileInput->setText(ToQString(AbbreviateFolder(FParameterFile)));
  LoadParameterSets();
}

void TRenderForm::BrowseDestinationFolder() {
  const std::string start = FFolder.empty() ? ConfigManager().Folder->GetFolder(fkExport) : FFolder;
  const std::string chosen = BrowseForFolder(this, "Browse Destination Folder", start);
  if (chosen.empty()) return;
  FFolder = chosen;
  FDestinationFolderInput->setText(ToQString(AbbreviateFolder(FFolder)));
  UpdateSelection();
}

void TRenderForm::ShowOptions() {
  const int32_t capabilities = ExportFormat(FFormatIndex).Capabilities;
  if (capabilities == 0) return;
  TExportSettings settings;
  settings.Assign(FExportSettings);
  if (ExecuteExportForm(capabilities, settings, this)) FExportSettings.Assign(settings);
  UpdateSpace();
}

bool TRenderForm::CanClose() {
  const auto refuse = [](QWidget* control, const std::string& text) {
    AdvMessageDlg(text, mtWarning, MsgDlgButtons({mbOK}), 0);
    control->setFocus();
    return false;
  };
  const auto ask = [](const std::string& text, TMsgDlgType type) {
    return AdvMessageDlg(text, type, MsgDlgButtons({mbYes, mbNo}), 0) == mrYes;
  };
  if (FParameterFileMode) {
    if (!CanCloseParameterFile()) return false;
  } else {
  // The name the job writes, with the format's extension when the typed one is not the format's.
  const std::string typed = ExpandFolder(FDestinationInput->text().trimmed().toStdString());
  if (typed.empty() || !std::filesystem::path(typed).has_filename())
    return refuse(FDestinationInput, "Please enter a valid destination file first.");
  const std::string destination = RenderDestinationName(typed, FFormatIndex);
  if (RenderDestinationMayExist(destination)) {
    if (!ask("The destination file(s) might already exist.\nDo you want to replace them?", mtConfirmation)) {
      FDestinationInput->setFocus();
      return false;
    }
  } else if (!RenderDestinationValid(destination)) {
    return refuse(FDestinationInput, "Please enter a valid destination file first.");
  }
  FDestination = destination;
  FDestinationInput->setText(ToQString(AbbreviateFolder(destination)));
  }

  const bool portion = FPortionEnabled && !FTilesEnabled;
  const int64_t width = portion ? int64_t{FPortion[2]} - FPortion[0] : FImageWidth;
  const int64_t height = portion ? int64_t{FPortion[3]} - FPortion[1] : FImageHeight;
  if (!RenderSizeFits(width, height, FTilesEnabled ? FHorTiles : 1, FTilesEnabled ? FVerTiles : 1))
    return refuse(FWidthInput, "The size of the image (or the size of individual tiles) exceeds 2 GB.\n"
                               "Either decrease the size, or split the image into more tiles.");
  if (portion) {
    if (FPortion[0] >= FPortion[2])
      return refuse(FPortionInputs[0], "The left edge of the portion to be rendered must be smaller than the right edge.");
    if (width > MaxRenderSide)
      return refuse(FPortionInputs[0], "The width of the portion to be rendered must not exceed 100000 pixels.");
    if (FPortion[1] >= FPortion[3])
      return refuse(FPortionInputs[1], "The top edge of the portion to be rendered must be smaller than the bottom edge.");
    if (height > MaxRenderSide)
      return refuse(FPortionInputs[1], "The height of the portion to be rendered must not exceed 100000 pixels.");
  }
  FSpaceCache.clear();
  // A space that cannot be read counts as -1, so that the user is always asked then.
  if (const TSpaceEstimate space = UpdateSpace();
      (space.Needed > space.Destination || space.Needed > space.System) &&
      !ask("Zarvex Orbita might run out of disk space in the destination folder or the system folder while "
           "rendering.\nDo you want to continue anyway?",
           mtWarning))
    return false;
  if (Animated() && FMotionBlur != 0) {
    const double physical = static_cast<double>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE) / 1048576;
    const double needed = static_cast<double>(FImageWidth) * FImageHeight * 32 / 1048576;
    if (needed > physical - std::min(64.0, physical / 4) &&
        !ask("Zarvex Orbita might run out of memory when performing motion blur at this size.\n"
             "Do you want to continue anyway?",
             mtWarning))
      return false;
    if (FTilesEnabled && !ask("Motion blur will not be calculated accurately when the image is split into tiles.\n"
                              "You should either disable motion blur or uncheck the Split into tiles option.\n\n"
                              "Do you want to continue anyway?",
                              mtWarning))
      return false;
  }
  if (FTilesEnabled && (FFlags & 2) == 0 &&
      !ask("This fractal cannot be split into tiles efficiently because it uses formulas\n(such as Flame Fractals) "
           "that do not allow rendering a portion of the image only.\nYou should uncheck the Split into tiles "
           "option.\n\nDo you want to continue anyway?",
           mtWarning))
    return false;
  if (ConfigManager().Folder->RememberExportFolder)
    ConfigManager().Folder->SetFolder(
        fkExport, std::filesystem::path(FParameterFileMode ? FFolder : FDestination).parent_path().string());
  return true;
}

void TRenderForm::done(int result) {
  bool close = result != QDialog::Accepted;
  if (!close) RunCommand([&] { close = CanClose(); });
  if (close) QDialog::done(result);
}

void TRenderForm::BuildJob(TRenderJobHeader& job) const {
  job.ParameterFileJob = false;
  job.FormatIndex = FFormatIndex;
  job.ImageWidth = FImageWidth;
  job.ImageHeight = FImageHeight;
  const TRenderAntiAliasing antiAliasing = RenderAntiAliasing(FAntiAliasing, FCustom);
  job.AADepth = antiAliasing.Depth;
  job.AASubdivision = antiAliasing.Subdivision;
  job.AAThreshold = antiAliasing.Threshold;
  job.Resolution = FResolution;
  const bool portion = FPortionEnabled && !FTilesEnabled;
  job.PortionLeft = portion ? FPortion[0] : 0;
  job.PortionTop = portion ? FPortion[1] : 0;
  job.PortionRight = portion ? FPortion[2] : FImageWidth;
  job.PortionBottom = portion ? FPortion[3] : FImageHeight;
  job.Export.Assign(FExportSettings);
  job.Export.AdjustToFormat(FFormatIndex);
  job.Flags = (FGenerateLog ? jfWriteLog : 0) | (FOpenFinished && !FParameterFileMode ? jfOpenResult : 0) |
              (FOriginalAspect ? jfKeepAspect : 0) | (FForceLinear ? jfLinear : 0);
  if (!Animated() || FFrameRange == 0) job.Flags |= jfCurrentFrame;
  if (Animated() && FFrameRange == 1) job.Flags |= jfAllFrames;
  job.RangeFirst = job.RangeLast = 1;
  job.MotionBlur = 0;
  if (Animated()) {
    job.RangeFirst = FFrameRange == 0 ? FCurrentFrame : FFrameRange == 1 ? 1 : FBeginFrame;
    job.RangeLast = FFrameRange == 0 ? FCurrentFrame : FFrameRange == 1 ? FFrameCount : FEndFrame;
    job.MotionBlur = RenderMotionBlur(FMotionBlur, FBlurAmount * 100);
  }
  job.ParameterText = FParameterText;
  job.OutputPath = FDestination;
  job.SourceFileName = FSourceName;
  job.JobName = ExtractBaseName(FDestination);
}

std::vector<TRenderJobHeader> TRenderForm::BuildJobs() const {
  TRenderJobHeader definition;
  BuildJob(definition);
  std::vector<TRenderJobHeader> jobs;
  if (FParameterFileMode) {
    // One job of the ticked sets and the file's embedded formula entries: the job renders its sets one
    // after another into the folder and keeps one log for them (a job per set would start the log anew).
    std::unique_ptr<TEntryReader> entries = TEntryReader::CreateFromFile(FParameterFile, true);
    std::vector<TEntryData*> embedded;
    for (int i = 0; i < entries->Count(); ++i)
      if (TEntryData* entry = entries->GetEntry(i); entry && entry->GetName().find(':') != std::string::npos)
        embedded.push_back(entry);
    TEntryWriter writer;
    for (int item = 0; item < FImagesList->count(); ++item) {
      if (FImagesList->item(item)->checkState() != Qt::Checked) continue;
      const TParameterSet& set = FSets[static_cast<size_t>(item)];
      const int index = entries->IndexOf(set.Name);
      TEntryData* entry = index >= 0 ? entries->GetEntry(index) : nullptr;
      if (!entry) throw Exception("The parameter set '" + set.Title + "' is no longer in '" + FParameterFile + "'.");
      writer.CopyEntry(*entry, ecAsStored);
    }
    for (TEntryData* formula : embedded) writer.CopyEntry(*formula, ecAsStored);
    TRenderJobHeader& job = jobs.emplace_back(definition);
    job.ParameterFileJob = true;
    job.ParameterText = writer.GetText();
    job.OutputPath = FFolder;
    job.SourceFileName = FParameterFile;
    job.JobName = std::filesystem::path(FParameterFile).filename().string();
    return jobs;
  }
  std::vector<TRenderTile> tiles;
  if (FTilesEnabled) tiles = SplitRenderTiles(FImageWidth, FImageHeight, FHorTiles, FVerTiles);
  if (tiles.empty()) tiles.push_back({definition.PortionLeft, definition.PortionTop, definition.PortionRight,
                                      definition.PortionBottom, std::string()});
  const std::filesystem::path destination(FDestination);
  for (const TRenderTile& tile : tiles) {
    TRenderJobHeader& d = jobs.emplace_back(definition);
    d.PortionLeft = tile.Left, d.PortionTop = tile.Top, d.PortionRight = tile.Right, d.PortionBottom = tile.Bottom;
    if (!tile.Suffix.empty()) {
      d.OutputPath = (destination.parent_path() / (destination.stem().string() + tile.Suffix)).string() +
                     destination.extension().string();
      d.JobName += tile.Suffix;
    }
  }
  return jobs;
}

void TRenderForm::SubmitJobs() {
  TRenderManager* manager = RenderManager();
  if (!manager) throw Exception("The render queue is not available");
  for (TRenderJobHeader& definition : BuildJobs()) {
    auto job = std::make_unique<TRenderJob>(manager->SystemFolder(), 0);
    job->Definition = std::move(definition);
    manager->SubmitJob(std::move(job));
  }
  // The render list shows the new jobs.
  if (TMainForm* main = MainForm())
    if (TToolPanel* panel = FindToolPanel(*main->DockBar(), "TRenderToolForm")) panel->Expand();
}

// ---- parameter-file mode

std::unique_ptr<TRenderForm> TRenderForm::CreateForParameterFile(const std::string& fileName, QWidget* parent) {
  auto form = std::make_unique<TRenderForm>(1, 100, 1, 1.0, std::string(), std::string(), fileName, parent);
  form->FParameterFileMode = true;
  form->FParameterFile = ExpandFolder(fileName);
  form->setWindowTitle(QStringLiteral("Render Parameter File to Disk"));
  // The format box and its options move to the Files group, the only one shown with a format.
  auto* files = static_cast<QGridLayout*>(form->FFilesGroup->layout());
  files->addWidget(new QLabel(QStringLiteral("Format:"), form->FFilesGroup), 2, 0);
  files->addWidget(form->FFormatInput, 2, 1);
  files->addWidget(form->FOptionsButton, 2, 2);
  const std::string exportFolder = ConfigManager().Folder->GetFolder(fkExport);
  if (!exportFolder.empty())
    form->FFolder = (std::filesystem::path(exportFolder) / ExtractBaseName(form->FParameterFile)).string();
  form->FParameterFileInput->setText(ToQString(AbbreviateFolder(form->FParameterFile)));
  form->FDestinationFolderInput->setText(ToQString(AbbreviateFolder(form->FFolder)));
  form->LoadParameterSets();
  form->UpdateVisibility();
  return form;
}

void TRenderForm::LoadParameterSets() {
  FSets.clear();
  try {
    std::unique_ptr<TEntryReader> entries = TEntryReader::CreateFromFile(FParameterFile, true);
    for (int i = 0; i < entries->Count(); ++i) {
      TEntryData* entry = entries->GetEntry(i);
      // Comments and the embedded formula entries ("name:kind") are no images.
      if (!entry || entry->IsClass() || entry->IsComment() || entry->GetName().find(':') != std::string::npos)
        continue;
      FSets.push_back({entry->GetName(), entry->GetTitle()});
    }
  } catch (const Exception&) {
    // A file that cannot be read lists nothing; OK says so.
  }
  {
    const QScopedValueRollback showing(FShowing, true);
    FImagesList->clear();
    for (const TParameterSet& set : FSets) FImagesList->addItem(ToQString(set.Title));
  }
  UpdateSelection();
}

std::string TRenderForm::SetImageFile(size_t set, int32_t position) const {
  std::string base = ReplaceInvalidFileNameChars(FSets[set].Title);
  // As the job names an image without a title: by its place among the job's sets.
  if (base.find_first_not_of(' ') == std::string::npos) {
    char name[32];
    std::snprintf(name, sizeof name, "Image%.3d", position);
    base = name;
  }
  return (std::filesystem::path(FFolder) / (base + FirstExtension(FFormatIndex))).string();
}

void TRenderForm::UpdateSelection() {
  {
    const QScopedValueRollback showing(FShowing, true);
    for (int item = 0; item < FImagesList->count(); ++item) {
      QListWidgetItem* row = FImagesList->item(item);
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      if (FFileSelect == 2) {
        row->setFlags(flags | Qt::ItemIsUserCheckable);
        // Select keeps the user's ticks; a list new to Select starts with every set ticked.
        if (row->data(Qt::CheckStateRole).isNull()) row->setCheckState(Qt::Checked);
        continue;
      }
      row->setFlags(flags);
      std::error_code error;
      const bool skip = FFileSelect == 1 && !FFolder.empty() &&
                        std::filesystem::exists(SetImageFile(static_cast<size_t>(item), item), error);
      row->setCheckState(skip ? Qt::Unchecked : Qt::Checked);
    }
    FImagesList->setBackgroundRole(FFileSelect == 2 ? QPalette::Base : QPalette::Button);
  }
  UpdateSpace();
}

int32_t TRenderForm::TickedSets() const {
  int32_t count = 0;
  for (int item = 0; item < FImagesList->count(); ++item)
    if (FImagesList->item(item)->checkState() == Qt::Checked) ++count;
  return count;
}

bool TRenderForm::CanCloseParameterFile() {
  const auto refuse = [](QWidget* control, const std::string& text) {
    AdvMessageDlg(text, mtWarning, MsgDlgButtons({mbOK}), 0);
    control->setFocus();
    return false;
  };
  std::error_code error;
  if (!std::filesystem::is_regular_file(FParameterFile, error))
    return refuse(FParameterFileInput, "Please enter the name of an existing parameter file.");
  if (TickedSets() == 0) return refuse(FFileSelectInput, "Please select at least one parameter set to render.");
  // Two ticked sets of one title would write one image over the other.
  std::map<std::string, std::string> names;
  for (int item = 0; item < FImagesList->count(); ++item) {
    if (FImagesList->item(item)->checkState() != Qt::Checked) continue;
    const std::string file = SetImageFile(static_cast<size_t>(item), static_cast<int32_t>(names.size()));
    const auto [previous, added] = names.emplace(file, FSets[static_cast<size_t>(item)].Title);
    if (!added)
      return refuse(FFileSelectInput, "The parameter sets '" + previous->second + "' and '" +
                                          FSets[static_cast<size_t>(item)].Title + "' would both be saved as '" +
                                          std::filesystem::path(file).filename().string() +
                                          "'.\nPlease select only one of them.");
  }
  const std::string cannot = "The directory '" + FFolder + "' could not be created.";
  if (FFolder.empty() || !std::filesystem::path(FFolder).is_absolute())
    return refuse(FDestinationFolderInput, cannot);
  if (std::filesystem::is_directory(FFolder, error)) {
    if (AdvMessageDlg("The destination folder already exists.\nDo you want to replace existing files in this folder?",
                      mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) != mrYes) {
      FDestinationFolderInput->setFocus();
      return false;
    }
  } else {
    std::filesystem::create_directories(FFolder, error);
    if (error || !std::filesystem::is_directory(FFolder, error)) return refuse(FDestinationFolderInput, cannot);
  }
  return true;
}

// ---- the entry points

namespace {

// Runs the dialog and submits on OK, then lets the render list show the new job.
void RunRenderForm(TRenderForm& form) {
  ConfigManager().LoadFormPlacement(&form);
  form.ShowValues();
  const bool accepted = form.exec() == QDialog::Accepted;
  ConfigManager().SaveFormPlacement(&form);
  if (accepted) form.SubmitJobs();
  QApplication::processEvents();
}

// Render flags: 1 animated, 2 every layer can render a part of the image.
int32_t RenderFlags(TCustomFractal& document) {
  return (document.IsAnimated() ? 1 : 0) | (PartialRenderAllowed(document) ? 2 : 0);
}

QWidget* DialogParent() { return QApplication::activeWindow(); }

}  // namespace

std::string RenderParameterText(TInteractiveFractal& document) {
  TParWriter writer;
  // The job renders the animation's frames, so its keys go along also outside animate mode.
  writer.SetValueOnly(false);
  document.SaveToParWriter(writer, sfFileNamesOnly);
  return writer.GetEntryText(TitleToIdentifier(document.GetTitle()), false);
}

void RenderFractalWindow(TInteractiveFractal& document, const std::string& name, QWidget* parent) {
  TAnimationController& animation = document.GetAnimationController();
  TRenderForm form(RenderFlags(document), animation.GetFrameCount(), animation.GetCurrentFrame(),
                   document.GetWidth() / static_cast<double>(std::max(document.GetHeight(), 1)), document.GetTitle(),
                   RenderParameterText(document), name, parent);
  RunRenderForm(form);
}

void RenderCollectionEntry(TEntryCollection& collection, int index, const std::string& name) {
  TRenderFractal document;
  TInteractiveParReader reader(collection, index);
  document.LoadFromParReader(reader, lfImageSize);
  TAnimationController& animation = document.GetAnimationController();
  TEntryWriter writer;
  TEntryData* entry = collection.GetEntry(index);
  if (!entry) throw Exception("Could not open entry " + std::to_string(index + 1) + " in '" + name + "'");
  writer.CopyEntry(*entry, ecAsStored);
  // A render document keeps the size it is given only as requested: its image stays unsized until a job runs.
  const bool sized = document.RequestedWidth > 0 && document.RequestedHeight > 0;
  const double ratio = sized ? document.RequestedWidth / static_cast<double>(document.RequestedHeight)
                             : document.GetWidth() / static_cast<double>(std::max(document.GetHeight(), 1));
  TRenderForm form(RenderFlags(document), animation.GetFrameCount(), animation.GetCurrentFrame(), ratio,
                   document.GetTitle(), writer.GetText(), name, DialogParent());
  RunRenderForm(form);
}

void RenderFractalFile(const std::string& fileName) {
  std::unique_ptr<TEntryReader> entries;
  try {
    entries = ReadFractalFileParameters(fileName);
  } catch (const Exception&) {
  }
  if (!entries || entries->Count() < 1) throw Exception("Could not read '" + fileName + "'. The file is corrupted.");
  RenderCollectionEntry(*entries, 0, fileName);
}

void RenderParameterEntry(const std::string& entryName, const std::string& fileName) {
  std::unique_ptr<TEntryReader> entries = TEntryReader::CreateFromFile(fileName, true);
  const int index = entries->IndexOf(entryName);
  if (index < 0) return;
  RenderCollectionEntry(*entries, index, entryName + " in " + fileName);
}

void RenderParameterFile(const std::string& fileName) {
  std::unique_ptr<TRenderForm> form = TRenderForm::CreateForParameterFile(fileName, DialogParent());
  RunRenderForm(*form);
}

void InstallRenderDialog() {
  Hooks().RenderParameterFile.Install([](const std::string& fileName) { RenderParameterFile(fileName); });
  Hooks().RenderFractalFile.Install([](const std::string& fileName) { RenderFractalFile(fileName); });
  Hooks().RenderParameterEntry.Install(
      [](const std::string& entry, const std::string& fileName) { RenderParameterEntry(entry, fileName); });
}

}  // namespace zv
