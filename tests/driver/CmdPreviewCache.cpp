// preview-cache CACHE W H CAPACITY < SCRIPT: opens the preview cache file CACHE with previews of at most
// W x H and CAPACITY slots, then runs the script's lines:
//   store W H SEED KEY...  stores a W x H image (byte i of row y = (SEED + 7y + i) mod 256) under the key text
//   lookup KEY...          "hit W H CRC" (CRC-32 of the pixels) or "miss"
//   reload                 closes the file and opens it again with the current settings
//   settings W H CAPACITY  a change of the browser settings
//   clear                  empties the cache
//   dump                   "on N" or "off N", then "slot S key K stamp T" from least to most recently used
// store prints "stored" or "skipped".
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "foundation/GenUtils.h"
#include "tests/driver/Driver.h"
#include "ui/browser/core/PreviewCache.h"

namespace zv::driver {
namespace {

int32_t ParseInt(const std::string& text) {
  try {
    size_t used = 0;
    const long value = std::stol(text, &used);
    if (used == text.size()) return static_cast<int32_t>(value);
  } catch (const std::exception&) {
  }
  throw UsageError{"not a number: " + text};
}

std::string RestOf(std::istringstream& in) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest;
}

int RunPreviewCache(const Arguments& args) {
  if (args.size() != 4) throw UsageError{};
  int32_t width = ParseInt(args[1]);
  int32_t height = ParseInt(args[2]);
  int32_t capacity = ParseInt(args[3]);
  TPreviewCache cache;
  cache.Load(args[0], width, height, capacity);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    if (!(in >> command)) continue;
    if (command == "store") {
      std::string w, h, seed;
      in >> w >> h >> seed;
      const int32_t imageWidth = ParseInt(w);
      const int32_t imageHeight = ParseInt(h);
      const int32_t start = ParseInt(seed);
      const bool stored = cache.Store(RestOf(in), imageWidth, imageHeight, [&](int32_t row, uint8_t* pixels) {
        for (int32_t i = 0; i < imageWidth * 3; ++i) pixels[i] = static_cast<uint8_t>(start + 7 * row + i);
      });
      std::printf("%s\n", stored ? "stored" : "skipped");
    } else if (command == "lookup") {
      const auto image = cache.Lookup(RestOf(in));
      if (image)
        std::printf("hit %d %d %08x\n", image->Width, image->Height,
                    UpdateCrc32(0, image->Pixels.data(), image->Pixels.size()));
      else
        std::printf("miss\n");
    } else if (command == "reload") {
      cache.Close();
      cache.Load(args[0], width, height, capacity);
    } else if (command == "settings") {
      std::string w, h, c;
      in >> w >> h >> c;
      width = ParseInt(w);
      height = ParseInt(h);
      capacity = ParseInt(c);
      cache.ChangeSettings(width, height, capacity);
    } else if (command == "clear") {
      cache.Clear();
    } else if (command == "dump") {
      std::printf("%s %d\n", cache.IsOn() ? "on" : "off", cache.Count());
      for (const auto& record : cache.RecencyOrder())
        std::printf("slot %d key %08x stamp %u\n", record.Slot, record.Key, record.Stamp);
    } else {
      throw UsageError{"unknown command " + command};
    }
    std::fflush(stdout);
  }
  return 0;
}

const Registration registration("preview-cache", "preview-cache CACHE W H CAPACITY < SCRIPT", RunPreviewCache);

}  // namespace
}  // namespace zv::driver
