#include "foundation/GenUtils.h"

#include "foundation/CommonClasses.h"
#include "foundation/GuiHooks.h"

namespace zv {

void ShowExceptionReport(std::exception_ptr error) {
  try {
    GuiHooks().ShowExceptionReport(ExceptionClassName(error), ExceptionMessage(error));
  } catch (...) {
    // The reporter's own failure must not reach the thread that reported.
  }
}

void ShowExceptionReport() { ShowExceptionReport(std::current_exception()); }

}  // namespace zv
