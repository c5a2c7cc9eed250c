#pragma once
// The installer's settings files: INI texts of sections and NAME=VALUE lines. Comment lines begin
// with ";"; lines end with CR LF, LF or CR; names and values are trimmed of blanks; section and
// value names compare without regard to ASCII case. A section that appears twice is read as one.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv {

class TSetupIniFile {
public:
  using TLine = std::pair<std::string, std::string>;  // name, value

  TSetupIniFile() = default;
  explicit TSetupIniFile(std::string_view text);

  // The value of the first line of that name in the section, else the default.
  std::string ReadString(std::string_view section, std::string_view name, const std::string& fallback = {}) const;
  // A whole number (not 0 is true) or yes, no, true, false; anything else gives the default.
  bool ReadBool(std::string_view section, std::string_view name, bool fallback) const;
  // Every NAME=VALUE line of the section in file order; empty when there is no such section.
  std::vector<TLine> ReadSection(std::string_view section) const;
  // Every NAME=VALUE line of the file, whatever its section.
  const std::vector<TLine>& AllLines() const { return FAll; }

private:
  struct TSection {
    std::string Name;
    std::vector<size_t> Lines;  // indexes into FAll
  };
  std::vector<TSection> FSections;
  std::vector<TLine> FAll;
};

// The text without blanks, tabs and line breaks at either end.
std::string TrimBlanks(std::string_view text);

}  // namespace zv
