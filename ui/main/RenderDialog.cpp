// "Render to Disk": the dialog's flow over its group boxes, its checks on OK and the jobs it submits.
#include "ui/main/RenderDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include "document/FracFile.h"
#include "document/FracParReaders.h"
#include "document/FracRender.h"
#include "document/FracRenderManager.h"
#include "document/InteractiveFractal.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "foundation/anim/AnimController.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/Commands.h"
#include "framework/controls/ExposeWatch.h"
#include "framework/controls/GenFormConfig.h"
#include "platform/Exception.h"
#include "ui/base/FractalWindow.h"
#include "ui/base/Hooks.h"
#include "ui/base/MainWindow.h"
#include "ui/base/ToolWindows.h"
#include "ui/main/render/RenderAnimationGroup.h"
#include "ui/main/render/RenderAntiAliasingGroup.h"
#include "ui/main/render/RenderDestinationGroup.h"
#include "ui/main/render/RenderFilesGroup.h"
#include "ui/main/render/RenderOptionsGroup.h"
#include "ui/main/render/RenderSizeGroup.h"

namespace zv {

TRenderForm::TRenderForm(int32_t flags, int32_t frameCount, int32_t currentFrame, double aspectRatio,
                         const std::string& title, const std::string& parameterText, const std::string& sourceName,
                         QWidget* parent)
    : QDialog(parent) {
  FSource.Flags = flags;
  FSource.FrameCount = std::max(frameCount, 1);
  FSource.CurrentFrame = std::max(currentFrame, 1);
  FSource.AspectRatio = aspectRatio > 0 ? aspectRatio : 1.0;
  FSource.Title = title;
  FSource.ParameterText = parameterText;
  FSource.SourceName = sourceName;
  setObjectName(QStringLiteral("RenderForm"));
  setWindowTitle(QString::fromStdString("Render '" + title + "' to Disk"));
  CreateControls();
}

void TRenderForm::SerializeSettings(TStructuredSerializer& serializer) { FValues.Serialize(serializer); }

const std::string& TRenderForm::DestinationFile() const { return FDestination->Destination(); }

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
  FFiles = new TRenderFilesGroup(FValues, FSource, FGroups);
  FFiles->setVisible(false);
  FDestination = new TRenderDestinationGroup(FValues, FSource, FGroups);
  FSize = new TRenderSizeGroup(FValues, FSource, FGroups);
  FAntiAliasing = new TRenderAntiAliasingGroup(FValues, FSource, FGroups);
  FAnimation = new TRenderAnimationGroup(FValues, FSource, FGroups);
  FOptions = new TRenderOptionsGroup(FValues, FSource, FGroups);
  for (QWidget* group : std::initializer_list<QWidget*>{FFiles, FDestination, FSize, FAntiAliasing, FAnimation, FOptions})
    layout->addWidget(group);
  layout->addStretch(1);
  FScroll->setWidget(FGroups);
  outer->addWidget(FScroll, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("Buttons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);

  for (TRenderGroup* group : std::initializer_list<TRenderGroup*>{FFiles, FDestination, FSize, FAnimation})
    connect(group, &TRenderGroup::Changed, this, [this] { UpdateSpace(); });
  connect(FDestination, &TRenderDestinationGroup::FormatChanged, this, [this] { FormatChanged(); });
  connect(FDestination, &TRenderDestinationGroup::DestinationChanged, this, [this] { FramesChanged(); });
  connect(FSize, &TRenderSizeGroup::LayoutChanged, this, [this] { UpdateVisibility(); });
  connect(FAnimation, &TRenderAnimationGroup::FramesChanged, this, [this] { FramesChanged(); });

  // Guarded as the groups' handlers: a failure shows in a message box.
  const auto shortcut = [this](const char* keys, std::function<void()> handler) {
    connect(new QShortcut(QKeySequence(QLatin1String(keys)), this), &QShortcut::activated, this,
            [handler = std::move(handler)] { RunCommand(handler); });
  };
  shortcut("Ctrl+P", [this] {
    if (FSource.ParameterFileMode) FFiles->BrowseParameterFile();
  });
  shortcut("Ctrl+B", [this] {
    if (FSource.ParameterFileMode) FFiles->BrowseDestinationFolder();
    else FDestination->BrowseDestination();
  });
  shortcut("Ctrl+O", [this] { FDestination->ShowOptions(); });
}

void TRenderForm::ShowValues() {
  for (TRenderGroup* group :
       std::initializer_list<TRenderGroup*>{FFiles, FDestination, FSize, FAntiAliasing, FAnimation, FOptions})
    group->Load();
  FramesChanged();
  FDestination->SetFormat(FValues.FormatIndex);
  UpdateVisibility();
}

void TRenderForm::FormatChanged() {
  // Skip existing looks for the files of the new format.
  if (FSource.ParameterFileMode) FFiles->UpdateSelection();
  FramesChanged();
}

void TRenderForm::FramesChanged() {
  FAnimation->ShowFrames(FDestination->Destination());
  UpdateSpace();
}

TRenderSpaceEstimate TRenderForm::UpdateSpace() {
  const std::string folder = FSource.ParameterFileMode
                                 ? FFiles->Folder()
                                 : std::filesystem::path(DestinationFile()).parent_path().string();
  const TRenderSpaceEstimate space =
      FSpace.Estimate(FValues, FSource, FSource.ParameterFileMode ? FFiles->TickedSets() : 1, folder,
                      RenderManager() ? RenderManager()->SystemFolder() : std::string());
  FSize->ShowSpace(space);
  return space;
}

void TRenderForm::UpdateVisibility() {
  FSize->UpdatePanels();
  FOptions->UpdatePanels();
  FAnimation->setVisible(FSource.Animated());
  FFiles->setVisible(FSource.ParameterFileMode);
  FDestination->setVisible(!FSource.ParameterFileMode);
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
  const QMargins frame = isVisible() ? WindowFrameMargins(this) : QMargins();
  const int decoration = std::max(frame.top() + frame.bottom(), 40);
  const int maxHeight = std::max(200, available.height() - decoration);
  const int height = std::min(wanted.height() + margins.top() + margins.bottom() + buttons, maxHeight);
  const bool scrolls = height == maxHeight;
  const int width = std::min(wanted.width() + margins.left() + margins.right() + (scrolls ? scrollBar : 0),
                             available.width());
  setFixedSize(width, height);
}

void TRenderForm::KeepOnScreen() {
  if (!isVisible() || !screen() || !FFramed) return;
  FitToScreen();
  // The whole frame on the screen, title bar first: OK and Cancel are then reachable too.
  // A pixel's margin: at a fractional scale the frame's last device pixel may round outwards.
  const QRect available = screen()->availableGeometry().adjusted(0, 0, -1, -1);
  const QRect frame = WindowFrameRect(this);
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
  // Shown at its full size: the window manager then frames it on the screen as it is placed.
  FitWindowToArea(this);
  QDialog::showEvent(event);
  // While the window manager frames the dialog, the X11 platform now and then reports it at the
  // screen's top left corner, shifted by the frame; a resize from there (keeping it on the screen, boxes
  // shown) then took it there for real, and it was stored there and opened there from then on. Once the
  // dialog is exposed the reports are over: it is put back where it showed, and kept on the screen.
  FFramed = false;
  const QPoint shownAt = geometry().topLeft();
  RunWhenExposed(*this, [this, shownAt] {
    FFramed = true;
    if (geometry().topLeft() != shownAt) setGeometry(QRect(shownAt, size()));
    KeepOnScreen();
  });
}

bool TRenderForm::CanClose() {
  if (FSource.ParameterFileMode ? !FFiles->CanClose() : !FDestination->CanClose()) return false;
  if (!FSize->CanClose()) return false;
  FSpace.Forget();
  // A space that cannot be read counts as -1, so that the user is always asked then.
  if (const TRenderSpaceEstimate space = UpdateSpace();
      (space.Needed > space.Destination || space.Needed > space.System) &&
      !AskRender("Zarvex Orbita might run out of disk space in the destination folder or the system folder while "
                 "rendering.\nDo you want to continue anyway?",
                 mtWarning))
    return false;
  if (FSource.Animated() && FValues.MotionBlur != 0) {
    const double physical = static_cast<double>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE) / 1048576;
    const double needed = static_cast<double>(FValues.ImageWidth) * FValues.ImageHeight * 32 / 1048576;
    if (needed > physical - std::min(64.0, physical / 4) &&
        !AskRender("Zarvex Orbita might run out of memory when performing motion blur at this size.\n"
                   "Do you want to continue anyway?",
                   mtWarning))
      return false;
    if (FValues.Tiled() &&
        !AskRender("Motion blur will not be calculated accurately when the image is split into tiles.\n"
                   "You should either disable motion blur or uncheck the Split into tiles option.\n\n"
                   "Do you want to continue anyway?",
                   mtWarning))
      return false;
  }
  if (FValues.Tiled() && !FSource.PartialAllowed() &&
      !AskRender("This fractal cannot be split into tiles efficiently because it uses formulas\n(such as Flame "
                 "Fractals) that do not allow rendering a portion of the image only.\nYou should uncheck the Split "
                 "into tiles option.\n\nDo you want to continue anyway?",
                 mtWarning))
    return false;
  if (ConfigManager().Folder->RememberExportFolder)
    ConfigManager().Folder->SetFolder(
        fkExport,
        std::filesystem::path(FSource.ParameterFileMode ? FFiles->Folder() : DestinationFile()).parent_path().string());
  return true;
}

void TRenderForm::done(int result) {
  bool close = result != QDialog::Accepted;
  if (!close) RunCommand([&] {
    FAnimation->FinishTyping();
    close = CanClose();
  });
  if (close) QDialog::done(result);
}

void TRenderForm::BuildJob(TRenderJobHeader& job) const {
  const TRenderSettings& v = FValues;
  const bool animated = FSource.Animated();
  job.ParameterFileJob = false;
  job.FormatIndex = v.FormatIndex;
  job.ImageWidth = v.ImageWidth;
  job.ImageHeight = v.ImageHeight;
  const TRenderAntiAliasing antiAliasing = RenderAntiAliasing(v.AntiAliasing, v.Custom);
  job.AADepth = antiAliasing.Depth;
  job.AASubdivision = antiAliasing.Subdivision;
  job.AAThreshold = antiAliasing.Threshold;
  job.Resolution = v.Resolution;
  const bool portion = v.PortionRendered();
  job.PortionLeft = portion ? v.Portion[0] : 0;
  job.PortionTop = portion ? v.Portion[1] : 0;
  job.PortionRight = portion ? v.Portion[2] : v.ImageWidth;
  job.PortionBottom = portion ? v.Portion[3] : v.ImageHeight;
  job.Export.Assign(v.Export);
  job.Export.AdjustToFormat(v.FormatIndex);
  job.Flags = (v.GenerateLog ? jfWriteLog : 0) | (v.OpenFinished && !FSource.ParameterFileMode ? jfOpenResult : 0) |
              (v.OriginalAspect ? jfKeepAspect : 0) | (v.ForceLinear ? jfLinear : 0);
  if (!animated || v.FrameRange == 0) job.Flags |= jfCurrentFrame;
  if (animated && v.FrameRange == 1) job.Flags |= jfAllFrames;
  job.RangeFirst = job.RangeLast = 1;
  job.MotionBlur = 0;
  if (animated) {
    job.RangeFirst = v.FrameRange == 0 ? FSource.CurrentFrame : v.FrameRange == 1 ? 1 : v.BeginFrame;
    job.RangeLast = v.FrameRange == 0 ? FSource.CurrentFrame : v.FrameRange == 1 ? FSource.FrameCount : v.EndFrame;
    job.MotionBlur = RenderMotionBlur(v.MotionBlur, v.BlurAmount * 100);
  }
  job.ParameterText = FSource.ParameterText;
  job.OutputPath = DestinationFile();
  job.SourceFileName = FSource.SourceName;
  job.JobName = ExtractBaseName(DestinationFile());
}

std::vector<TRenderJobHeader> TRenderForm::BuildJobs() const {
  TRenderJobHeader definition;
  BuildJob(definition);
  std::vector<TRenderJobHeader> jobs;
  if (FSource.ParameterFileMode) {
    TRenderJobHeader& job = jobs.emplace_back(definition);
    job.ParameterFileJob = true;
    job.ParameterText = FFiles->JobParameterText();
    job.OutputPath = FFiles->Folder();
    job.SourceFileName = FFiles->ParameterFile();
    job.JobName = std::filesystem::path(FFiles->ParameterFile()).filename().string();
    return jobs;
  }
  std::vector<TRenderTile> tiles;
  if (FValues.Tiled()) tiles = SplitRenderTiles(FValues.ImageWidth, FValues.ImageHeight, FValues.HorTiles, FValues.VerTiles);
  if (tiles.empty()) tiles.push_back({definition.PortionLeft, definition.PortionTop, definition.PortionRight,
                                      definition.PortionBottom, std::string()});
  const std::filesystem::path destination(DestinationFile());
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
  if (IMainWindow* main = MainWindow())
    if (TToolPanel* panel = FindToolPanelById(*main->DockBar(), "RenderList")) panel->Expand();
}

std::unique_ptr<TRenderForm> TRenderForm::CreateForParameterFile(const std::string& fileName, QWidget* parent) {
  auto form = std::make_unique<TRenderForm>(1, 100, 1, 1.0, std::string(), std::string(), fileName, parent);
  form->FSource.ParameterFileMode = true;
  form->FValues.TilesAllowed = false;
  form->setWindowTitle(QStringLiteral("Render Parameter File to Disk"));
  // The format box and its options move to the Files group, the only one shown with a format.
  form->FFiles->AddFormatRow(form->FDestination->FormatInput(), form->FDestination->OptionsButton());
  form->FFiles->Open(fileName);
  form->UpdateVisibility();
  return form;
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
