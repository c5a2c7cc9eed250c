/*
 * Compiles one entry, a formula or a class, from its source text into lists of expressions,
 * functions, variables and section settings. The tokenizer drives the work: it calls back with the
 * first token of each statement, and that token's kind decides whether a directive, a new section,
 * the settings parser or the expression parser handles it. Once the text is used up, handlers run,
 * a class takes over its base's members, and the entry is checked unless only a parse was asked
 * for. The parsers and the class resolver exist only during that single compile. A parsed class
 * declaration owns a front end and answers its queries from it.
 */
#include "compiler/CompFrontEnd.h"

#include <algorithm>
#include <optional>

#include "compiler/CompCheckerHost.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompParser.h"
#include "compiler/CompTokenizer.h"
#include "foundation/entries/CompEntries.h"

namespace zv {

namespace {

// Gives an empty name when the collection is not a file.
std::string CollectionFileName(TEntryCollection& collection) {
  auto* file = dynamic_cast<TEntryFile*>(&collection);
  return file ? file->GetFileName() : std::string();
}

const char* const PredefinedDefines[] = {"ZARVEXORBITA", "VER20", "VER30", "VER40", "VER50"};

// Kept per thread, so the nesting limit applies to the chain of class compiles on one thread and
// not to compiles running side by side.
thread_local int classCompileDepth = 0;

// Counts in the constructor and destructor, so the depth is also restored when a compile ends by
// an exception.
struct TClassCompileLevel {
  TClassCompileLevel() { ++classCompileDepth; }
  ~TClassCompileLevel() { --classCompileDepth; }
};

}  // namespace

void TCompilerFrontEnd::THost::ReportWarning(TCompileWarning code, TSourcePosition position) {
  if (FOwner.FListener) FOwner.FListener->ReportWarning(code, position.Line, position.Column, "");
}

std::string TCompilerFrontEnd::THost::GetClassEntryName() { return FOwner.FOwnerClass ? FOwner.FEntryName : ""; }

TCompilerFrontEnd::TCompilerFrontEnd(const TCompilerConfiguration* configuration, TClassDeclaration* ownerClass)
    : FConfiguration(configuration), FOwnerClass(ownerClass) {
  if (ownerClass)
    FClassDeclarations = std::make_unique<TClassDeclarationList>();
  else
    FClassDeclarations = std::make_unique<TFormulaClassDeclarationList>();
  for (const char* name : PredefinedDefines) FDefinedNames.emplace_back(name);
  FSectionAnalyzer = configuration->CreateAnalyzer();
  FTokenizer = std::make_unique<TTokenizer>(configuration, &FDefines);
  // Tokenize calls this back while it runs, so the parsers must be in place before tokenizing
  // starts.
  FTokenizer->SetStatementListener([this](TTokenizer&, TToken& first) { HandleStatement(first); });
}

TCompilerFrontEnd::~TCompilerFrontEnd() {
  // The expression trees point at the lists; free them first.
  FExpressions.Clear();
}

TFormulaSection* TCompilerFrontEnd::GetCurrentSection() { return FSectionAnalyzer ? FSectionAnalyzer->Current() : nullptr; }

// Works only between the creation of the parser in Compile and its reset at the end; at other
// times it throws.
TExpressionPtr TCompilerFrontEnd::ParseExpression(TToken& first) {
  if (!FParser) throw EInternalCompilerError("No parse outside a compile");
  return FParser->Parse(first);
}

// Names are kept once under SameName, so a handler asked for several times by one name still runs
// once after the text is read.
void TCompilerFrontEnd::RegisterHandlerName(const std::string& name) {
  for (const std::string& known : FHandlerNames)
    if (SameName(known, name)) return;
  FHandlerNames.push_back(name);
}

// Codes outside 0 to 31 are ignored, which keeps the bit mask within 32 bits.
void TCompilerFrontEnd::MarkSymbolUsed(int32_t code) {
  if (code >= 0 && code < 32) FUsedSymbols |= SymbolBit(code);
}

TFormulaSettingList* TCompilerFrontEnd::GetSectionSettings(const std::string& sectionName) {
  const auto it = FSectionSettings.find(sectionName);
  return it == FSectionSettings.end() ? nullptr : it->second.get();
}

bool TCompilerFrontEnd::IsDefined(const std::string& name) const {
  return std::any_of(FDefinedNames.begin(), FDefinedNames.end(), [&](const std::string& n) { return SameName(n, name); });
}

void TCompilerFrontEnd::Compile(TEntryCollection& collection, int32_t index, IParserListener* listener) {
  if (FCompiled) throw EInternalCompilerError("A front end compiles one entry once");
  // Set before anything can fail, so a compile that threw cannot be repeated on the same front end
  // either.
  FCompiled = true;
  FFileName = CollectionFileName(collection);
  FListener = listener;
  std::unique_ptr<TEntryStream> stream;
  {
    // The lock covers the lookup and the making of the stream; the block ends before parsing, so
    // this lock is not held through the compile.
    const TLocker<TLockedObject> locked(collection);
    TEntryData* entry = collection.GetEntry(index);
    if (entry == nullptr) throw EInternalCompilerError("No such entry");
    stream = TEntryStream::CreateFromEntry(*entry);
  }

  // Filled only for classes, and declared at function level so that the count stays raised through
  // the whole parse, including classes compiled from within it.
  std::optional<TClassCompileLevel> level;
  if (FOwnerClass != nullptr) {
    level.emplace();
    // The depth already includes this compile: a class at exactly the limit passes and the next
    // one nested in it throws.
    if (classCompileDepth > MaxClassCompileDepth) {
      ECompileError error(ceClassNotDeclared, "classes nested too deeply",
                          TSourcePosition{stream->GetStartLine(), stream->GetStartColumn()});
      // This throw comes before the try block below, so the file name has to be filled in here.
      error.SetFileNameIfEmpty(FFileName);
      throw error;
    }
  }

  FParser = std::make_unique<TParser>(*this, FOwnerClass != nullptr, FOwnerClass ? stream->GetEntryName() : "");
  FSettingsParser = std::make_unique<TSettingsParser>(FHost);
  FClassResolver = std::make_unique<TClassResolver>(*FClassDeclarations, listener, &collection);
  try {
    CompileStream(*stream, collection);
  } catch (ECompileError& error) {
    // A name already set is kept, so an error that comes up from another file's class still points
    // at that file.
    error.SetFileNameIfEmpty(FFileName);
    FClassResolver.reset();
    FSettingsParser.reset();
    FParser.reset();
    FListener = nullptr;
    throw;
  } catch (...) {
    FClassResolver.reset();
    FSettingsParser.reset();
    FParser.reset();
    FListener = nullptr;
    throw;
  }
  // Success drops the helpers just as both catch blocks do. Clearing the listener matters because
  // ReportWarning tests it, and the caller's object need not outlive the call.
  FClassResolver.reset();
  FSettingsParser.reset();
  FParser.reset();
  FListener = nullptr;
}

void TCompilerFrontEnd::CompileStream(TEntryStream& stream, TEntryCollection&) {
  FSourceText = stream.GetBody();
  FHeaderText = stream.GetParenthesizedText();
  FEntryName = stream.GetEntryName();
  const TSourcePosition start{stream.GetStartLine(), stream.GetStartColumn()};
  // Added before tokenizing, so these two precede the functions that the source declares.
  if (FOwnerClass) AddImplicitFunctions(FFunctions, FOwnerClass);

  FTokenizer->Tokenize(stream);
  const TSourcePosition end{stream.GetLine(), stream.GetColumn()};
  // An open conditional can be told only once the whole text is read, so the error carries the end
  // position.
  if (!FDefines.IsClosed()) throw ECompileError(ceDirectiveEndIfExpected, "", end);
  EndCurrentSection(end);

  // A function that the entry itself declares under a handler's name takes precedence, and the
  // handler is then skipped. This runs before inheritance, and names without a handler are passed
  // over.
  for (const std::string& name : FHandlerNames)
    if (FFunctions.FindOwn(name) == nullptr)
      if (TCustomFunctionHandler* handler = FConfiguration->FindHandler(name)) handler->ProcessSection(&FExpressions);

  if (FOwnerClass) ResolveBaseClass(start);
  if (!FParseOnly) CheckEntry(*this, end);
}

namespace {

thread_local int inheritanceDepth = 0;

struct TInheritanceLevel {
  TInheritanceLevel() { ++inheritanceDepth; }
  ~TInheritanceLevel() { --inheritanceDepth; }
};

}  // namespace

// The base is the class named in the header text, else the first system class, else none. The
// first system class itself gets no implied base, since it would become its own parent.
void TCompilerFrontEnd::ResolveBaseClass(TSourcePosition position) {
  TClassDeclaration* base = nullptr;
  if (!FHeaderText.empty()) {
    std::string fileName, className;
    SplitEntryReference(FHeaderText, fileName, className);
    // Lives to the end of this block, across the import and the lookup, so base classes compiled
    // in there count as deeper levels. A chain that loops back on itself therefore ends in an
    // error instead of endless recursion.
    TInheritanceLevel level;
    if (inheritanceDepth > MaxInheritanceDepth)
      throw ECompileError(ceCircularInheritance, "inheritance nested too deeply", position);
    // The import comes first so that the lookup can find a class from that file.
    if (!fileName.empty()) FClassResolver->Import(fileName, position);
    base = FClassResolver->RequireClass(className, position);
  } else if (!SystemClasses().empty() && SystemClasses().front() != FOwnerClass) {
    base = SystemClasses().front();
  }
  // Catches a loop among classes already resolved: if B descends from A, then A naming B as its
  // base is refused before any members are inherited.
  if (base != nullptr && base->IsDescendantOf(FOwnerClass)) throw ECompileError(ceCircularInheritance, "", position);
  FBaseClass = base;
  if (base == nullptr) return;
  // The base may already be in the list through the lookup or an earlier use, so it is added only
  // when absent.
  if (FClassDeclarations->IndexOfClass(base) < 0) FClassDeclarations->Add(base);
  if (TParamInfoList* params = base->GetParams()) FParams.Inherit(*params);
  FVariables.Inherit(base->GetVariables());
  FFunctions.Inherit(base->GetFunctions());
}

// Runs before each label and once at the end of the text; the settings parser takes the call only
// while a settings section is open.
void TCompilerFrontEnd::EndCurrentSection(TSourcePosition position) {
  if (FSettingsParser->Active())
    FSettingsParser->EndSection(position);
  else
    FParser->EndSection(position);
}

void TCompilerFrontEnd::HandleStatement(TToken& first) {
  switch (first.Kind()) {
    case tkLabel: {
      // The old section must be closed before FindSection, because the analyzer's current section
      // is read as the new one right after it.
      EndCurrentSection(first.Position());
      const std::string label = static_cast<TLabelToken&>(first).Identifier();
      const uint8_t kind = FSectionAnalyzer->FindSection(label);
      if (kind == TFormulaSection::skRoot) throw ECompileError(ceInvalidLabel, "", first.Position());
      TFormulaSection* section = FSectionAnalyzer->Current();
      if (kind == TFormulaSection::skSettings || kind == TFormulaSection::skDefault) {
        auto settings = std::make_unique<TFormulaSettingList>();
        // The raw pointer is taken before the move; the map then owns the list while the settings
        // parser fills it. A later section of the same name replaces the earlier list.
        TFormulaSettingList* list = settings.get();
        FSectionSettings[section->Name()] = std::move(settings);
        FSettingsParser->StartSection(list);
      } else {
        // Marks in the expression list where the section begins, so the statements appended after
        // it can be told apart by section.
        FExpressions.Append(std::make_unique<TSectionExpression>(first.Position(), section));
      }
      return;
    }
    case tkDirective:
      HandleDirective(first);
      return;
    default:
      if (FSettingsParser->Active())
        FSettingsParser->ParseStatement(first);
      else
        FParser->ParseStatement(first);
  }
}

// Else and endif take no argument; the other directives take exactly one identifier. An end token
// counts as no further argument.
void TCompilerFrontEnd::HandleDirective(TToken& first) {
  const int32_t code = static_cast<TDirectiveToken&>(first).Code();
  TToken* argument = first.Next.get();
  if (code == dcElse || code == dcEndIf) {
    if (argument && argument->Kind() != tkEnd) throw ECompileError(ceCommaExpected, "", argument->Position());
    if (code == dcElse)
      FDefines.DoElse(first.Position());
    else
      FDefines.EndIf(first.Position());
    return;
  }
  if (argument == nullptr || argument->Kind() != tkVariable)
    throw ECompileError(ceIdentifierExpected, "", argument ? argument->Position() : first.Position());
  TToken* after = argument->Next.get();
  if (after && after->Kind() != tkEnd) throw ECompileError(ceCommaExpected, "", after->Position());
  const std::string name = static_cast<TIdentifierToken&>(*argument).Identifier();
  switch (code) {
    case dcDefine:
      // Defining a name twice stores it once, yet each directive still adds its own expression,
      // with 0 for a define and 1 for an undef.
      if (!IsDefined(name)) FDefinedNames.push_back(name);
      FExpressions.Append(std::make_unique<TDirectiveExpression>(first.Position(), 0, name));
      break;
    case dcUndef: {
      // Removing one match is enough, because a define adds a name only when it is absent.
      const auto it = std::find_if(FDefinedNames.begin(), FDefinedNames.end(),
                                   [&](const std::string& n) { return SameName(n, name); });
      if (it != FDefinedNames.end()) FDefinedNames.erase(it);
      FExpressions.Append(std::make_unique<TDirectiveExpression>(first.Position(), 1, name));
      break;
    }
    case dcIfDef:
      FDefines.IfDef(IsDefined(name));
      break;
    default:
      break;
  }
}

std::shared_ptr<ICompilerFrontEnd> CreateFrontEnd(const TCompilerConfiguration* configuration,
                                                  TClassDeclaration* ownerClass) {
  return std::make_shared<TCompilerFrontEnd>(configuration, ownerClass);
}

// Gives a class its two built-in entries. The constructor returns an object of the owner class, or
// one without a class when owner is null; the destructor has no result type. Each is finished
// before the move, after which the local pointer is empty.
void AddImplicitFunctions(TFunctionList& functions, TClassDeclaration* owner) {
  // Names no source text can spell, so that they never meet a declared function.
  auto constructor = std::make_unique<TFunctionDeclaration>("<constructor>", tyObject, TSourcePosition{});
  constructor->Flags = ffConstructorEntry;
  constructor->ReturnClass = owner;
  if (owner) constructor->ReturnClassName = owner->GetClassName();
  constructor->Finish();
  functions.Add(std::move(constructor));
  auto destructor = std::make_unique<TFunctionDeclaration>("<destructor>", tyUnknown, TSourcePosition{});
  destructor->Flags = ffDestructorEntry;
  destructor->Finish();
  functions.Add(std::move(destructor));
}

// TParsedClassDeclaration

TParsedClassDeclaration::TParsedClassDeclaration() : FConfiguration(CreateClassCompilerConfiguration()) {}

TParsedClassDeclaration::~TParsedClassDeclaration() = default;

// Null until InitializeFromEntry has made the front end, as with the other getters here.
TParamInfoList* TParsedClassDeclaration::GetParams() { return FFrontEnd ? FFrontEnd->GetParams() : nullptr; }

// Stays null during the parse, since the base is resolved only after the text is read, and also
// for a class without a base.
TClassDeclaration* TParsedClassDeclaration::GetParentClass() const {
  return FFrontEnd ? FFrontEnd->GetBaseClassCompiler() : nullptr;
}

TClassDeclarationList* TParsedClassDeclaration::GetUsedClasses() {
  return FFrontEnd ? FFrontEnd->GetClassDeclarations() : nullptr;
}

TVariableList* TParsedClassDeclaration::GetVariables() { return FFrontEnd ? FFrontEnd->GetVariables() : nullptr; }

TFunctionList* TParsedClassDeclaration::GetFunctions() { return FFrontEnd ? FFrontEnd->GetFunctions() : nullptr; }

void TParsedClassDeclaration::InitializeFromEntry(TEntryCollection& collection, int32_t index,
                                                  IParserListener* listener) {
  // Made before the compile starts, so the getters already answer while it runs; a class that
  // refers back to this one then sees lists that are only partly filled.
  FFrontEnd = std::make_shared<TCompilerFrontEnd>(FConfiguration.get(), this);
  TClassDeclaration::InitializeFromEntry(collection, index, listener);
  FFrontEnd->Compile(collection, index, listener);
}

}  // namespace zv
