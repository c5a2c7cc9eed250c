#pragma once
// What kind of content a clipboard text is, so that every Paste command can be enabled for the content
// it accepts. Free of the GUI, so the test driver classifies texts the same way the program does.
#include <cstdint>
#include <string>

namespace zv {

enum TClipboardKind : std::uint8_t {
  ckNone = 0,
  ckText = 1,
  ckSlashText = 2,  // contains "/", no parameter entry and no whole number
  ckInteger = 3,    // a whole number (64-bit)
  ckFractal = 4,
  ckGradient = 5,
  ckLayer = 6,
  ckLocation = 7,
  ckTransformation = 8,
  ckFormula = 9,
  ckColoring = 10,
  ckFiles = 11,
  ckEntries = 12,  // a collection of entries of any other kind
  ckTransformationEntries = 13,  // entries copied by the browser: only the browser sets 13 to 15
  ckFormulaEntries = 14,
  ckColoringEntries = 15,
  ckClassParameter = 16,
};

// The kind of a clipboard text: ckNone for no text, else one of 1 to 12 or 16. A text that cannot be
// read as entries is never an error: it is plain text.
TClipboardKind ClassifyClipboardText(const std::string& text);

}  // namespace zv
