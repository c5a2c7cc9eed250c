#pragma once
// Palette files in the MAP format: lines of red, green and blue, the first 256 that are not blank
// giving the palette; and the in-memory entry through which the browser shows such a file like a
// gradient entry. The gradient's own text form is in FracGradient.
#include <memory>
#include <string>

#include "foundation/entries/CompEntries.h"
#include "foundation/GenColor.h"
#include "platform/Exception.h"

namespace zv {

class EPaletteError : public Exception {
public:
  using Exception::Exception;
};

// The 256 colours of a MAP file (opaque). Raises EPaletteError: "Could not open MAP palette file
// '%s'" when the file cannot be opened or is no regular file, "Error reading MAP palette file"
// for anything else. Reads no further than the 256th colour line.
void ReadMapPalette(const std::string& fileName, TPackedColor (&colors)[256]);

// One entry, named after the file, holding the palette as gradient text with its title and comment
// lines.
std::unique_ptr<TEntryWriter> CreatePaletteEntry(const std::string& fileName);

}  // namespace zv
