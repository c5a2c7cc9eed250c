// preview-render FILE ENTRY KIND OUT.png [--size WxH] [--cache C] [--threads N] [--formulas DIR]
// [--close-while-calculating]: renders the
// entry's preview the way the browser does (KIND parameter, fractal, gradient, formula, transformation,
// coloring, inside or outside; a fractal file's ENTRY is ignored, and a gradient ENTRY "" reads the
// whole file as a MAP palette)
// on one preview thread and writes its image, opaque RGBA. With ENTRY "*" every entry of the parameter file
// is requested in turn on the same thread, as a thumbnail run does, and OUT is a folder that gets
// ENTRY.png for each image. One line per preview: ENTRY, the states it went through (as "2,3,4"), how it
// ended ("calculated", "cached" or "failed"), the image size as WxH, and the status and detail texts (line breaks as blanks).
// With --preview-set FILE ENTRY that set is the kind's preview parameter set, and a last line "set-reads N"
// says how often the thread read it (a run over a formula file's entries loads it once).
// With --close-while-calculating the thread is released as soon as the first preview calculates, the
// previews are shut down as at program end, and "closed" is printed.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/entries/CompEntries.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "tests/driver/Driver.h"
#include "tests/driver/DriverImages.h"
#include "tests/driver/DriverLayer.h"
#include "ui/browser/core/PreviewThread.h"

namespace zv::driver {

using enum TFileTypeIndex;

namespace {

// The parameter entries a thumbnail run visits, in file order.
std::vector<std::string> ParameterEntries(const std::string& fileName) {
  std::vector<std::string> names;
  TEntryFileHandle file = FileManager().OpenFileLoaded(fileName, false);
  TEntryAccess access(*file);
  for (int i = 0; i < file->Count(); ++i) {
    TEntryData& entry = *file->GetEntry(i);
    if (entry.IsComment() || entry.GetName().find(':') != std::string::npos) continue;
    names.push_back(entry.GetName());
  }
  return names;
}

int RunPreviewRender(const Arguments& arguments) {
  TLayerOptions options;
  Arguments args = ParseLayerOptions(arguments, options);
  int32_t width = 120, height = 90;
  std::string cacheFile;
  bool closeEarly = false;
  std::string setFile, setEntry;
  Arguments rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--preview-set" && i + 2 < args.size()) {
      setFile = args[++i];
      setEntry = args[++i];
      continue;
    }
    if (args[i] == "--close-while-calculating") {
      closeEarly = true;
      continue;
    }
    if ((args[i] == "--size" || args[i] == "--cache") && i + 1 < args.size()) {
      if (args[i] == "--cache") {
        cacheFile = args[++i];
        continue;
      }
      const std::string& size = args[++i];
      const size_t x = size.find('x');
      if (x == std::string::npos) throw UsageError{"--size takes WxH"};
      width = ParseLayerNumber(size.substr(0, x), 1, 4096);
      height = ParseLayerNumber(size.substr(x + 1), 1, 4096);
      continue;
    }
    rest.push_back(args[i]);
  }
  if (rest.size() != 4) throw UsageError{};
  const auto hooks = ApplyLayerOptions(options);
  static const std::pair<const char*, TFileTypeIndex> kinds[] = {
      {"parameter", ftParameter},    {"fractal", ftFractal},   {"gradient", ftGradient},
      {"formula", ftFormula},        {"transformation", ftTransformation}, {"coloring", ftColoring},
      {"inside", ftInsideColoring}, {"outside", ftOutsideColoring}};
  TFileType* type = nullptr;
  for (const auto& [name, index] : kinds)
    if (rest[2] == name) type = FileTypeList().GetFileType(index);
  if (!type)
    throw UsageError{"KIND is parameter, fractal, gradient, formula, transformation, coloring, inside or outside"};

  std::atomic<int> setReads{0};
  if (!setFile.empty()) {
    ConfigManager().Browser->SetPreviewFileName(type, setFile);
    ConfigManager().Browser->SetPreviewEntry(type, setEntry);
    SetPreviewReadHook([&](const std::string& fileName) {
      if (fileName == setFile) ++setReads;
    });
  }
  TPreviewCache cache;
  if (!cacheFile.empty()) cache.Load(cacheFile, width, height, 1024);
  auto thread = std::make_unique<TPreviewThread>(cacheFile.empty() ? nullptr : &cache, width, height);
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> states;
  TPreviewThread* const raw = thread.get();  // the callback may run while Release takes the thread
  // The state is read under the trail's lock, and a request is posted under it: a notice of the last
  // entry that comes late then reads the new request's state, and cannot end the new entry's wait with
  // the old entry's end.
  thread->SetCallback([&, raw] {
    std::lock_guard guard(lock);
    const int state = raw->GetResult().State;
    if (states.empty() || states.back() != state) states.push_back(state);
    changed.notify_all();
  });

  const bool all = rest[1] == "*";
  const std::vector<std::string> entries = all ? ParameterEntries(rest[0]) : std::vector<std::string>{rest[1]};
  for (const std::string& entry : entries) {
    {
      std::lock_guard guard(lock);
      states.clear();
      thread->RequestFile(rest[0], entry, type);
    }
    TPreviewResult result;
    {
      std::unique_lock guard(lock);
      changed.wait(guard, [&] {
        return !states.empty() && (states.back() == pvFinished || states.back() == pvFailed ||
                                   (closeEarly && states.back() == pvCalculating));
      });
    }
    if (closeEarly) {
      TPreviewThread::Release(std::move(thread));
      ShutDownPreviewThreads(&cache);
      std::printf("closed\n");
      return 0;
    }
    result = thread->GetResult();
    std::string trail;
    {
      std::lock_guard guard(lock);
      for (const int state : states) trail += (trail.empty() ? "" : ",") + std::to_string(state);
    }
    std::string detail = result.Detail;
    std::replace_if(detail.begin(), detail.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    const char* how = result.State == pvFailed ? "failed" : thread->Calculated() ? "calculated" : "cached";
    std::printf("%s\t%s\t%s\t%dx%d\t%s\t%s\n", entry.c_str(), trail.c_str(), how, result.Width, result.Height,
                result.Status.c_str(), detail.c_str());
    std::fflush(stdout);
    if (result.State != pvFinished) continue;
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> pixels = thread->GetImage(w, h);
    const std::string out = all ? rest[3] + "/" + entry + ".png" : rest[3];
    WritePackedPng(out, w, h, [&](int32_t row, TPackedColor* line) {
      for (int32_t x = 0; x < w; ++x) line[x] = pixels[static_cast<size_t>(row) * static_cast<size_t>(w) + x];
    });
  }
  thread->SetCallback(nullptr);
  if (!setFile.empty()) {
    thread.reset();
    SetPreviewReadHook(nullptr);
    std::printf("set-reads %d\n", setReads.load());
  }
  return 0;
}

const Registration registration("preview-render",
                                "preview-render FILE ENTRY KIND OUT.png [--size WxH] [--cache C] [--threads N] "
                                "[--formulas DIR] [--preview-set FILE ENTRY] [--close-while-calculating]",
                                RunPreviewRender);

}  // namespace
}  // namespace zv::driver
