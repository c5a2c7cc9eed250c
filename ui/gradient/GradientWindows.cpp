#include "ui/gradient/GradientWindows.h"

namespace zv {

void InstallGradientWindows() {}

}  // namespace zv
