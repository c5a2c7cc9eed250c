#pragma once
// The templates of the complex and float routines on the x87 stack: arithmetic, the elementary functions
// and their inverses, parts, roundings, comparisons, and the operations that mix complex and float values.
#include "compiler/CompX86Templates.h"

namespace zv {

void BuildFloatTemplates(TTemplateBuilder& b);

}  // namespace zv
