#include "tests/driver/DriverEntries.h"

#include <fstream>
#include <iterator>

#include "compiler/CompLanguage.h"
#include "foundation/entries/CompEntryCompression.h"
#include "platform/Exception.h"

namespace zv::driver {

std::unique_ptr<TCompilerConfiguration> ConfigurationForFile(const std::string& fileName, bool& classLibrary) {
  const size_t dot = fileName.find_last_of('.');
  const std::string extension = dot == std::string::npos ? "" : UpperCaseName(fileName.substr(dot));
  classLibrary = extension == ".ZLB";
  if (extension == ".ZCL") return CreateColoringConfiguration();
  if (extension == ".ZXF") return CreateTransformConfiguration();
  if (classLibrary) return CreateClassCompilerConfiguration();
  return CreateFormulaConfiguration();
}

TDriverEntry::TDriverEntry(const std::string& fileName, const std::string& entryName) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) throw Exception("Cannot open " + fileName);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  TEntryScanner scanner(true);
  scanner.Feed(text.data(), text.size());
  for (const TScannedEntry& entry : scanner.Entries()) {
    if (!SameName(entry.Name, entryName)) continue;
    FName = entry.Name;
    FBody = entry.Body;
    TEntryDecompressor::Decompress(FBody);
    FStream.SetEntry(entry.Name, entry.ParenthesizedText, entry.StartLine, entry.StartColumn,
                     static_cast<int64_t>(FBody.size()), FBody.data());
    return;
  }
  throw Exception("Entry not found: " + entryName);
}

}  // namespace zv::driver
