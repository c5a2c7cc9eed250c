#pragma once
// "Render to Disk": the dialog in which the user sets up a render job for one fractal (destination
// file and format, size and resolution, a portion or tiles, anti-aliasing, frames and motion blur, the
// job options), and on OK the job (or one job per tile) that goes into the program's render queue.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/FracExport.h"
#include "framework/controls/GenFormConfig.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QVBoxLayout;

namespace zv {

class TInteractiveFractal;
class TRenderJob;
struct TRenderJobHeader;

// ---- rules of the dialog that need no window

// Size units and resolution units.
constexpr int ruPixels = 0, ruInch = 1, ruCm = 2;
constexpr int ruPerInch = 0, ruPerCm = 1;

// A size text in the unit as pixels; false when it is no number or not 1 .. 100000 pixels.
bool RenderSizeToPixels(const std::string& text, int unit, double resolution, int32_t& pixels);
// Pixels shown in the unit.
std::string RenderPixelsToText(int32_t pixels, int unit, double resolution);
// A resolution text as pixels per inch; false when it is no number or not 1 .. 10000 per inch.
bool RenderResolutionToPerInch(const std::string& text, int unit, double& perInch);

// Anti-aliasing choices: Off, Quick, Normal, Non-adaptive, Custom.
struct TRenderAntiAliasing {
  int32_t Depth = 0;
  int32_t Subdivision = 0;
  double Threshold = 0;
};
TRenderAntiAliasing RenderAntiAliasing(int choice, const TRenderAntiAliasing& custom);
// Motion blur choices: Off, Minimum, Normal, Maximum, Custom (percent).
double RenderMotionBlur(int choice, double customPercent);

// One tile of a split: its rectangle and the name suffix (" A1").
struct TRenderTile {
  int32_t Left, Top, Right, Bottom;
  std::string Suffix;
};
// Rows top to bottom, columns left to right; the last column and row reach the full size.
std::vector<TRenderTile> SplitRenderTiles(int32_t width, int32_t height, int32_t horizontal, int32_t vertical);
// "1 tile, numbered A1" or "6 tiles, numbered from A1 to C2".
std::string RenderTilesInfo(int32_t horizontal, int32_t vertical);
// Whether one image (or one tile) of 4 bytes a pixel stays below 2 GB.
bool RenderSizeFits(int64_t width, int64_t height, int32_t horizontal, int32_t vertical);
// The destination with the format's first extension unless it has one of the format's extensions.
std::string RenderDestinationName(const std::string& fileName, int32_t formatIndex);
// Whether a file name of the destination's series (base + anything + extension) exists.
bool RenderDestinationMayExist(const std::string& fileName);
// Whether a file of that name may be made (an absolute name in a folder where a new file can be
// created); an existing file is never opened for writing.
bool RenderDestinationValid(const std::string& fileName);
// Free bytes for the caller where the path (or its nearest existing parent) lies; -1 when unknown.
int64_t FreeDiskSpace(const std::string& path);

// ---- the dialog

class TRenderForm : public QDialog, public IFormSettings {
  Q_OBJECT
public:
  // Single fractal: the flags are 1 animated, 2 a portion can be rendered.
  TRenderForm(int32_t flags, int32_t frameCount, int32_t currentFrame, double aspectRatio, const std::string& title,
              const std::string& parameterText, const std::string& sourceName, QWidget* parent = nullptr);

  // Parameter-file mode: the sets of the file rendered into a destination folder by one job.
  static std::unique_ptr<TRenderForm> CreateForParameterFile(const std::string& fileName, QWidget* parent = nullptr);

  void SerializeSettings(TStructuredSerializer& serializer) override;
  // The stored values into the boxes (after the settings were read).
  void ShowValues();
  // The job of the dialog's values, a whole image or the tile's rectangle.
  void BuildJob(TRenderJobHeader& job) const;
  // The jobs OK submits: one per tile (or the whole image), or one of the ticked parameter sets.
  std::vector<TRenderJobHeader> BuildJobs() const;
  // Submits the jobs to the render queue, which starts them.
  void SubmitJobs();

