#pragma once
// The calculate engine a layer makes.
//
// Until the document's shared pool of calculation threads is in place, a layer's engine runs its
// strips on threads of its own: the area is cut into vertical strips of a multiple of 16 pixels,
// handed out nearest the image centre first; a stop interrupts the running strips at their resume
// points, and a later start continues them.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/FracCompute.h"
#include "engine/FracResume.h"
#include "engine/FracThreads.h"
#include "platform/Geometry.h"

namespace zv {

class TLayerStatistics;

// The calculate engine of a layer.
TIntfRef<ICalculateEngine> CreateLayerCalculateEngine(ICalculateEngineOwner& owner, TLayerStatistics& statistics);

class TLayerCalculation final : public TInterfacedObject, public ICalculateEngine {
public:
  explicit TLayerCalculation(ICalculateEngineOwner& owner);
  ~TLayerCalculation() override;
  TLayerCalculation(const TLayerCalculation&) = delete;
  TLayerCalculation& operator=(const TLayerCalculation&) = delete;

  int32_t QueryInterface(const TGuid& iid, void** object) override { return TInterfacedObject::QueryInterface(iid, object); }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }

  void ReadResumeState(TStream& stream, const TRect& bounds) override;
  void WriteResumeState(TStream& stream) override;
  void LoadRecord(const TEngineRecord& record) override;
  TEngineRecord Record() override;
  void ClearStrips() override;
  void Start(const TRect& areaA, const TRect& areaB, uint8_t flags) override;
  bool Stop() override;
  bool IsComplete() override;

protected:
  void* FindInterface(const TGuid& iid) override;

private:
  void MakeStrips(const TRect& areaA, const TRect& areaB, int32_t count);
  void ThreadBody();
  TCompute* TakeStrip();
  // True when the caller released the last running strip and nothing is left to hand out.
  bool ReleaseStrip(TCompute* strip, bool failed);
  void JoinThreads();
  int32_t ThreadCount(uint8_t flags);

  ICalculateEngineOwner& FOwner;
  std::vector<std::unique_ptr<TCompute>> FStrips;
  std::vector<TCompute*> FFailed;  // not handed out again in this calculation
  int32_t FStripWidth = 0;
  std::mutex FLock;
  bool FStopping = false;
  int32_t FRunning = 0;  // strips bound to threads
  std::vector<std::thread> FThreads;
};

}  // namespace zv
