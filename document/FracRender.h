#pragma once
// Render to disk: a job calculates every parameter set of its text, every frame of its range, in
// horizontal bands so that any size fits in memory. Each finished band goes to the render data files
// at once, so that a paused, crashed or disk-starved job resumes at the first unfinished band. Each
// layer of a band is calculated, then given its anti-aliasing pass, then the layers are merged in
// float, dithered to bytes and stored; when every frame is done the image writers read the bands back.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/FracExport.h"
#include "document/FracMain.h"
#include "document/FracParReaders.h"
#include "document/FracRenderData.h"
#include "engine/FracMergeEngine.h"
#include "foundation/CommonClasses.h"
#include "platform/Hook.h"

namespace zv {

// Job flags.
constexpr int32_t jfWriteLog = 1;
constexpr int32_t jfOpenResult = 2;
constexpr int32_t jfKeepAspect = 4;
constexpr int32_t jfCurrentFrame = 8;
constexpr int32_t jfAllFrames = 16;
constexpr int32_t jfSkipAnimated = 32;
constexpr int32_t jfSkipStill = 64;
constexpr int32_t jfLinear = 128;

// Job states.
constexpr uint8_t rsIdle = 0;
constexpr uint8_t rsLoading = 1;
constexpr uint8_t rsCalculating = 2;
constexpr uint8_t rsSaving = 3;
constexpr uint8_t rsFinished = 4;

// The document a job loads its parameter sets into: its size is only the text's request (the engine
// sizes the layers), it calculates at the lowest priority and tells the job when a layer ends.
class TRenderFractal final : public TCustomFractal {
public:
  TRenderFractal() : TCustomFractal(fpRender) {}
  ~TRenderFractal() override { Shutdown(); }

  bool IsHighPriority() override { return false; }
  bool IsInteractive() override { return FInteractive; }
  void SetSize(int32_t width, int32_t height) override;
  void CalculationFinished(TLayerEngine* layer) override;
  bool SizesLayerImages() const override { return false; }

  // Waits until the layer's calculation has ended or stop turns true; false when stopped.
  bool WaitForLayer(TLayerEngine& layer, const std::atomic<bool>& stop);
  void WakeWaiters();

  int32_t RequestedWidth = 0;
  int32_t RequestedHeight = 0;
  bool FInteractive = true;

private:
  std::mutex FLock;
  std::condition_variable FEnded;
};

// Whether the layer's mapping, formula and colourings can render a part of the image (a band, a tile);
// a layer that cannot is calculated whole.
bool LayerRendersInParts(TLayerEngine& layer);
// Whether every layer of the document can (tiles of it then render efficiently).
bool PartialRenderAllowed(TCustomFractal& document);

// Opens a job's finished image with the desktop's default application (job flag 2). The GUI installs
// it; without one nothing opens.
class IRenderResultOpener {
public:
  virtual ~IRenderResultOpener() = default;
  virtual void OpenResult(const std::string& fileName) = 0;

protected:
  IRenderResultOpener() = default;
};
IRenderResultOpener& RenderResultOpener();
IRenderResultOpener* InstallRenderResultOpener(IRenderResultOpener* opener);

// Reads a job's parameter set: it asks nothing, and the job writes what it collects to its log.
class TRenderParReader final : public TReportingParReader {
public:
  using TReportingParReader::TReportingParReader;
};

class TRenderJob final : public IExportImageProvider {
public:
  // The data files live in the System folder (ending in a path delimiter).
  TRenderJob(std::string systemFolder, int32_t jobId);
  ~TRenderJob();
  TRenderJob(const TRenderJob&) = delete;
  TRenderJob& operator=(const TRenderJob&) = delete;

  // The job's definition; the geometry fields are the engine's.
  TRenderJobHeader Definition;

  // Sample points of a band: rows per band = this / rendered width (at least one, at most the height).
  // Tests make bands small.
  int32_t BandSamples = RenderBandSamples;

