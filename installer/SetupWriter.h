#pragma once
// Builds setup data from a folder tree: the packaging side of the setup data format, used by the
// packaging tool and the tests.
#include <string>

#include "foundation/CommonClasses.h"
#include "foundation/GenUtils.h"
#include "platform/Stream.h"

namespace zv {

// Writes setup data of everything below the folder, names in byte order, at the stream's
// position; the stream must also read back (the checksum is taken over what was written).
// Raises ESetupError for a link, a device or another special file, a name the format cannot
// carry, a file of 2 GiB or more, folders nested too deep, or data past 4 GiB.
void WriteSetupData(const std::string& folder, TStream& target, const TProgramVersion& version, TDateTime date);

// Writes a package file through a safe save: the setup data alone, or, with a program image,
// a copy of the image with its marker set and the data appended.
void WriteSetupPackage(const std::string& folder, const std::string& packageFile, const TProgramVersion& version,
                       TDateTime date, const std::string& imageFile = std::string());

}  // namespace zv
