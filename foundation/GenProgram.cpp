/*
 * Gathers the program's version, product name, title and server-mode flag once per process.
 * ProgramInformation builds the single object on its first call, taking the arguments from
 * /proc/self/cmdline, so it works without anything handed over from main.
 */
#include "foundation/GenProgram.h"

#include <fstream>
#include <iterator>

namespace zv {

// The date this release was built, shown in the about box.
constexpr int buildYear = 2026, buildMonth = 12, buildDay = 12;

bool IsServerModeArgument(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0].size() != 7) return false;
  static const char server[] = "/server";
  for (size_t i = 0; i < 7; ++i) {
    char c = arguments[0][i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != server[i]) return false;
  }
  return true;
}

TProgramInformation::TProgramInformation(const std::vector<std::string>& arguments)
    : FBuildDate(EncodeDate(buildYear, buildMonth, buildDay)),
      FCopyright(GetVersionInfoText(viLegalCopyright)),
      FProductName(GetVersionInfoText(viProductName)),
      FServerMode(IsServerModeArgument(arguments)) {
  const std::string versionText = GetVersionInfoText(viProductVersion);
  if (!versionText.empty()) {
    try {
      FVersion.Parse(versionText);
    } catch (const EProgramVersionError&) {
      // A damaged version block leaves the version at its default.
    }
  }
  // Composed last, because it needs the parsed version; with an empty or damaged version text it
  // shows the default.
  FTitle = FProductName + " " + FVersion.ToString();
}

TProgramInformation& ProgramInformation() {
  // A function-local static is initialised once even when threads call at the same time.
  static TProgramInformation information([] {
    std::vector<std::string> arguments;
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < text.size()) {
      // Arguments end in zero bytes: "app", zero, "/server", zero gives two entries.
      size_t end = text.find('\0', start);
      if (end == std::string::npos) end = text.size();
      arguments.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    if (!arguments.empty()) arguments.erase(arguments.begin());  // the program itself
    return arguments;
  }());
  return information;
}

}  // namespace zv