  int32_t GetJobId() const { return FJobId; }
  // A new id for a job that does not run; the job header file is written under it.
  void SetJobId(int32_t id) {
    FJobId = id;
    Submit();
  }
  // Calculation time in days, as far as the data files tell and, while the job runs, up to now; any
  // thread.
  double GetElapsedDays() const;
  // Writes the job header file of a new job.
  void Submit();
  // Takes definition and resume point from the data files; false when they cannot be used.
  bool RestoreFromDisk();

  // Starts or resumes the job on a worker thread of its own.
  void Start();
  // Stops the job and returns once its worker has ended; nothing when it does not run.
  void Interrupt();
  // Returns once the worker has ended by itself.
  void WaitForEnd();

  uint8_t GetState() const { return FState.load(); }
  // A job restored from a backup names its own output path, and one paused by an error would meet it
  // again: the queue never starts such a job by itself, only the user does. The queue's owner reads and
  // changes it under its lock.
  bool WaitsForUser() const { return FWaitsForUser; }
  void SetWaitsForUser(bool value) { FWaitsForUser = value; }
  // Whether the worker is still on its way: false once it has told its owner of an end it reached itself.
  bool IsWorking() const { return FWorking.load(); }
  // Work in sample points: every frame's (W + 1) x (H + 1); done as far as bands, layers, passes and
  // post-processing have come. Percent: the load's while loading, the saving's while saving, else the
  // share of work done.
  int64_t GetWorkTotal();
  int64_t GetWorkDone();
  int32_t GetProgress();
  int32_t GetResumePoint() const { return FResumePoint; }
  // Whether the last run ended with an error (the job then stays paused with its files, or has ended).
  bool EndedWithError() const { return FFailed; }
  // The log line of the error that ended the last run (empty when it ended well); any thread.
  std::string GetErrorText() const;
  std::string GetLogFileName() const;
  // The parameter set in hand (from 0) and the job's number of parameter sets (entries named without
  // ":"), for the render list; any thread.
  int32_t GetEntryIndex() const { return FEntryShown.load(); }
  int32_t GetEntryCount();

  // Test hooks, called on the worker: after a band entry has been written, and when a layer's pass
  // of a band begins (second: the anti-aliasing pass).
  std::function<void(int32_t band)> OnBandSaved;
  std::function<void(int32_t band, bool second)> OnPassStarted;
  // When post-processing of a frame's item begins.
  std::function<void(int32_t item)> OnPostProcessItem;
  // After the layer bands of a band have been written, before its band entry.
  std::function<void(int32_t band)> OnLayerBandsSaved;
  // The load percent of the parameter set being loaded, as the reader reports it.
  std::function<void(int32_t percent)> OnLoadProgress;
  // The job ended (finished, failed or paused), on the worker.
  std::function<void(TRenderJob&)> OnFinished;
  // Last on the worker, however it ended (also when asked to stop).
  std::function<void()> OnWorkerEnded;

