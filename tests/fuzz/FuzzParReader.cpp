// Parameter text is outside input (documents, the clipboard, render jobs from a network peer): any
// bytes give tokens or the reader's error, never a crash. Every token read is also written again
// and must read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/anim/AnimColors.h"
#include "foundation/anim/AnimComplex.h"
#include "foundation/anim/AnimFloats.h"
#include "foundation/anim/AnimOrdinals.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"

namespace {

using namespace zv;

// One token as the reader hands it out. A label token has an empty Name, and then its Value stays
// empty too; the round trip compares all three fields.
struct TToken {
  std::string Name, Label, Value;
};

// Collects tokens until one comes with neither name nor label, which marks the end of the text.
// GetValue is asked for named tokens only.
std::vector<TToken> ReadAll(TParReader& reader) {
  std::vector<TToken> tokens;
  for (;;) {
    const std::string name = reader.ReadToken();
    if (name.empty() && reader.GetLabel().empty()) return tokens;
    tokens.push_back({name, reader.GetLabel(), name.empty() ? std::string() : reader.GetValue()});
  }
}

// The typed operations on every token; refused values are the reader's error.
void ReadTyped(TParReader& reader, TAnimationContainer& owner) {
  auto real = CreateAnimatedFloat(&owner, "0", 0, 0, 0);
  auto choice = CreateAnimatedChoice(&owner, 0, {"Mandelbrot set", "Julia set"});
  auto color = CreateAnimatedColor(&owner, 0, 0);
  auto complex = CreateAnimatedComplex(&owner, "0", "0", 0, 0, 0, 0, 0);
  TFloatValue plainReal;
  TComplexValue plainComplex;
  // At most 256 tokens, labels included, so that a long input cannot make this pass slow.
  for (int count = 0; count < 256; ++count) {
    const std::string name = reader.ReadToken();
    if (name.empty() && reader.GetLabel().empty()) return;
    if (name.empty()) continue;
    // The try sits inside the loop, so a refused value costs only its own token and the next one
    // is still read.
    try {
      // The length of the name picks the operation, so the input itself steers it: a name of 6
      // letters is read as a boolean, one of 9 gives 0 and is read as an animated float.
      switch (name.size() % 9) {
        case 0: reader.ReadFloatValue(real.Get()); break;
        case 1: reader.ReadOrdinalValue(choice.Get()); break;
        case 2: reader.ReadColorValue(color.Get()); break;
        case 3: reader.ReadComplexValue(complex.Get()); break;
        case 4: reader.ReadFloatValue(static_cast<IFloatValue*>(&plainReal)); break;
        case 5: reader.ReadComplexValue(static_cast<IComplexValue*>(&plainComplex)); break;
        case 6: reader.ValueAsBoolean(); break;
        case 7: reader.ValueAsInteger(); break;
        default: reader.ValueAsFloat(); break;
      }
    } catch (const EInvalidParFile&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte is not cut off: it picks the mode and is also the first byte of the text.
  const bool valueOnly = size > 0 && (data[0] & 1);
  TParReader reader;
  reader.SetValueOnly(valueOnly);
  reader.LoadBuffer(data, static_cast<int64_t>(size));
  const std::vector<TToken> tokens = ReadAll(reader);

  // Written again (values with double quotes cannot be), the tokens read back unchanged.
  TParWriter writer;
  // Holds just the tokens handed to the writer, in the same order; a skipped token must be missing
  // from both, or the comparison below traps.
  std::vector<TToken> expected;
  for (const TToken& token : tokens) {
    if (!token.Label.empty()) {
      if (token.Label[0] == ';') continue;
      writer.WriteLabel(token.Label);
    } else if (token.Value.find('"') == std::string::npos) {
      writer.WriteString(token.Name, token.Value);
    } else {
      continue;
    }
    expected.push_back(token);
  }
  writer.Finish();
  const std::string text = writer.ToString();
  TParReader again;
  again.LoadBuffer(text.data(), static_cast<int64_t>(text.size()));
  const std::vector<TToken> reread = ReadAll(again);
  // Equal counts come first, as the loop indexes both lists by the size of one.
  if (reread.size() != expected.size()) __builtin_trap();
  for (size_t i = 0; i < reread.size(); ++i)
    if (reread[i].Name != expected[i].Name || reread[i].Label != expected[i].Label ||
        reread[i].Value != expected[i].Value)
      __builtin_trap();

  TAnimationContainer owner(DummyAnimationController());
  // ReadAll has used up the tokens, so the reader starts over for the typed pass.
  reader.Reset();
  ReadTyped(reader, owner);
  try {
    TParReader entry;
    entry.SetValueOnly(valueOnly);
    entry.LoadText(std::string(reinterpret_cast<const char*>(data), size));
    ReadTyped(entry, owner);
  } catch (const EEntryError&) {
  }
  return 0;
}
