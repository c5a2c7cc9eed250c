#pragma once
// The render server's side of a strip: a layer loaded from a client's parameter text (with the formula
// entries it sent, kept in a virtual account of its own), the per-connection cache of those texts and
// layers, and the engine that calculates one strip on its own thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/anim/AnimController.h"
#include "network/NetProtocol.h"
#include "platform/Exception.h"

namespace zv {

class TLayer;
class TCompute;
class TUpdateRectList;
class TVirtualAccount;
class TAnimationContainer;

class EServerEngineError : public Exception {
public:
  using Exception::Exception;
};

// Bytes of layer images all connections may hold at once. A layer's share is counted before its
// image is allocated, so a client cannot make the server reserve what the budget does not allow.
class TServerImageBudget {
public:
  explicit TServerImageBudget(int64_t bytes) : FLimit(bytes) {}
  // False when the bytes do not fit.
  bool Reserve(int64_t bytes);
  void Release(int64_t bytes) { FUsed.fetch_sub(bytes); }
  int64_t Used() const { return FUsed.load(); }

private:
  const int64_t FLimit;
  std::atomic<int64_t> FUsed{0};
};

// What a layer image may cost per pixel at most (float colours with their anti-aliasing samples).
constexpr int64_t ServerBytesPerPixelEstimate = 32;

// One parameter text loaded into a layer that calculates nothing by itself: strips of it are made
// and run by the engines.
class TServerLayer {
public:
  // Raises EServerEngineError (or the readers' errors) when the text cannot be loaded.
  TServerLayer(const std::string& text, const TParameterRecord& record, TServerImageBudget& budget);
  ~TServerLayer();
  TServerLayer(const TServerLayer&) = delete;
  TServerLayer& operator=(const TServerLayer&) = delete;

  TLayer& Layer() { return *FLayer; }
  const TNetworkSection& Section() const { return FSection; }
  bool Matches(const TParameterRecord& record) const;

private:
  TServerImageBudget& FBudget;
  int64_t FReserved = 0;
  TParameterRecord FRecord;
  TNetworkSection FSection;
  TVirtualAccount* FAccount = nullptr;
  TAnimationController FController;
  std::unique_ptr<TAnimationContainer> FContainer;
  std::unique_ptr<TUpdateRectList> FUpdates;
  std::unique_ptr<TLayer> FLayer;
};

// Per connection: the last texts the client sent (found by CRC-32 and length) and the last layers
// loaded from them.
class TParameterCache {
public:
  static constexpr size_t MaxTexts = 4;
  static constexpr size_t MaxLayers = 2;

  // A text the client sent; the oldest is dropped beyond MaxTexts.
  void AddText(const TParameterRecord& record, std::string text);
  bool HasText(const TParameterRecord& record) const;
  // The layer for the record, loaded from the cached text when none matches.
  // busy: a matching layer that may not be shared, for a fresh one is loaded.
  std::shared_ptr<TServerLayer> GetLayer(const TParameterRecord& record, TServerImageBudget& budget,
                                         const std::function<bool(const TServerLayer&)>& busy = {});

private:
  struct TText {
    uint32_t Crc;
    int32_t Length;
    std::string Text;
  };
  std::deque<TText> FTexts;
  std::deque<std::shared_ptr<TServerLayer>> FLayers;
};

// Engine states.
constexpr uint8_t esReady = 1;
constexpr uint8_t esCalculating = 2;
constexpr uint8_t esFinished = 3;
constexpr uint8_t esFailed = 4;

// One strip of a loaded layer, calculated on its own thread.
class TServerEngine {
public:
  // finished runs on the calculation thread when the strip ends (finished or failed, not stopped),
  // or on the caller's thread when a snapshot finds it ended. priority: the calculation thread's
  // priority index (0 idle to 3 normal).
  TServerEngine(std::shared_ptr<TServerLayer> layer, const TRect& rect, int priority,
                std::function<void(TServerEngine&)> finished);
  ~TServerEngine();

  // The CALC block; raises when it does not fit the strip exactly.
  void LoadResumeData(const void* data, size_t size);
  // Starts the strip, or resumes it where a stop left it.
  void StartCalculation();
  void StopCalculation();

  uint8_t GetState() const { return FState.load(); }
  // Pixels per second of the strip, as known at its last snapshot or its end.
  double GetRate() const;
  // The STAT block: the strip as far as it got. A running strip is stopped for the snapshot and
  // resumes afterwards, keeping its elapsed time; one found ended by then is finished here.
  std::string WriteResults();
  const std::string& GetError() const { return FError; }  // after esFailed
  const TServerLayer& Layer() const { return *FLayer; }
  // Where the strip reads and writes the layer image: its rectangle, one pixel wider and taller under
  // anti-aliasing.
  const TRect& ImageArea() const { return FImageArea; }

  // For tests: a snapshot waits for the strip to end by itself instead of stopping it.
  static void SetSnapshotWaitsForEnd(bool wait);

private:
  void Run();
  // The end of a run nobody stopped: state, then the owner's finish handling.
  void Finish();
  // Pixels per second over the runs so far.
  void NoteRate(int64_t pixels);

  std::shared_ptr<TServerLayer> FLayer;
  std::unique_ptr<TCompute> FCompute;
  TRect FImageArea{};
  const int FPriority;
  std::function<void(TServerEngine&)> FFinished;
  std::thread FThread;
  std::atomic<uint8_t> FState{esReady};
  // Whoever sets it first ends the run: the run itself (Finish), or a stop or snapshot that stops it.
  std::atomic<bool> FHeld{false};
  bool FRunFailed = false;  // written by the calculation thread before it ends
  std::string FError;       // written before FState becomes esFailed
  std::chrono::steady_clock::time_point FStart;
  std::atomic<int64_t> FElapsedMs{0};  // of the runs before the current one
  std::atomic<double> FRate{0};
};

}  // namespace zv
