// The hooks registry: an entry answers through the module that installed it, and one nobody installed
// is an internal error that names it.
#include "ui/base/Hooks.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(ModuleHooks, AnEntryNobodyInstalledIsAnInternalErrorNamingIt) {
  TModuleHook<void(const std::string&)> hook("Opening palettes");
  EXPECT_FALSE(hook.Installed());
  try {
    hook("a.map");
    ADD_FAILURE() << "an empty entry ran";
  } catch (const ENotAvailable& error) {
    EXPECT_STREQ(error.what(), "Internal error: \"Opening palettes\" is not installed in this program");
  }
}

TEST(ModuleHooks, AnInstalledEntryAnswersWithItsArgumentsWrittenBack) {
  TModuleHook<bool(int, std::string&)> hook("Browsing");
  hook.Install([](int kind, std::string& file) {
    file = "chosen" + std::to_string(kind);
    return true;
  });
  std::string file;
  EXPECT_TRUE(hook(4, file));
  EXPECT_EQ(file, "chosen4");
}

TEST(ModuleHooks, AScopedEntryGivesBackTheOneItReplaced) {
  TModuleHook<int()> hook("Counting");
  hook.Install([] { return 1; });
  {
    const TScopedModuleHook<int()> scoped(hook, [] { return 2; });
    EXPECT_EQ(hook(), 2);
  }
  EXPECT_EQ(hook(), 1);
  {
    const TScopedModuleHook<int()> cleared(hook, nullptr);
    EXPECT_THROW(hook(), ENotAvailable);
  }
  EXPECT_EQ(hook(), 1);
}

}  // namespace
}  // namespace zv
