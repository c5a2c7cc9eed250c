#pragma once
// The default documents the program carries: formulas, colourings, transformations, class
// libraries, gradients, example parameter sets and presets, as setup data linked into the program.
#include <cstddef>

#include "installer/SetupImage.h"

namespace zv {

// The packed documents, read in place.
TDataSource DefaultDocuments();
std::size_t DefaultDocumentsByteCount();

}  // namespace zv
