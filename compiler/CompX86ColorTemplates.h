#pragma once
// The templates of the colour routines: arithmetic, construction, queries, gradient colours, blending,
// composition and the merge modes. A colour is four singles on the machine stack: red, green, blue,
// alpha. With two colours C1 is at [RSP] and C2 at [RSP + 16]; the result is written over C2 and C1 is
// removed. Channels are not clamped; the x87 unit computes at 64 bits and each channel is rounded to a
// single when it is stored.
#include "compiler/CompX86Templates.h"

namespace zv {

void BuildColorTemplates(TTemplateBuilder& b);

}  // namespace zv
