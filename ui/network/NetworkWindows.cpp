#include "ui/network/NetworkWindows.h"

#include "ui/base/ToolWindows.h"
#include "ui/network/NetworkToolForm.h"

namespace zv {

void InstallNetworkWindows() { RegisterToolWindow<TNetworkToolForm>(QStringLiteral("Network"), false); }

}  // namespace zv
