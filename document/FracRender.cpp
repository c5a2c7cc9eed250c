#include "document/FracRender.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/FracColoring.h"
#include "engine/FracCompute.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "engine/FracLayerGroups.h"
#include "engine/FracMapping.h"
#include "document/FracExporter.h"
#include "document/FracMotionBlur.h"
#include "foundation/GenClasses.h"
#include "foundation/GenZlib.h"
#include "foundation/GenUtils.h"
#include "foundation/entries/CompEntries.h"

namespace zv {

namespace {

std::string Format(const char* format, const std::string& a) {
  std::vector<char> text(std::strlen(format) + a.size() + 1);
  std::snprintf(text.data(), text.size(), format, a.c_str());
  return text.data();
}

std::string WithExtension(const std::string& path, const std::string& extension) {
  return std::filesystem::path(path).replace_extension(extension).string();
}

// The temporary files that a save of the file, cut short by a crash, left beside it.
void RemoveStaleTemporaries(const std::string& fileName) {
  for (int i = 0; i < 256; ++i) {
    const std::string name = TSafeFileStream::TempName(fileName, i);
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(name, error)))
      std::filesystem::remove(name, error);
  }
}

}  // namespace

// ---- the opener of finished images

namespace {

class TNoResultOpener final : public IRenderResultOpener {
public:
  void OpenResult(const std::string&) override {}
};

IRenderResultOpener& FallbackResultOpener() {
  static TNoResultOpener opener;
  return opener;
}

constinit THook<IRenderResultOpener> ResultOpenerHook(&FallbackResultOpener);

}  // namespace

IRenderResultOpener& RenderResultOpener() { return ResultOpenerHook.Get(); }

IRenderResultOpener* InstallRenderResultOpener(IRenderResultOpener* opener) { return ResultOpenerHook.Install(opener); }

// ---- the document

void TRenderFractal::SetSize(int32_t width, int32_t height) {
  RequestedWidth = width;
  RequestedHeight = height;
}

void TRenderFractal::CalculationFinished(TLayerEngine* layer) {
  TCustomFractal::CalculationFinished(layer);
  WakeWaiters();
}

void TRenderFractal::WakeWaiters() {
  std::lock_guard lock(FLock);
  FEnded.notify_all();
}

bool TRenderFractal::WaitForLayer(TLayerEngine& layer, const std::atomic<bool>& stop) {
  std::unique_lock lock(FLock);
  // The layer's end and a stop each change their flag first and then notify under this lock, so a
  // change after the test finds this thread waiting.
  FEnded.wait(lock, [&] { return layer.GetCalculationState() != lsCalculating || stop.load(); });
  lock.unlock();
  if (layer.GetCalculationState() != lsCalculating) return !stop.load();
  layer.Stop();
  return false;
}

// ---- the job

TRenderJob::TRenderJob(std::string systemFolder, int32_t jobId) : FSystemFolder(std::move(systemFolder)), FJobId(jobId) {
  Definition.Flags = jfWriteLog;
  BuildDitherTable();
}

TRenderJob::~TRenderJob() {
  Interrupt();
  std::lock_guard lock(FWorkerLock);
  if (FWorker.joinable()) FWorker.join();
}

void TRenderJob::Submit() { SaveJobHeaderFile(DataFile(rfJobHeader), Definition); }

