/*
 * Parses INI text once, in the constructor, and answers lookups from memory. FAll holds the name
 * and value pairs in file order, and each section lists indexes into it, so the text itself is not
 * needed afterwards. Section and key names are compared without regard to ASCII case.
 */
#include "installer/SetupIniFile.h"

#include <charconv>

#include "platform/AsciiText.h"

namespace zv {

std::string TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t first = 0, last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

TSetupIniFile::TSetupIniFile(std::string_view text) {
  // Left in place, a UTF-8 byte order mark would become part of the first line and hide a section
  // header there.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  TSection* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = TrimBlanks(text.substr(start, end - start));
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);

    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // "[ Files ] x" gives "Files"; without a closing bracket the rest of the line is the name.
      const std::string name = TrimBlanks(std::string_view(line).substr(1, close == std::string::npos ? std::string::npos : close - 1));
      current = nullptr;
      // A repeated header continues the earlier section. The pointer is set anew at each header,
      // so it does not outlive a growth of FSections.
      for (TSection& section : FSections)
        if (SameTextAscii(section.Name, name)) current = &section;
      if (!current) current = &FSections.emplace_back(TSection{name, {}});
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    FAll.emplace_back(TrimBlanks(std::string_view(line).substr(0, equals)), TrimBlanks(std::string_view(line).substr(equals + 1)));
    // Pairs ahead of the first header go to FAll alone, out of reach of section lookups.
    if (current) current->Lines.push_back(FAll.size() - 1);
  }
}

std::string TSetupIniFile::ReadString(std::string_view section, std::string_view name, const std::string& fallback) const {
  for (const TSection& s : FSections) {
    if (!SameTextAscii(s.Name, section)) continue;
    // The first of several equal names wins, whereas ReadSection returns them all.
    for (const size_t i : s.Lines)
      if (SameTextAscii(FAll[i].first, name)) return FAll[i].second;
  }
  return fallback;
}

bool TSetupIniFile::ReadBool(std::string_view section, std::string_view name, bool fallback) const {
  const std::string text = ReadString(section, name);
  if (SameTextAscii(text, "yes") || SameTextAscii(text, "true")) return true;
  if (SameTextAscii(text, "no") || SameTextAscii(text, "false")) return false;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "0" is false and "-1" true, while "12x", "+1" or an
  // overflowing value gives the fallback.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return fallback;
  return value != 0;
}

std::vector<TSetupIniFile::TLine> TSetupIniFile::ReadSection(std::string_view section) const {
  std::vector<TLine> lines;
  for (const TSection& s : FSections)
    if (SameTextAscii(s.Name, section))
      for (const size_t i : s.Lines) lines.push_back(FAll[i]);
  return lines;
}

}  // namespace zv
