#pragma once
// What the layer subcommands share: a document in miniature that holds one calculated layer (its
// animation controller, its calculation policy and its dirty-rectangle list), reads the first
// entry of a parameter file as the layer's section, calculates it at a size and waits for the end.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/FracLayer.h"
#include "foundation/anim/AnimController.h"
#include "tests/driver/Driver.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/LoopbackServer.h"

namespace zv::driver {

struct TLayerOptions {
  int32_t Threads = 1;
  int32_t Servers = 0;
  int32_t Arbitrary = -1;  // the configured setting when -1
  std::string FormulaFolder;
  // The program's default: x87 code unless the setting "GenerateSSE2Code" is on.
  bool SSE2 = false;
};

// Takes "--threads N", "--servers N", "--arbitrary never|needed|always", "--formulas DIR" and
// "--sse2 on|off" out of args and returns the other arguments.
Arguments ParseLayerOptions(const Arguments& args, TLayerOptions& options);
// Sets the thread count and precision setting of the options, and installs the formula folder's hooks
// when one is given (they stay installed while the result lives).
std::unique_ptr<test::FormulaFolderHooks> ApplyLayerOptions(const TLayerOptions& options);
// Takes "--work" out of args: true when it was there.
bool TakeWorkOption(Arguments& args);
// "work POINTS ITERATIONS": what the process calculated so far, for benchmarks that check that both
// sides of a pair did the same work.
void PrintCalculatedWork();
// A whole number in [minimum, maximum], else a usage error.
int32_t ParseLayerNumber(const std::string& text, int32_t minimum, int32_t maximum);

// Lives on the stack of its subcommand: its references are not counted.
class TLayerDocument final : public ICalculatePolicy {
public:
  explicit TLayerDocument(const TLayerOptions& options);
  ~TLayerDocument();

  int32_t QueryInterface(const TGuid& iid, void** object) override;
  int32_t _AddRef() override { return 1; }
  int32_t _Release() override { return 1; }
  bool IsHighPriority() override { return true; }
  TIntfRef<ICalculatePolicyManager> GetManager() override { return FManager; }
  bool IsParallel() override { return true; }
  void SetManager(ICalculatePolicyManager* manager) override { FManager = TIntfRef<ICalculatePolicyManager>(manager); }

  // Reads the first entry of the file as the layer's section, at that size, and calculates it.
  void Load(const std::string& fileName, int32_t width, int32_t height);
  // Waits until the layer's calculation has ended.
  void WaitForEnd();
  TLayer& Layer() { return *FLayer; }

  // "double 16 PIXELS CALCULATED INSIDE SMALLEST LARGEST done": float type, digits, pixels,
  // calculated points, inside points, smallest and largest iteration count, final state.
  std::string Figures() const;
  // One line per run-time message of the calculation.
  std::string Messages() const;

private:
  void CalculationEnded(TLayerEngine*);

  TLayerOptions FOptions;
  // The slots find their entries in the formula folder.
  std::unique_ptr<test::FormulaFolderHooks> FHooks;
  TIntfRef<ICalculatePolicyManager> FManager;
  TAnimationController FController;
  std::unique_ptr<TAnimationContainer> FContainer;
  TUpdateRectList FUpdates;
  std::unique_ptr<TLayer> FLayer;
  // --servers: per connection, a layer of the same text that calculates the strips lent to it. Each has
  // its own image: a multi-pass strip fills blocks with coarse colours before it refines them, which
  // must not reach another connection's finished pixels.
  std::vector<std::unique_ptr<TUpdateRectList>> FServerUpdates;
  std::vector<std::unique_ptr<TLayer>> FServerLayers;
  std::vector<TIntfRef<test::TLoopbackConnection>> FConnections;
  std::mutex FLock;
  std::condition_variable FEnded;
  int32_t FEnds = 0;
  int32_t FMessagesBefore = 0;
};

}  // namespace zv::driver
