// zvdriver store-dump SUBKEY: every value stored under the program's root key + SUBKEY, one
// "Path\Name=value" line each (the path relative to SUBKEY, integers in decimal, strings as they are,
// binary values in hexadecimal), keys in stored order.
#include <cstdio>
#include <string>

#include "framework/GenSetup.h"
#include "platform/SettingsStore.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

void Dump(TSettingsStore& store, const std::string& key, const std::string& relative) {
  for (const std::string& name : store.GetValueNames(key)) {
    const auto value = store.ReadValue(key, name);
    if (!value) continue;
    std::string text;
    if (value->Kind == TSettingKind::skInteger) {
      text = std::to_string(value->Integer);
    } else if (value->Kind == TSettingKind::skString) {
      text = value->Bytes;
    } else {
      static const char digits[] = "0123456789abcdef";
      for (unsigned char c : value->Bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
      }
    }
    std::printf("%s%s=%s\n", relative.c_str(), name.c_str(), text.c_str());
  }
  for (const std::string& sub : store.GetSubKeyNames(key)) Dump(store, key + "\\" + sub, relative + sub + "\\");
}

int Run(const Arguments& args) {
  if (args.size() != 1) throw UsageError{"one subkey expected"};
  TSettingsStore& store = TSettingsStore::Default();
  const std::string key = ConfigManager().GetRootKey() + args[0];
  if (!store.KeyExists(key)) return 0;
  Dump(store, key, "");
  return 0;
}

Registration reg("store-dump", "store-dump SUBKEY", &Run);

}  // namespace
}  // namespace zv::driver
