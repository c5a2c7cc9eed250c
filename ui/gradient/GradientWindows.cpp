#include "ui/gradient/GradientWindows.h"

#include "ui/gradient/GradientDialogs.h"
#include "ui/gradient/GradientForm.h"

namespace zv {

void InstallGradientWindows() {
  InstallGradientForms();
  InstallGradientDialogs();
}

}  // namespace zv
