// A layer's location and transformations come from parameter files anyone may hand over: any bytes give
// a mapping or an error, never a crash; a mapping that was read writes text that reads back to the same
// text, and its middle pixel maps to its centre.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "compiler/CompRunTimeContext.h"
#include "engine/FracMapping.h"
#include "foundation/anim/AnimGeneral.h"

namespace {

using namespace zv;

std::string TextOf(TMapping& mapping) {
  TParWriter writer;
  mapping.WriteToPar(writer, 0);
  writer.Finish();
  return writer.GetEntryText("Fuzzed", false);
}

TAnimationContainer& Container() {
  static TAnimationContainer* container =
      new TAnimationContainer(TIntfRef<IAnimationController>(new TDummyAnimationController));
  return *container;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMapping mapping(&Container());
  mapping.SetImageSize(64, 48);
  try {
    auto reader = TParReader::CreateFromText(std::string(reinterpret_cast<const char*>(data), size));
    mapping.ReadFromPar(*reader, TMapping::OpaqueBlack);
  } catch (const Exception&) {
    return 0;
  }
  const std::string written = TextOf(mapping);
  TMapping copy(&Container());
  copy.SetImageSize(64, 48);
  auto reader = TParReader::CreateFromText(written);
  copy.ReadFromPar(*reader, TMapping::OpaqueBlack);
  if (TextOf(copy) != written) std::abort();

  // Double precision only: deep locations would turn every input into a slow arbitrary-precision run.
  TFloatConfiguration configuration;
  TRunTimeContext* context = CreateRunTimeContext(configuration);
  context->Vars.Double.ScreenPixel[0] = 32;
  context->Vars.Double.ScreenPixel[1] = 24;
  mapping.Mapper().Map(*context);
  const double centre = static_cast<double>(TextToFloat(mapping.Center().GetRealText()));
  if (context->Vars.Double.Pixel[0] != centre && !(centre != centre)) std::abort();
  FreeRunTimeContext(context);
  return 0;
}
