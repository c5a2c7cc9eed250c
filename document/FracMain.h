#pragma once
// The fractal document: a tree of layer items with an image size, an animation controller, a title,
// comments, credits, a print resolution and a gamma value. Every edit runs inside BeginUpdate and
// EndUpdate; the outermost end flushes once, decides whether the change opens a new undo step or
// extends the current one, and notifies. The document reads and writes itself as parameter text
// (comments, the "fractal" section, then one section per item). TFractal adds the display bitmap
// and its display thread.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/FracLayer.h"
#include "engine/FracLayerGroups.h"
#include "engine/FracTimer.h"
#include "engine/FracUpdate.h"
#include "engine/FracUpdateRects.h"
#include "engine/GenBitmap.h"
#include "foundation/GenUtils.h"
#include "foundation/anim/AnimController.h"
#include "foundation/entries/CompPersistent.h"

namespace zv {

// Purpose codes: the formula constant CALCULATIONPURPOSE of every layer.
constexpr uint8_t fpWindow = 0;
constexpr uint8_t fpPreview = 1;
constexpr uint8_t fpRender = 2;
constexpr uint8_t fpModeView = 3;

// Load flags.
constexpr uint8_t lfImageSize = 1;
constexpr uint8_t lfResolution = 2;
constexpr uint8_t lfGamma = 4;
constexpr uint8_t lfFitAspect = 8;

// Save flags.
constexpr uint8_t sfSaved = 1;
constexpr uint8_t sfFileNamesOnly = 2;
constexpr uint8_t sfNoCredits = 4;
constexpr uint8_t sfFullState = 8;
constexpr uint8_t sfSelectedLayers = 16;

// Change levels: extend the current undo step, open a new one.
constexpr uint8_t clNone = 0;
constexpr uint8_t clExtend = 1;
constexpr uint8_t clNewStep = 2;

// Image sizes that parameter text may ask for (those of the render dialog).
constexpr int32_t MaxDocumentSide = 100000;
constexpr int64_t MaxDocumentPixels = int64_t{1} << 29;

constexpr long double DefaultResolution = 300;
constexpr long double DefaultGamma = 2.5;

// A document whose layers' images need more memory than the system can give.
class EImageMemoryError : public Exception {
public:
  using Exception::Exception;
};

// Memory the system can still give: available memory plus free swap.
int64_t AvailableMemory();
// Test seam: where AvailableMemory takes its figure from; nullptr restores the system's.
using TAvailableMemorySource = int64_t (*)();
void SetAvailableMemorySource(TAvailableMemorySource source);
// Raises EImageMemoryError, naming the size and both figures, when the images of that many layers of
// this size, each in the smallest pixel format, need more than memory bytes. Decides for every
// document read from a file or a parameter set.
void CheckLayerImagesFit(int64_t width, int64_t height, int64_t layers, const std::function<int64_t()>& memory);

// Progress of a load in percent.
using TFractalLoadProgress = std::function<void(int32_t percent)>;

class TFractalCredit : public TObject {
public:
  TFractalCredit(std::string name, TDateTime date) : Name(std::move(name)), Date(date) {}
  std::string Name;
  TDateTime Date;
  // The document's parameter text without credits when this credit was last confirmed.
  std::string Snapshot;
};

// The document owns its controller, which must exist before the container it is given to.
class TFractalControllerHolder {
protected:
  std::unique_ptr<TAnimationController> FOwnedController = std::make_unique<TAnimationController>();
};

// The interfaces are the document's own; its life is its owner's, not counted (as the container's).
class TCustomFractal : private TFractalControllerHolder,
                       public TWithInterfaces<TAnimationPersistentContainer, ILayerLoadListener, ICalculatePolicy> {
public:
  explicit TCustomFractal(uint8_t purpose = fpWindow);
  ~TCustomFractal() override;
  TCustomFractal(const TCustomFractal&) = delete;
  TCustomFractal& operator=(const TCustomFractal&) = delete;

  // ILayerLoadListener
  bool IsSameKind(const std::string& label, TLayerItem* item) override;
  std::unique_ptr<TLayerItem> CreateItem(const std::string& label) override;
  // ICalculatePolicy
  bool IsHighPriority() override { return true; }
  TIntfRef<ICalculatePolicyManager> GetManager() override { return FPolicyManager; }
  bool IsParallel() override { return true; }
  void SetManager(ICalculatePolicyManager* manager) override;
  virtual bool IsInteractive() { return false; }

  // Load flags lfImageSize | lfResolution | lfGamma; save flags sfFullState.
  void LoadFromPar(TParReader& reader) override;
  void SaveToPar(TParWriter& writer) override;

  // ---- what subclasses change
  virtual void SetSize(int32_t width, int32_t height);
  virtual void InvalidateRect(const TRect&) {}
  virtual void DestroyDisplay() {}
  // The undo history: before an item's image changes (flag 4 of a change), and at the flush that
  // records a step (level 1 extends the current step, 2 opens a new one).
  virtual void BeginHistoryStep(uint8_t level, TLayerItem* item);
  virtual void EndHistoryStep(uint8_t level, const std::string& caption);
  virtual void CreateDisplay() {}
  virtual bool IsRestoringHistory() { return false; }
  // The place in the undo history an outermost update starts from, and the way back there once it
  // failed: the steps it made go, and the document is as before. Without a history, -1 and nothing.
  virtual int32_t HistoryMark() const { return -1; }
  virtual void RevertToHistoryMark(int32_t) {}
  virtual void LayersChanged(const std::string& caption);
  virtual void LayersChanging() {}
  // Calculation threads call these two.
  virtual void CalculationStarted(TLayerEngine* layer, bool resuming);
  virtual void CalculationFinished(TLayerEngine* layer);
  virtual void Changed(uint8_t level, const std::string& caption = {});
  virtual void ClearModified(TParWriter& writer, uint8_t saveFlags);

  // ---- updates
  void BeginUpdate();
  void EndUpdate(const std::string& caption = {});
  bool IsUpdating() const { return FUpdateDepth > 0; }
  int32_t GetUpdateDepth() const { return FUpdateDepth; }
  void BeginMergeChanges();
  void EndMergeChanges();
  // A change whose tag equals the previous flushed change's tag extends that change's undo step.
  void SetChangeTag(const void* tag) { FPendingTag = tag; }
  bool IsMergingChange() const;

  // ---- layers
  TLayer* NewLayer(const std::string& name);
  // Removes every item, the active one with them (an import then builds the document anew).
  void ClearLayers();
  TLayerGroup* NewGroup(const std::string& name);
  TLayerItem* DuplicateLayer(const std::string& name);
  std::unique_ptr<TLayerItem> CopyLayer(TLayerItem& item);
  void DeleteSelectedLayers();
  void InsertLayersFrom(TCustomFractal& other);
  void PasteLayers(TParReader& reader);
  void SetActiveLayer(int32_t index);
  void UpdateActiveLayer();
  int32_t GetSelectedItemCount() const;
  int32_t GetSelectedLayerCount() const;
  int32_t GetLayerCount() const;
  bool HasSelection();
  bool CanDeleteSelected();
  bool IsEditable();
  bool IsResumable();
  bool IsCalculating();
  bool IsComplete() { return !IsCalculating() && !IsResumable(); }
  bool IsAnimated();

  void StopLayers();
  void ResumeLayers();
  void ResetLocation();
  void LoadBackground();
  void SetImageSize(int32_t width, int32_t height);
  // Raises EImageMemoryError when the images of that many layers of this size need more than the
  // memory the system can still give and the images the document holds now, which layers of a new
  // size or a load that reuses them give up.
  void CheckImageMemory(int64_t width, int64_t height, int64_t layers) const;
  void SetWidth(int32_t width) { SetImageSize(width, FHeight); }
  void SetHeight(int32_t height) { SetImageSize(FWidth, height); }
  void UpdateCalculationPriorities();

  TLayerList& GetLayers() { return *FLayers; }
  const TLayerRefList& GetFlatList() const { return FLayers->GetFlatList(); }
  int32_t GetActiveIndex() const { return FActiveIndex; }
  TLayerItem* GetActiveItem() const { return FActiveItem; }
  TLayerEngine* GetActiveEngine() const { return FActiveEngine; }
  int32_t GetWidth() const { return FWidth; }
  int32_t GetHeight() const { return FHeight; }
  uint8_t GetPurpose() const { return FPurpose; }
  TAnimationController& GetAnimationController() { return *FOwnedController; }
  TFractalTimer& GetTimer() { return *FTimer; }
  TUpdateRectList& GetUpdateRects() { return *FUpdateRects; }

  // ---- properties
  const std::string& GetTitle() const { return FTitle; }
  void SetTitle(const std::string& title);
  const std::string& GetComments() const { return FComments; }
  void SetComments(const std::string& comments);
  void ResetComments();
  IFloatValue& Resolution() { return *FResolutionValue; }
  IFloatValue& Gamma() { return *FGammaValue; }
  IAnimatedObject* GetResolutionObject() const { return FResolution.Get(); }
  IAnimatedObject* GetGammaObject() const { return FGamma.Get(); }
  void ResetDefaults(uint8_t loadFlags);

  // ---- credits
  const TFractalCredit& GetCredit(int index) const { return *FCredits.at(static_cast<size_t>(index)); }
  int GetCreditCount() const { return static_cast<int>(FCredits.size()); }
  std::string GetCreditsText() const;
  void SetCreditsText(const std::string& text);
  void SetAuthor(const std::string& name);
  void SetCreatedDate(const std::string& text);
  void ResetCredits();
  void UpdateCredits();
  bool GetCreditTracking() const { return FCreditTracking; }
  void SetCreditTracking(bool on) { FCreditTracking = on; }

  // ---- parameter text
  void LoadFromParReader(TParReader& reader, uint8_t loadFlags, const TFractalLoadProgress& progress = nullptr);
  void SaveToParWriter(TParWriter& writer, uint8_t saveFlags);
  // The comments as written with these save flags: "$CALCTIME" (any case) becomes the calculation
  // time only in text written for the user, never in undo states or credit snapshots.
  std::string CommentsForWriting(uint8_t saveFlags);

  std::function<void(TObject* sender)> OnChange;
  std::function<void(TObject* sender)> OnCalculationStart;
  // The last running layer ended (complete or stopped); called on the calculation thread.
  std::function<void(TObject* sender)> OnCalculationEnd;

  // The hooks into the user's settings; the document asks them for defaults.
  static std::string UserName();
  static std::string DefaultComments();

protected:
  void* FindInterface(const TGuid& iid) override;
  // Gives an item (and its children) the document's callbacks, size and open updates.
  void AttachItem(TLayerItem& item);
  void FlushChanges();
  void NotifyPolicyManager();
  // The image size of a load: lfImageSize takes the text's size, lfFitAspect fits its aspect. The
  // layers the text announces must fit the memory at that size before any image is made.
  void ApplyLoadedSize(TParReader& reader, uint8_t loadFlags, int64_t width, int64_t height, int32_t layers);
  // Whether the layers take the document's image size (a render job sizes them by the band).
  virtual bool SizesLayerImages() const { return true; }
  // Stops the document's layers and the display before the subclass's parts go.
  void Shutdown();

private:
  void ItemInvalidated(TLayerItem* item, const TRect& rect);
  void ItemChanged(TLayerItem* item, uint32_t flags, const std::string& caption);
  void LayerStateChanged(TLayerEngine* layer, bool resuming);
  void LayerCalculationEnded(TLayerEngine* layer);
  void ListChanging(TLayerList*, TLayerItem*);
  void ListChanged(TLayerList*, const std::string& caption);
  void ControllerBeginUpdate(TObject*);
  int32_t ControllerEndUpdate(TAnimationController& controller, uint8_t kind, const std::string& caption);
  // A new item of the label, named, inserted before the active item and made active.
  TLayerItem* AddNewItem(const std::string& label, const std::string& name, const std::string& caption);
  // Inserts an item made for this document at a position of a list, keeping masks behind their owner.
  void InsertNewItems(std::vector<std::unique_ptr<TLayerItem>>& items, TLayerItemList& list, int position);
  void SelectNewItems(const std::vector<TLayerItem*>& items);
  void ReadFractalSection(TParReader& reader, uint8_t loadFlags, int32_t& count, bool& oldFormat, int32_t& active,
                          int64_t& width, int64_t& height);
  void SetCreditsInUpdate(const std::function<void()>& change);

  int32_t FActiveIndex = 0;
  TLayerItem* FActiveItem = nullptr;
  TLayerEngine* FActiveEngine = nullptr;
  uint8_t FPurpose;
  std::string FTitle;
  std::string FComments;
  std::vector<std::unique_ptr<TFractalCredit>> FCredits;  // index 0 the newest
  TIntfRef<IAnimatedObject> FGamma;
  TIntfRef<IFloatValue> FGammaValue;
  int32_t FHeight = 0;
  int32_t FMergeDepth = 0;
  bool FMergeStarted = false;
  std::unique_ptr<TLayerList> FLayers;
  const void* FPreviousTag = nullptr;
  const void* FLastChangeSource = nullptr;
  std::mutex FCalculationLock;
  TIntfRef<ICalculatePolicyManager> FPolicyManager;
  bool FCreditTracking = false;
  TRect FInvalidRect;
  bool FRectPending = false;
  TIntfRef<IAnimatedObject> FResolution;
  TIntfRef<IFloatValue> FResolutionValue;
  int32_t FRunningCount = 0;  // guarded by FCalculationLock
  std::unique_ptr<TFractalTimer> FTimer;
  int32_t FActiveLock = 0;
  std::string FPendingCaption;
  uint8_t FPendingLevel = clNone;
  const void* FPendingTag = nullptr;
  std::unique_ptr<TUpdateRectList> FUpdateRects;
  bool FChangePending = false;
  int32_t FUpdateDepth = 0;
  int32_t FWidth = 0;
  bool FShutDown = false;
};

// The document with its display: the merged image in a bitmap, kept by a display thread.
class TFractal : public TCustomFractal {
public:
  explicit TFractal(uint8_t purpose = fpWindow);
  ~TFractal() override;

