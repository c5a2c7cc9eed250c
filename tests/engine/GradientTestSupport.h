#pragma once
// Shared by the gradient tests: gradients that start from the built-in default, their text, and
// their table.
#include <memory>
#include <string>
#include <vector>

#include "engine/FracGradient.h"
#include "foundation/entries/CompPersistent.h"
#include "framework/GenSetup.h"

namespace zv::test {

// The built-in default gradient, whatever the user's settings name.
inline std::unique_ptr<TGradient> NewGradient() {
  ConfigManager().Gradient->DefaultFile.clear();
  ConfigManager().Gradient->DefaultEntry.clear();
  return std::make_unique<TGradient>();
}

constexpr uint32_t FullStateFlags = gwColor | gwOpacity | gwActive | gwTitle | gwSelected;

// The whole state as parameter text.
inline std::string TextOf(TGradient& gradient, uint32_t flags = FullStateFlags) {
  TParWriter writer;
  gradient.WriteToPar(writer, flags);
  writer.Finish();
  return writer.ToString();
}

// Reads parameter text (the body of one entry).
inline void ReadText(TGradient& gradient, const std::string& body, uint32_t flags = 0) {
  auto reader = TParReader::CreateFromText("Test {\r\n" + body + "\r\n}\r\n");
  gradient.ReadFromPar(*reader, flags);
}

inline std::unique_ptr<TGradient> GradientFromText(const std::string& body) {
  auto gradient = NewGradient();
  ReadText(*gradient, body);
  return gradient;
}

inline std::vector<TPackedColor> TableOf(const TGradient& gradient) {
  const TGradientTableRef table = gradient.Table();
  return std::vector<TPackedColor>(table->Entries, table->Entries + GradientTableSize);
}

// The table a gradient of the same text fills from nothing.
inline std::vector<TPackedColor> FreshTableOf(TGradient& gradient) {
  return TableOf(*GradientFromText(TextOf(gradient)));
}

// The positions of a list's nodes in position order.
inline std::vector<int32_t> Positions(const TGradientItems& list) {
  std::vector<int32_t> positions;
  for (int i = 0; i < list.Count(); ++i) positions.push_back(list.Nodes(i)->Position());
  return positions;
}

inline TPackedColor EntryAt(const TGradient& gradient, int32_t position) {
  return gradient.TableEntry(position * GradientEntriesPerPosition);
}

}  // namespace zv::test
