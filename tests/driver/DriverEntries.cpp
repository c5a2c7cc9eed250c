/*
 * Picks a compiler configuration from a file's extension and pulls a single named entry out of an
 * entry file. The constructor scans the whole text, and the first entry with a matching name wins.
 */
#include "tests/driver/DriverEntries.h"

#include "compiler/CompLanguage.h"
#include "foundation/entries/CompEntryCompression.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace zv::driver {

std::unique_ptr<TCompilerConfiguration> ConfigurationForFile(const std::string& fileName, bool& classLibrary) {
  const size_t dot = fileName.find_last_of('.');
  // The extension starts at the last dot, so "a.b.zcl" gives ".ZCL"; a name without a dot gives
  // the formula configuration.
  const std::string extension = dot == std::string::npos ? "" : UpperCaseName(fileName.substr(dot));
  classLibrary = extension == ".ZLB";
  if (extension == ".ZCL") return CreateColoringConfiguration();
  if (extension == ".ZXF") return CreateTransformConfiguration();
  if (classLibrary) return CreateClassCompilerConfiguration();
  return CreateFormulaConfiguration();
}

TDriverEntry::TDriverEntry(const std::string& fileName, const std::string& entryName) {
  // Raises with the file's name and what is wrong with it: missing, a folder, a link loop, no regular file.
  TMemoryStream file;
  file.LoadFromFile(fileName);
  const std::string text = file.ToString();
  TEntryScanner scanner(true);
  scanner.Feed(text.data(), text.size());
  for (const TScannedEntry& entry : scanner.Entries()) {
    if (!SameName(entry.Name, entryName)) continue;
    FName = entry.Name;
    FBody = entry.Body;
    TEntryDecompressor::Decompress(FBody);
    // Follows the decompression because it takes the final size and address of FBody, which must
    // not change while the stream is in use.
    FStream.SetEntry(entry.Name, entry.ParenthesizedText, entry.StartLine, entry.StartColumn,
                     static_cast<int64_t>(FBody.size()), FBody.data());
    return;
  }
  throw Exception("Entry not found: " + entryName);
}

}  // namespace zv::driver
