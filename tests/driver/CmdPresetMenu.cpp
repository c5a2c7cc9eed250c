// zvdriver preset-menu FILE KIND: the preset section a menu of the preset kind (12 layer .. 16 outside
// colouring) shows for the preset file: one line "TAG<TAB>CAPTION<TAB>HINT" per item in file order, or
// "hidden" when the file is missing and the section's separator is hidden.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/driver/Driver.h"
#include "ui/tools/core/PresetFiles.h"

namespace zv::driver {
namespace {

int Run(const Arguments& args) {
  if (args.size() != 2) throw UsageError{"expected FILE KIND"};
  const int number = std::stoi(args[1]);
  const std::optional<TFileTypeIndex> kind = FileKindOf(number);
  if (!kind || PresetKindName(*kind).empty()) {
    std::fprintf(stderr, "preset-menu: %d is no preset kind\n", number);
    return 2;
  }
  const std::vector<TPresetItem> items = PresetMenuItems(args[0], *kind);
  if (items.empty()) std::printf("hidden\n");
  for (const TPresetItem& item : items) std::printf("%d\t%s\t%s\n", item.Tag, item.Caption.c_str(), item.Hint.c_str());
  return 0;
}

Registration reg("preset-menu", "preset-menu FILE KIND", &Run);

}  // namespace
}  // namespace zv::driver
