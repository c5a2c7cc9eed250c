#pragma once
// "Render to Disk": the dialog in which the user sets up a render job for one fractal (destination
// file and format, size and resolution, a portion or tiles, anti-aliasing, frames and motion blur, the
// job options), and on OK the job (or one job per tile) that goes into the program's render queue.
#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/controls/GenFormConfig.h"
#include "ui/main/render/RenderRules.h"
#include "ui/main/render/RenderSettings.h"
#include "ui/main/render/RenderSpace.h"

class QScrollArea;

namespace zv {

class TInteractiveFractal;
class TRenderAnimationGroup;
class TRenderAntiAliasingGroup;
class TRenderDestinationGroup;
class TRenderFilesGroup;
class TRenderJob;
class TRenderOptionsGroup;
class TRenderSizeGroup;
struct TRenderJobHeader;

// The dialog composes its group boxes (ui/main/render), keeps the values they edit and the order of
// OK's checks, and builds the jobs.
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

  int32_t FormatIndex() const { return FValues.FormatIndex; }
  int32_t ImageWidth() const { return FValues.ImageWidth; }
  int32_t ImageHeight() const { return FValues.ImageHeight; }
  const std::string& DestinationFile() const;

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

private:
  void CreateControls();
  void KeepOnScreen();
  void FitToScreen();
  // What follows a change of the format, the frames, the space or the boxes shown.
  void FormatChanged();
  void FramesChanged();
  // Shows the estimate, and the warning when the render may run short; returns it.
  TRenderSpaceEstimate UpdateSpace();
  void UpdateVisibility();
  // The checks of OK; false keeps the dialog open.
  bool CanClose();

  TRenderSource FSource;
  TRenderSettings FValues;
  TRenderSpace FSpace;

  // The window manager has framed the shown dialog (it has been exposed): its frame is known.
  bool FFramed = false;
  QScrollArea* FScroll = nullptr;
  QWidget* FGroups = nullptr;
  TRenderFilesGroup* FFiles = nullptr;
  TRenderDestinationGroup* FDestination = nullptr;
  TRenderSizeGroup* FSize = nullptr;
  TRenderAntiAliasingGroup* FAntiAliasing = nullptr;
  TRenderAnimationGroup* FAnimation = nullptr;
  TRenderOptionsGroup* FOptions = nullptr;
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
