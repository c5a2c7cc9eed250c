#include "ui/animation/AnimationWindows.h"

#include "ui/animation/AnimationToolForms.h"

namespace zv {

void InstallAnimationWindows() {
  RegisterToolWindow<TStatisticsToolForm>(QStringLiteral("Statistics"), true);
  RegisterToolWindow<TCyclingToolForm>(QStringLiteral("Color Cycling"), true);
}

}  // namespace zv
