#include "ui/browser/core/PreviewThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>

#include "document/FracFile.h"
#include "document/FracMain.h"
#include "engine/FracColoring.h"
#include "engine/FracConvert.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "engine/FracLayerVisitor.h"
#include "engine/FracMapping.h"
#include "engine/FracThreads.h"
#include "engine/FracUpdate.h"
#include "foundation/CommonThreads.h"
#include "foundation/ThreadPriority.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "platform/Exception.h"

namespace zv {
using enum TFileTypeIndex;

// The calculation policy of a preview thread's documents: lowest priority, and one manager for all
// of them, whose threads go from one preview to the next instead of each preview starting its own.
class TPreviewPolicy final : public ICalculatePolicy {
public:
  TPreviewPolicy() : FManager(CreateCalculateManager(*this)) {}
  TPreviewPolicy(const TPreviewPolicy&) = delete;
  TPreviewPolicy& operator=(const TPreviewPolicy&) = delete;

  // The thread owns the policy; it is never counted.
  int32_t QueryInterface(const TGuid& iid, void** object) override {
    *object = iid == ICalculatePolicy::IID ? static_cast<ICalculatePolicy*>(this) : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
  }
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

  bool IsHighPriority() override { return false; }
  TIntfRef<ICalculatePolicyManager> GetManager() override { return FManager; }
  bool IsParallel() override { return true; }
  void SetManager(ICalculatePolicyManager*) override {}

private:
  TIntfRef<ICalculatePolicyManager> FManager;
};

// The preview's document: its calculation runs on the lowest-priority threads of the preview
// thread's manager, and its progress and its end reach the preview thread.
class TPreviewDocument final : public TFractal {
public:
  TPreviewDocument(TPreviewPolicy& policy, std::function<void()> changed, std::function<void()> ended)
      : TFractal(fpPreview), FChanged(std::move(changed)), FEnded(std::move(ended)) {
    SetManager(policy.GetManager().Get());
    OnDisplayUpdate = [this](TFractal* sender, const TRect& rect) { DisplayUpdated(sender, rect); };
    OnDisplayIdle = [this](TFractal* sender) { DisplayIdle(sender); };
  }
  // The calculation and the display thread stop while the callbacks they call still exist.
  ~TPreviewDocument() override {
    Shutdown();
    OnDisplayUpdate = {};
    OnDisplayIdle = {};
  }

  bool IsHighPriority() override { return false; }
  void CalculationFinished(TLayerEngine* layer) override {
    TFractal::CalculationFinished(layer);
    FEnded();
  }

private:
  void DisplayUpdated(TFractal*, const TRect&) { FChanged(); }
  // The last merge of a finished calculation ends after its last update: the preview is done then.
  void DisplayIdle(TFractal*) { FEnded(); }

  std::function<void()> FChanged;
  std::function<void()> FEnded;
};

namespace {

// The live preview threads, for the shut-down.
struct TLiveThreads {
  std::mutex Lock;
  std::condition_variable Changed;
  std::set<TPreviewThread*> Threads;
};

TLiveThreads& LiveThreads() {
  // Never freed: released threads may end after the statics are gone.
  static TLiveThreads& live = *new TLiveThreads;
  return live;
}

// Collects what failed to compile instead of asking anybody: previews never show a dialog, and never
// restore embedded entries into the user's formula folder.
class TPreviewParReader final : public TParReader {
public:
  void ReportCompileError(const std::string& fileName, const std::string& entryName) override {
    if (FirstError.empty()) FirstError = "Error compiling '" + entryName + "' in '" + fileName + "'";
  }
  std::string FirstError;
};

std::mutex ReadHookLock;
std::function<void(const std::string&)>& ReadHook() {
  static auto& hook = *new std::function<void(const std::string&)>;
  return hook;
}

void BeforeRead(const std::string& fileName) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(ReadHookLock);
    hook = ReadHook();
  }
  if (hook) hook(fileName);
}

