// assoc-register [--program PATH]: registers the program (default: Zv5 beside the driver) as the
// desktop's default application for the document types, in the XDG folders of the environment.
// assoc-unregister [--program PATH]: takes the registration back when it names the program.
// assoc-check [--program PATH]: prints "set" or "not set" and exits 0 or 2.
// assoc-startup [--program PATH] [--answer make|cancel] [--dont-ask]: runs the start-up decision by
// the setting "CheckAssocAtStartup", answering the dialog as told, saves the settings and prints
// "asked<TAB>0|1" and "setting<TAB>N".
#include <cstdio>
#include <string>

#include "firststart/FileAssociations.h"
#include "foundation/CommonUtils.h"
#include "framework/GenSetup.h"
#include "platform/UserFolders.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

struct TOptions {
  std::string Program = JoinPath(ExecutableFolder(), "Zv5");
  bool Make = false;
  bool DontAsk = false;
};

TOptions ParseOptions(const Arguments& args, bool startup) {
  TOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--program" && i + 1 < args.size()) options.Program = args[++i];
    else if (startup && args[i] == "--answer" && i + 1 < args.size() && (args[i + 1] == "make" || args[i + 1] == "cancel"))
      options.Make = args[++i] == "make";
    else if (startup && args[i] == "--dont-ask") options.DontAsk = true;
    else throw UsageError{};
  }
  return options;
}

TFileAssociations Associations(const TOptions& options) {
  return TFileAssociations(options.Program, XdgDataHome(), XdgConfigHome(), XdgDataDirs(), XdgConfigDirs());
}

int RunRegister(const Arguments& args) {
  Associations(ParseOptions(args, false)).RegisterAssociations();
  return 0;
}

int RunUnregister(const Arguments& args) {
  Associations(ParseOptions(args, false)).UnregisterAssociations();
  return 0;
}

int RunCheck(const Arguments& args) {
  const bool set = Associations(ParseOptions(args, false)).AreAssociationsSet();
  std::printf("%s\n", set ? "set" : "not set");
  return set ? 0 : 2;
}

int RunStartup(const Arguments& args) {
  const TOptions options = ParseOptions(args, true);
  TFileAssociations associations = Associations(options);
  bool asked = false;
  CheckAssociations(*ConfigManager().General, associations, [&](bool& dontAsk) {
    asked = true;
    dontAsk = options.DontAsk;
    return options.Make;
  });
  ConfigManager().SaveAll();
  std::printf("asked\t%d\nsetting\t%d\n", asked ? 1 : 0, ConfigManager().General->CheckAssocAtStartup);
  return 0;
}

const Registration registerRegistration("assoc-register", "assoc-register [--program PATH]", RunRegister);
const Registration unregisterRegistration("assoc-unregister", "assoc-unregister [--program PATH]", RunUnregister);
const Registration checkRegistration("assoc-check", "assoc-check [--program PATH]", RunCheck);
const Registration startupRegistration("assoc-startup",
                                       "assoc-startup [--program PATH] [--answer make|cancel] [--dont-ask]",
                                       RunStartup);

}  // namespace
}  // namespace zv::driver
