/*
 * Puts seven Network commands, of which only Rename is given a key here (F2), into the shared
 * command registry, then registers TNetworkToolForm as the tool window named Network.
 */
#include "ui/network/NetworkWindows.h"

#include "framework/controls/Commands.h"
#include "ui/base/ToolWindows.h"
#include "ui/network/NetworkToolForm.h"

namespace zv {

void InstallNetworkWindows() {
  Commands().Register({
      {"Network.Active", "A&ctive", {}, {}, true},
      {"Network.Add", "&Add..."},
      {"Network.Delete", "&Delete"},
      {"Network.MoveUp", "Move &Up"},
      {"Network.MoveDown", "&Move Down"},
      {"Network.Edit", "&Edit..."},
      {"Network.Rename", "&Rename", {}, "F2"},
  });
  RegisterToolWindow<TNetworkToolForm>(QStringLiteral("Network"), false, "Network");
}

}  // namespace zv
