/*
 * Holds the lookups that decide what an entry of one dialect may contain, with names compared
 * regardless of ASCII case throughout. A configuration owns a graph of sections; an analyzer made
 * from it starts at the root and moves to each section found, so the order of an entry's labels
 * matters. The settings of a section are then read by name through a reader that marks what it has
 * read, and CheckAllUsed, called last, refuses the rest. Built-in functions come from one table,
 * made at first use and searched by code or by name.
 */
#include "compiler/CompClasses.h"

#include "foundation/anim/GenValues.h"

#include <algorithm>

namespace zv {

namespace {

// Bytes outside a to z come back unchanged whatever the locale, so accented letters match only in
// the same case. For example 'q' (113) becomes 'Q' (81).
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Merge functions 29 to 47: two colours give a colour.
constexpr const char* MergeNames[] = {
    "MERGENORMAL",    "MERGEMULTIPLY",  "MERGESCREEN",     "MERGEOVERLAY",    "MERGESOFTLIGHT",
    "MERGEHARDLIGHT", "MERGEDARKEN",    "MERGELIGHTEN",    "MERGEDIFFERENCE", "MERGEHUE",
    "MERGESATURATION", "MERGECOLOR",    "MERGELUMINANCE",  "MERGEADDITION",   "MERGESUBTRACTION",
    "MERGEHSLADDITION", "MERGERED",     "MERGEGREEN",      "MERGEBLUE"};
// The names are found by position, so a merge code added without a name must stop the build. Only
// the count is checked; the order has to be kept by hand.
static_assert(std::size(MergeNames) == CodeOf(LastMergeFunction) - CodeOf(FirstMergeFunction) + 1);

// Entries with a null name can be found by code but not by name; the checker makes such calls
// itself.
std::vector<TBuiltInFunction> MakeBuiltInFunctions() {
  using enum TBuiltInCode;
  std::vector<TBuiltInFunction> table = {
      {Sin, "SIN", brHintReal, 1},           {Sinh, "SINH", brHintReal, 1},        {ArcSin, "ASIN", brHintComplex, 1},
      {ArcSinh, "ASINH", brHintComplex, 1},  {Cos, "COS", brHintReal, 1},          {Cosh, "COSH", brHintReal, 1},
      {ArcCos, "ACOS", brHintComplex, 1},    {ArcCosh, "ACOSH", brHintComplex, 1}, {Tan, "TAN", brHintReal, 1},
      {Tanh, "TANH", brHintReal, 1},         {ArcTan, "ATAN", brHintComplex, 1},   {ArcTanh, "ATANH", brHintComplex, 1},
      {Cotan, "COTAN", brHintReal, 1},       {Cotanh, "COTANH", brHintReal, 1},    {Sqr, "SQR", brSquare, 1},
      {Sqrt, "SQRT", brHintComplex, 1},      {Log, "LOG", brHintComplex, 1},       {Exp, "EXP", brHintReal, 1},
      {Abs, "ABS", brSquare, 1},             {CabsParameter, nullptr, brSquare, 1},
      {Conj, "CONJ", brComplex, 1},          {Flip, "FLIP", brComplex, 1},         {Ident, "IDENT", brIdent, 1},
      {Zero, "ZERO", brComplex, 1},          {Recip, "RECIP", brHintReal, 1},      {Ceil, "CEIL", brRound, 1},
      {Floor, "FLOOR", brRound, 1},          {Trunc, "TRUNC", brRound, 1},         {Round, "ROUND", brRound, 1}};
  // The position in MergeNames is the code less the first merge code: 29 gives index 0,
  // "MERGENORMAL", and 47 gives index 18, "MERGEBLUE".
  for (int32_t code = CodeOf(FirstMergeFunction); code <= CodeOf(LastMergeFunction); ++code)
    table.push_back({static_cast<TBuiltInCode>(code), MergeNames[code - CodeOf(FirstMergeFunction)], brMerge, 2});
  const TBuiltInFunction rest[] = {
      {Cabs, "CABS", brComplexToReal, 1},    {Real, "REAL", brComplexToReal, 1},
      {Imag, "IMAG", brComplexToReal, 1},    {Atan2, "ATAN2", brComplexToReal, 1},
      {Random, "RANDOM", brRandom, 1},       {Print, "PRINT", brPrint, -1},
      {Length, "LENGTH", brLength, 1},       {SetLength, "SETLENGTH", brSetLength, 2},
      {IsInf, "ISINF", brFloatToBool, 1},    {IsNaN, "ISNAN", brFloatToBool, 1},
      {Rgb, "RGB", brFloatsToColor, 3},      {Rgba, "RGBA", brFloatsToColor, 4},
      {Hsl, "HSL", brFloatsToColor, 3},      {Hsla, "HSLA", brFloatsToColor, 4},
      {Red, "RED", brColorToFloat, 1},       {Green, "GREEN", brColorToFloat, 1},
      {Blue, "BLUE", brColorToFloat, 1},     {Alpha, "ALPHA", brColorToFloat, 1},
      {Hue, "HUE", brColorToFloat, 1},       {Sat, "SAT", brColorToFloat, 1},
      {Lum, "LUM", brColorToFloat, 1},       {Blend, "BLEND", brBlend, 3},
      {Compose, "COMPOSE", brBlend, 3},      {Gradient, "GRADIENT", brGradient, 1},
      {ToInt, nullptr, brConversion, 1},     {ToFloat, nullptr, brConversion, 1},
      {ToComplex, nullptr, brConversion, 1}, {Choose, nullptr, brChoose, 3},
      // The old name of IDENT.
      {Ident, "SRAND", brIdent, 1}};
  // "SRAND" shares its code with "IDENT" and has to stay behind it: a search by code takes the
  // first match, so the code is always named "IDENT".
  table.insert(table.end(), std::begin(rest), std::end(rest));
  return table;
}

}  // namespace

// Serves as the order of the name maps, where names that differ only in case are one key. A name
// sorts before a longer one that it begins, as "HELP" before "HELPFILE".
bool TNameLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return UpperAscii(x) < UpperAscii(y); });
}