  // IExportImageProvider: the merged rows of the current frame, read back from the band files.
  void GetLine(int32_t y, uint8_t* buffer, bool withAlpha) override;
  TExportLayerInfo GetLayer(int32_t index) override;
  void GetLayerLine(int32_t index, int32_t y, uint8_t* buffer) override;
  void BeginFrame(const std::string& fileName) override;

private:
  void Run();
  void RunSteps();
  // The parameter sets of the text whose names hold no ":".
  void CollectEntries();
  bool LoadEntry(int32_t index, std::string& description);
  // Resuming, the bands of the stored geometry stay when its rendered size is still the same.
  void ComputeGeometry(bool resuming);
  // Raises "Invalid job header file" when the definition's frames disagree with themselves or with the
  // parameter set loaded for it: a header damaged within each field's range must not size the work.
  void CheckFramesAgainstDocument() const;
  // False when the job was stopped, or paused by an error that it logged (a failed calculation, a
  // full disk): its data files stay for a resume.
  bool CalculateFrames();
  // False when the job was stopped. Resuming, the band continues from its interrupted entry.
  bool CalculateBand(int32_t band, bool resuming);
  // The job's anti-aliasing settings on the layer, with the pass flag.
  TAntiAliasingSettings& SetAntiAliasing(TLayerEngine& layer, bool passOn) const;
  // One pass of the layer; a restored layer continues its strips. False when stopped.
  bool RunPass(TLayerEngine& layer, bool restored, int32_t band);
  // Restores the layers of the current frame's interrupted entry of the band up to its item; false
  // when there is none or it cannot be used (the band's layers are then as freshly prepared).
  bool LoadInterruptedBand(int32_t band, int32_t& item, bool& secondPass);
  // The current frame's entry of the band file, created with the first frame.
  std::unique_ptr<TFileStream> OpenBandFile(int32_t band);
  void SaveInterruptedBand(int32_t band);
  void LogBlockError(const std::string& message);
  // Logs the error line, marks the run failed and keeps the line for the job's list.
  void LogError(const std::string& line);
  void SetErrorText(const std::string& text);
  // Float pixels, the rendered width plus one sample column, the job's view shifted to the row top.
  void PrepareLayer(TLayerEngine& layer, int32_t sampleRows, int32_t top);
  // PrepareLayer for a band; from the second band on, a layer whose last sample row the band before
  // kept starts from that row, copied, and calculates from its row 1.
  void PrepareBandLayer(int32_t item, int32_t band);
  // The sample rows the band before kept, from memory or, resuming, from its band entry.
  void LoadLastRows(int32_t band, bool resuming);
  // Keeps the last sample row of each layer calculated in this band for the next band.
  void KeepLastRows(int32_t band);
  // A merge after post-processing keeps no sample rows.
  void SaveBand(int32_t band, bool keepRows = false);
  // Which layers are unchanged from the previous frame (reused) and into the next (saved).
  void CompareFrames();
  bool LoadLayerBand(int32_t band, int32_t item, TLayerEngine& layer, int32_t top = 0);
  // Motion blur over whole layers after the last band of a frame, from the item on; false when stopped.
  bool PostProcessFrame(int32_t fromItem);
  void BlurLayer(TLayerEngine& layer);
  // A layer that cannot render in bands, over the whole rendered image; false when stopped.
  bool CalculateWholeLayer(TLayerEngine& layer);
  // The whole layer calculating, whose statistics give the post-processing progress; null: none.
  void SetWholeLayerInProgress(TLayerEngine* layer);
  void SaveWholeLayer(int32_t item, TLayerEngine& layer);
  bool LoadWholeLayer(int32_t item, TLayerEngine& layer);
  void SaveLayerBands(int32_t band);
  // Resumed: the save before was cut short, and its temporary files go.
  void SaveImage(bool resumed);
  // Logs the error that ends the job (after the step, or the band's) and ends it.
  void Failed(const std::string& step, const std::string& message);
  std::string OutputFileName() const;
  void Log(const std::string& line);
  void Interrupted();
  // Only the worker changes the document; Interrupt reads it from another thread.
  void SetDocument(std::unique_ptr<TRenderFractal> document);
  std::string DataFile(int32_t index) const { return RenderDataFileNameIndex(FSystemFolder, FJobId, index); }
  int32_t BandHeight(int32_t band) const;
  // Row y of an image of the current frame's band entry, read through the one-band cache.
  const uint8_t* CachedRow(int32_t item, int32_t y, int32_t bytesPerPixel);
  int32_t StoredLayerIndex(int32_t index) const;
  int64_t WorkTotalLocked() const;
  // The share of its work the layer calculating has done, its anti-aliasing pass weighed in.
  double CurrentLayerShareLocked() const;
  double CurrentElapsed() const;

