// folder-repair [--answer yes|no] [--older-system VERSION FOLDER]: runs the start-up repair of the document folders on the settings and
// folders of the environment (XDG_CONFIG_HOME, XDG_DATA_HOME, HOME and the documents folder), answering
// the repair question as told (without --answer the question is declined, as Escape would), then saves
// the settings as the program does at its end. Prints "asked<TAB>N", then the settings the repair uses,
// one "NAME<TAB>VALUE" line each. --older-system first records FOLDER as the System folder of the
// older major VERSION, as that version's settings would.
#include <cstdio>
#include <string>

#include "firststart/AutoSetup.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "platform/SettingsStore.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

int Run(const Arguments& args) {
  int answer = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--answer" && i + 1 < args.size() && (args[i + 1] == "yes" || args[i + 1] == "no")) {
      answer = args[++i] == "yes" ? mrYes : mrNo;
    } else if (args[i] == "--older-system" && i + 2 < args.size()) {
      TSettingsStore::Default().WriteString("Software\\Zarvex Orbita\\" + args[i + 1] + ".0\\Folder", "System",
                                            args[i + 2]);
      i += 2;
    } else {
      throw UsageError{};
    }
  }
  TRecordingMessageHook hook;
  if (answer >= 0) hook.QueueAnswer(answer);
  RunAutoSetup();
  ConfigManager().SaveAll();

  TConfigManager& config = ConfigManager();
  std::printf("asked\t%zu\n", hook.Calls().size());
  for (int kind = 0; kind < FolderKindCount; ++kind)
    std::printf("Folder\\%s\t%s\n", TFolderConfiguration::FolderKey(kind), config.Folder->GetFolder(kind).c_str());
  std::printf("Fractal\\DefaultFile\t%s\n", config.Fractal->DefaultFile.c_str());
  std::printf("Fractal\\DefaultEntry\t%s\n", config.Fractal->DefaultEntry.c_str());
  std::printf("General\\StartupAction\t%d\n", config.General->StartupAction);
  std::printf("General\\Owner\t%s\n", config.General->Owner.c_str());
  return 0;
}

const Registration registration("folder-repair", "folder-repair [--answer yes|no] [--older-system VERSION FOLDER]", Run);

}  // namespace
}  // namespace zv::driver
