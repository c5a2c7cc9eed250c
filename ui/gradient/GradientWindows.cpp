#include "ui/gradient/GradientWindows.h"

#include "ui/gradient/GradientDialogs.h"

namespace zv {

void InstallGradientWindows() {
  InstallGradientDialogs();
}

}  // namespace zv
