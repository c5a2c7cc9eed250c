// zfr-write FILE ENTRY W H OUT.zfr [--stop-after-ms T] [--pause-before-rename] [--formulas DIR]: loads
// the entry into a displayed document of W x H, calculates (stopping after T ms when given) and saves a
// fractal file; with --pause-before-rename it prints "temporary" and the temporary file's name once
// that file is complete and waits there to be killed.
// zfr-read IN.zfr OUT.png [--formulas DIR]: opens the fractal file, prints the header fields
// ("magic", "version", ... one a line) and each layer's state ("layer K STATE"), and writes the
// merged image, RGBA.
// zfr-resume IN.zfr OUT.zfr [--formulas DIR]: opens the fractal file, finishes the calculation and
// saves.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "document/FracFile.h"
#include "foundation/GenClasses.h"
#include "foundation/GenZlib.h"
#include "platform/Stream.h"
#include "tests/driver/DriverDocument.h"
#include "tests/driver/DriverImages.h"
#include "tests/driver/DriverLayer.h"

namespace zv::driver {
namespace {

// Tells the test the temporary file and waits to be killed between the write and the rename.
void PauseBeforeRename(const std::string& tempName) {
  std::printf("temporary\t%s\n", tempName.c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}

int RunWrite(const Arguments& arguments) {
  TLayerOptions options;
  Arguments args = ParseLayerOptions(arguments, options);
  int32_t stopAfter = -1;
  Arguments rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--stop-after-ms" && i + 1 < args.size())
      stopAfter = ParseLayerNumber(args[++i], 0, 3600000);
    else if (args[i] == "--pause-before-rename")
      TSafeFileStream::BeforeReplace = PauseBeforeRename;
    else
      rest.push_back(args[i]);
  }
  if (rest.size() != 5) throw UsageError{};
  const auto hooks = ApplyLayerOptions(options);
  TWaitingFractal fractal;
  LoadSizedEntry(fractal, rest);
  if (stopAfter >= 0)
    fractal.WaitForEndOrTime(stopAfter);
  else
    fractal.WaitForEnd();
  TFractalWriter(fractal, rest[4]).Execute();
  fractal.StopLayers();
  return 0;
}

void PrintHeader(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead);
  uint8_t bytes[FractalFileHeaderSize];
  stream.ReadBuffer(bytes, FractalFileHeaderSize);
  TFractalFileHeader header;
  header.Decode(bytes);
  std::printf("magic\t%.12s\nversion\t%d\ntext\t%d\t%d\nstates\t%d\t%d\nimages\t%d\nsize\t%d\t%d\nlayers\t%d\n"
              "elapsed\t%.17g\n",
              header.Magic, header.Version, header.TextOffset, header.TextLength, header.StateOffset,
              header.StateLength, header.ImageOffset, header.Width, header.Height, header.LayerCount, header.Elapsed);
}

// The two file arguments of zfr-read and zfr-resume; runs the job on the opened document.
int WithOpenedFile(const Arguments& arguments, void (*job)(TWaitingFractal&, const Arguments&)) {
  TLayerOptions options;
  const Arguments args = ParseLayerOptions(arguments, options);
  if (args.size() != 2) throw UsageError{};
  const auto hooks = ApplyLayerOptions(options);
  TWaitingFractal fractal;
  TFractalReader(fractal, args[0]).Execute();
  job(fractal, args);
  return 0;
}

void ShowFile(TWaitingFractal& fractal, const Arguments& args) {
  // An interrupted layer would resume: the image is shown as the file holds it.
  fractal.StopLayers();
  PrintHeader(args[0]);
  const TLayerRefList& flat = fractal.GetFlatList();
  int32_t k = 0;
  for (int i = -1; flat.NextLayer(i);) {
    TLayerEngine& layer = *flat.Layers(i);
    std::printf("layer\t%d\t%d\t%s\n", k++, layer.GetCalculationState(), layer.IsComplete() ? "complete" : "partial");
  }
  WriteMergedPng(fractal, args[1]);
}

void FinishFile(TWaitingFractal& fractal, const Arguments& args) {
  fractal.ResumeLayers();
  fractal.WaitForEnd(true);
  TFractalWriter(fractal, args[1]).Execute();
  fractal.StopLayers();
}

int RunRead(const Arguments& arguments) { return WithOpenedFile(arguments, ShowFile); }
int RunResume(const Arguments& arguments) { return WithOpenedFile(arguments, FinishFile); }

const Registration writeRegistration("zfr-write",
                                     "zfr-write FILE ENTRY W H OUT.zfr [--stop-after-ms T] [--pause-before-rename] [--formulas DIR]",
                                     RunWrite);
const Registration readRegistration("zfr-read", "zfr-read IN.zfr OUT.png [--formulas DIR]", RunRead);
const Registration resumeRegistration("zfr-resume", "zfr-resume IN.zfr OUT.zfr [--formulas DIR]", RunResume);

}  // namespace
}  // namespace zv::driver
