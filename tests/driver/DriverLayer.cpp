/*
 * Parses the options of the layer subcommands, applies them to the process, and drives one layer
 * from parameter text to its statistics and messages. Load builds and connects the server layers
 * first and then lets the main layer calculate; WaitForEnd blocks until the end callback reports a
 * finished state. Figures and Messages read the results, so call them after WaitForEnd when final
 * values are wanted. The lock and condition variable link the calculating side with the waiting
 * one.
 */
#include "tests/driver/DriverLayer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "compiler/CompErrors.h"
#include "compiler/CompX86Generator.h"
#include "engine/FracFormula.h"
#include "engine/FracLayerSettings.h"
#include "engine/FracMapping.h"
#include "engine/FracStatistics.h"
#include "platform/Stream.h"

namespace zv::driver {

int32_t ParseLayerNumber(const std::string& text, int32_t minimum, int32_t maximum) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "4x" stops before the end, and a value beyond int32_t sets
  // error. Both bounds are allowed values.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
    throw UsageError{"'" + text + "' is out of range"};
  return value;
}

Arguments ParseLayerOptions(const Arguments& args, TLayerOptions& options) {
  Arguments rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // An option must be listed here and also get its own branch below, since the last branch takes
    // whatever remains as the formula folder.
    const bool known = option == "--threads" || option == "--servers" || option == "--arbitrary" ||
                       option == "--formulas" || option == "--sse2";
    if (!known) {
      rest.push_back(option);
      continue;
    }
    // The next word is taken as the value whatever it looks like, so "--threads --work" fails as a
    // number and does not leave "--work" in the rest.
    if (i + 1 >= args.size()) throw UsageError{option + " needs a value"};
    const std::string& value = args[++i];
    if (option == "--threads") {
      options.Threads = ParseLayerNumber(value, 1, 256);
    } else if (option == "--servers") {
      options.Servers = ParseLayerNumber(value, 0, 64);
    } else if (option == "--arbitrary") {
      if (value == "never") options.Arbitrary = apNever;
      else if (value == "needed") options.Arbitrary = apWhenNecessary;
      else if (value == "always") options.Arbitrary = apAlways;
      else throw UsageError{"--arbitrary takes never, needed or always"};
    } else if (option == "--sse2") {
      if (value != "on" && value != "off") throw UsageError{"--sse2 on|off"};
      options.SSE2 = value == "on";
    } else {
      options.FormulaFolder = value;
    }
  }
  return rest;
}

std::unique_ptr<test::FormulaFolderHooks> ApplyLayerOptions(const TLayerOptions& options) {
  // A negative value means that no choice was given and leaves the configured precision setting
  // alone.
  if (options.Arbitrary >= 0) SetLayerArbitraryPrecision(options.Arbitrary);
  SetLayerThreadCount(options.Threads);
  // The switch is process-wide and only ever turned off, as the program does at its start.
  if (!options.SSE2) DisableSSE2CodeGeneration();
  if (options.FormulaFolder.empty()) return nullptr;
  return std::make_unique<test::FormulaFolderHooks>(options.FormulaFolder);
}

bool TakeWorkOption(Arguments& args) {
  // Removes the first occurrence only; a second "--work" stays among the arguments.
  const auto at = std::find(args.begin(), args.end(), "--work");
  if (at == args.end()) return false;
  args.erase(at);
  return true;
}

void PrintCalculatedWork() {
  const TCalculatedWork work = CalculatedWork();
  std::printf("work %lld %lld\n", static_cast<long long>(work.Points), static_cast<long long>(work.Iterations));
}

TLayerDocument::TLayerDocument(const TLayerOptions& options) : FOptions(options) {
  FHooks = ApplyLayerOptions(options);
  FContainer = std::make_unique<TAnimationContainer>(TIntfRef<IAnimationController>(&FController));
  FLayer = std::make_unique<TLayer>(FContainer.get(), 0, this, &FUpdates);
  FLayer->OnCalculationEnd = [this](TLayerEngine* layer) { CalculationEnded(layer); };
  // The message list belongs to the whole process, so its length now marks where this document's
  // own messages begin.
  FMessagesBefore = ErrorManager().Count();
}

TLayerDocument::~TLayerDocument() {
  // Connections go first because they calculate on the server layers. The main layer is then
  // stopped and destroyed by hand: members are destroyed in reverse order, so otherwise FEnded and
  // FLock would be gone before the layer whose end callback uses them.
  for (auto& connection : FConnections) connection->Disconnect();
  FLayer->Stop();
  FLayer.reset();
  FManager = nullptr;
}

int32_t TLayerDocument::QueryInterface(const TGuid& iid, void** object) {
  *object = iid == ICalculatePolicy::IID ? static_cast<ICalculatePolicy*>(this) : nullptr;
  return *object != nullptr ? S_OK : E_NOINTERFACE;
}

