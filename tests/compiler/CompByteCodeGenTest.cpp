#include "compiler/CompByteCodeGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "compiler/CompClasses.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompParameters.h"
#include "compiler/CompParser.h"
#include "compiler/CompStorage.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

class TNoListener final : public TOwnedParserListener {
public:
  void ResolveFileName(std::string&) override {}
  void ReportWarning(int32_t, int32_t, int32_t, const std::string&) override {}
};

// A back end that keeps the listing of every section and function it is handed.
class TListingContext final : public ICodeGeneratorContext {
public:
  explicit TListingContext(ICompilerFrontEnd* frontEnd)
      : FFrontEnd(frontEnd), FGlobals(&Configuration), FPool(&Configuration) {}

  void ResolveExternalRef(TCodeAssembler&, const TExternalRef&) override {}
  ICodeLinkContext* GetParentContext() override { return nullptr; }
  TStorageAllocator* GetFieldStorage() override { return &FGlobals; }
  TClassDeclaration* GetClassDeclaration() override { return nullptr; }
  void* GetMethodTable() override { return nullptr; }
  ICodeGeneratorContext* FindClassContext(TClassDeclaration*) override { return this; }
  ICodeGeneratorContext* GetClassParamContext(const std::string&) override { return nullptr; }
  TConstantAllocator* GetConstantAllocator() override { return &FPool; }
  TFormulaConstants* GetFormulaConstants() override { return &Constants; }
  ISettingExpressionContext* GetSettingContext() override { return nullptr; }
  const TFloatConfiguration& GetFloatConfiguration() override { return Configuration; }
  ICompilerFrontEnd* GetFrontEnd() override { return FFrontEnd; }
  TParamList* GetParams() override { return nullptr; }
  void CompileFunction(int32_t index, TByteCodeList& code, TStorageAllocator& locals) override {
    Listings["func" + std::to_string(index)] = ByteCodeListing(code);
    FrameSizes["func" + std::to_string(index)] = locals.StorageSize();
  }
  void CompileSection(const std::string& name, TByteCodeList& code) override { Listings[name] = ByteCodeListing(code); }

  TFloatConfiguration Configuration;
  TFormulaConstants Constants;
  std::map<std::string, std::string> Listings;
  std::map<std::string, int32_t> FrameSizes;
  int32_t GlobalOffset(int32_t item) { return FGlobals.Offset(item); }

private:
  ICompilerFrontEnd* FFrontEnd;
  TStorageAllocator FGlobals;
  TConstantAllocator FPool;
};

struct TGenerated {
  std::unique_ptr<TCompilerConfiguration> Configuration = CreateFormulaConfiguration();
  std::unique_ptr<TEntryReader> Reader;
  std::shared_ptr<ICompilerFrontEnd> FrontEnd;
  TNoListener Listener;
  std::unique_ptr<TListingContext> Context;
  std::string Section(const std::string& name) const {
    const auto found = Context->Listings.find(name);
    return found == Context->Listings.end() ? "<none>" : found->second;
  }
};

const char Source = 0;

// Lines count from the entry's header line (0), so the body's first line is 1.
std::unique_ptr<TGenerated> Generate(const std::string& body, uint8_t floatType = ftDouble,
                                     const std::function<void(TGenerated&)>& prepare = nullptr) {
  auto result = std::make_unique<TGenerated>();
  result->Reader = TEntryReader::CreateFromText("Test {\n" + body + "\n}\n", true);
  result->FrontEnd = CreateFrontEnd(result->Configuration.get(), nullptr);
  result->FrontEnd->Compile(*result->Reader, 0, &result->Listener);
  result->Context = std::make_unique<TListingContext>(result->FrontEnd.get());
  result->Context->Configuration.SetFloatType(floatType);
  result->Context->Constants.SetMaxIter(250);
  if (prepare) prepare(*result);
  ErrorManager().SetSource(&Source, "Test");
  ErrorManager().ClearFor(&Source);
  TByteCodeGenerator generator(*result->Context);
  generator.GenerateAll();
  return result;
}

std::string RunTimeMessages() {
  std::string text;
  for (int32_t i = 0; i < ErrorManager().Count(); ++i) {
    const TCompilerMessage message = ErrorManager().GetMessage(i);
    text += RunTimeErrorName(message.RunTimeCode) + "@" + std::to_string(message.Position.Line) + ":" +
            std::to_string(message.Position.Column) + "\n";
  }
  return text;
}

TEST(ByteCodeGenerator, PrintsTheGeneratedCode) {
  const auto g = Generate("init:\nz = 0\nloop:\nz = sqr(z) + #pixel\nbailout:\n|z| <= 4");
  for (const auto& [name, listing] : g->Context->Listings) std::printf("== %s\n%s", name.c_str(), listing.c_str());
}

}  // namespace
}  // namespace zv
