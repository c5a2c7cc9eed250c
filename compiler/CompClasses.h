#pragma once
// The data that makes one dialect of the formula language: sections with the predefined symbols each
// may read and write, settings of settings sections and their reader, conditional regions, the stack of
// open constructs, and the table of built-in function names.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <optional>
#include <vector>

#include "compiler/CompErrors.h"
#include "compiler/CompGeneral.h"
#include "compiler/CompLiterals.h"

namespace zv {

// Case-insensitive (ASCII) ordering and comparison of names.
struct TNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
bool SameName(const std::string& a, const std::string& b);
std::string UpperCaseName(const std::string& name);

// Open constructs of the checker: IF (0), after ELSE (2), WHILE (11), REPEAT (13).
class TConstructList {
public:
  struct TEntry {
    int32_t Code;
    int32_t First = 0;
    int32_t Second = 0;
  };
  void Push(int32_t code) { FEntries.push_back(TEntry{code}); }
  void Pop() {
    if (!FEntries.empty()) FEntries.pop_back();
  }
  void Clear() { FEntries.clear(); }
  bool IsEmpty() const { return FEntries.empty(); }
  TEntry& Top() { return FEntries.back(); }
  int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }

private:
  std::vector<TEntry> FEntries;
};

struct TConditionalDefine {
  bool Value;
  bool ElseSeen = false;
};

// The open conditional regions, innermost last. Regions opened inside skipped text are only counted
// (skip depth): their directives cannot change what is skipped.
class TConditionalDefineList {
public:
  void Reset();
  bool IsClosed() const { return FDefines.empty(); }
  // Innermost value exclusive-or its else-seen flag; true when none is open.
  bool IsActive() const;
  void IfDef(bool value);
  void DoElse(TSourcePosition position);
  void EndIf(TSourcePosition position);

  int32_t SkipDepth() const { return FSkipDepth; }
  void EnterSkipped() { ++FSkipDepth; }
  void LeaveSkipped() {
    if (FSkipDepth > 0) --FSkipDepth;
  }

private:
  std::vector<TConditionalDefine> FDefines;
  int32_t FSkipDepth = 0;
};

class TExpression;
class TExpressionList;
class TFormulaSection;

// Replaces calls of one function by other expressions (the colouring's "OLDZ").
class TCustomFunctionHandler {
public:
  virtual ~TCustomFunctionHandler() = default;
  // Takes a call of the handled function (a TFunctionExpression) in the section and returns what
  // replaces it; the checker checks the replacement. ECompileError when the call is refused.
  virtual std::unique_ptr<TExpression> ProcessExpression(std::unique_ptr<TExpression> call,
                                                         TFormulaSection* section) = 0;
  // Once after parsing, when the entry calls the function and does not declare one of that name.
  virtual void ProcessSection(TExpressionList* /*list*/) {}
};

// One line of a settings section.
class TFormulaSetting {
public:
  enum TKind : uint8_t {
    skList = 2,
    skLiteral = 3,
    skString = 4,
    skIdentifier = 5,
    skParameter = 6,
    skPredefined = 7
  };
  std::vector<std::string> Strings;
  std::string Name;  // upper case, "@" in front for a parameter name
  std::unique_ptr<TLiteral> Literal;
  TSourcePosition Position;
  uint8_t PredefinedCode = 0;
  uint8_t Kind = skLiteral;
  std::string Text;
  bool Read = false;  // set by the setting reader
};

class TFormulaSettingList {
public:
  void Add(std::unique_ptr<TFormulaSetting> setting) { FItems.push_back(std::move(setting)); }
  void Delete(int32_t index) { FItems.erase(FItems.begin() + index); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TFormulaSetting& Item(int32_t index) const { return *FItems[index]; }
  // The first setting at or after start with the name (case-insensitive); -1 when none.
  int32_t SettingIndex(const std::string& name, int32_t start = 0) const;

private:
  std::vector<std::unique_ptr<TFormulaSetting>> FItems;
};

struct TFormulaSettingInfo {
  enum TKind : uint8_t { siLiteral = 1, siList = 2, siText = 4 };
  uint8_t Kind = siLiteral;
  TVariableType Type = tyUnknown;
};

class TFormulaSection {
public:
  enum TKind : uint8_t { skRoot = 0, skGlobal = 1, skCode = 2, skCondition = 3, skSettings = 4, skDefault = 5 };
  TFormulaSection(const std::string& name, uint8_t kind, uint8_t accessLevel = 0)
      : FName(name), FKind(kind), FAccessLevel(accessLevel) {}

  const std::string& Name() const { return FName; }
  uint8_t Kind() const { return FKind; }
  uint8_t AccessLevel() const { return FAccessLevel; }
  uint32_t ReadableSymbols() const { return FReadable; }
  uint32_t WritableSymbols() const { return FWritable; }
  const std::vector<TFormulaSection*>& Children() const { return FChildren; }