// The body of an entry of an entry file.
std::string ReadEntryBody(const std::string& fileName, const std::string& entry) {
  BeforeRead(fileName);
  TEntryFileHandle file = FileManager().OpenFileLoaded(fileName, false);
  TEntryAccess access(*file);
  const int index = file->IndexOfEntry(entry, false);
  if (index < 0) throw Exception("Could not open entry '" + entry + "' in '" + fileName + "'");
  return std::string(file->GetEntry(index)->GetBody());
}

// The body of the entry of a parameter file, or of a fractal file's parameter entry.
std::string ReadPreviewText(const std::string& fileName, const std::string& entry, TFileType* type) {
  if (type->RootType()->GetKind() == ftFractal) {
    BeforeRead(fileName);
    const std::unique_ptr<TEntryReader> reader = ReadFractalFileParameters(fileName);
    if (!reader || reader->Count() == 0) throw Exception("Could not read the parameters of '" + fileName + "'");
    return std::string(reader->GetEntry(0)->GetBody());
  }
  return ReadEntryBody(fileName, entry);
}

// Gradient text read into a gradient, as a gradient entry's body is.
void ReadGradientText(TGradient& gradient, const std::string& text) {
  TParReader reader;
  reader.LoadBuffer(text.data(), static_cast<int64_t>(text.size()));
  gradient.ReadFromPar(reader, 0);
}

TLayer& LayerOf(TFractal& document, int index) {
  auto* layer = dynamic_cast<TLayer*>(document.GetFlatList().Layers(index));
  if (!layer) throw Exception("The preview has no layer " + std::to_string(index));
  return *layer;
}

// Colours as gradient text writes them: alpha, red, green, blue from the high byte down.
constexpr const char* PreviewGray = "4290822336";     // red, green, blue 192
constexpr const char* PreviewWhite = "4294967295";
constexpr const char* PreviewBlueGray = "4285032638";  // red 104, green 104, blue 190

// A gradient's text of one line of nodes. Appended part by part: g++ 12 warns falsely of a write out of
// bounds on a chain of + that starts with a temporary string.
template <typename... TParts>
std::string GradientText(const TParts&... parts) {
  std::string text = "gradient:\n  ";
  (text.append(parts), ...);
  return text.append("\n");
}

// The kind a formula preview fills; a generic colouring shows as an outside colouring.
bool IsFormulaPreviewKind(TFileTypeIndex index) {
  return index == ftFormula || index == ftTransformation || index == ftColoring || index == ftInsideColoring ||
         index == ftOutsideColoring;
}

}  // namespace

TPreviewThread::TPreviewThread(TPreviewCache* cache, int32_t width, int32_t height)
    : FCache(cache),
      FPolicy(std::make_unique<TPreviewPolicy>()),
      FWidth(std::max(width, 1)),
      FHeight(std::max(height, 1)) {
  {
    TLiveThreads& live = LiveThreads();
    std::lock_guard lock(live.Lock);
    live.Threads.insert(this);
  }
  FThread = std::thread([this] { Execute(); });
}