  void SetSize(int32_t width, int32_t height) override;
  void InvalidateRect(const TRect& rect) override;
  void DestroyDisplay() override;
  void CreateDisplay() override;
  void LayersChanged(const std::string& caption) override;
  void LayersChanging() override;
  void CalculationStarted(TLayerEngine* layer, bool resuming) override;
  void CalculationFinished(TLayerEngine* layer) override;

  TDirectBitmap* GetBitmap() const { return FBitmap.get(); }
  TUpdateManager* GetUpdateManager() const { return FUpdateManager.get(); }

  // Percent of a merge while no calculation runs (display thread).
  std::function<void(TFractal* sender, int32_t percent)> OnMergeProgress;
  // A rectangle of the bitmap is new (display thread).
  std::function<void(TFractal* sender, const TRect& rect)> OnDisplayUpdate;
  // The display thread is idle after a pass (display thread).
  std::function<void(TFractal* sender)> OnDisplayIdle;

private:
  void RectUpdated(TUpdateManager*, const TRect& rect);
  void DisplayIdle(TUpdateManager*);
  void MergeProgress(TUpdateManager*, int32_t percent);

  std::unique_ptr<TDirectBitmap> FBitmap;
  std::unique_ptr<TUpdateManager> FUpdateManager;
  int32_t FPauseDepth = 0;
};

// One update of a document: opened by the constructor, closed by Close with the step's caption once
// the work succeeded, or by the destructor. A failed update (the destructor runs for an exception, or
// CloseFailed) leaves no step of what it did half: when outermost, the document goes back to where it
// began. A destructor that runs for no exception closes without a caption of its own.
class TFractalUpdate {
public:
  explicit TFractalUpdate(TCustomFractal& fractal)
      : FFractal(&fractal),
        FMark(fractal.IsUpdating() ? -1 : fractal.HistoryMark()),
        FExceptions(std::uncaught_exceptions()) {
    fractal.BeginUpdate();
  }
  ~TFractalUpdate();
  TFractalUpdate(const TFractalUpdate&) = delete;
  TFractalUpdate& operator=(const TFractalUpdate&) = delete;

  void Close(const std::string& caption);
  // For a bracket whose end learns of the failure in a handler, where no exception is unwinding.
  void CloseFailed() noexcept;

private:
  TCustomFractal* FFractal;  // nullptr once closed
  int32_t FMark;             // -1 inside another update
  int FExceptions;           // unwinding when more are uncaught at the end
};

// Runs the work inside one update of the document closed with the caption; a failure closes it as
// TFractalUpdate does.
template <class F>
void InsideFractalUpdate(TCustomFractal& fractal, const std::string& caption, F&& work) {
  TFractalUpdate update(fractal);
  work();
  update.Close(caption);
}

// The same for the document a window edits when there is one (the active one, say); without a
// document the work runs alone.
template <class F>
void InsideFractalUpdate(TCustomFractal* fractal, const std::string& caption, F&& work) {
  if (!fractal) return static_cast<void>(work());
  InsideFractalUpdate(*fractal, caption, std::forward<F>(work));
}

// The persistent document (undo history and the modified mark) builds on TFractal.
class TPersistentFractal;

}  // namespace zv
