// entries FILE: one line per entry: index, name, title, start line, start column, compressed (0/1),
// rating, separated by tabs.
// entry-body FILE NAME: the decoded body of the entry.
// entry-pack FILE NAME: the entry as it would be written in compressed form.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/entries/CompEntries.h"
#include "platform/Stream.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

std::unique_ptr<TEntryReader> ReadEntryFile(const std::string& fileName) {
  TFileStream(fileName, fmOpenRead);  // says what is wrong with a file that cannot be read
  return TEntryReader::CreateFromFile(fileName, true);
}

TEntryData& FindNamedEntry(TEntryCollection& collection, const std::string& fileName, const std::string& name) {
  const int index = collection.IndexOf(name);
  if (index < 0) throw EEntryError("Could not open " + FormatEntryReference(fileName, name, false));
  return *collection.GetEntry(index);
}

void WriteBytes(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

int RunEntries(const Arguments& args) {
  if (args.size() != 1) throw UsageError{};
  auto reader = ReadEntryFile(args[0]);
  for (int i = 0; i < reader->Count(); ++i) {
    TEntryData& entry = *reader->GetEntry(i);
    std::printf("%d\t%s\t%s\t%d\t%d\t%d\t%d\n", entry.GetIndex(), entry.GetName().c_str(), entry.GetTitle().c_str(),
                entry.GetStartLine(), entry.GetStartColumn(), entry.IsCompressed() ? 1 : 0, entry.GetRating());
  }
  return 0;
}

int RunEntryBody(const Arguments& args) {
  if (args.size() != 2) throw UsageError{};
  auto reader = ReadEntryFile(args[0]);
  WriteBytes(FindNamedEntry(*reader, args[0], args[1]).GetBody());
  return 0;
}

int RunEntryPack(const Arguments& args) {
  if (args.size() != 2) throw UsageError{};
  auto reader = ReadEntryFile(args[0]);
  TEntryWriter writer;
  writer.CopyEntry(FindNamedEntry(*reader, args[0], args[1]), ecCompressed);
  WriteBytes(writer.GetText());
  return 0;
}

Registration entries("entries", "entries FILE", &RunEntries);
Registration entryBody("entry-body", "entry-body FILE NAME", &RunEntryBody);
Registration entryPack("entry-pack", "entry-pack FILE NAME", &RunEntryPack);

}  // namespace
}  // namespace zv::driver