  void AddChild(TFormulaSection* child) { FChildren.push_back(child); }
  void AddSetting(const std::string& name, TVariableType type);
  void AddTextSetting(const std::string& name);
  void AllowRead(uint32_t bits) { FReadable |= bits; }
  void AllowWrite(uint32_t bits) { FWritable |= bits; }
  bool CanRead(int32_t code) const { return code >= 0 && code < 32 && (FReadable >> code) & 1; }
  bool CanWrite(int32_t code) const { return code >= 0 && code < 32 && (FWritable >> code) & 1; }
  // What the section allows for a setting name; null when it allows nothing of that name.
  const TFormulaSettingInfo* SettingInfo(const std::string& name) const;
  const std::map<std::string, TFormulaSettingInfo, TNameLess>& AllowedSettings() const { return FSettings; }

private:
  std::string FName;
  std::vector<TFormulaSection*> FChildren;
  uint32_t FReadable = 0;
  uint32_t FWritable = 0;
  uint8_t FKind;
  std::map<std::string, TFormulaSettingInfo, TNameLess> FSettings;
  uint8_t FAccessLevel;
};

// Follows the sections of one entry through the configuration's tree.
class TFormulaSectionAnalyzer {
public:
  explicit TFormulaSectionAnalyzer(TFormulaSection* root) : FCurrent(root) {}
  // The found section's kind, or 0 (and no current section) when none is found.
  uint8_t FindSection(const std::string& label);
  TFormulaSection* Current() const { return FCurrent; }
  bool IsUsed(const TFormulaSection* section) const;

private:
  TFormulaSection* Search(TFormulaSection* from, const std::string& label, std::vector<TFormulaSection*>& visited);
  std::vector<const TFormulaSection*> FUsed;
  TFormulaSection* FCurrent;
};

// Bits of predefined-symbol codes.
constexpr uint32_t SymbolBit(int32_t code) { return uint32_t{1} << code; }
constexpr uint32_t SymbolBit(TPredefinedSymbol symbol) { return SymbolBit(CodeOf(symbol)); }

class TCompilerConfiguration {
public:
  TCompilerConfiguration();
  virtual ~TCompilerConfiguration();
  TCompilerConfiguration(const TCompilerConfiguration&) = delete;
  TCompilerConfiguration& operator=(const TCompilerConfiguration&) = delete;

  // Takes the section; parent null means the last section added.
  TFormulaSection* AddSection(std::unique_ptr<TFormulaSection> section, TFormulaSection* parent = nullptr);
  // Takes the section without linking it; the caller adds it as a child where it belongs.
  TFormulaSection* AdoptSection(std::unique_ptr<TFormulaSection> section);
  void AddSectionName(const std::string& name) { FSectionNames.push_back(name); }
  void AddFunctionHandler(const std::string& name, std::unique_ptr<TCustomFunctionHandler> handler);
  void AddPredefinedAlias(int32_t a, int32_t b) { FAliases.emplace_back(a, b); }
  void AddFlags(uint32_t bits) { FConstantSymbols |= bits; }
  void AddPredefinedName(const std::string& name, int32_t code) { FPredefinedNames[name] = code; }

  TFormulaSection* RootSection() const { return FSections.front().get(); }
  std::unique_ptr<TFormulaSectionAnalyzer> CreateAnalyzer() const;
  TCustomFunctionHandler* FindHandler(const std::string& name) const;
  // The other code of the code's alias pair; -1 when it has none.
  int32_t FindAlias(int32_t code) const;
  bool IsConstantSymbol(int32_t code) const { return code >= 0 && code < 32 && (FConstantSymbols >> code) & 1; }
  // The first listed section name when names are listed and the label is not among them, else empty.
  std::string FirstSectionName(const std::string& label) const;
  // A compatibility name (written without "#") of this configuration; -1 when unknown.
  virtual int32_t LookupPredefinedName(const std::string& name) const;

  // The section of that name, for tests and builders; null when none.
  TFormulaSection* FindSectionByName(const std::string& name) const;
  const std::vector<std::unique_ptr<TFormulaSection>>& Sections() const { return FSections; }
  const std::vector<std::string>& SectionNames() const { return FSectionNames; }
  uint32_t ConstantSymbols() const { return FConstantSymbols; }
  const std::vector<std::pair<int32_t, int32_t>>& Aliases() const { return FAliases; }

