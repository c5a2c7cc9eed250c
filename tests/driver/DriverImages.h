#pragma once
// What the image subcommands share: writing the rows a reader delivers as plain samples.
#include <string>

#include "foundation/GenClasses.h"

namespace zv::driver {

// Writes every row of the reader to the file as R G B bytes, or R G B A with alpha, top row first. The
// file is replaced only once every row was read, so it may name the reader's own input. The row is
// reserved, not touched, until the reader fills it: a header that claims a huge width costs nothing
// before its data arrives.
void WriteImageSamples(TGenericImageReader& reader, const std::string& fileName, bool alpha);

}  // namespace zv::driver