bool SameName(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal is given no end for b and would read past a
  // shorter one.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

std::string UpperCaseName(const std::string& name) {
  std::string result = name;
  for (char& c : result) c = UpperAscii(c);
  return result;
}

// TConditionalDefineList

void TConditionalDefineList::Reset() {
  FDefines.clear();
  FSkipDepth = 0;
}

bool TConditionalDefineList::IsActive() const {
  if (FDefines.empty()) return true;
  // Only the innermost region is asked. That is enough as long as regions inside skipped text are
  // counted with EnterSkipped and not pushed here. A false condition gives false before its ELSE
  // and true after it (false != true).
  return FDefines.back().Value != FDefines.back().ElseSeen;
}

void TConditionalDefineList::IfDef(bool value) { FDefines.push_back(TConditionalDefine{value}); }

void TConditionalDefineList::DoElse(TSourcePosition position) {
  if (FDefines.empty()) throw ECompileError(ceDirectiveElseMisplaced, "", position);
  // Tested before the flag is set, so a second ELSE in one region is an error and does not switch
  // the text back.
  if (FDefines.back().ElseSeen) throw ECompileError(ceDirectiveElseAfterElse, "", position);
  FDefines.back().ElseSeen = true;
}

void TConditionalDefineList::EndIf(TSourcePosition position) {
  // Catches an end without a beginning. A region still open at the end of the text is not noticed
  // here; IsClosed tells that.
  if (FDefines.empty()) throw ECompileError(ceDirectiveEndIfMisplaced, "", position);
  FDefines.pop_back();
}

// TFormulaSettingList

int32_t TFormulaSettingList::SettingIndex(const std::string& name, int32_t start) const {
  // A negative start counts as 0, and one past the end gives -1. To walk through settings of the
  // same name, pass the last index plus one.
  for (int32_t i = std::max(start, 0); i < Count(); ++i)
    if (SameName(FItems[i]->Name, name)) return i;
  return -1;
}

// TFormulaSection

void TFormulaSection::AddSetting(const std::string& name, TVariableType type) {
  // A second call with the same name, in any case, replaces the earlier rule.
  FSettings[name] = TFormulaSettingInfo{TFormulaSettingInfo::siLiteral, type};
}

void TFormulaSection::AddTextSetting(const std::string& name) {
  FSettings[name] = TFormulaSettingInfo{TFormulaSettingInfo::siText, tyString};
}

const TFormulaSettingInfo* TFormulaSection::SettingInfo(const std::string& name) const {
  auto found = FSettings.find(name);
  return found == FSettings.end() ? nullptr : &found->second;
}

// TFormulaSectionAnalyzer

bool TFormulaSectionAnalyzer::IsUsed(const TFormulaSection* section) const {
  return std::find(FUsed.begin(), FUsed.end(), section) != FUsed.end();
}

// The section trees hold cycles (a settings section may follow another and be followed by it), so a
// search visits each section once.
TFormulaSection* TFormulaSectionAnalyzer::Search(TFormulaSection* from, const std::string& label,
                                                 std::vector<TFormulaSection*>& visited) {
  // Direct children are all tried before any of them is entered, so a near section wins over a
  // deeper one of the same name. Used children are neither matched nor entered, which also hides
  // whatever can be reached only through them.
  visited.push_back(from);
  for (TFormulaSection* child : from->Children())
    if (!IsUsed(child) && SameName(child->Name(), label)) return child;
  for (TFormulaSection* child : from->Children()) {
    if (IsUsed(child) || std::find(visited.begin(), visited.end(), child) != visited.end()) continue;
    if (TFormulaSection* found = Search(child, label, visited)) return found;
  }
  return nullptr;
}

uint8_t TFormulaSectionAnalyzer::FindSection(const std::string& label) {
  // Once a label is not found there is no current section, and every later search gives 0 as well.
  if (FCurrent == nullptr) return 0;
  std::vector<TFormulaSection*> visited;
  // The search starts at the current section, not at the root, so a section can follow only if it
  // is reachable through children from here.
  TFormulaSection* found = Search(FCurrent, label, visited);
  FCurrent = found;
  if (found == nullptr) return 0;
  FUsed.push_back(found);
  return found->Kind();
}

// TCompilerConfiguration

namespace {
constexpr uint32_t AlwaysConstantSymbols =
    SymbolBit(TPredefinedSymbol::Pi) | SymbolBit(TPredefinedSymbol::E) | SymbolBit(TPredefinedSymbol::RandomRange);
}

TCompilerConfiguration::TCompilerConfiguration() : FConstantSymbols(AlwaysConstantSymbols) {
  // The root must stay the first element, since RootSection returns the front of the list.
  FSections.push_back(std::make_unique<TFormulaSection>("", TFormulaSection::skRoot));
}

TCompilerConfiguration::~TCompilerConfiguration() = default;

TFormulaSection* TCompilerConfiguration::AddSection(std::unique_ptr<TFormulaSection> section,
                                                    TFormulaSection* parent) {
  // The parent is chosen before the new section is stored; afterwards back() would be the section
  // itself. Adding A, B and C without a parent gives the chain root, A, B, C. A section taken by
  // AdoptSection also counts as the last one.
  if (parent == nullptr) parent = FSections.back().get();
  // Taken before the move, which leaves the unique_ptr null.
  TFormulaSection* added = section.get();
  FSections.push_back(std::move(section));
  parent->AddChild(added);
  return added;
}

TFormulaSection* TCompilerConfiguration::AdoptSection(std::unique_ptr<TFormulaSection> section) {
  FSections.push_back(std::move(section));
  return FSections.back().get();
}

void TCompilerConfiguration::AddFunctionHandler(const std::string& name,
                                                std::unique_ptr<TCustomFunctionHandler> handler) {
  // A handler already held under this name is destroyed and replaced.
  FHandlers[name] = std::move(handler);
}

std::unique_ptr<TFormulaSectionAnalyzer> TCompilerConfiguration::CreateAnalyzer() const {
  // The analyzer keeps plain pointers to the sections, so the configuration must outlive it. Each
  // entry needs a new one, because used sections are never released.
  return std::make_unique<TFormulaSectionAnalyzer>(RootSection());
}

TCustomFunctionHandler* TCompilerConfiguration::FindHandler(const std::string& name) const {
  auto found = FHandlers.find(name);
  return found == FHandlers.end() ? nullptr : found->second.get();
}

int32_t TCompilerConfiguration::FindAlias(int32_t code) const {
  // Pairs work both ways: with (3, 7) stored, 3 gives 7 and 7 gives 3. A code in several pairs
  // gets its partner from the pair added first.
  for (const auto& [a, b] : FAliases) {
    if (a == code) return b;
    if (b == code) return a;
  }
  return -1;
}

std::string TCompilerConfiguration::FirstSectionName(const std::string& label) const {
  // An empty result means either that no names are listed or that the label is one of them.
  if (FSectionNames.empty()) return "";
  for (const std::string& name : FSectionNames)
    if (SameName(name, label)) return "";
  return FSectionNames.front();
}

int32_t TCompilerConfiguration::LookupPredefinedName(const std::string& name) const {
  auto found = FPredefinedNames.find(name);
  return found == FPredefinedNames.end() ? -1 : found->second;
}

TFormulaSection* TCompilerConfiguration::FindSectionByName(const std::string& name) const {
  // The root is passed over; among sections of the same name the one added first is returned.
  for (const auto& section : FSections)
    if (section->Kind() != TFormulaSection::skRoot && SameName(section->Name(), name)) return section.get();
  return nullptr;
}

// TFormulaSettingReader

TFormulaSetting* TFormulaSettingReader::Find(const std::string& name, uint8_t kind) {
  if (FSettings == nullptr) return nullptr;
  // Finds the first setting of the name only. A repeated one stays unread, so CheckAllUsed reports
  // it as invalid.
  const int32_t index = FSettings->SettingIndex(name);
  if (index < 0) return nullptr;
  TFormulaSetting& setting = FSettings->Item(index);
  setting.Read = true;
  // A setting of the wrong kind is an error, not a reason to fall back on the default.
  if (setting.Kind != kind) throw ECompileError(ceInvalidSetting, "", setting.Position);
  return &setting;
}

bool TFormulaSettingReader::ReadBool(const std::string& name, bool defaultValue) {
  TFormulaSetting* setting = Find(name, TFormulaSetting::skLiteral);
  if (setting == nullptr) return defaultValue;
  // The cast gives null for a missing literal as well as for one of another type, so both end in
  // the type error.
  auto* literal = dynamic_cast<TBoolLiteral*>(setting->Literal.get());
  if (literal == nullptr) throw ECompileError(ceTypeError, "", setting->Position);
  return literal->Value() != 0;
}

int32_t TFormulaSettingReader::ReadInt(const std::string& name, int32_t defaultValue, int32_t minimum,
                                       int32_t maximum) {
  TFormulaSetting* setting = Find(name, TFormulaSetting::skLiteral);
  if (setting == nullptr) return defaultValue;
  auto* literal = dynamic_cast<TIntLiteral*>(setting->Literal.get());
  if (literal == nullptr) throw ECompileError(ceTypeError, "", setting->Position);
  // Both limits are allowed values. The default is returned above without this test, so it may lie
  // outside them.
  if (literal->Value() < minimum || literal->Value() > maximum)
    throw ECompileError(ceLiteralOutOfRange, "", setting->Position);
  return literal->Value();
}

void TFormulaSettingReader::ReadFloat(const std::string& name, IFloatValue& value) {
  TFormulaSetting* setting = Find(name, TFormulaSetting::skLiteral);
  if (setting == nullptr) return;
  TLiteral* literal = setting->Literal.get();
  // An int literal is accepted too, so a whole number may be written without a decimal point. The
  // value receives text, not a converted number.
  if (literal == nullptr || (literal->Type() != tyFloat && literal->Type() != tyInt))
    throw ECompileError(ceTypeError, "", setting->Position);
  value.SetText(literal->GetText());
}

void TFormulaSettingReader::ReadComplex(const std::string& name, IComplexValue& value) {
  TFormulaSetting* setting = Find(name, TFormulaSetting::skLiteral);
  if (setting == nullptr) return;
  auto* literal = dynamic_cast<TComplexLiteral*>(setting->Literal.get());
  if (literal == nullptr) throw ECompileError(ceTypeError, "", setting->Position);
  AssignComplexLiteralToValue(*literal, value);
}

std::string TFormulaSettingReader::ReadString(const std::string& name, const std::string& defaultValue) {
  TFormulaSetting* setting = Find(name, TFormulaSetting::skString);
  return setting == nullptr ? defaultValue : setting->Text;
}

std::string TFormulaSettingReader::ReadIdentifier(const std::string& name, const std::string& defaultValue) {
  TFormulaSetting* setting = Find(name, TFormulaSetting::skIdentifier);
  return setting == nullptr ? defaultValue : setting->Text;
}

int32_t TFormulaSettingReader::ReadEnum(const std::string& name, const std::string& names, int32_t defaultValue) {
  TFormulaSetting* setting = Find(name, TFormulaSetting::skIdentifier);
  if (setting == nullptr) return defaultValue;
  int32_t index = 0;
  size_t start = 0;
  // Runs up to and including the size, so that an empty last name is compared too. With
  // "linear,log" and the setting LOG, the first piece ends at 6 and fails, the second runs from 7
  // to 10 and returns 1. Blanks are not trimmed, so the list must have none around its commas.
  while (start <= names.size()) {
    size_t comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    if (SameName(names.substr(start, comma - start), setting->Text)) return index;
    ++index;
    start = comma + 1;
  }
  // Reached when no name matches; the default serves only for an absent setting.
  throw ECompileError(ceInvalidSetting, "", setting->Position);
}

void TFormulaSettingReader::CheckAllUsed() {
  if (FSettings == nullptr) return;
  // Must come after all reads, since a setting not yet asked for counts as invalid. The error
  // names the first such setting in list order.
  for (int32_t i = 0; i < FSettings->Count(); ++i)
    if (!FSettings->Item(i).Read) throw ECompileError(ceInvalidSetting, "", FSettings->Item(i).Position);
}

// Built-in functions

const std::vector<TBuiltInFunction>& BuiltInFunctions() {
  static const std::vector<TBuiltInFunction> table = MakeBuiltInFunctions();
  return table;
}

const TBuiltInFunction* FindBuiltInFunction(TBuiltInCode code) {
  for (const TBuiltInFunction& function : BuiltInFunctions())
    if (function.Code == code) return &function;
  return nullptr;
}

std::optional<TBuiltInCode> LookupBuiltInFunction(const std::string& name) {
  // Nameless entries are skipped first, because a std::string cannot be made from a null pointer.
  for (const TBuiltInFunction& function : BuiltInFunctions())
    if (function.Name != nullptr && SameName(name, function.Name)) return function.Code;
  return std::nullopt;
}

std::string BuiltInFunctionName(TBuiltInCode code) {
  const TBuiltInFunction* function = FindBuiltInFunction(code);
  // An unknown code and a code without a name both give an empty string.
  return function != nullptr && function->Name != nullptr ? function->Name : "";
}

}  // namespace zv