  int32_t FormatIndex() const { return FFormatIndex; }
  int32_t ImageWidth() const { return FImageWidth; }
  int32_t ImageHeight() const { return FImageHeight; }
  const std::string& DestinationFile() const { return FDestination; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

private:
  void CreateControls();
  // One builder per group box: its controls and their handlers.
  void CreateFilesGroup(QVBoxLayout* layout);
  void CreateDestinationGroup(QVBoxLayout* layout);
  void CreateSizeGroup(QVBoxLayout* layout);
  void CreateAntiAliasingGroup(QVBoxLayout* layout);
  void CreateAnimationGroup(QVBoxLayout* layout);
  void CreateOptionsGroup(QVBoxLayout* layout);
  QComboBox* MakeCombo(const char* name, const QStringList& items, bool editable);
  QSpinBox* MakeSpin(const char* name, int low, int high);
  // The handler for what the user does, not for the boxes being filled; a failure shows in a message box.
  std::function<void()> Guarded(std::function<void()> handler);
  void KeepOnScreen();
  void FitToScreen();
  void SetFormat(int32_t index);
  // The format in the box without its handler, and Options for it.
  void ShowFormat(int32_t index);
  void DestinationEdited();
  void SizeEdited(bool width);
  void ResolutionEdited();
  void UnitsChanged();
  void AspectToggled();
  // Whether width and height follow each other: "Use original aspect ratio" of a single fractal.
  bool KeepsAspect() const;
  // Marks a box whose text is no valid value (and unmarks it).
  void MarkInvalid(QComboBox* box, bool invalid);
  void AntiAliasingChanged();
  void FramesChanged();
  void MotionBlurChanged();
  // The disk space a render needs and what the destination and system folders have, in MB (-1: unknown).
  struct TSpaceEstimate {
    double Needed = 0, Destination = -1, System = -1;
    bool Short() const { return Destination >= 0 && Needed >= 0 && (Needed > Destination || Needed > System); }
  };
  // A folder's free bytes (-1: unknown) and device, from its nearest existing folder; kept per folder
  // text while the dialog is open, read afresh for OK.
  struct TFolderSpace {
    int64_t Free = -1;
    uint64_t Device = 0;
  };
  const TFolderSpace& FolderSpace(const std::string& path);
  std::map<std::string, TFolderSpace> FSpaceCache;
  // Shows the estimate, and the warning when the render may run short; returns it.
  TSpaceEstimate UpdateSpace();
  void UpdateVisibility();
  void BrowseDestination();
  void BrowseParameterFile();
  void BrowseDestinationFolder();
  void ShowOptions();
  // The checks of OK; false keeps the dialog open.
  bool CanClose();
  void ResetPortion();
  bool Animated() const { return (FFlags & 1) != 0; }
  // Parameter-file mode: the sets of the file, their ticks after the selection choice, the checks of OK.
  void LoadParameterSets();
  void UpdateSelection();
  // The image of a set; position: its place among the ticked sets, which names an untitled one.
  std::string SetImageFile(size_t set, int32_t position) const;
  int32_t TickedSets() const;
  bool CanCloseParameterFile();

  // A parameter set of the file: its entry name and title.
  struct TParameterSet {
    std::string Name, Title;
  };
  bool FParameterFileMode = false;
  std::string FParameterFile;
  std::string FFolder;
  int32_t FFileSelect = 0;  // All, Skip existing, Select
  // Stills and animations, Only stills, Only animations.
  static constexpr int32_t OnlyStills = 1;
  int32_t FFileType = 0;
  std::vector<TParameterSet> FSets;

  int32_t FFlags;
  int32_t FFrameCount;
  int32_t FCurrentFrame;
  double FAspectRatio;
  std::string FTitle;
  std::string FParameterText;
  std::string FSourceName;
  std::string FDestination;
  int32_t FFormatIndex = efPNG;
  int32_t FImageWidth = 640, FImageHeight = 480;
  double FResolution = 300;
  int32_t FPortion[4] = {0, 0, 640, 480};
  bool FPortionEnabled = false;
  int32_t FHorTiles = 2, FVerTiles = 2;
  bool FTilesEnabled = false;
  int32_t FAntiAliasing = 2;
  TRenderAntiAliasing FCustom{1, 1, 0.1};
  int32_t FFrameRange = 1, FBeginFrame = 1, FEndFrame = 100;
  int32_t FMotionBlur = 2;
  double FBlurAmount = 0.5;
  bool FForceLinear = false, FGenerateLog = true, FOpenFinished = false, FOriginalAspect = true;
  int32_t FImageUnits = ruPixels, FResolutionUnits = ruPerInch;
  TExportSettings FExportSettings;
  bool FShowing = false;  // boxes being filled: their signals change nothing

  QScrollArea* FScroll = nullptr;
  QWidget* FGroups = nullptr;
  QGroupBox* FFilesGroup = nullptr;
  QGroupBox* FDestinationGroup = nullptr;
  QLineEdit* FParameterFileInput = nullptr;
  QLineEdit* FDestinationFolderInput = nullptr;
  QComboBox* FFileSelectInput = nullptr;
  QComboBox* FFileTypeInput = nullptr;
  QListWidget* FImagesList = nullptr;
  QLineEdit* FDestinationInput = nullptr;
  QComboBox* FFormatInput = nullptr;
  QPushButton* FOptionsButton = nullptr;
  QComboBox* FWidthInput = nullptr;
  QComboBox* FHeightInput = nullptr;
  QComboBox* FUnitInput = nullptr;
  QCheckBox* FOriginalAspectCheck = nullptr;
  QComboBox* FResolutionInput = nullptr;
  QComboBox* FResolutionUnitInput = nullptr;
  QCheckBox* FPortionCheck = nullptr;
  QWidget* FPortionPanel = nullptr;
  QSpinBox* FPortionInputs[4] = {};
  QCheckBox* FTilesCheck = nullptr;
  QWidget* FTilesPanel = nullptr;
  QSpinBox* FHorTilesInput = nullptr;
  QSpinBox* FVerTilesInput = nullptr;
  QLabel* FTilesInfoLabel = nullptr;
  QLabel* FEstimateLabel = nullptr;
  QLabel* FSystemSpaceLabel = nullptr;
  QLabel* FDestinationSpaceLabel = nullptr;
  QLabel* FWarningIcon = nullptr;
  QComboBox* FAntiAliasingInput = nullptr;
  QSpinBox* FDepthInput = nullptr;
  QComboBox* FThresholdInput = nullptr;
  QComboBox* FSubdivisionsInput = nullptr;
  QGroupBox* FAnimationGroup = nullptr;
  QComboBox* FFrameRangeInput = nullptr;
  QSpinBox* FBeginFrameInput = nullptr;
  QSpinBox* FEndFrameInput = nullptr;
  QSpinBox* FOffsetInput = nullptr;
  QLabel* FFileNamesLabel = nullptr;
  QComboBox* FMotionBlurInput = nullptr;
  QComboBox* FBlurAmountInput = nullptr;
  QCheckBox* FForceLinearCheck = nullptr;
  QCheckBox* FGenerateLogCheck = nullptr;
  QCheckBox* FOpenFinishedCheck = nullptr;
};

class TEntryCollection;

// The document's parameter set for a render job: with its animation keys also outside animate mode.
std::string RenderParameterText(TInteractiveFractal& document);
// The dialog for an entry of a collection ("name": the source shown with the job), for the parameter
// set of a fractal file (an unreadable file raises "Could not read '...'. The file is corrupted."),
// and for an entry of a parameter file (nothing when the file has no entry of that name).
void RenderCollectionEntry(TEntryCollection& collection, int index, const std::string& name);
void RenderFractalFile(const std::string& fileName);
void RenderParameterEntry(const std::string& entryName, const std::string& fileName);
// The parameter-file dialog for the file; on OK one job of the chosen parameter sets.
void RenderParameterFile(const std::string& fileName);
// Runs the dialog for the document ("name": the fractal file, "entry in file", or the title) and
// submits its job on OK.
void RenderFractalWindow(TInteractiveFractal& document, const std::string& name, QWidget* parent);
// Makes the fractal window's Render to Disk command open the dialog.
void InstallRenderDialog();

}  // namespace zv
