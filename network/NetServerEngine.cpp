#include "network/NetServerEngine.h"

#include <algorithm>
#include <thread>

#include "compiler/CompRunTimeContext.h"
#include "engine/FracAntiAliasing.h"
#include "engine/FracCompute.h"
#include "engine/FracLayer.h"
#include "engine/FracMapping.h"
#include "engine/FracResume.h"
#include "engine/FracStatistics.h"
#include "engine/FracUpdateRects.h"
#include "foundation/CommonClasses.h"
#include "foundation/GenClasses.h"
#include "foundation/ThreadPriority.h"
#include "foundation/entries/CompPersistent.h"
#include "foundation/GenZlib.h"

namespace zv {
namespace {

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Every file name of the text names a file the client sent: the server's own files are never
// opened for a client.
class TServerParReader final : public TParReader {
public:
  explicit TServerParReader(TVirtualAccount& account) : FAccount(account) {}
  void ResolveFileName(std::string& fileName) override {
    if (fileName.empty() || FileManager().IsVirtualName(fileName)) return;
    fileName = FAccount.GetFile(fileName)->GetFileName();
  }

private:
  TVirtualAccount& FAccount;
};

bool RectInside(const TRect& rect, int32_t width, int32_t height) {
  return rect.Left >= 0 && rect.Top >= 0 && rect.Left < rect.Right && rect.Top < rect.Bottom && rect.Right <= width &&
         rect.Bottom <= height;
}

}  // namespace

bool TServerBudget::ReserveFor(uint32_t address, int64_t bytes, bool counted) {
  std::lock_guard lock(FLock);
  if (bytes < 0 || FUsed + bytes > FLimit) return false;
  if (counted) {
    const auto held = FByAddress.find(address);
    if ((held == FByAddress.end() ? 0 : held->second) + bytes > FLimit / 2) return false;
    if (bytes > 0) FByAddress[address] += bytes;
  }
  FUsed += bytes;
  return true;
}

void TServerBudget::ReleaseFor(uint32_t address, int64_t bytes, bool counted) {
  std::lock_guard lock(FLock);
  FUsed -= bytes;
  if (!counted) return;
  const auto held = FByAddress.find(address);
  if (held == FByAddress.end()) return;
  held->second -= bytes;
  if (held->second <= 0) FByAddress.erase(held);
}

int64_t TServerBudget::Used() const {
  std::lock_guard lock(FLock);
  return FUsed;
}

void TServerBudget::Attach(TBudgetAccount& account) {
  std::lock_guard lock(FLock);
  FAccounts.push_back(&account);
}

void TServerBudget::Detach(TBudgetAccount& account) {
  std::lock_guard reclaim(FReclaimLock);
  std::lock_guard lock(FLock);
  std::erase(FAccounts, &account);
}

int64_t TServerBudget::ShareLocked(uint32_t address) const {
  const size_t holders = FByAddress.size() + (FByAddress.contains(address) ? 0 : 1);
  return FLimit / static_cast<int64_t>(holders);
}

bool TServerBudget::MakeRoom(const TBudgetAccount& requester, int64_t bytes, const std::atomic<bool>* abandon) {
  std::unique_lock reclaim(FReclaimLock, std::defer_lock);
  if (abandon == nullptr) {
    reclaim.lock();
  } else {
    // The give-way under way may be waiting for this very requester to stop.
    while (!reclaim.try_lock()) {
      if (abandon->load()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Accounts asked already: for what is idle, and for everything.
  std::vector<const TBudgetAccount*> idleAsked, forcedAsked;
  for (;;) {
    TBudgetAccount* victim = nullptr;
    bool force = false;
    {
      std::lock_guard lock(FLock);
      if (FUsed + bytes <= FLimit) return true;
      const int64_t share = ShareLocked(requester.FAddress);
      const auto heldBy = [this](uint32_t address) {
        const auto held = FByAddress.find(address);
        return held == FByAddress.end() ? int64_t{0} : held->second;
      };
      if (heldBy(requester.FAddress) + bytes > share) return false;
      const auto candidate = [&](const TBudgetAccount* account, const std::vector<const TBudgetAccount*>& asked) {
        return account != &requester && account->Held() > 0 && std::ranges::find(asked, account) == asked.end() &&
               heldBy(account->FAddress) > share;
      };
      // What is idle goes first, the least recently active connection's first.
      for (TBudgetAccount* account : FAccounts)
        if (candidate(account, idleAsked) &&
            (victim == nullptr || account->FLastActive.load() < victim->FLastActive.load()))
          victim = account;
      if (victim == nullptr) {
        // Then the address holding the most gives way even what is in use.
        force = true;
        for (TBudgetAccount* account : FAccounts) {
          if (!candidate(account, forcedAsked)) continue;
          const int64_t held = heldBy(account->FAddress);
          const int64_t victimHeld = victim == nullptr ? 0 : heldBy(victim->FAddress);
          if (victim == nullptr || held > victimHeld ||
              (held == victimHeld && account->FLastActive.load() < victim->FLastActive.load()))
            victim = account;
        }
      }
    }
    if (victim == nullptr) return false;
    if (victim->GiveWay(force) <= 0) (force ? forcedAsked : idleAsked).push_back(victim);
  }
}

namespace {
// Orders the accounts by their last reservation.
std::atomic<uint64_t> gBudgetActivity{0};
}  // namespace

TBudgetAccount::TBudgetAccount(TServerBudget& budget, uint32_t address) : FBudget(budget), FAddress(address) {
  FLastActive = ++gBudgetActivity;
  FBudget.Attach(*this);
}

TBudgetAccount::~TBudgetAccount() {
  FBudget.Detach(*this);
  FBudget.ReleaseFor(FAddress, FHeld.load());
}

bool TBudgetAccount::Reserve(int64_t bytes, const std::atomic<bool>* abandon) {
  if (bytes < 0 || FHeld.load() + bytes > FBudget.Limit() / 4) return false;
  FLastActive = ++gBudgetActivity;
  if (!FBudget.ReserveFor(FAddress, bytes) &&
      !(FBudget.MakeRoom(*this, bytes, abandon) && FBudget.ReserveFor(FAddress, bytes)))
    return false;
  FHeld += bytes;
  return true;
}

void TBudgetAccount::Release(int64_t bytes) {
  FHeld -= bytes;
  FBudget.ReleaseFor(FAddress, bytes);
}

void TBudgetAccount::Attach(IBudgetHolder& holder) {
  std::lock_guard lock(FHoldersLock);
  FHolders.push_back(&holder);
}

void TBudgetAccount::Detach(IBudgetHolder& holder) {
  std::lock_guard lock(FHoldersLock);
  std::erase(FHolders, &holder);
}

int64_t TBudgetAccount::GiveWay(bool force) {
  std::lock_guard lock(FHoldersLock);
  for (IBudgetHolder* holder : FHolders)
    if (const int64_t freed = holder->GiveWay(force); freed > 0) return freed;
  return 0;
}

int64_t ServerImageBytesPerPixel(const TNetworkSection& section) {
  return section.Format == ifFloat ? 16 : section.Format == ifColor ? 4 : 2;
}

int64_t ServerBytesPerPixel(const TNetworkSection& section) {
  return ServerImageBytesPerPixel(section) + (section.AAEnabled ? 16 : 0);
}

// ---- TServerLayer

// The layer's run-time storage, counted in the connection's share of the image budget while its
// strips hold it. A refusal here is the server's own: the strip that met it fails, and its client
// calculates it as it would alone (a refusal by the limits every calculation has is no failure).
class TServerLayer::TStorageCharge final : public IStorageCharge {
public:
  // forced: the layer's, which a give-way that waits for its strips to stop sets.
  TStorageCharge(TBudgetAccount& account, const std::atomic<bool>& forced) : FAccount(account), FForced(forced) {}
  bool Charge(int64_t bytes) noexcept override {
    try {
      if (FHeld.load() + bytes <= ServerLayerStorageLimit && FAccount.Reserve(bytes, &FForced)) {
        FHeld += bytes;
        return true;
      }
    } catch (...) {
    }
    FRefused = true;
    return false;
  }
  void Uncharge(int64_t bytes) noexcept override {
    FHeld -= bytes;
    try {
      FAccount.Release(bytes);
    } catch (...) {
    }
  }
  // Since the last call: whether a charge was refused.
  bool TakeRefused() { return FRefused.exchange(false); }

private:
  TBudgetAccount& FAccount;
  const std::atomic<bool>& FForced;
  std::atomic<int64_t> FHeld{0};
  std::atomic<bool> FRefused{false};
};

namespace {

// Every formula entry the client sent may be compiled when the layer uses it: its size is the
// compile's cost. Other entries are passed over.
void CheckFormulaSizes(TEntryCollection& entries) {
  int64_t total = 0;
  for (int i = 0; i < entries.Count(); ++i) {
    TEntryData& entry = *entries.GetEntry(i);
    std::string fileName, entryName;
    bool isClass = false;
    if (!SplitNetworkEntryName(entry.GetName(), fileName, entryName, isClass)) continue;
    const int64_t size = entry.GetBodySize();
    if (size > MaxServerFormulaBytes)
      throw EServerEngineError("The formula '" + entry.GetName() + "' is larger than this server compiles (" +
                               std::to_string(size) + " bytes, at most " + std::to_string(MaxServerFormulaBytes) +
                               ")");
    total += size;
  }
  if (total > MaxServerFormulasBytes)
    throw EServerEngineError("The formulas of the layer are larger than this server compiles (" +
                             std::to_string(total) + " bytes, at most " + std::to_string(MaxServerFormulasBytes) +
                             ")");
}

// Bytes counted in an account while they live.
class TCountedBytes {
public:
  TCountedBytes(TBudgetAccount& account, int64_t bytes, const char* refusal) : FAccount(account), FBytes(bytes) {
    if (!FAccount.Reserve(FBytes)) throw EServerEngineError(refusal);
  }
  ~TCountedBytes() { FAccount.Release(FBytes); }
  TCountedBytes(const TCountedBytes&) = delete;
  TCountedBytes& operator=(const TCountedBytes&) = delete;

private:
  TBudgetAccount& FAccount;
  const int64_t FBytes;
};

const char* const NoMemoryForParameters = "The server has no memory left for parameters";

}  // namespace

TServerLayer::TServerLayer(const std::string& text, const TParameterRecord& record, TBudgetAccount& budget)
    : FBudget(budget), FRecord(record) {
  // Reading the text copies it, and then its entries' bodies, while the layer loads.
  const TCountedBytes copies(FBudget, 2 * static_cast<int64_t>(text.size()), NoMemoryForParameters);
  const auto entries = TEntryReader::CreateFromText(text, true);
  CheckFormulaSizes(*entries);
  int parameters = -1;
  FAccount = FileManager().CreateVirtualAccount();
  try {
    for (int i = 0; i < entries->Count(); ++i) {
      TEntryData& entry = *entries->GetEntry(i);
      const std::string name = entry.GetName();
      if (name == "parameters") {
        if (parameters < 0) parameters = i;
        continue;
      }
      std::string fileName, entryName;
      bool isClass = false;
      if (!SplitNetworkEntryName(name, fileName, entryName, isClass)) continue;
      TMemoryStream body;
      body.WriteString(std::string(entry.GetBody()));
      FAccount->GetFile(fileName)->AppendEntry(body, entryName, isClass, ecPlain, entry.GetParenthesizedText());
    }
    if (parameters < 0) throw EServerEngineError("No parameters received");
    TServerParReader reader(*FAccount);
    reader.LoadEntry(*entries->GetEntry(parameters));
    std::string name;
    reader.ReadToken(name);
    if (!name.empty() || reader.GetLabel() != "network") throw EServerEngineError("No network section");
    FSection.Read(reader);
    CheckRecord(record, FSection);
    const int64_t bytes = int64_t{FSection.Width + 1} * (FSection.Height + 1) * ServerBytesPerPixel(FSection);
    if (!FBudget.Reserve(bytes)) throw EServerEngineError("The server has no memory left for this image");
    FReserved = bytes;

    FController.SetFrameCount(FSection.Frames);
    FController.SetTimePerFrame(FSection.Rate);
    FController.SetCurrentFrame(record.Frame);
    FContainer = std::make_unique<TAnimationContainer>(TIntfRef<IAnimationController>(&FController));
    FUpdates = std::make_unique<TUpdateRectList>();
    FStorage = std::make_unique<TStorageCharge>(FBudget, FForced);
    FLayer = std::make_unique<TLayer>(FContainer.get(), 0, nullptr, FUpdates.get());
    // Whatever a formula allocates while its strips run counts like the image.
    FLayer->StorageBudget().Owner = FStorage.get();
    // The layer stays inside an update: it never calculates itself, only its strips run.
    FLayer->BeginUpdate();
    FLayer->SetSize(FSection.Width, FSection.Height);
    FLayer->ReadItem(reader, nullptr);
    // The client's pixels: a render job's layers hold float colours, a window's mostly codes.
    FLayer->GetImage().SetFormat(FSection.Format);
    if (FSection.VirtualWidth != FSection.Width || FSection.VirtualHeight != FSection.Height)
      FLayer->GetMapping().SetImageSize(FSection.VirtualWidth, FSection.VirtualHeight);
    FLayer->GetMapping().SetOffsets(record.OffsetX, record.OffsetY);
    if (FLayer->UsesImageClass()) throw EServerEngineError("Image parameters are not accepted by this server");
    if (!FLayer->IsReady()) throw EServerEngineError("The formulas did not compile on the server");
    // The client's choice, not the server's: the same location could pick another float type here.
    FLayer->ImposePrecision(FSection.Precision, FSection.Decimals);
    FLayer->UpdateConstants();
    FLayer->PrepareColors();
  } catch (...) {
    ReleaseLocked();
    throw;
  }
  FBudget.Attach(*this);
  FAttached = true;
}

TServerLayer::~TServerLayer() {
  // No give-way reaches the layer once it has left; its strips went before it.
  if (FAttached) FBudget.Detach(*this);
  ReleaseLocked();
}

void TServerLayer::ReleaseLocked() {
  FLayer.reset();
  FContainer.reset();
  if (FAccount != nullptr) FileManager().FreeVirtualAccount(std::exchange(FAccount, nullptr));
  if (FReserved > 0) FBudget.Release(std::exchange(FReserved, 0));
}

bool TServerLayer::HasGivenWay() {
  std::lock_guard lock(FUseLock);
  return FLayer == nullptr || FForced.load();
}

int64_t TServerLayer::GiveWay(bool force) {
  if (!force) return GiveWayIdle();
  {
    // The lock is held only briefly, unless by a thread that waits for this give-way to end.
    std::unique_lock lock(FUseLock, std::try_to_lock);
    for (int tries = 0; !lock.owns_lock() && tries < 200; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.try_lock();
    }
    if (!lock.owns_lock() || FLayer == nullptr) return 0;
    FForced = true;
    // The strips' computes stay while the layer's lock is held, so a stop reaches each from here.
    for (TServerEngine* engine : FEngines)
      if (engine->FCompute) engine->FCompute->Stop();
  }
  // Each strip notices the stop at its next point and ends as failed; its client hears so as of any
  // failed strip and calculates it itself. Then the layer is idle.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    if (const int64_t freed = GiveWayIdle(); freed > 0) return freed;
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int64_t TServerLayer::GiveWayIdle() {
  std::unique_lock lock(FUseLock, std::try_to_lock);
  if (!lock.owns_lock() || FLayer == nullptr) return 0;
  std::vector<std::unique_lock<std::mutex>> engineLocks;
  for (TServerEngine* engine : FEngines) {
    std::unique_lock engineLock(engine->FUseLock, std::try_to_lock);
    if (!engineLock.owns_lock() || !engine->Idle()) return 0;
    engineLocks.push_back(std::move(engineLock));
  }
  const int64_t before = FBudget.Held();
  for (TServerEngine* engine : FEngines) engine->DropStrip();
  const int64_t image = FReserved;
  ReleaseLocked();
  // The strips' storage went with them; other reservations of the connection may have come meanwhile.
  return std::max(image, before - FBudget.Held());
}

void TServerLayer::CheckRecord(const TParameterRecord& record, const TNetworkSection& section) {
  if (!RectInside(record.Rect, section.Width, section.Height)) throw EServerEngineError("Invalid strip rectangle");
  // A render job's layer reaches one column and one row past the virtual image (the samples its next
  // band and its filters start from); no layer reaches further, so pixel positions stay small.
  if (record.OffsetX < 0 || record.OffsetY < 0 ||
      int64_t{record.OffsetX} + section.Width > int64_t{section.VirtualWidth} + 1 ||
      int64_t{record.OffsetY} + section.Height > int64_t{section.VirtualHeight} + 1)
    throw EServerEngineError("Invalid image offset");
  // Frames count from 1 to the frame count; 0 comes from a client without an animation controller.
  if (record.Frame < 0 || record.Frame > section.Frames) throw EServerEngineError("Invalid frame");
}

bool TServerLayer::SameText(const TParameterRecord& record) const {
  return record.Crc == FRecord.Crc && record.TextLength == FRecord.TextLength;
}

bool TServerLayer::Matches(const TParameterRecord& record) const {
  return SameText(record) && record.Frame == FRecord.Frame && record.OffsetX == FRecord.OffsetX &&
         record.OffsetY == FRecord.OffsetY;
}

bool TServerLayer::Retarget(const TParameterRecord& record) {
  std::lock_guard lock(FUseLock);
  if (FLayer == nullptr || FForced.load()) return false;
  for (TServerEngine* engine : FEngines) {
    std::lock_guard engineLock(engine->FUseLock);
    if (engine->GetState() != esReady || engine->FResumeLoaded) return false;
  }
  CheckRecord(record, FSection);
  FController.SetCurrentFrame(record.Frame);
  FLayer->GetMapping().SetOffsets(record.OffsetX, record.OffsetY);
  FLayer->UpdateConstants();
  FLayer->PrepareColors();
  FRecord = record;
  return true;
}

// ---- TParameterCache

TParameterCache::TParameterCache(TBudgetAccount& textBudget, TBudgetAccount& memory)
    : FTextBudget(textBudget), FMemory(memory) {
  FTextBudget.Attach(*this);
  FMemory.Attach(*this);
}

TParameterCache::~TParameterCache() {
  FMemory.Detach(*this);
  FTextBudget.Detach(*this);
  FLayers.clear();
  FTextBudget.Release(FTextBytes);
  FMemory.Release(FTextBytes);
}

void TParameterCache::DropOldestTextLocked() {
  const int64_t length = static_cast<int64_t>(FTexts.back().Text.size());
  FTexts.pop_back();
  FTextBytes -= length;
  FTextBudget.Release(length);
  FMemory.Release(length);
}

int64_t TParameterCache::GiveWay(bool) {
  std::unique_lock lock(FLock, std::try_to_lock);
  if (!lock.owns_lock() || FTexts.empty()) return 0;
  const int64_t length = static_cast<int64_t>(FTexts.back().Text.size());
  DropOldestTextLocked();
  return length;
}

int64_t TParameterCache::TextBytes() {
  std::lock_guard lock(FLock);
  return FTextBytes;
}

size_t TParameterCache::TextCount() {
  std::lock_guard lock(FLock);
  return FTexts.size();
}

TParameterCache::TReservation TParameterCache::ReserveText(int64_t length) {
  std::lock_guard lock(FLock);
  for (;;) {
    if (FTextBudget.Reserve(length)) {
      if (FMemory.Reserve(length)) return TReservation(FTextBudget, FMemory, length);
      FTextBudget.Release(length);
    }
    if (FTexts.empty()) throw EServerEngineError(NoMemoryForParameters);
    DropOldestTextLocked();
  }
}

void TParameterCache::AddText(const TParameterRecord& record, std::string text, TReservation reservation) {
  std::lock_guard lock(FLock);
  const int64_t length = static_cast<int64_t>(text.size());
  const auto same = std::find_if(FTexts.begin(), FTexts.end(), [&](const TText& t) {
    return t.Crc == record.Crc && t.Length == record.TextLength;
  });
  if (same != FTexts.end()) {
    // Sent again: the copy cached already stays, and moves to the front.
    TText kept = std::move(*same);
    FTexts.erase(same);
    FTexts.push_front(std::move(kept));
    return;  // the reservation goes back
  }
  while (!FTexts.empty() && (FTexts.size() >= MaxTexts || FTextBytes + length > MaxTextBytes)) DropOldestTextLocked();
  // The cache holds the reserved bytes from now on.
  FTextBytes += std::exchange(reservation.FBytes, 0);
  FTexts.push_front({record.Crc, record.TextLength, std::move(text)});
}

const std::string* TParameterCache::FindText(const TParameterRecord& record) {
  std::lock_guard lock(FLock);
  return FindTextLocked(record);
}

const std::string* TParameterCache::FindTextLocked(const TParameterRecord& record) {
  const auto found = std::find_if(FTexts.begin(), FTexts.end(), [&](const TText& t) {
    return t.Crc == record.Crc && t.Length == record.TextLength;
  });
  if (found == FTexts.end()) return nullptr;
  if (found != FTexts.begin()) {
    TText kept = std::move(*found);
    FTexts.erase(found);
    FTexts.push_front(std::move(kept));
  }
  return &FTexts.front().Text;
}

std::shared_ptr<TServerLayer> TParameterCache::GetLayer(const TParameterRecord& record, TBudgetAccount& budget,
                                                       const std::function<bool(const TServerLayer&)>& busy,
                                                       const std::string* fresh) {
  std::lock_guard lock(FLock);
  std::erase_if(FLayers, [](const auto& layer) { return layer->HasGivenWay(); });
  const std::string* text = fresh != nullptr ? fresh : FindTextLocked(record);
  for (const auto& layer : FLayers)
    if (layer->Matches(record) && !(busy && busy(*layer))) {
      TServerLayer::CheckRecord(record, layer->Section());
      return layer;
    }
  // A strip of another frame or place: no strip of the layer has started, so none has pixels that
  // the move could spoil (a waiting one is replaced by the new strip).
  for (const auto& layer : FLayers)
    if (layer->SameText(record) && layer->Retarget(record)) return layer;
  if (text == nullptr) throw EServerEngineError("Parameters not cached");
  // The oldest layer goes first, so that two never hold the budget when one would do.
  if (FLayers.size() >= MaxLayers) FLayers.pop_front();
  auto layer = std::make_shared<TServerLayer>(*text, record, budget);
  FLayers.push_back(layer);
  return layer;
}

// ---- TServerEngine

namespace {
std::atomic<bool> gSnapshotWaitsForEnd{false};
const char* const GaveWayText = "The server needed the memory of this strip for another client";
const char* const AbandonedText = "The strip gave way to another client";
std::atomic<void (*)(TCompute&)> gCalculationStub{nullptr};
}  // namespace

void TServerEngine::SetSnapshotWaitsForEnd(bool wait) { gSnapshotWaitsForEnd = wait; }

void TServerEngine::SetCalculationStub(void (*stub)(TCompute& strip)) { gCalculationStub = stub; }

TServerEngine::TServerEngine(std::shared_ptr<TServerLayer> layer, const TRect& rect, int priority,
                             std::function<void(TServerEngine&)> finished)
    : FLayer(std::move(layer)), FRect(rect), FPriority(priority), FFinished(std::move(finished)) {
  const TNetworkSection& section = FLayer->Section();
  std::lock_guard lock(FLayer->FUseLock);
  if (FLayer->FLayer == nullptr || FLayer->FForced.load()) throw EServerEngineError(GaveWayText);
  FCompute = FLayer->FLayer->CreateCompute();
  FCompute->SetRect(rect);
  FImageArea = section.AAEnabled ? AntiAliasingSourceRect(rect, section.Width, section.Height) : rect;
  FCompute->SetOpaque(section.Opaque);
  TAntiAliasingSettings& settings = FCompute->Settings();
  settings.PassOn = section.AAEnabled;
  settings.Depth = section.AADepth;
  settings.SubdivideByThree = section.AASubdivisions == 3;
  settings.Threshold = static_cast<double>(section.AAThreshold);
  FLayer->FEngines.push_back(this);
}

TServerEngine::~TServerEngine() {
  StopCalculation();
  std::lock_guard lock(FLayer->FUseLock);
  std::erase(FLayer->FEngines, this);
  FCompute.reset();
}

bool TServerEngine::Idle() const { return FState.load() != esCalculating; }

void TServerEngine::DropStrip() {
  FCompute.reset();
  // A failed strip keeps the error its owner may be reading.
  if (FState.load() == esFailed) return;
  FError = GaveWayText;
  FState = esFailed;
}

int64_t TServerEngine::ResumeDataBytes() const {
  const TNetworkSection& section = FLayer->Section();
  const int64_t pixel = ServerImageBytesPerPixel(section);
  int64_t bytes = 0;
  // The rows the anti-aliasing pass reads, one wider and taller.
  if (section.AAEnabled) bytes += int64_t{FImageArea.Width()} * FImageArea.Height() * pixel;
  // A strip's statistics and state, then its rows: the anti-aliasing results (at most one a pixel),
  // or its pixels.
  if (section.Resumable)
    bytes += 6 * 4 + static_cast<int64_t>(sizeof(THistogram)) + 33 +
             int64_t{FRect.Width()} * FRect.Height() * (section.AAEnabled ? 16 : pixel);
  return bytes;
}

int64_t TServerEngine::ResumeDataCap() const {
  const int64_t bytes = ResumeDataBytes();
  // A zlib stream grows what it cannot compress by less than a thousandth and a little.
  return bytes == 0 ? 0 : bytes + bytes / 1000 + 1024;
}

void TServerEngine::LoadResumeData(const void* data, size_t size) {
  std::lock_guard lock(FUseLock);
  if (!FCompute) throw EServerEngineError(GaveWayText);
  FResumeLoaded = true;
  const TNetworkSection& section = FLayer->Section();
  TLayerImage& image = FCompute->Image();
  const TRect rect = FCompute->Rect();
  const TRect grown = AntiAliasingSourceRect(rect, image.GetWidth(), image.GetHeight());
  // Read where it arrived, and inflated no further than the strip can need.
  TAccessMemoryStream block(const_cast<void*>(data), static_cast<int64_t>(size));
  TDecompressionStream inflate(block, ResumeDataBytes());
  if (section.AAEnabled) {
    if (image.GetFormat() != ifFloat) throw EServerEngineError("Invalid image format");
    image.ReadRect(inflate, grown);
  }
  if (section.Resumable) {
    // A strip resumed in its anti-aliasing pass brings results, which may be the first this layer
    // holds: the pass makes its buffer only as it runs.
    if (section.AAEnabled) image.EnsureAABuffer();
    FCompute->Statistics().LoadResumeState(inflate);
    const TStripRecord strip = ReadStripRecord(inflate, rect);
    if (!(strip.Rect == rect)) throw EServerEngineError("Invalid resume state");
    FCompute->SetState(strip.State);
    FCompute->SetResumePoint(strip.Pass, strip.ResumeColumn, strip.ResumeRow);
    FCompute->SetInterrupted(strip.State == ssInterrupted);
    if (section.AAEnabled) image.ReadAARect(inflate, rect);
    else image.ReadRect(inflate, rect);
  }
  inflate.Finish();
}

void TServerEngine::StartCalculation() {
  std::lock_guard lock(FUseLock);
  StartLocked();
}

void TServerEngine::StartLocked() {
  FLayer->FStorage->TakeRefused();
  // A strip whose layer gave way fails on its own thread, so that its owner hears of it as of any end.
  if (FCompute) {
    FCompute->SetInterrupted(FCompute->State() == ssInterrupted);
    FCompute->SetState(ssRunning);
    // Resume data may have brought pixels done elsewhere: the rate counts this server's alone.
    if (FFirstPixels.load() < 0) FFirstPixels = FCompute->Statistics().GetPixels();
  }
  FStartMs = SteadyMilliseconds();
  if (FFirstStartMs.load() == 0) FFirstStartMs = FStartMs.load();
  FState = esCalculating;
  FHeld = false;
  FThread = std::thread([this] { Run(); });
}

void TServerEngine::Run() {
  SetCurrentThreadPriority(FPriority);
  FRunFailed = false;
  try {
    if (!FCompute || FLayer->FForced.load()) throw EServerEngineError(GaveWayText);
    if (FAbandoned.load()) throw EServerEngineError(AbandonedText);
    if (auto* stub = gCalculationStub.load()) stub(*FCompute);
    else FCompute->Run();
  } catch (const std::exception& error) {
    FError = error.what();
    FRunFailed = true;
  } catch (...) {
    FError = "Unknown error";
    FRunFailed = true;
  }
  FElapsedMs += SteadyMilliseconds() - FStartMs.load();
  // A stop or a snapshot that came first decides what follows the run.
  if (FHeld.exchange(true)) return;
  Finish();
}

void TServerEngine::Finish() {
  SettleRun();
  if (FFinished) FFinished(*this);
}

void TServerEngine::SettleRun() {
  bool failed = FRunFailed;
  // A strip that ends interrupted without a stop did not calculate its pixels: it failed.
  if (!failed && (!FCompute || FCompute->IsInterrupted())) {
    FError = FLayer->FForced.load() ? GaveWayText
             : FAbandoned.load()    ? AbandonedText
                                    : "The calculation was interrupted";
    failed = true;
  }
  // The formula went on without storage a local calculation would have had: its pixels are not the
  // client's.
  if (!failed && FLayer->FStorage->TakeRefused()) {
    FError = "The formula needs more memory than this server gives a client";
    failed = true;
  }
  // The strip record sent back tells the client the strip is complete, as its engine marks its own.
  if (!failed) {
    FCompute->SetState(ssDone);
    const TRect& rect = FCompute->Rect();
    NoteRate(int64_t{rect.Width()} * rect.Height());
  }
  // From here on the layer may give way: nothing after touches the strip.
  FState = failed ? esFailed : esFinished;
}

void TServerEngine::StopCalculation() {
  FHeld = true;
  {
    std::lock_guard lock(FUseLock);
    if (FCompute) FCompute->Stop();
  }
  if (FThread.joinable()) FThread.join();
}

int64_t TServerEngine::CalculatingMs() const {
  const int64_t first = FFirstStartMs.load();
  if (FState.load() != esCalculating || first == 0) return -1;
  return SteadyMilliseconds() - first;
}

void TServerEngine::Abandon() {
  // Set first: a run that starts from here on, or a snapshot that holds the strip now, fails it.
  FAbandoned = true;
  // Calls that use the strip hold its lock briefly; the caller holds the server's locks.
  std::unique_lock lock(FUseLock, std::try_to_lock);
  for (int tries = 0; !lock.owns_lock() && tries < 100; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.try_lock();
  }
  if (lock.owns_lock() && FCompute) FCompute->Stop();
}

void TServerEngine::NoteRate(int64_t pixels) {
  const int64_t elapsed = FElapsedMs.load();
  if (elapsed > 0) FRate = static_cast<double>(pixels) * 1000.0 / static_cast<double>(elapsed);
}

double TServerEngine::GetRate() const {
  std::lock_guard lock(FUseLock);
  if (FState.load() != esCalculating || !FCompute) return FRate.load();
  const int64_t elapsed = FElapsedMs.load() + (SteadyMilliseconds() - FStartMs.load());
  const int64_t pixels = FCompute->Statistics().GetMergedPixels() - std::max<int64_t>(FFirstPixels.load(), 0);
  if (elapsed <= 0 || pixels <= 0) return FRate.load();
  return static_cast<double>(pixels) * 1000.0 / static_cast<double>(elapsed);
}

std::string TServerEngine::WriteResults() {
  bool ended = false;
  std::string data;
  {
    std::lock_guard lock(FUseLock);
    // Only a run that this snapshot holds is stopped here; one that ended by itself has finished.
    const bool held = FThread.joinable() && !FHeld.exchange(true);
    if (held) {
      if (!gSnapshotWaitsForEnd.load() && FCompute) FCompute->Stop();
      FThread.join();
      if (FRunFailed || !FCompute || !FCompute->IsInterrupted() || FLayer->FForced.load() || FAbandoned.load()) {
        // Ended during the snapshot, or its layer or the strip itself is giving way.
        SettleRun();
        ended = true;
      } else {
        FCompute->SetState(ssInterrupted);
        NoteRate(FCompute->Statistics().GetPixels() - std::max<int64_t>(FFirstPixels.load(), 0));
      }
    } else if (FThread.joinable()) {
      FThread.join();  // the run holds itself and is finishing, or has finished
    }
    if (GetState() != esFailed && FCompute) {
      data = WriteResultData(*FCompute, FLayer->Section().AAEnabled);
      if (held && GetState() == esCalculating) StartLocked();
    }
  }
  // The owner hears of a run that ended here as if no snapshot had come, once the strip's lock is
  // released: its finish handling takes the connection's lock, which comes before an engine's.
  if (ended && FFinished) FFinished(*this);
  return data;
}

}  // namespace zv
