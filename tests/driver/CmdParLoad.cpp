// par-load FILE ENTRY [--answer CODE]... [--formulas DIR]: loads the entry of the parameter file into a
// document through the interactive reader, answering its questions in turn with the codes given (0 use
// the first match the search finds, 1 browse, 2 download, 3 try again, 4 cancel; cancel once they run
// out). Prints each question asked ("ask" lines), each warning of the Warnings dialog ("warning"
// lines), then "loaded" with the number of layers. --window loads into the fractal window's document
// (display and undo history) instead of a preview's; --available-memory BYTES stands for the memory
// the system could give.
#include <cstdio>
#include <deque>
#include <memory>

#include "document/FracMain.h"
#include "document/FracParReaders.h"
#include "document/InteractiveFractal.h"
#include "tests/driver/DriverLayer.h"

namespace zv::driver {
namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class TScriptedDialogs final : public ILoadDialogs {
public:
  explicit TScriptedDialogs(std::deque<int> answers) : FAnswers(std::move(answers)) {}

  int AskMissingFormula(const std::string& fileName, const std::string& entryName, std::string& matchFile) override {
    const int answer = FAnswers.empty() ? mfCancel : FAnswers.front();
    if (!FAnswers.empty()) FAnswers.pop_front();
    std::printf("ask\tmissing-formula\t%s\t%s\t%d\n", BaseName(fileName).c_str(), entryName.c_str(), answer);
    if (answer != mfUseMatch) return answer;
    // The dialog's OK needs a selected match; the first one found stands for the user's choice.
    const std::vector<std::string> matches = FindFormulaMatches(fileName, entryName, false);
    if (matches.empty()) return mfCancel;
    matchFile = matches.front();
    return mfUseMatch;
  }
  // A class parameter's base class follows the entry.
  bool BrowseForEntry(TFileTypeIndex, std::string& fileName, std::string& entryName, const std::string&,
                      const std::string& baseClass) override {
    std::printf("ask\tbrowse\t%s\t%s%s%s\n", BaseName(fileName).c_str(), entryName.c_str(), baseClass.empty() ? "" : "\t",
                baseClass.c_str());
    return false;
  }
  void UpdateFormulas(const std::string& fileName) override { std::printf("ask\tupdate\t%s\n", fileName.c_str()); }
  bool AskMissingImage(const std::string& fileName, std::string&) override {
    std::printf("ask\timage\t%s\n", BaseName(fileName).c_str());
    return false;
  }
  void ShowLoadWarnings(const std::vector<std::string>& compileErrors,
                        const std::vector<std::string>& missingParameters) override {
    for (const auto* list : {&compileErrors, &missingParameters})
      for (const std::string& line : *list) std::printf("warning\t%s\n", line.c_str());
  }

private:
  std::deque<int> FAnswers;
};

int64_t GivenMemory = 0;

int Run(const Arguments& arguments) {
  TLayerOptions options;
  Arguments args = ParseLayerOptions(arguments, options);
  std::deque<int> answers;
  bool window = false;
  Arguments rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--answer" && i + 1 < args.size()) {
      answers.push_back(ParseLayerNumber(args[++i], 0, 4));
    } else if (args[i] == "--window") {
      window = true;
    } else if (args[i] == "--available-memory" && i + 1 < args.size()) {
      GivenMemory = std::stoll(args[++i]);
      SetAvailableMemorySource([] { return GivenMemory; });
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() != 2) throw UsageError{};
  const auto hooks = ApplyLayerOptions(options);
  TScriptedDialogs dialogs(std::move(answers));
  const TScopedHook<ILoadDialogs> installed(InstallLoadDialogs, dialogs);
  auto reader = TInteractiveParReader::CreateFromFile(rest[0], rest[1]);
  const std::unique_ptr<TCustomFractal> fractal =
      window ? std::make_unique<TInteractiveFractal>() : std::make_unique<TCustomFractal>(fpPreview);
  fractal->LoadFromParReader(*reader, lfImageSize | lfResolution | lfGamma);
  fractal->StopLayers();
  reader->ShowWarnings();
  std::printf("loaded\t%d\n", fractal->GetLayerCount());
  return 0;
}

const Registration registration("par-load", "par-load FILE ENTRY [--answer CODE]... [--window] [--available-memory BYTES] [--formulas DIR]", Run);

}  // namespace
}  // namespace zv::driver