  std::string ColonLabel;
  std::string BailoutLabel;
  std::string DefaultLabel;

private:
  std::map<std::string, std::unique_ptr<TCustomFunctionHandler>, TNameLess> FHandlers;
  std::vector<std::string> FSectionNames;
  std::vector<std::pair<int32_t, int32_t>> FAliases;
  uint32_t FConstantSymbols;
  std::map<std::string, int32_t, TNameLess> FPredefinedNames;
  std::vector<std::unique_ptr<TFormulaSection>> FSections;
};

// Reads settings by name, with a default when a setting is absent; every setting read is marked so that
// CheckAllUsed can find those that no one asked for.
class TFormulaSettingReader {
public:
  explicit TFormulaSettingReader(TFormulaSettingList* settings) : FSettings(settings) {}
  bool ReadBool(const std::string& name, bool defaultValue);
  int32_t ReadInt(const std::string& name, int32_t defaultValue, int32_t minimum, int32_t maximum);
  // A float or int literal into the value as text; an absent setting leaves the value as it is.
  void ReadFloat(const std::string& name, IFloatValue& value);
  // A complex literal into the value; an absent setting leaves the value as it is.
  void ReadComplex(const std::string& name, IComplexValue& value);
  std::string ReadString(const std::string& name, const std::string& defaultValue);
  std::string ReadIdentifier(const std::string& name, const std::string& defaultValue);
  // The index of the identifier in a comma-separated list of names.
  int32_t ReadEnum(const std::string& name, const std::string& names, int32_t defaultValue);
  void CheckAllUsed();

private:
  TFormulaSetting* Find(const std::string& name, uint8_t kind);
  TFormulaSettingList* FSettings;
};

class IParserListener;
class TClassDeclaration;
class TClassDeclarationList;
class TClassResolver;
class TExpression;
class TFunctionList;
class TParamInfoList;
class TToken;
class TVariableList;

// What the parts of one compile share through the front end: its lists, its configuration, the class
// resolution and the parse of token lists.
class ICompilerContext {
public:
  virtual ~ICompilerContext() = default;
  virtual TClassDeclaration* GetBaseClassCompiler() = 0;
  virtual TClassDeclarationList* GetClassDeclarations() = 0;
  // Only during a compile; null otherwise.
  virtual TClassResolver* GetClassResolver() = 0;
  virtual const TCompilerConfiguration* GetConfiguration() = 0;
  virtual TExpressionList* GetExpressions() = 0;
  virtual TFunctionList* GetFunctions() = 0;
  virtual IParserListener* GetListener() = 0;
  virtual TParamInfoList* GetParams() = 0;
  virtual TFormulaSection* GetCurrentSection() = 0;
  virtual TClassDeclaration* GetOwnerClassCompiler() = 0;
  virtual TVariableList* GetVariables() = 0;
  virtual std::unique_ptr<TExpression> ParseExpression(TToken& first) = 0;
  virtual void RegisterHandlerName(const std::string& name) = 0;
  virtual bool IsSymbolUsed(int32_t code) = 0;
  bool IsSymbolUsed(TPredefinedSymbol symbol) { return IsSymbolUsed(CodeOf(symbol)); }
  virtual void MarkSymbolUsed(int32_t code) = 0;
};

// How the checker types a built-in function's arguments and its result.
enum TBuiltInRule : uint8_t {
  brHintReal,      // with the hint; a real argument goes to float; as the argument
  brHintComplex,   // expected complex: to complex; otherwise a real argument to float; as the argument
  brSquare,        // complex and float stay, others to int; as the argument
  brComplex,       // to complex; complex
  brIdent,         // any type, checked with the caller's expected type; as the argument
  brRound,         // with the hint, real to float; int, complex for complex
  brComplexToReal, // to complex; float
  brRandom,        // to int; int
  brPrint,         // any number of printable values; no value
  brLength,        // a dynamic array; int
  brSetLength,     // a dynamic array and an int; no value
  brFloatToBool,   // to float; bool
  brFloatsToColor, // floats; color
  brColorToFloat,  // to color; float
  brMerge,         // two colours; color
  brBlend,         // color, color, float; color
  brGradient,      // to float; color
  brChoose,        // bool, a value, a value of the first value's type
  brConversion     // made by the checker itself from a checked argument; never checked again
};

// One built-in function: its code, its name (none for codes that no name gives) and how it is typed.
struct TBuiltInFunction {
  TBuiltInCode Code;
  const char* Name;
  TBuiltInRule Rule;
  int8_t ArgumentCount;  // -1: any number
};

// The one table of the built-in functions, in code order; a second name of a code follows the table.
const std::vector<TBuiltInFunction>& BuiltInFunctions();
// The function of a code; nullptr when there is none.
const TBuiltInFunction* FindBuiltInFunction(TBuiltInCode code);
// Built-in function codes by name (case-insensitive); none for an unknown name.
std::optional<TBuiltInCode> LookupBuiltInFunction(const std::string& name);
// The name of a built-in function code ("IDENT" for 22); empty when no name gives it.
std::string BuiltInFunctionName(TBuiltInCode code);

}  // namespace zv
