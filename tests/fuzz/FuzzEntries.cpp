// Entry-file text from anywhere: scanning, the setting lookups, compressed bodies and walking the
// entry stream must end cleanly whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompEntryCompression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string body = text;
  zv::TEntryDecompressor::Decompress(body);
  auto reader = zv::TEntryReader::CreateFromText(text, size % 2 == 0);
  for (int i = 0; i < reader->Count() && i < 64; ++i) {
    zv::TEntryData& entry = *reader->GetEntry(i);
    entry.GetTitle();
    entry.GetAuthor();
    entry.GetRating();
    entry.GetDescription();
    entry.ReferencesEntry("x");
    auto stream = zv::TEntryStream::CreateFromEntry(entry);
    stream->GetLeadingComment();
    for (int steps = 0; !stream->AtEnd() && steps < 1 << 20; ++steps) stream->Next();
  }
  if (reader->Count() > 0) {
    zv::TEntryWriter writer;
    writer.CopyEntry(*reader->GetEntry(0), zv::ecCompressed);
    try {
      writer.SetEntryTitle(0, "Fuzzed");
    } catch (const zv::EEntryError&) {
      // A copied name that does not scan back as an entry is refused with a message: that is fine.
    }
  }
  return 0;
}
