// zvpack: builds setup data from a folder tree.
//   zvpack [--version MAJOR.MINOR.RELEASE] [--image PROGRAM] FOLDER OUT
// With --image the result is a copy of the program with the data appended and its marker set,
// so the program finds its package in itself. The version defaults to this build's own.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/GenProgram.h"
#include "installer/SetupData.h"
#include "installer/SetupWriter.h"

namespace {

bool ParseNumber(const std::string& text, int32_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// "5.4.0" or "5.4.0b3": major, minor, release and an optional beta number.
bool ParseVersion(const std::string& text, zv::TProgramVersion& version) {
  std::string rest = text;
  const size_t beta = rest.find('b');
  if (beta != std::string::npos) {
    if (!ParseNumber(rest.substr(beta + 1), version.FBeta)) return false;
    rest.resize(beta);
  }
  const size_t first = rest.find('.');
  const size_t second = first == std::string::npos ? first : rest.find('.', first + 1);
  if (second == std::string::npos) return false;
  return ParseNumber(rest.substr(0, first), version.FMajor) &&
         ParseNumber(rest.substr(first + 1, second - first - 1), version.FMinor) &&
         ParseNumber(rest.substr(second + 1), version.FRelease);
}

int Usage() {
  std::fputs("usage: zvpack [--version MAJOR.MINOR.RELEASE[bBETA]] [--image PROGRAM] FOLDER OUT\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  zv::TProgramVersion version = zv::ProgramInformation().GetVersion();
  std::string image;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--version" || arg == "--image") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--image") image = value;
      else if (!ParseVersion(value, version)) return Usage();
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) return Usage();
  try {
    zv::WriteSetupPackage(paths[0], paths[1], version, zv::UnixTimeToDateTime(time(nullptr)), image);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