void TLayerDocument::CalculationEnded(TLayerEngine*) {
  // Changing the count and notifying under the lock keeps a waiter from missing the wake-up
  // between its state check and its sleep, provided the layer's state has changed before this
  // callback runs.
  std::lock_guard<std::mutex> lock(FLock);
  ++FEnds;
  FEnded.notify_all();
}

void TLayerDocument::Load(const std::string& fileName, int32_t width, int32_t height) {
  TMemoryStream file;
  file.LoadFromFile(fileName);
  TParReader reader;
  try {
    reader.LoadText(file.ToString());
  } catch (const EEntryError&) {
    throw reader.CreateError();
  }
  // Runs before the main layer's update, so that the connections are in place when its calculation
  // starts. Each server layer parses the text with its own reader, which leaves the outer one
  // unread for the main layer.
  for (int32_t i = 0; i < FOptions.Servers; ++i) {
    // A server's layer stays inside an update: it never calculates itself, only lends its strips.
    FServerUpdates.push_back(std::make_unique<TUpdateRectList>());
    FServerLayers.push_back(std::make_unique<TLayer>(FContainer.get(), 0, this, FServerUpdates.back().get()));
    TLayer& server = *FServerLayers.back();
    server.BeginUpdate();
    TParReader serverReader;
    serverReader.LoadText(file.ToString());
    server.SetSize(width, height);
    server.ReadItem(serverReader, nullptr);
    // Follows ReadItem, so that the precision is selected for the size and section just set, and
    // comes before the connection can hand this layer any strips.
    server.SelectPrecision();
    server.UpdateConstants();
    // The server layer calculates the lent strips; it never calculates itself.
    FConnections.emplace_back(new test::TLoopbackConnection(test::CalculateOnLayer(server)));
    FConnections.back()->Connect();
  }
  FLayer->BeginUpdate();
  try {
    FLayer->SetSize(width, height);
    FLayer->ReadItem(reader, nullptr);
  } catch (...) {
    // Balances BeginUpdate on the failing path too, so the layer is not left inside an update when
    // the error reaches the caller.
    FLayer->EndUpdate();
    throw;
  }
  FLayer->EndUpdate();
}

void TLayerDocument::WaitForEnd() {
  {
    std::unique_lock<std::mutex> lock(FLock);
    // The state is tested before the first sleep, so a calculation that ended earlier returns at
    // once, and a spurious wake-up goes back to waiting.
    FEnded.wait(lock, [&] { return FLayer->GetCalculationState() != lsCalculating; });
  }
  // The finishing thread may still be on its way out.
  FLayer->Stop();
}

std::string TLayerDocument::Figures() const {
  const TFloatConfiguration& configuration = FLayer->GetFloatConfiguration();
  const char* type = configuration.FloatType() == ftDouble     ? "double"
                     : configuration.FloatType() == ftExtended ? "extended"
                                                               : "arbitrary";
  // The digits are fixed for the two hardware types, 16 for double and 19 for extended; only
  // arbitrary precision asks the configuration.
  const int32_t digits = configuration.FloatType() == ftDouble     ? 16
                         : configuration.FloatType() == ftExtended ? 19
                                                                   : configuration.Precision();
  const TLayerStatistics& statistics = FLayer->GetStatistics();
  const uint8_t state = FLayer->GetCalculationState();
  // Any state other than idle or calculating is reported as interrupted.
  const char* stateText = state == lsIdle ? "done" : state == lsCalculating ? "calculating" : "interrupted";
  return std::string(type) + " " + std::to_string(digits) + " " + std::to_string(statistics.GetTotalPixels()) + " " +
         std::to_string(statistics.GetPixelsWithIterations()) + " " + std::to_string(statistics.GetInsidePixels()) +
         " " + std::to_string(statistics.GetSmallest()) + " " + std::to_string(statistics.GetLargest()) + " " +
         stateText;
}

std::string TLayerDocument::Messages() const {
  std::string text;
  const int32_t count = ErrorManager().Count();
  // Starts at the count taken in the constructor and passes over messages of other kinds, such as
  // those not raised at run time. A message without an error code counts as printed output: the
  // text "x=1" gives the fields msg, print and x=1, separated by tabs.
  for (int32_t i = FMessagesBefore; i < count; ++i) {
    const TCompilerMessage message = ErrorManager().GetMessage(i);
    if (message.Kind != TCompilerMessage::mkRunTime) continue;
    const std::string kind = message.RunTimeCode == reNone ? "print" : RunTimeErrorName(message.RunTimeCode);
    text += "msg\t" + kind + "\t" + message.Text + "\n";
  }
  return text;
}

}  // namespace zv::driver