TPreviewThread::~TPreviewThread() {
  {
    std::lock_guard lock(FRequestLock);
    FTerminated = true;
    FAbort = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
  {
    TLiveThreads& live = LiveThreads();
    std::lock_guard lock(live.Lock);
    live.Threads.erase(this);
  }
  LiveThreads().Changed.notify_all();
}

void TPreviewThread::Release(std::unique_ptr<TPreviewThread> thread) {
  if (!thread) return;
  TPreviewThread* self = thread.release();
  self->SetCallback(nullptr);
  // Detached before it may end: a thread that frees itself must not be joined by its own destructor.
  self->FThread.detach();
  std::lock_guard lock(self->FRequestLock);
  self->FReleased = true;
  self->FTerminated = true;
  self->FAbort = true;
  // Under the lock: once it is released the thread may free itself at any moment.
  self->FWake.notify_all();
}

void TPreviewThread::Post(const TRequest& request) {
  {
    std::lock_guard lock(FRequestLock);
    FRequest = request;
    FState = pvIdle;
    FAbort = true;
    FWoken = true;
  }
  FWake.notify_all();
}

void TPreviewThread::RequestFile(const std::string& fileName, const std::string& entry, TFileType* type) {
  TRequest request;
  request.FileName = fileName;
  request.Entry = entry;
  request.Type = type;
  Request(request);
}

void TPreviewThread::RequestText(const std::string& text, TFileType* type) {
  TRequest request;
  request.Text = text;
  request.Type = type;
  Request(request);
}

void TPreviewThread::Request(TRequest request) {
  if (request.Type && IsFormulaPreviewKind(request.Type->GetKind())) {
    // The settings belong to the thread that asks; the preview thread works on a copy.
    const TBrowserConfiguration& browser = *ConfigManager().Browser;
    request.PreviewFile = browser.GetPreviewFileName(request.Type);
    request.PreviewEntry = browser.GetPreviewEntry(request.Type);
    request.CacheFormulas = browser.PreviewCacheUsage == 0;
  }
  Post(request);
}

void TPreviewThread::Cancel() { Request({}); }

void TPreviewThread::SetSize(int32_t width, int32_t height) {
  std::lock_guard lock(FRequestLock);
  FWidth = std::max(width, 1);
  FHeight = std::max(height, 1);
}

void TPreviewThread::SetCallback(std::function<void()> callback) {
  std::lock_guard lock(FCallbackLock);
  FCallback = std::move(callback);
}

void TPreviewThread::Notify() {
  std::lock_guard lock(FCallbackLock);
  if (FCallback) FCallback();
}

TPreviewResult TPreviewThread::GetResult() const {
  std::lock_guard lock(FRequestLock);
  TPreviewResult result;
  result.State = FState;
  result.Status = FStatus;
  result.Detail = FDetail;
  if (FDocument) {
    result.Width = FDocument->GetWidth();
    result.Height = FDocument->GetHeight();
  } else if (FCachedImage) {
    result.Width = FCachedImage->Width;
    result.Height = FCachedImage->Height;
  } else {
    result.Width = FWidth;
    result.Height = FHeight;
  }
  return result;
}

bool TPreviewThread::Calculated() const {
  std::lock_guard lock(FRequestLock);
  return FCalculated;
}

std::vector<uint32_t> TPreviewThread::GetImage(int32_t& width, int32_t& height) const {
  std::lock_guard lock(FRequestLock);
  std::vector<uint32_t> pixels;
  width = height = 0;
  if (FDocument) {
    width = FDocument->GetWidth();
    height = FDocument->GetHeight();
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    // The rows the cache would store: merged over white, so a cached preview looks the same.
    for (int32_t y = 0; y < height; ++y) {
      FDocument->GetUpdateManager()->MergeLine(y, row.data(), true);
      ConvertPixelsTo32Bit(row.data(), &pixels[static_cast<size_t>(y) * static_cast<size_t>(width)], width);
    }
  } else if (FCachedImage) {
    width = FCachedImage->Width;
    height = FCachedImage->Height;
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    ConvertPixelsTo32Bit(FCachedImage->Pixels.data(), pixels.data(), static_cast<int64_t>(pixels.size()));
  }
  return pixels;
}

void TPreviewThread::SetState(int state, const std::string& detail) {
  {
    std::lock_guard lock(FRequestLock);
    // A job that a newer request cancelled cannot report into the new one.
    if (FState == pvIdle && state != pvStarted) return;
    FState = state;
    FStatus = state == pvLoading ? PreviewLoadingText : state == pvFailed ? PreviewErrorText : "";
    FDetail = detail;
  }
  Notify();
}

bool TPreviewThread::TryCache(const std::string& key) {
  std::optional<TPreviewImage> image;
  if (FCache) image = FCache->Lookup(key);
  {
    std::lock_guard lock(FRequestLock);
    if (!image) {
      FPendingKey = key;
      return false;
    }
    if (FState == pvIdle) return true;  // a newer request came meanwhile
    FCachedImage = std::make_unique<TPreviewImage>(std::move(*image));
    FState = pvFinished;
    FStatus.clear();
    FDetail.clear();
  }
  Notify();
  return true;
}

void TPreviewThread::Execute() {
  // Below normal: loading and compiling previews never slow the fractal windows down.
  SetCurrentThreadPriority(tpLower);
  for (;;) {
    bool woken = false;
    {
      std::unique_lock lock(FRequestLock);
      const auto ready = [this] { return FWoken || FTerminated || FCheck; };
      // While calculating, look now and then whether the document is complete; its display updates
      // and the end of its calculation also wake the thread for that.
      if (FState == pvCalculating)
        FWake.wait_for(lock, std::chrono::milliseconds(250), ready);
      else
        FWake.wait(lock, ready);
      if (FTerminated) break;
      woken = FWoken;
      FWoken = false;
      FCheck = false;
      if (woken) FAbort = false;
    }
    try {
      bool finished = false;
      {
        std::lock_guard lock(FRequestLock);
        if (FState == pvCalculating && FDocument && FDocument->IsComplete() &&
            FDocument->GetUpdateManager()->IsIdle()) {
          FState = pvFinished;
          FStatus.clear();
          finished = true;
          if (!FPendingKey.empty() && FCache) {
            TFractal& document = *FDocument;
            FCache->Store(FPendingKey, document.GetWidth(), document.GetHeight(),
                          [&](int32_t row, uint8_t* pixels) { document.GetUpdateManager()->MergeLine(row, pixels, true); });
          }
          FPendingKey.clear();
        }
      }
      if (finished) Notify();
      if (woken) TakeRequest();
    } catch (const std::exception& error) {
      SetState(pvFailed, error.what());
    }
  }
  // The document's calculation stops before the thread goes.
  std::unique_ptr<TPreviewDocument> document;
  bool released = false;
  {
    std::lock_guard lock(FRequestLock);
    document = std::move(FDocument);
    released = FReleased;
  }
  document.reset();
  FReusable.reset();
  if (released) {
    {
      TLiveThreads& live = LiveThreads();
      std::lock_guard lock(live.Lock);
      live.Threads.erase(this);
    }
    LiveThreads().Changed.notify_all();
    delete this;
  }
}

void TPreviewThread::WakeToCheck() {
  {
    std::lock_guard lock(FRequestLock);
    FCheck = true;
  }
  FWake.notify_all();
}

void TPreviewThread::TakeRequest() {
  TRequest request;
  std::unique_ptr<TPreviewDocument> old;
  std::string oldKey;
  {
    std::lock_guard lock(FRequestLock);
    FState = pvStarted;
    FStatus.clear();
    FDetail.clear();
    FCachedImage.reset();
    FPendingKey.clear();
    FCalculated = false;
    request = FRequest;
    old = std::move(FDocument);
    oldKey = std::move(FDocumentKey);
    FDocumentKey.clear();
  }
  if (old) {
    FReusable = std::move(old);
    FReusableKey = oldKey;
  }
  // Only a formula preview of the same kind on the same set and size takes the document over; any
  // other is freed here, which stops its calculation outside the lock.
  if (FReusable && (FReusableKey.empty() || FReusableKey != ReuseKey(request))) {
    FReusable.reset();
    FReusableKey.clear();
  }
  if (!request.Type) {
    Notify();
    return;
  }
  const TFileTypeIndex root = request.Type->RootType()->GetKind();
  if (root == ftParameter || root == ftFractal) {
    PreviewParameter(request);
  } else if (root == ftGradient) {
    PreviewGradient(request);
  } else if (IsFormulaPreviewKind(request.Type->GetKind())) {
    PreviewFormula(request);
  } else {
    // Class libraries and presets have no preview: they keep their placeholder.
    SetState(pvFailed);
  }
}

std::unique_ptr<TPreviewDocument> TPreviewThread::CreatePreviewDocument() {
  int32_t width = 0, height = 0;
  {
    std::lock_guard lock(FRequestLock);
    width = FWidth;
    height = FHeight;
  }
  auto document = std::make_unique<TPreviewDocument>(
      *FPolicy,
      [this] {
        Notify();
        WakeToCheck();
      },
      [this] { WakeToCheck(); });
  document->BeginUpdate();
  document->SetImageSize(width, height);
  return document;
}

std::unique_ptr<TPreviewDocument> TPreviewThread::PreparePreviewDocument(
    const TRequest& request, const std::function<void(TPreviewDocument&)>& loadFailed) {
  std::unique_ptr<TPreviewDocument> document = CreatePreviewDocument();
  if (request.Type->RootType()->GetKind() == ftGradient) return document;
  bool loaded = false;
  if (!request.PreviewFile.empty()) {
    try {
      const std::string text = ReadEntryBody(request.PreviewFile, request.PreviewEntry);
      TPreviewParReader reader;
      reader.LoadBuffer(text.data(), static_cast<int64_t>(text.size()));
      document->LoadFromParReader(reader, lfFitAspect, [this](int32_t) {
        if (FAbort) throw EAbort();
      });
      loaded = reader.FirstError.empty();
    } catch (const std::exception&) {
      if (FAbort) throw EAbort();
    }
  }
  if (!loaded && loadFailed) loadFailed(*document);
  return document;
}

std::string TPreviewThread::ReuseKey(const TRequest& request) const {
  if (!request.Type || !IsFormulaPreviewKind(request.Type->GetKind())) return {};
  std::lock_guard lock(FRequestLock);
  const int kind = KindNumber(request.Type->GetKind() == ftColoring ? ftOutsideColoring : request.Type->GetKind());
  return std::to_string(kind) + "\n" + std::to_string(FWidth) + "x" + std::to_string(FHeight) + "\n" +
         request.PreviewFile + "\n" + request.PreviewEntry;
}

bool TPreviewThread::AdoptDocument(std::unique_ptr<TPreviewDocument> document, bool onePass, std::string reuseKey) {
  if (FAbort) return false;
  if (onePass) LayerOf(*document, 0).DrawingMethod().SetValue(dmLinear);
  {
    std::lock_guard lock(FRequestLock);
    if (FState == pvIdle) return false;  // a newer request: the document goes
    FCalculated = true;
  }
  // Outside the lock: the calculation's first reports come back through it.
  document->EndUpdate();
  {
    std::lock_guard lock(FRequestLock);
    FDocument = std::move(document);
    FDocumentKey = std::move(reuseKey);
  }
  SetState(pvCalculating);
  return true;
}

void TPreviewThread::PreviewGradient(const TRequest& request) {
  std::unique_ptr<TPreviewDocument> document;
  try {
    std::string text = request.Text;
    if (text.empty() && !request.Entry.empty()) text = ReadEntryBody(request.FileName, request.Entry);
    document = PreparePreviewDocument(request, nullptr);
    // The gradient over a grey and white checkerboard, so that its opacity shows.
    document->NewLayer("Checkerboard");
    TLayer& gradient = LayerOf(*document, 0);
    TLayer& checkerboard = LayerOf(*document, 1);
    gradient.GetOutside().UseRampIndex();
    gradient.GetOpacityValue()->SetValueText("100");
    gradient.SetTransparent(true);
    checkerboard.GetOutside().UseCheckerboardIndex();
    ReadGradientText(checkerboard.GetGradient(), GradientText("smooth=no index=0 color=", PreviewGray,
                                                              " index=200 color=", PreviewWhite));
    if (!text.empty() || !request.Entry.empty()) {
      // A gradient of opacity alone shows white.
      ReadGradientText(gradient.GetGradient(), GradientText("index=0 color=", PreviewWhite));
      gradient.GetGradient().OpacityNodes().Clear();
      ReadGradientText(gradient.GetGradient(), text);
    } else {
      BeforeRead(request.FileName);
      gradient.GetGradient().LoadMapPalette(request.FileName);
    }
  } catch (const EAbort&) {
    return;
  } catch (const std::exception&) {
    if (!FAbort) SetState(pvFailed);
    return;
  }
  AdoptDocument(std::move(document), true);
}

void TPreviewThread::PreviewFormula(const TRequest& request) {
  const TFileTypeIndex kind = request.Type->GetKind();
  TFileType* const shown = kind == ftColoring ? FileTypeList().GetFileType(ftOutsideColoring) : request.Type;
  if (request.CacheFormulas) {
    try {
      const std::string body = ReadEntryBody(request.FileName, request.Entry);
      if (TryCache(body + ":" + request.PreviewFile + ":" + request.PreviewEntry + ":" + shown->GetName())) return;
    } catch (const std::exception&) {
      // A missing file or entry only skips the cache; the selection below says what is wrong.
    }
  }
  std::unique_ptr<TPreviewDocument> document;
  try {
    if (FReusable) {
      // The preview set is loaded already: only the entry changes.
      document = std::move(FReusable);
      FReusableKey.clear();
      document->BeginUpdate();
    } else {
      document = PreparePreviewDocument(request, [&](TPreviewDocument& failed) {
        TLayer& layer = LayerOf(failed, 0);
        if (kind == ftTransformation) {
          // Without a set the transformation bends a checkerboard.
          layer.GetOutside().UseCheckerboardIndex();
          ReadGradientText(layer.GetGradient(), GradientText("smooth=no index=0 color=", PreviewBlueGray,
                                                             " index=200 color=", PreviewWhite));
        } else if (kind != ftFormula) {
          layer.GetFormula().ResetToBuiltIn();
        }
      });
    }
    TLayer& layer = LayerOf(*document, 0);
    if (kind == ftTransformation && !layer.GetMapping().CurrentTransform())
      layer.GetMapping().AddTransform(layer.GetMapping().CreateTransform());
    TAbstractFormula* slot = FormulaSlotOf(layer, shown);
    if (!slot) throw Exception("The preview has no slot for " + shown->GetName());
    BeforeRead(request.FileName);
    slot->SelectFormula(request.FileName, request.Entry);
    if (kind == ftFormula) layer.ResetLocation();
    if (slot->HasError()) {
      if (!FAbort) SetState(pvFailed);
      return;
    }
  } catch (const EAbort&) {
    return;
  } catch (const std::exception& error) {
    if (!FAbort) SetState(pvFailed, std::string(error.what()) + ".");
    return;
  }
  AdoptDocument(std::move(document), true, ReuseKey(request));
}

void TPreviewThread::PreviewParameter(const TRequest& request) {
  std::string text = request.Text;
  if (text.empty() && !request.FileName.empty()) {
    try {
      text = ReadPreviewText(request.FileName, request.Entry, request.Type);
    } catch (const std::exception& error) {
      SetState(pvFailed, std::string(error.what()) + ".");
      return;
    }
  }
  if (TryCache(text)) return;
  SetState(pvLoading);
  std::unique_ptr<TPreviewDocument> document = CreatePreviewDocument();
  TPreviewParReader reader;
  try {
    reader.LoadBuffer(text.data(), static_cast<int64_t>(text.size()));
    // The set's own size is fitted into the preview's, keeping its aspect.
    document->LoadFromParReader(reader, lfFitAspect, [this](int32_t) {
      if (FAbort) throw EAbort();
    });
  } catch (const std::exception& error) {
    // A missing formula is an abort to the loader; here it is a failure unless a new request came.
    if (!FAbort) SetState(pvFailed, std::string(error.what()) + ".");
    return;
  }
  if (FAbort) return;
  if (!reader.FirstError.empty()) {
    SetState(pvFailed, reader.FirstError + ".");
    return;
  }
  AdoptDocument(std::move(document), false);
}

bool ShutDownPreviewThreads(TPreviewCache* cache, std::chrono::milliseconds wait) {
  TLiveThreads& live = LiveThreads();
  std::unique_lock lock(live.Lock);
  const bool ended = live.Changed.wait_for(lock, wait, [&] { return live.Threads.empty(); });
  lock.unlock();
  // A thread still blocked finds the cache closed; its memory is left to the process's end.
  if (cache) cache->Close();
  return ended;
}

void SetPreviewReadHook(std::function<void(const std::string& fileName)> hook) {
  std::lock_guard lock(ReadHookLock);
  ReadHook() = std::move(hook);
}

}  // namespace zv
