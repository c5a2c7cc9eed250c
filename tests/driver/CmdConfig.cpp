// config-dump: every key of every configuration section as "Section\Key=value", sorted.
// config-set SECTION KEY VALUE: sets one key through its section's own settings routine, then saves as
// the program does (the Server section as a server does).
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CommonUtils.h"
#include "foundation/RegistrySerializers.h"
#include "framework/GenSetup.h"
#include "platform/AsciiText.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

// Writes nothing: records each value as the store would hold it, with the subkey path of list items.
class TDumpSerializer : public TStructuredSerializer {
public:
  TDumpSerializer(std::vector<std::pair<std::string, std::string>>& lines, std::string prefix)
      : FLines(lines), FPrefix(std::move(prefix)) {}

  std::int32_t SerializeIntegerValue(const std::string& name, std::int32_t value, std::int32_t) override {
    FLines.emplace_back(FPrefix + name, std::to_string(value));
    return value;
  }
  void SerializeStringValue(const std::string& name, const std::string& value, const std::string&,
                            std::string& result) override {
    result = value;
    FLines.emplace_back(FPrefix + name, value);
  }
  void SerializeList(const std::string& name, const TListCallback& callback) override {
    std::int32_t count = 0;
    callback(soWriteBegin, nullptr, count, 0);
    for (std::int32_t i = 0; i < count; ++i) {
      TDumpSerializer item(FLines, FPrefix + (count == 1 ? name : FormatListItemName(name, i)) + "\\");
      std::int32_t unused = count;
      callback(soWriteItem, &item, unused, i);
    }
  }

private:
  std::vector<std::pair<std::string, std::string>>& FLines;
  std::string FPrefix;
};

// Reads one key from the command line and every other value from the fields themselves, so the
// section's routine applies its ranges to the new value and leaves the rest as they are.
class TSetSerializer : public TStructuredSerializer {
public:
  TSetSerializer(std::string key, std::string value, int depth = 0)
      : FKey(std::move(key)), FValue(std::move(value)), FDepth(depth) {}

  bool Matched() const { return FMatched; }

  double SerializeFloatValue(const std::string& name, double value, double) override {
    if (!Match(name)) return value;
    if (!IsDecimalFloatText(FValue)) throw Exception("'" + FValue + "' is not a number.");
    return StrToFloatDefault(FValue, value);
  }
  std::int32_t SerializeIntegerValue(const std::string& name, std::int32_t value, std::int32_t) override {
    if (!Match(name)) return value;
    std::int32_t parsed = 0;
    const char* first = FValue.data();
    const char* last = first + FValue.size();
    auto result = std::from_chars(first, last, parsed);
    if (FValue.empty() || result.ec != std::errc() || result.ptr != last)
      throw Exception("'" + FValue + "' is not a 32-bit integer.");
    return parsed;
  }
  void SerializeStringValue(const std::string& name, const std::string& value, const std::string&,
                            std::string& result) override {
    result = Match(name) ? FValue : value;
  }
  // The section itself is the one item of its list; lists inside a section stay as they are.
  void SerializeList(const std::string&, const TListCallback& callback) override {
    if (FDepth > 0) return;
    TSetSerializer item(FKey, FValue, FDepth + 1);
    std::int32_t count = 0;
    callback(soReadBegin, nullptr, count, 0);
    callback(soReadItem, &item, count, 0);
    FMatched = item.FMatched;
  }

private:
  bool Match(const std::string& name) {
    if (!SameTextAscii(name, FKey)) return false;
    FMatched = true;
    return true;
  }

  std::string FKey, FValue;
  int FDepth;
  bool FMatched = false;
};

int RunDump(const Arguments& args) {
  if (!args.empty()) throw UsageError{"no arguments"};
  TConfigManager manager;
  manager.LoadAll();
  std::vector<std::pair<std::string, std::string>> lines;
  std::vector<std::string> sections = TConfigManager::SectionNames();
  std::sort(sections.begin(), sections.end());
  for (const std::string& section : sections) {
    std::vector<std::pair<std::string, std::string>> keys;
    // The section is the one item of its own list, so its keys come out as "Section\Key".
    TDumpSerializer dump(keys, "");
    manager.SerializeSection(dump, section);
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& line : keys) {
      if (SameTextAscii(line.first, "Server\\Password") && !line.second.empty()) line.second = "********";
      lines.push_back(std::move(line));
    }
  }
  // Values are byte strings and may hold any byte.
  for (const auto& [key, value] : lines) {
    std::fwrite(key.data(), 1, key.size(), stdout);
    std::fputc('=', stdout);
    std::fwrite(value.data(), 1, value.size(), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}

int RunSet(const Arguments& args) {
  if (args.size() != 3) throw UsageError{"three arguments"};
  const std::string& section = args[0];
  TConfigManager manager;
  manager.LoadAll();
  TSetSerializer setter(args[1], args[2]);
  if (!manager.SerializeSection(setter, section)) throw Exception("Unknown section '" + section + "'.");
  if (!setter.Matched()) throw Exception("Unknown key '" + args[1] + "' in section '" + section + "'.");
  // Saves what changed since the load: the one value, as the program saves at exit.
  manager.SaveAll(SameTextAscii(section, "Server"));
  return 0;
}

Registration dumpRegistration("config-dump", "config-dump", &RunDump);
Registration setRegistration("config-set", "config-set SECTION KEY VALUE", &RunSet);

}  // namespace
}  // namespace zv::driver