bool TRenderJob::RestoreFromDisk() {
  // Without its header the files are what a clean-up cut short left: the job had ended.
  std::error_code error;
  if (!std::filesystem::exists(DataFile(rfJobHeader), error)) {
    DeleteRenderDataFiles(FSystemFolder, FJobId);
    return false;
  }
  try {
    const TRenderResumeState s = FindResumePoint(FSystemFolder, FJobId);
    Definition = s.Header;
    FResumePoint = s.ResumePoint;
    FEntryShown = Definition.EntryIndex;
    {
      std::lock_guard lock(FElapsedLock);
      FElapsed = s.Elapsed;
    }
    // Until it runs again, the job shows what its files hold: the frames and bands before the one it
    // resumes in (the share of that band's interrupted entry is known only once its layers are loaded).
    if (s.ResumePoint == 1 && !s.SettingsChanged) {
      const TRenderJobHeader& d = Definition;
      std::lock_guard lock(FProgressLock);
      FProgressGeometry = {d.RenderedWidth, d.RenderedHeight, d.RowsPerBand, d.BandCount, d.FirstFrame, d.LastFrame,
                           d.AADepth, d.AASubdivision, d.AAThreshold, d.PostProcessingShare, false};
      FProgressFrame = s.Frame;
      FProgressBand = s.Band;
      FProgressPost = s.PostProcessing;
      FProgressItem = 0;
      FLayersDone = 0;
      FStoppedLayerShare = 0;
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

std::string TRenderJob::GetLogFileName() const {
  if (Definition.ParameterFileJob)
    return (std::filesystem::path(Definition.OutputPath) /
            std::filesystem::path(Definition.SourceFileName).filename().replace_extension(".log"))
        .string();
  return WithExtension(Definition.OutputPath, ".log");
}

void TRenderJob::Log(const std::string& line) {
  if (FLog) FLog->Add(line);
}

void TRenderJob::Start() {
  std::lock_guard lock(FWorkerLock);
  if (FWorker.joinable()) {
    if (FState.load() != rsIdle && FState.load() != rsFinished) return;
    FWorker.join();
  }
  if (FState.load() == rsFinished) return;
  FStop = false;
  FState = rsLoading;
  FWorking = true;
  FWorker = std::thread([this] { Run(); });
}

void TRenderJob::Interrupt() {
  std::lock_guard lock(FWorkerLock);
  if (!FWorker.joinable()) return;
  const uint8_t state = FState.load();
  FStop = true;
  {
    std::lock_guard documentLock(FDocumentLock);
    if (FDocument) FDocument->WakeWaiters();
  }
  FWorker.join();
  if (state != rsIdle && state != rsFinished && FState.load() == rsIdle) Log("Job interrupted.");
  FStop = false;
}

bool LayerRendersInParts(TLayerEngine& layer) {
  return layer.GetMapping().TransformsRenderable() && layer.GetFormula().IsRenderable() &&
         layer.GetInside().IsRenderable() && layer.GetOutside().IsRenderable();
}

bool PartialRenderAllowed(TCustomFractal& document) {
  const TLayerRefList& flat = document.GetFlatList();
  for (int i = -1; flat.NextLayer(i);)
    if (!LayerRendersInParts(*flat.Layers(i))) return false;
  return true;
}

void TRenderJob::SetDocument(std::unique_ptr<TRenderFractal> document) {
  {
    std::lock_guard lock(FDocumentLock);
    FDocument.swap(document);
  }
  // The old document stops its calculations as it goes; that need not hold up an interrupt.
  document.reset();
}

void TRenderJob::WaitForEnd() {
  std::lock_guard lock(FWorkerLock);
  if (FWorker.joinable()) FWorker.join();
}

void TRenderJob::Interrupted() {
  FState = rsIdle;
  if (FResumePoint == 0) FResumePoint = 1;
}

double TRenderJob::CurrentElapsed() const {
  return FElapsedBase + std::chrono::duration<double>(std::chrono::steady_clock::now() - FRunStart).count() / 86400;
}

int32_t TRenderJob::BandHeight(int32_t band) const {
  return band == Definition.BandCount - 1 ? Definition.RenderedHeight - band * Definition.RowsPerBand
                                          : Definition.RowsPerBand;
}

namespace {

// A parameter set of a job's text: no class, no comment, no embedded formula entry.
bool IsRenderedEntry(const TEntryData& entry) {
  return !entry.IsClass() && !entry.IsComment() && entry.GetName().find(':') == std::string::npos;
}

}  // namespace

void TRenderJob::CollectEntries() {
  FEntryNames.clear();
  FEntryIndices.clear();
  auto reader = TEntryReader::CreateFromText(Definition.ParameterText, false);
  for (int i = 0; i < reader->Count(); ++i) {
    TEntryData* entry = reader->GetEntry(i);
    if (!IsRenderedEntry(*entry)) continue;
    FEntryNames.push_back(entry->GetName());
    FEntryIndices.push_back(i);
  }
  FEntryCount = static_cast<int32_t>(FEntryNames.size());
}

int32_t TRenderJob::GetEntryCount() {
  int32_t count = FEntryCount.load();
  if (count >= 0) return count;
  // The text does not change once the job is defined, so any thread may count it.
  count = 0;
  try {
    auto reader = TEntryReader::CreateFromText(Definition.ParameterText, false);
    for (int i = 0; i < reader->Count(); ++i)
      if (const TEntryData* entry = reader->GetEntry(i); entry && IsRenderedEntry(*entry)) ++count;
  } catch (const Exception&) {
  }
  FEntryCount = count;
  return count;
}

bool TRenderJob::LoadEntry(int32_t index, std::string& description) {
  const std::string& name = FEntryNames[static_cast<size_t>(index)];
  const std::string source = std::filesystem::path(Definition.SourceFileName).filename().string();
  description = Definition.ParameterFileJob ? name + " in " + source : source;
  SetDocument(nullptr);
  auto document = std::make_unique<TRenderFractal>();
  try {
    auto entries = TEntryReader::CreateFromText(Definition.ParameterText, true);
    TRenderParReader reader(*entries, FEntryIndices[static_cast<size_t>(index)]);
    struct TWarnings {
      TRenderJob& Job;
      TRenderParReader& Reader;
      ~TWarnings() {
        for (const auto* list : {&Reader.GetCompileErrors(), &Reader.GetMissingParameters()})
          for (const std::string& message : *list) Job.Log("Warning: " + message);
      }
    } warnings{*this, reader};
    document->BeginUpdate();
    struct TEnd {
      TRenderFractal& Document;
      ~TEnd() { Document.EndUpdate(); }
    } end{*document};
    document->LoadFromParReader(reader, lfImageSize | lfGamma, [this](int32_t percent) {
      FLoadPercent = std::clamp(percent, 0, 100);
      if (OnLoadProgress) OnLoadProgress(percent);
    });
    // Layers calculate only when the engine starts them.
    const TLayerRefList& flat = document->GetFlatList();
    for (int i = 0; i < flat.Count(); ++i) flat.Items(i)->BeginUpdate();
    if (Definition.Flags & jfLinear)
      for (int i = -1; flat.NextLayer(i);) flat.Layers(i)->DrawingMethod().SetValue(dmLinear);
  } catch (const Exception& e) {
    Log("Error loading " + description + ": " + e.Message() + ".");
    return false;
  }
  const bool animated = document->IsAnimated();
  if ((animated && (Definition.Flags & jfSkipAnimated)) || (!animated && (Definition.Flags & jfSkipStill)))
    return false;
  FParameterTitle = document->GetTitle();
  SetDocument(std::move(document));
  return true;
}

void TRenderJob::CheckFramesAgainstDocument() const {
  const TRenderJobHeader& d = Definition;
  // As the render dialog makes them: one kind of range at most, the current frame a range of one, and
  // no frame past the parameter set's last (a still has one).
  const int32_t frames =
      FDocument->IsAnimated() ? std::max(1, FDocument->GetAnimationController().GetFrameCount()) : 1;
  if (((d.Flags & jfCurrentFrame) && (d.Flags & jfAllFrames)) ||
      ((d.Flags & jfCurrentFrame) && d.RangeFirst != d.RangeLast) || d.RangeFirst > frames || d.LastFrame > frames)
    throw ERenderError("Invalid job header file");
}

void TRenderJob::ComputeGeometry(bool resuming) {
  TRenderJobHeader& d = Definition;
  // The size and portion in use are the engine's own: the definition stays as submitted, so that the
  // next parameter set, a pause or a resume starts again from the job's values.
  int32_t width = d.ImageWidth, height = d.ImageHeight;
  if (width <= 0 || height <= 0) {
    width = FDocument->RequestedWidth;
    height = FDocument->RequestedHeight;
  }
  int32_t right = d.PortionRight, bottom = d.PortionBottom;
  if (right <= d.PortionLeft && bottom <= d.PortionTop && d.PortionLeft == 0 && d.PortionTop == 0) {
    right = width;
    bottom = height;
  }
  FEffectiveWidth = width;
  FEffectiveHeight = height;
  // Flag 4 fits the text's aspect by shrinking one side; without it the job's size stands.
  if ((d.Flags & jfKeepAspect) && FDocument->RequestedWidth > 0 && FDocument->RequestedHeight > 0 && width > 0 &&
      height > 0) {
    const double ratio = static_cast<double>(FDocument->RequestedWidth) / FDocument->RequestedHeight;
    if (static_cast<double>(width) / height > ratio) {
      FEffectiveWidth = std::max(1, static_cast<int32_t>(std::nearbyint(height * ratio)));
      right = std::max(d.PortionLeft + 1, FEffectiveWidth + right - width);
    } else {
      FEffectiveHeight = std::max(1, static_cast<int32_t>(std::nearbyint(width / ratio)));
      bottom = std::max(d.PortionTop + 1, FEffectiveHeight + bottom - height);
    }
  }
  TAnimationController& controller = FDocument->GetAnimationController();
  if (d.Flags & jfAllFrames) {
    d.FirstFrame = 1;
    d.LastFrame = FDocument->IsAnimated() ? std::max(1, controller.GetFrameCount()) : 1;
  } else if (d.Flags & jfCurrentFrame) {
    d.FirstFrame = d.LastFrame = std::max(1, controller.GetCurrentFrame());
  } else {
    d.FirstFrame = std::max(1, d.RangeFirst);
    d.LastFrame = std::max(d.FirstFrame, d.RangeLast);
  }
  d.RenderedWidth = right - d.PortionLeft;
  d.RenderedHeight = bottom - d.PortionTop;
  if (d.RenderedWidth <= 0 || d.RenderedHeight <= 0) {
    d.RowsPerBand = d.BandCount = 0;
    return;
  }
  // A resume keeps the bands its files have (they may come from a job of other band sizes); the
  // header's bands were checked to cover the height within the size of a band.
  const bool storedBands = resuming && d.BandCount > 0 && d.RenderedWidth == FStoredWidth &&
                           d.RenderedHeight == FStoredHeight;
  if (!storedBands) {
    d.RowsPerBand = std::clamp(BandSamples / d.RenderedWidth, 1, d.RenderedHeight);
    d.BandCount = (d.RenderedHeight + d.RowsPerBand - 1) / d.RowsPerBand;
  }
  // A layer whose mapping, formula or colourings say they cannot render in parts is calculated whole
  // after the bands of a frame; motion blur needs every layer whole.
  const TLayerRefList& flat = FDocument->GetFlatList();
  FBandCapable.assign(static_cast<size_t>(flat.Count()), 1);
  int32_t whole = 0;
  for (int i = -1; flat.NextLayer(i);) {
    const bool capable = LayerRendersInParts(*flat.Layers(i));
    FBandCapable[static_cast<size_t>(i)] = capable;
    if (!capable) ++whole;
  }
  FBlur = d.MotionBlur > 0 && FDocument->IsAnimated();
  d.PostProcessingShare = flat.Count() > 0 ? static_cast<double>(whole) / flat.Count() : 0;
  if (FBlur) d.PostProcessingShare = d.PostProcessingShare * 0.9 + 0.1;
  d.NeedsPostProcessing = whole > 0 || FBlur;
  std::lock_guard lock(FProgressLock);
  FProgressGeometry = {d.RenderedWidth, d.RenderedHeight, d.RowsPerBand, d.BandCount, d.FirstFrame, d.LastFrame,
                       d.AADepth, d.AASubdivision, d.AAThreshold, d.PostProcessingShare, FBlur};
}

double TRenderJob::GetElapsedDays() const {
  std::lock_guard lock(FElapsedLock);
  return FTiming ? CurrentElapsed() : FElapsed;
}

void TRenderJob::Run() {
  {
    std::lock_guard lock(FElapsedLock);
    FRunStart = std::chrono::steady_clock::now();
    FElapsedBase = FElapsed;
    FTiming = true;
  }
  RunSteps();
  {
    std::lock_guard lock(FElapsedLock);
    FElapsed = CurrentElapsed();
    FTiming = false;
  }
  // A job that ended by itself (finished, failed or paused by an error) tells its owner; one that
  // was asked to stop does not.
  if (!FStop && OnFinished) OnFinished(*this);
  FWorking = false;
  if (OnWorkerEnded) OnWorkerEnded();
}

void TRenderJob::RunSteps() {
  FLog = std::make_unique<TLogFile>((Definition.Flags & jfWriteLog) ? GetLogFileName() : std::string());
  FLog->FTimeStampMode = 1;
  FFailed = false;
  SetErrorText({});
  const std::string& jobName = Definition.JobName;
  // What the job was doing, for the line of an error that ends it.
  std::string step = "Error loading " + jobName;
  try {
    if (FResumePoint != 0) {
      Log("");
      Log("Resuming job " + jobName + ".");
      const TRenderResumeState s = FindResumePoint(FSystemFolder, FJobId);
      FResumePoint = s.ResumePoint;
      if (s.SettingsChanged) {
        // The header's settings are the job's: the bands start again with them (at the first band of
        // the first frame, in the bands the header has), and no file of the others is read.
        Log("The job's settings differ from those of its calculated bands: they are calculated again.");
        DeleteRenderDataFiles(FSystemFolder, FJobId, true);
      }
      FBand = s.Band;
      FFrame = s.Frame;
      FPostProcessing = s.PostProcessing;
      FItem = s.Item;
      {
        std::lock_guard lock(FElapsedLock);
        FElapsedBase = s.Elapsed;
      }
    } else {
      Definition.EntryIndex = 0;
      std::error_code error;
      std::filesystem::remove(GetLogFileName(), error);
      Log("Starting job " + jobName + ".");
      if (Definition.AADepth <= 0) {
        Log("Anti-aliasing off.");
      } else {
        char line[160];
        std::snprintf(line, sizeof line, "Anti-aliasing on. Threshold: %.2f. Depth: %d. Subdivisions: %s.",
                      Definition.AAThreshold, Definition.AADepth, Definition.AASubdivision == 1 ? "3x3" : "2x2");
        Log(line);
      }
      char line[160];
      if (Definition.MotionBlur > 0)
        std::snprintf(line, sizeof line, "Motion blur on. Amount: %.1f%%.", Definition.MotionBlur * 100);
      else
        std::snprintf(line, sizeof line, "Motion blur off.");
      Log(line);
      const TExportFormat& format = ExportFormat(Definition.FormatIndex);
      std::string text = Format("Rendering in %s format.", format.Name);
      if (format.Capabilities & ecQuality) {
        std::snprintf(line, sizeof line, " Quality: %d%%.", Definition.Export.FQuality);
        text += line;
      }
      Log(text);
    }
    CollectEntries();
    int32_t saved = 0;
    while (Definition.EntryIndex < static_cast<int32_t>(FEntryNames.size())) {
      FEntryShown = Definition.EntryIndex;
      FLoadPercent = 0;
      FState = rsLoading;
      std::string description;
      if (!LoadEntry(Definition.EntryIndex, description)) {
        ++Definition.EntryIndex;
        FResumePoint = 0;
        continue;
      }
      const TRenderJobHeader stored = Definition;
      FStoredWidth = stored.RenderedWidth;
      FStoredHeight = stored.RenderedHeight;
      ComputeGeometry(FResumePoint != 0);
      CheckFramesAgainstDocument();
      if (Definition.RenderedWidth <= 0 || Definition.RenderedHeight <= 0) {
        Log("Error loading " + description + ".");
        ++Definition.EntryIndex;
        FResumePoint = 0;
        continue;
      }
      // Files of another geometry cannot be resumed: the parameter set starts again.
      if (FResumePoint != 0 &&
          (stored.RenderedWidth != Definition.RenderedWidth || stored.RenderedHeight != Definition.RenderedHeight ||
           stored.BandCount != Definition.BandCount || stored.FirstFrame != Definition.FirstFrame ||
           stored.LastFrame != Definition.LastFrame || stored.NeedsPostProcessing != Definition.NeedsPostProcessing))
        FResumePoint = 0;
      try {
        SaveJobHeaderFile(DataFile(rfJobHeader), Definition);
        FSettingsDigest = JobSettingsDigest(Definition);
      } catch (const Exception& e) {
        LogError("Error saving header file (" + e.Message() + ").");
        Interrupted();
        return;
      }
      if (FResumePoint == 1 && FPostProcessing) {
        char line[120];
        std::snprintf(line, sizeof line, "Resuming post-processing of frame %d at layer %d.", FFrame, FItem + 1);
        Log(line);
      } else if (FResumePoint == 1) {
        char line[120];
        std::snprintf(line, sizeof line, "Resuming at frame %d, band %d of %d.", FFrame, FBand + 1,
                      Definition.BandCount);
        Log(line);
      } else if (FResumePoint == 2) {
        Log("Resuming at saving the image.");
      } else {
        FFrame = Definition.FirstFrame;
        FBand = 0;
        FPostProcessing = false;
      }
      if (FResumePoint != 2) {
        FState = rsCalculating;
        Log("Calculating " + description + ".");
        step.clear();  // each band names its own error
        if (!CalculateFrames()) {
          Interrupted();
          return;
        }
      }
      // A save that a crash cut short left its temporary files beside the output; this one removes them.
      const bool saveResumed = FResumePoint == 2;
      FState = rsSaving;
      FResumePoint = 2;
      try {
        SaveImage(saveResumed);
      } catch (const EAbort&) {
        Interrupted();
        return;
      } catch (const Exception& e) {
        // The bands stay: Start tries the save again.
        LogError("Error saving image (" + e.Message() + ").");
        Interrupted();
        return;
      }
      if (FStop) {
        Interrupted();
        return;
      }
      step = "Error loading " + jobName;
      DeleteRenderDataFiles(FSystemFolder, FJobId);
      ++Definition.EntryIndex;
      FResumePoint = 0;
      ++saved;
    }
    // Every set skipped or failed, or none left to render: the job is no success.
    if (saved == 0) {
      Failed("Error rendering " + jobName, "no image was rendered");
      return;
    }
    SetDocument(nullptr);
    FState = rsFinished;
    Log("Job finished.");
  } catch (const Exception& e) {
    Failed(step, e.Message());
  } catch (const std::bad_alloc&) {
    Failed(step, "Out of memory");
  }
}

void TRenderJob::Failed(const std::string& step, const std::string& message) {
  DeleteRenderDataFiles(FSystemFolder, FJobId);
  if (step.empty()) {
    LogBlockError(message);
  } else {
    LogError(step + " (" + message + ").");
  }
  SetDocument(nullptr);
  FState = rsFinished;
}

void TRenderJob::LogBlockError(const std::string& message) {
  LogError("Error saving block " + std::to_string(FBand + 1) + " of " + std::to_string(Definition.BandCount) + " (" +
           message + ").");
}

void TRenderJob::LogError(const std::string& line) {
  Log(line);
  FFailed = true;
  SetErrorText(line);
}

void TRenderJob::SetErrorText(const std::string& text) {
  std::lock_guard lock(FErrorLock);
  FErrorText = text;
}

std::string TRenderJob::GetErrorText() const {
  std::lock_guard lock(FErrorLock);
  return FErrorText;
}

bool TRenderJob::CalculateFrames() {
  // Only the band a resume starts in can hold an interrupted entry.
  bool resuming = FResumePoint == 1;
  for (; FFrame <= Definition.LastFrame; ++FFrame, FBand = 0) {
    CompareFrames();
    if (FPostProcessing) {
      // Resumed in the post-processing of this frame: its bands are done.
      if (!PostProcessFrame(FItem)) return false;
      resuming = false;
      continue;
    }
    for (; FBand < Definition.BandCount; ++FBand, resuming = false) {
      if (FStop) return false;
      bool calculated = false;
      try {
        calculated = CalculateBand(FBand, resuming);
      } catch (const Exception& e) {
        // A calculation that failed would fail again: the job pauses with its finished bands, and
        // only the user starts it again.
        LogBlockError(e.Message());
        return false;
      } catch (const std::bad_alloc&) {
        LogBlockError("Out of memory");
        return false;
      }
      if (!calculated) {
        // Stopped inside the band: its layers so far are kept, so that a resume continues them.
        try {
          SaveInterruptedBand(FBand);
        } catch (const Exception& e) {
          LogBlockError(e.Message());
        }
        return false;
      }
      try {
        KeepLastRows(FBand);
        // The layer bands go first: a band entry on disk means that its layer bands are there too,
        // so a crash in between never lets the next frame reuse an older frame's layer band.
        SaveLayerBands(FBand);
        if (OnLayerBandsSaved) OnLayerBandsSaved(FBand);
        SaveBand(FBand, true);
      } catch (const Exception& e) {
        // A full disk keeps every finished band: the job pauses and Start continues it.
        LogBlockError(e.Message());
        return false;
      }
      if (OnBandSaved) OnBandSaved(FBand);
    }
    if (Definition.NeedsPostProcessing) {
      FBand = Definition.BandCount - 1;
      if (!PostProcessFrame(0)) return false;
    }
  }
  return true;
}

void TRenderJob::PrepareLayer(TLayerEngine& layer, int32_t sampleRows, int32_t top) {
  const TRenderJobHeader& d = Definition;
  layer.GetImage().SetFormat(ifFloat);
  layer.SetSize(d.RenderedWidth + 1, sampleRows);
  layer.GetMapping().SetImageSize(FEffectiveWidth, FEffectiveHeight);
  layer.GetMapping().SetOffsets(d.PortionLeft, d.PortionTop + top);
}

void TRenderJob::PrepareBandLayer(int32_t item, int32_t band) {
  const TRenderJobHeader& d = Definition;
  TLayerEngine& layer = *FDocument->GetFlatList().Layers(item);
  const int32_t height = BandHeight(band);
  PrepareLayer(layer, height + 1, band * d.RowsPerBand);
  TLayerImage& image = layer.GetImage();
  const std::vector<uint8_t>* row =
      static_cast<size_t>(item) < FLastRows.size() ? &FLastRows[static_cast<size_t>(item)] : nullptr;
  if (row == nullptr || row->empty() ||
      static_cast<int64_t>(row->size()) != int64_t{image.GetWidth()} * image.GetBytesPerPixel()) {
    layer.SetCalculationRect(TRect{0, 0, image.GetWidth(), image.GetHeight()});
    return;
  }
  // Copied, not calculated again: under Guessing a calculated row could differ from the one the
  // band before ended with, and a resumed job must give the same bytes as one never stopped.
  std::memcpy(image.PixelAddress(0, 0), row->data(), row->size());
  layer.SetCalculationRect(TRect{0, 1, image.GetWidth(), image.GetHeight()});
}

void TRenderJob::LoadLastRows(int32_t band, bool resuming) {
  const TRenderJobHeader& d = Definition;
  if (band == 0) {
    FLastRows.clear();
    return;
  }
  if (!resuming) return;
  // After a crash the rows come from the band before's entry of this frame, never a new calculation.
  FLastRows.clear();
  const TLayerRefList& flat = FDocument->GetFlatList();
  try {
    auto file = OpenDirectoryFile(DataFile(rfBand + band - 1), BandDirectory, d.LastFrame - d.FirstFrame + 1,
                                  TDirectoryMode::dmRead, FFrame - d.FirstFrame);
    const int32_t layers = d.Export.FSaveLayers ? ExportLayerCount(flat) : 0;
    if (!ReadBandSampleRows(*file, file->GetPosition(), layers, flat.Count(), (d.RenderedWidth + 1) * 16, FLastRows))
      FLastRows.clear();
  } catch (const Exception&) {
    // Unusable: the band calculates its first row as well.
    FLastRows.clear();
  }
}

void TRenderJob::KeepLastRows(int32_t band) {
  const TLayerRefList& flat = FDocument->GetFlatList();
  const size_t rowBytes = (static_cast<size_t>(Definition.RenderedWidth) + 1) * 16;
  FLastRows.assign(static_cast<size_t>(flat.Count()), {});
  const int32_t height = BandHeight(band);
  for (int i = -1; flat.NextLayer(i);) {
    // A layer reused from the frame before holds only its band's own rows.
    if (!FBandCapable[static_cast<size_t>(i)] || FReuse[static_cast<size_t>(i)]) continue;
    TLayerImage& image = flat.Layers(i)->GetImage();
    if (image.GetHeight() != height + 1 || static_cast<size_t>(image.GetWidth()) * image.GetBytesPerPixel() != rowBytes)
      continue;
    const uint8_t* row = image.PixelAddress(0, height);
    FLastRows[static_cast<size_t>(i)].assign(row, row + rowBytes);
  }
}

bool TRenderJob::CalculateBand(int32_t band, bool resuming) {
  const TRenderJobHeader& d = Definition;
  const TLayerRefList& flat = FDocument->GetFlatList();
  {
    std::lock_guard lock(FProgressLock);
    FLayersDone = 0;
    FStoppedLayerShare = 0;
    FProgressFrame = FFrame;
    FProgressBand = band;
    FProgressPost = false;
    FItemCount = std::max(1, flat.Count());
    FLayerCount = std::max(1, FDocument->GetLayerCount());
  }
  // Every layer is sized first: an interrupted band stores the state of all of them.
  LoadLastRows(band, resuming);
  for (int i = -1; flat.NextLayer(i);) PrepareBandLayer(i, band);
  int32_t fromItem = 0;
  bool fromSecondPass = false;
  const bool loaded = resuming && LoadInterruptedBand(band, fromItem, fromSecondPass);
  if (loaded) {
    char line[120];
    std::snprintf(line, sizeof line, "Resuming band %d at layer %d%s.", band + 1, fromItem + 1,
                  fromSecondPass ? " in the anti-aliasing pass" : "");
    Log(line);
  } else {
    fromItem = 0;
    fromSecondPass = false;
  }
  for (int i = -1; flat.NextLayer(i);) {
    if (i < fromItem) {
      // Restored complete from the interrupted band.
      std::lock_guard lock(FProgressLock);
      ++FLayersDone;
      continue;
    }
    TLayerEngine& layer = *flat.Layers(i);
    // A layer left by a stop or a failure is not done: its share so far is kept for the paused job.
    struct TDone {
      TRenderJob& Job;
      bool Ended = false;
      ~TDone() {
        std::lock_guard lock(Job.FProgressLock);
        if (Ended) ++Job.FLayersDone;
        else Job.FStoppedLayerShare = Job.CurrentLayerShareLocked();
        Job.FCurrentLayer = nullptr;
      }
    } done{*this};
    const bool restored = loaded && i == fromItem;
    {
      std::lock_guard lock(FProgressLock);
      FCurrentLayer = &layer;
      FSecondPass = restored && fromSecondPass;
      FItem = i;
    }
    if (!FBandCapable[static_cast<size_t>(i)]) {
      done.Ended = true;
      continue;  // calculated whole after the bands
    }
    if (!restored && FReuse[static_cast<size_t>(i)] && LoadLayerBand(band, i, layer)) {
      done.Ended = true;
      continue;
    }
    TAntiAliasingSettings& aa = SetAntiAliasing(layer, FSecondPass);
    if (!FSecondPass && !RunPass(layer, restored, band)) return false;
    if (d.AADepth > 0) {
      {
        std::lock_guard lock(FProgressLock);
        FSecondPass = true;
      }
      aa.PassOn = true;
      // Every cell of the band, the first row of cells too, whose top corners were copied.
      layer.SetCalculationRect(TRect{0, 0, layer.GetImage().GetWidth(), layer.GetImage().GetHeight()});
      // Ready before the strips start: each strip would otherwise make it on its own thread.
      layer.GetImage().EnsureAABuffer();
      const bool done = RunPass(layer, restored && fromSecondPass, band);
      aa.PassOn = false;
      if (!done) return false;
      layer.GetImage().CommitAABuffer();
    }
    done.Ended = true;
  }
  return true;
}

TAntiAliasingSettings& TRenderJob::SetAntiAliasing(TLayerEngine& layer, bool passOn) const {
  TAntiAliasingSettings& aa = layer.GetAntiAliasing();
  aa.Depth = Definition.AADepth;
  aa.SubdivideByThree = Definition.AASubdivision == 1;
  aa.Threshold = Definition.AAThreshold;
  aa.PassOn = passOn;
  return aa;
}

bool TRenderJob::RunPass(TLayerEngine& layer, bool restored, int32_t band) {
  if (OnPassStarted) OnPassStarted(band, FSecondPass);
  // A restored layer continues its strips; one whose pass had ended before the stop is done.
  if (restored && layer.GetPendingAction() != paResume && layer.GetCalculationState() == lsIdle) return true;
  if (!restored) layer.ScheduleRecalculation();
  FDocument->FInteractive = true;
  // The anti-aliasing pass reads the first pass's samples.
  layer.SetClearOnStart(!FSecondPass);
  layer.StartCalculation();
  if (!FDocument->WaitForLayer(layer, FStop)) return false;
  if (layer.GetCalculationState() == lsInterrupted) throw ERenderError("Calculation of layer failed");
  return true;
}

bool TRenderJob::LoadInterruptedBand(int32_t band, int32_t& item, bool& secondPass) {
  const TRenderJobHeader& d = Definition;
  const TLayerRefList& flat = FDocument->GetFlatList();
  try {
    auto file = OpenDirectoryFile(DataFile(rfBand + band), BandDirectory, d.LastFrame - d.FirstFrame + 1,
                                  TDirectoryMode::dmRead, FFrame - d.FirstFrame);
    const int64_t start = file->GetPosition();
    TBandEntryHeader header;
    if (!ReadBandEntryHeader(*file, header) || header.Kind == bkComplete) return false;
    if (header.Item < 0 || header.Item >= flat.Count() || flat.Layers(header.Item) == nullptr) return false;
    // The entry is read whole (its size is checked against the file), so no layer reads past it.
    TMemoryStream state;
    file->SetPosition(start + BandEntryHeaderSize);
    state.CopyFrom(*file, header.Size - BandEntryHeaderSize);
    state.SetPosition(0);
    item = header.Item;
    secondPass = header.Kind == bkInterruptedAA;
    for (int i = -1; flat.NextLayer(i) && i <= item;) {
      auto* layer = dynamic_cast<TLayer*>(flat.Layers(i));
      if (layer == nullptr) throw ERenderError("Invalid band entry");
      // The layer in its anti-aliasing pass also stored the results so far, and its strips are
      // made for the pass as they are read.
      SetAntiAliasing(*layer, secondPass && i == item);
      if (secondPass && i == item) layer->GetImage().EnsureAABuffer();
      // A layer stored after its anti-aliasing pass, or in it, holds strips over the whole band.
      if (d.AADepth > 0 && (i < item || secondPass))
        layer->SetCalculationRect(TRect{0, 0, layer->GetImage().GetWidth(), layer->GetImage().GetHeight()});
      layer->LoadState(state);
    }
    if (state.GetPosition() != state.GetSize()) throw ERenderError("Invalid band entry");
    return true;
  } catch (const Exception&) {
    // Unusable: the band is calculated again.
    for (int i = -1; flat.NextLayer(i);) {
      TLayerEngine& layer = *flat.Layers(i);
      layer.Stop();
      layer.SetSize(0, 0);
      PrepareBandLayer(i, band);
    }
    return false;
  }
}

void TRenderJob::SaveInterruptedBand(int32_t band) {
  const TLayerRefList& flat = FDocument->GetFlatList();
  auto file = OpenBandFile(band);
  // The layers behind the current one have not begun this band: their states would still hold the
  // strips of the band before, so only the layers up to the current one are stored.
  WriteInterruptedBandEntry(*file, FItem, FSecondPass, CurrentElapsed(), [&](TStream& stream) {
    for (int i = -1; flat.NextLayer(i) && i <= FItem;) {
      auto* layer = dynamic_cast<TLayer*>(flat.Layers(i));
      if (layer == nullptr) throw ERenderError("Layer without state");
      layer->SaveState(stream);
    }
  });
}

namespace {

// The layer as its parameters stand at the controller's current frame.
std::string LayerTextNow(TLayerItem& item) {
  TParWriter writer;
  writer.SetValueOnly(true);
  item.WriteItem(writer, 0);
  writer.Finish();
  return writer.GetEntryText("Layer", false);
}

}  // namespace

void TRenderJob::CompareFrames() {
  const TRenderJobHeader& d = Definition;
  TAnimationController& controller = FDocument->GetAnimationController();
  const int32_t frames = std::max(1, controller.GetFrameCount());
  const TLayerRefList& flat = FDocument->GetFlatList();
  const auto texts = [&](int32_t frame) {
    controller.SetCurrentFrame(std::clamp(frame, 1, frames));
    std::vector<std::string> result(static_cast<size_t>(flat.Count()));
    for (int i = -1; flat.NextLayer(i);) result[static_cast<size_t>(i)] = LayerTextNow(*flat.Items(i));
    return result;
  };
  const auto current = texts(FFrame);
  FReuse.assign(current.size(), 0);
  FSaveNext.assign(current.size(), 0);
  if (FFrame > d.FirstFrame) {
    const auto previous = texts(FFrame - 1);
    for (size_t i = 0; i < current.size(); ++i) FReuse[i] = !current[i].empty() && previous[i] == current[i];
  }
  if (FFrame < d.LastFrame) {
    const auto next = texts(FFrame + 1);
    for (size_t i = 0; i < current.size(); ++i) FSaveNext[i] = !current[i].empty() && next[i] == current[i];
  }
  controller.SetCurrentFrame(std::clamp(FFrame, 1, frames));
}

bool TRenderJob::LoadLayerBand(int32_t band, int32_t item, TLayerEngine& layer, int32_t top) {
  const TRenderJobHeader& d = Definition;
  const TRect rect{0, top, d.RenderedWidth, top + BandHeight(band)};
  try {
    auto file = OpenDirectoryFile(DataFile(rfLayerBand + band), LayerBandDirectory, FDocument->GetFlatList().Count(),
                                  TDirectoryMode::dmRead, item);
    TDecompressionStream z(*file,
                           static_cast<int64_t>(rect.Right) * (rect.Bottom - rect.Top) * layer.GetImage().GetBytesPerPixel());
    layer.GetImage().ReadRect(z, rect);
    z.Finish();
    return true;
  } catch (const Exception&) {
    // No usable copy: the layer is calculated again.
    return false;
  }
}

void TRenderJob::SaveLayerBands(int32_t band) {
  const TRenderJobHeader& d = Definition;
  const TLayerRefList& flat = FDocument->GetFlatList();
  const TRect rect{0, 0, d.RenderedWidth, BandHeight(band)};
  bool first = true;
  for (int i = -1; flat.NextLayer(i);) {
    // Post-processing reads every layer calculated in bands back from its bands.
    if (!FBandCapable[static_cast<size_t>(i)]) continue;
    if (!FSaveNext[static_cast<size_t>(i)] && !d.NeedsPostProcessing) continue;
    auto file = OpenDirectoryFile(DataFile(rfLayerBand + band), LayerBandDirectory, flat.Count(),
                                  first ? TDirectoryMode::dmCreate : TDirectoryMode::dmReadWrite, i);
    TCompressionStream z(*file, zlDefault);
    flat.Layers(i)->GetImage().WriteRect(z, rect);
    z.Finish();
    first = false;
  }
}

void TRenderJob::SetWholeLayerInProgress(TLayerEngine* layer) {
  std::lock_guard lock(FProgressLock);
  FWholeLayer = layer;
}

bool TRenderJob::CalculateWholeLayer(TLayerEngine& layer) {
  SetAntiAliasing(layer, false);
  layer.ScheduleRecalculation();
  FDocument->FInteractive = false;
  layer.SetClearOnStart(true);
  layer.StartCalculation();
  const bool done = FDocument->WaitForLayer(layer, FStop);
  FDocument->FInteractive = true;
  if (!done) return false;
  if (layer.GetCalculationState() == lsInterrupted) throw ERenderError("Calculation of layer failed");
  return true;
}

// The whole-layer file holds the W x H pixels of the layer as the next frame can use them.
void TRenderJob::SaveWholeLayer(int32_t item, TLayerEngine& layer) {
  const TRenderJobHeader& d = Definition;
  auto file = OpenDirectoryFile(DataFile(rfWholeLayer + item), PostProcessedDirectory, 1, TDirectoryMode::dmCreate, 0);
  TCompressionStream z(*file, zlFastest);
  layer.GetImage().WriteRect(z, TRect{0, 0, d.RenderedWidth, d.RenderedHeight});
  z.Finish();
}

bool TRenderJob::LoadWholeLayer(int32_t item, TLayerEngine& layer) {
  const TRenderJobHeader& d = Definition;
  try {
    auto file = OpenDirectoryFile(DataFile(rfWholeLayer + item), PostProcessedDirectory, 1, TDirectoryMode::dmRead, 0);
    TDecompressionStream z(*file, int64_t{d.RenderedWidth} * d.RenderedHeight * layer.GetImage().GetBytesPerPixel());
    layer.GetImage().ReadRect(z, TRect{0, 0, d.RenderedWidth, d.RenderedHeight});
    z.Finish();
    return true;
  } catch (const Exception&) {
    // No usable copy: the layer is calculated again.
    return false;
  }
}

void TRenderJob::BlurLayer(TLayerEngine& layer) {
  const TRenderJobHeader& d = Definition;
  TMotionBlurEngine blur;
  blur.Width = d.RenderedWidth;
  blur.Height = d.RenderedHeight;
  blur.Amount = d.MotionBlur;
  blur.Straight = !layer.IsTransparent();
  TMapping::TMotion corners[4];
  layer.GetMapping().GetCornerLocations(TRect{0, 0, d.RenderedWidth, d.RenderedHeight}, corners);
  for (int i = 0; i < 4; ++i) blur.CornerMotions[i] = {corners[i].X, corners[i].Y};
  blur.OnProgress = [this](int64_t done, int64_t total) {
    if (FStop) throw EAbort();
    if (total > 0) FBlurProgress = static_cast<int32_t>(done * 10000 / total);
  };
  TLayerImage& image = layer.GetImage();
  image.EnsureAABuffer();
  blur.Apply(image);
  image.CommitAABuffer();
}

bool TRenderJob::PostProcessFrame(int32_t fromItem) {
  const TRenderJobHeader& d = Definition;
  const TLayerRefList& flat = FDocument->GetFlatList();
  FPostProcessing = true;
  for (int i = -1; flat.NextLayer(i);) flat.Layers(i)->SetSize(0, 0);
  try {
    for (int i = -1; flat.NextLayer(i);) {
      if (i < fromItem) continue;
      if (FStop) return false;
      FItem = i;
      FBlurProgress = 0;
      FMergeProgress = 0;
      {
        std::lock_guard lock(FProgressLock);
        FProgressPost = true;
        FProgressFrame = FFrame;
        FProgressItem = i;
        FItemCount = std::max(1, flat.Count());
        FWholeCount = FWholeDone = 0;
        for (int j = -1; flat.NextLayer(j);)
          if (!FBandCapable[static_cast<size_t>(j)]) {
            ++FWholeCount;
            if (j < i) ++FWholeDone;
          }
      }
      if (OnPostProcessItem) OnPostProcessItem(i);
      TLayerEngine& layer = *flat.Layers(i);
      PrepareLayer(layer, d.RenderedHeight + 1, 0);
      if (FBandCapable[static_cast<size_t>(i)]) {
        // A stop returns at once here too: the item starts again on resumption.
        for (int32_t b = 0; b < d.BandCount; ++b) {
          if (FStop) return false;
          if (!LoadLayerBand(b, i, layer, b * d.RowsPerBand)) throw ERenderError("Missing layer band");
        }
      } else {
        if (!(FReuse[static_cast<size_t>(i)] && LoadWholeLayer(i, layer))) {
          // Cleared however the calculation ends: progress reads it from another thread, and a failed
          // calculation throws on to a catch after which the document may go.
          SetWholeLayerInProgress(&layer);
          struct TWholeDone {
            TRenderJob& Job;
            ~TWholeDone() { Job.SetWholeLayerInProgress(nullptr); }
          } wholeDone{*this};
          if (!CalculateWholeLayer(layer)) return false;
          if (FSaveNext[static_cast<size_t>(i)]) SaveWholeLayer(i, layer);
        }
        std::lock_guard lock(FProgressLock);
        ++FWholeDone;
      }
      if (FBlur) BlurLayer(layer);
      for (int32_t b = 0; b < d.BandCount; ++b) {
        if (FStop) return false;
        const std::string name = DataFile(rfPostProcessed + b);
        std::error_code error;
        const bool create = !std::filesystem::exists(name, error) || (i == fromItem && fromItem == 0);
        auto file = OpenDirectoryFile(name, PostProcessedDirectory, flat.Count(),
                                      create ? TDirectoryMode::dmCreate : TDirectoryMode::dmReadWrite, i);
        const int64_t start = file->GetPosition();
        const double elapsed = CurrentElapsed();
        file->WriteInt32(0);
        file->WriteBuffer(&elapsed, 8);
        TCompressionStream z(*file, zlFastest);
        layer.GetImage().WriteRect(z, TRect{0, b * d.RowsPerBand, d.RenderedWidth, b * d.RowsPerBand + BandHeight(b)});
        z.Finish();
        const int64_t end = file->GetPosition();
        file->SetPosition(start);
        file->WriteInt32(static_cast<int32_t>(end - start));
      }
      layer.SetSize(0, 0);
    }
    FItem = flat.Count();
    {
      std::lock_guard lock(FProgressLock);
      FProgressItem = FItem;
    }
    // Every layer blurred: the bands are merged again from the post-processed rows.
    for (int32_t b = 0; b < d.BandCount; ++b) {
      if (FStop) return false;
      FMergeProgress = static_cast<int32_t>(int64_t{b} * 10000 / d.BandCount);
      for (int i = -1; flat.NextLayer(i);) {
        TLayerEngine& layer = *flat.Layers(i);
        layer.GetImage().SetFormat(ifFloat);
        layer.SetSize(d.RenderedWidth, BandHeight(b));
        auto file = OpenDirectoryFile(DataFile(rfPostProcessed + b), PostProcessedDirectory, flat.Count(),
                                      TDirectoryMode::dmRead, i);
        file->Seek(PostProcessedHeaderSize, TSeekOrigin::soCurrent);
        TDecompressionStream z(*file, static_cast<int64_t>(d.RenderedWidth) * BandHeight(b) * 16);
        layer.GetImage().ReadRect(z, TRect{0, 0, d.RenderedWidth, BandHeight(b)});
        z.Finish();
      }
      SaveBand(b);
    }
  } catch (const EAbort&) {
    return false;
  } catch (const Exception& e) {
    char line[200];
    std::snprintf(line, sizeof line, "Error post-processing frame %d, layer %d (%s).", FFrame, FItem + 1,
                  e.Message().c_str());
    LogError(line);
    return false;
  }
  DeletePostProcessedBands(FSystemFolder, FJobId, d.BandCount);
  FPostProcessing = false;
  FItem = 0;
  return true;
}

std::unique_ptr<TFileStream> TRenderJob::OpenBandFile(int32_t band) {
  const TRenderJobHeader& d = Definition;
  const int32_t frames = d.LastFrame - d.FirstFrame + 1;
  const int32_t entry = FFrame - d.FirstFrame;
  const std::string name = DataFile(rfBand + band);
  std::error_code error;
  const bool create = entry == 0 || !std::filesystem::exists(name, error);
  return OpenDirectoryFile(name, BandDirectory, frames, create ? TDirectoryMode::dmCreate : TDirectoryMode::dmReadWrite,
                           entry, &FSettingsDigest);
}

void TRenderJob::SaveBand(int32_t band, bool keepRows) {
  const TRenderJobHeader& d = Definition;
  auto file = OpenBandFile(band);
  TRenderMergeEngine merge;
  TLayerList& list = FDocument->GetLayers();
  const bool transparency = d.Export.FSaveTransparency;
  TBandImageSource source;
  source.Width = d.RenderedWidth;
  source.Height = BandHeight(band);
  source.Left = d.PortionLeft;
  source.Top = d.PortionTop + band * d.RowsPerBand;
  source.Transparency = transparency;
  // Layered files: each item that is not a mask, in list order, as the exporter describes it.
  const TLayerRefList& flat = FDocument->GetFlatList();
  std::vector<uint8_t> bytes;
  source.LayerCount = d.Export.FSaveLayers ? ExportLayerCount(flat) : 0;
  source.LayerRow = [&](int32_t layer, int32_t row, TFloatColor* pixels) {
    bytes.resize(static_cast<size_t>(d.RenderedWidth) * 4);
    ReadExportLayerLine(flat, layer, row, d.RenderedWidth, bytes.data());
    for (int32_t x = 0; x < d.RenderedWidth; ++x) {
      const uint8_t* b = &bytes[static_cast<size_t>(x) * 4];
      pixels[x] = {b[2] / 255.0f, b[1] / 255.0f, b[0] / 255.0f, b[3] / 255.0f};
    }
  };
  source.MergedRow = [&](int32_t row, TFloatColor* pixels) {
    const TFloatColor* line = merge.MergeRow(list, 0, 0, transparency ? mtPlain : mtOverWhite, d.RenderedWidth, row);
    std::memcpy(pixels, line, sizeof(TFloatColor) * static_cast<size_t>(d.RenderedWidth));
  };
  if (keepRows) source.SampleRows = &FLastRows;
  WriteCompleteBandEntry(*file, 0, CurrentElapsed(), source);
}

std::string TRenderJob::OutputFileName() const {
  if (!Definition.ParameterFileJob) return Definition.OutputPath;
  std::string base = ReplaceInvalidFileNameChars(FParameterTitle);
  if (base.find_first_not_of(' ') == std::string::npos) {
    char name[32];
    std::snprintf(name, sizeof name, "Image%.3d", Definition.EntryIndex);
    base = name;
  }
  std::string extension = ExportFormat(Definition.FormatIndex).Extensions;
  extension = extension.substr(0, extension.find(','));
  return (std::filesystem::path(Definition.OutputPath) / (base + extension)).string();
}

void TRenderJob::SaveImage(bool resumed) {
  const TRenderJobHeader& d = Definition;
  TExportImageInfo info;
  info.Width = d.RenderedWidth;
  info.Height = d.RenderedHeight;
  info.Resolution = d.Resolution;
  info.Gamma = FDocument->Gamma().GetValue();
  info.Title = FParameterTitle;
  info.FirstFrame = d.FirstFrame;
  info.LastFrame = d.LastFrame;
  info.FrameRate = FDocument->GetAnimationController().GetFrameRate();
  info.LayerCount = d.Export.FSaveLayers ? ExportLayerCount(FDocument->GetFlatList()) : 1;
  FSaveFrame = d.FirstFrame - 1;
  FCachedBand = FCachedFrame = -1;
  FCache.clear();
  const std::string fileName = OutputFileName();
  FFirstSaved.clear();
  // A movie's temporary file exists by the time its first frame begins: its stale ones go now.
  FStaleTemporaries = resumed;
  if (resumed) RemoveStaleTemporaries(fileName);
  FStaleCleaned = fileName;
  ExportImage(*this, fileName, d.FormatIndex, info, d.Export);
  // Only the file this run wrote, and only through the opener (never a command line).
  if (!d.ParameterFileJob && (d.Flags & jfOpenResult) && !FFirstSaved.empty() && !FStop)
    RenderResultOpener().OpenResult(FFirstSaved);
}

void TRenderJob::BeginFrame(const std::string& fileName) {
  FSaveFrame = std::min(FSaveFrame + 1, Definition.LastFrame);
  if (fileName.empty()) return;
  if (FStaleTemporaries && fileName != FStaleCleaned) RemoveStaleTemporaries(fileName);
  Log("Saving to " + fileName + ".");
  if (FFirstSaved.empty()) FFirstSaved = fileName;
}

const uint8_t* TRenderJob::CachedRow(int32_t item, int32_t y, int32_t bytesPerPixel) {
  const TRenderJobHeader& d = Definition;
  const int32_t band = y / d.RowsPerBand;
  const int32_t frame = std::max(FSaveFrame, d.FirstFrame);
  if (band != FCachedBand || frame != FCachedFrame) {
    FCache.clear();
    FCachedBand = band;
    FCachedFrame = frame;
  }
  std::vector<uint8_t>& rows = FCache[item];
  if (rows.empty()) {
    auto file = OpenDirectoryFile(DataFile(rfBand + band), BandDirectory, d.LastFrame - d.FirstFrame + 1,
                                  TDirectoryMode::dmRead, frame - d.FirstFrame);
    rows = ReadBandImage(*file, file->GetPosition(), item, d.RenderedWidth, BandHeight(band), bytesPerPixel);
  }
  const int64_t rowsDone = int64_t{d.RenderedHeight} * (frame - d.FirstFrame) + y;
  FSavePercent = static_cast<int32_t>(rowsDone * 100 /
                                      std::max<int64_t>(int64_t{d.RenderedHeight} * (d.LastFrame - d.FirstFrame + 1), 1));
  return rows.data() + static_cast<size_t>(y - band * d.RowsPerBand) * static_cast<size_t>(d.RenderedWidth) *
                           static_cast<size_t>(bytesPerPixel);
}

void TRenderJob::GetLine(int32_t y, uint8_t* buffer, bool withAlpha) {
  if (FStop) throw EAbort();
  const int32_t stored = Definition.Export.FSaveTransparency ? 4 : 3;
  const uint8_t* row = CachedRow(-1, y, stored);
  const int32_t out = withAlpha ? 4 : 3;
  if (out == stored) {
    std::memcpy(buffer, row, static_cast<size_t>(Definition.RenderedWidth) * static_cast<size_t>(stored));
    return;
  }
  for (int32_t x = 0; x < Definition.RenderedWidth; ++x) {
    std::memcpy(buffer + x * out, row + x * stored, 3);
    if (withAlpha) buffer[x * out + 3] = stored == 4 ? row[x * stored + 3] : 255;
  }
}

// Writers count layers from the bottom; the bands store them in list order.
int32_t TRenderJob::StoredLayerIndex(int32_t index) const {
  return ExportLayerCount(FDocument->GetFlatList()) - 1 - index;
}

TExportLayerInfo TRenderJob::GetLayer(int32_t index) {
  const TLayerRefList& flat = FDocument->GetFlatList();
  const int at = flat.MainIndex(StoredLayerIndex(index));
  if (at < 0) throw EExportError("No layer " + std::to_string(index));
  return ExportLayerInfoOf(*flat.Items(at));
}

void TRenderJob::GetLayerLine(int32_t index, int32_t y, uint8_t* buffer) {
  if (FStop) throw EAbort();
  std::memcpy(buffer, CachedRow(StoredLayerIndex(index), y, 4), static_cast<size_t>(Definition.RenderedWidth) * 4);
}

int64_t TRenderJob::GetWorkTotal() {
  std::lock_guard lock(FProgressLock);
  return WorkTotalLocked();
}

int64_t TRenderJob::WorkTotalLocked() const {
  const TProgressGeometry& g = FProgressGeometry;
  return int64_t{g.LastFrame - g.FirstFrame + 1} * (int64_t{g.Width} + 1) * (int64_t{g.Height} + 1);
}

int64_t TRenderJob::GetWorkDone() {
  std::lock_guard lock(FProgressLock);
  const TProgressGeometry& g = FProgressGeometry;
  const int64_t total = WorkTotalLocked();
  const uint8_t state = FState.load();
  if (state == rsSaving || state == rsFinished || (state == rsIdle && FResumePoint == 2)) return total;
  if (!(state == rsCalculating || (state == rsIdle && FResumePoint == 1)) || g.BandCount == 0) return 0;
  const double s = g.PostProcessingShare;
  double e = 0;
  if (FProgressPost && s > 0) {
    // Motion blur has a tenth of the work beside the whole layers, which share the rest.
    const double blurShare = g.Blur ? 0.1 / s : 0;
    const double blurred = (FProgressItem + FBlurProgress.load() / 10000.0) / FItemCount;
    double whole = 0;
    if (FWholeCount > 0) {
      const double current = FWholeLayer ? FWholeLayer->GetStatistics().Progress() : 0;
      whole = (FWholeDone + current) / FWholeCount;
    }
    const double q = (blurShare * blurred + (1 - blurShare) * whole) * 0.98 + FMergeProgress.load() * 0.000002;
    e = q * s + (1 - s);
  } else if (FProgressPost) {
    e = 1;
  } else {
    const double rows = g.Height + 1.0;
    const int32_t band = std::clamp(FProgressBand, 0, g.BandCount - 1);
    const int32_t height = band == g.BandCount - 1 ? g.Height - band * g.RowsPerBand : g.RowsPerBand;
    const double size = band == 0 ? (g.RowsPerBand + 1) / rows : height / rows;
    const double start = band == 0 ? 0 : (band * g.RowsPerBand + 1) / rows;
    const double current = FCurrentLayer ? CurrentLayerShareLocked() : FStoppedLayerShare;
    const double p = std::min(1.0, (FLayersDone + current) / FLayerCount);
    e = (1 - s) * (p * size + start);
  }
  const double frames = g.LastFrame - g.FirstFrame + 1.0;
  return static_cast<int64_t>(static_cast<double>(total) * (FProgressFrame - g.FirstFrame + e) / frames);
}

double TRenderJob::CurrentLayerShareLocked() const {
  if (!FCurrentLayer) return 0;
  const TProgressGeometry& g = FProgressGeometry;
  const double current = FCurrentLayer->GetStatistics().Progress();
  if (g.AADepth <= 0) return current;
  const double w = (g.AAThreshold > 0 ? 0.75 : 1.0) * std::pow(g.AASubdivision == 1 ? 3.0 : 2.0, g.AADepth);
  return FSecondPass ? (current * w + 1) / (w + 1) : current / (w + 1);
}

int32_t TRenderJob::GetProgress() {
  const uint8_t state = FState.load();
  if (state == rsLoading) return FLoadPercent.load();
  if (state == rsSaving) return FSavePercent.load();
  const int64_t total = GetWorkTotal();
  return total > 0 ? static_cast<int32_t>(GetWorkDone() * 100 / total) : 0;
}

}  // namespace zv