  std::string FSystemFolder;
  int32_t FJobId;
  std::unique_ptr<TRenderFractal> FDocument;
  std::mutex FDocumentLock;  // the pointer's changes, and Interrupt's read of it
  std::unique_ptr<TLogFile> FLog;
  std::thread FWorker;
  std::mutex FWorkerLock;  // Start, Interrupt and the destructor
  std::atomic<bool> FStop{false};
  std::atomic<bool> FWorking{false};
  bool FWaitsForUser = false;
  std::atomic<uint8_t> FState{rsIdle};
  int32_t FResumePoint = 0;
  // The settings the job header was last saved with: the band files this run creates carry them.
  TJobSettingsDigest FSettingsDigest{};
  bool FPostProcessing = false;
  int32_t FItem = 0;  // the item calculating, or post-processing
  // Progress within a band: layers done, and the layer calculating (guarded by FProgressLock).
  std::mutex FProgressLock;
  int32_t FLayersDone = 0;
  int32_t FProgressFrame = 1, FProgressBand = 0, FProgressItem = 0, FItemCount = 1, FLayerCount = 1;
  bool FProgressPost = false;
  // Post-processing: layers calculated whole (those done, and the one calculating), and the motion
  // blur and merge progress of the item in hand, each 0 .. 10000.
  int32_t FWholeCount = 0, FWholeDone = 0;
  TLayerEngine* FWholeLayer = nullptr;
  std::atomic<int32_t> FBlurProgress{0}, FMergeProgress{0};
  // The geometry as progress readers on other threads see it.
  struct TProgressGeometry {
    int32_t Width = 0, Height = 0, RowsPerBand = 0, BandCount = 0, FirstFrame = 1, LastFrame = 1;
    int32_t AADepth = 0, AASubdivision = 0;
    double AAThreshold = 0, PostProcessingShare = 0;
    bool Blur = false;
  } FProgressGeometry;
  TLayerEngine* FCurrentLayer = nullptr;
  // The share of the layer that a stop cut short: a resume continues it, so it counts as done.
  double FStoppedLayerShare = 0;
  bool FSecondPass = false;
  std::atomic<int32_t> FSavePercent{0};
  int32_t FBand = 0;
  int32_t FFrame = 1;
  std::vector<char> FBandCapable;  // per flat item: calculated in bands, else whole after them
  bool FBlur = false;              // motion blur applies
  std::vector<char> FReuse;     // per flat item
  std::vector<char> FSaveNext;  // per flat item
  // Per flat item: the last sample row of the band before, the first of the band in hand (empty: none).
  std::vector<std::vector<uint8_t>> FLastRows;
  std::vector<std::string> FEntryNames;
  std::vector<int32_t> FEntryIndices;
  std::atomic<int32_t> FEntryShown{0};   // Definition.EntryIndex, which only the worker changes
  std::atomic<int32_t> FEntryCount{-1};  // counted once, by whichever thread asks first
  std::string FParameterTitle;
  int32_t FEffectiveWidth = 0, FEffectiveHeight = 0;
  int32_t FStoredWidth = 0, FStoredHeight = 0;  // the rendered size of the job header, resuming
  // Saving: the frame whose rows are read, and a one-band cache.
  int32_t FSaveFrame = 0;
  std::string FFirstSaved;  // the first file the writer of this run saved
  bool FStaleTemporaries = false;  // this save removes what a crashed one left beside each file
  std::string FStaleCleaned;       // the file whose leftovers went before the writer started
  bool FFailed = false;
  mutable std::mutex FErrorLock;
  std::string FErrorText;
  std::atomic<int32_t> FLoadPercent{0};
  int32_t FCachedBand = -1, FCachedFrame = -1;
  std::map<int32_t, std::vector<uint8_t>> FCache;  // per item (-1 the merged image) of one band
  // Written by the worker under the lock, which readers on other threads take.
  mutable std::mutex FElapsedLock;
  bool FTiming = false;  // the worker runs: the time goes on from FRunStart
  double FElapsed = 0;
  double FElapsedBase = 0;
  std::chrono::steady_clock::time_point FRunStart;
};

}  // namespace zv
