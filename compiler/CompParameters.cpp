/*
 * Turns parameter declarations into live, animatable values and keeps the two sides in step. A
 * TParamInfoList holds the declarations, inherited ones first and own ones behind them, and
 * TParamList::CreateParams builds a matching TParam for each declaration of a known type, starting
 * from its declared default. Both lists find entries by the key from MakeParamKey, so parameters
 * and function parameters live in separate name spaces and case does not matter. A class parameter
 * nests a whole TParamList whose declarations belong to the chosen class reference, which makes
 * the order of clearing and replacing important. Params refer to their declaration and their list,
 * so both must outlive them. Changes travel upwards through OnChange, and OnReplacing warns
 * listeners before nested params disappear.
 */
#include "compiler/CompParameters.h"

#include <algorithm>
#include <cmath>

#include "compiler/CompClasses.h"
#include "compiler/CompConstants.h"
#include "compiler/CompFormulaHelp.h"
#include "compiler/CompLiterals.h"
#include "foundation/anim/AnimColors.h"
#include "foundation/anim/AnimComplex.h"
#include "foundation/anim/AnimFloats.h"
#include "foundation/anim/AnimOrdinals.h"
#include "foundation/CommonUtils.h"
#include "platform/Hook.h"

namespace zv {

// The order is an encoding: a function's code is its position here, so sin is 0 and cos is 4.
// Moving or inserting a name changes the meaning of stored codes and of the choice values built
// from this string.
const char* const ComplexFunctionNames =
    "sin,sinh,asin,asinh,cos,cosh,acos,acosh,tan,tanh,atan,atanh,cotan,cotanh,sqr,sqrt,log,exp,abs,cabs,conj,"
    "flip,ident,zero,recip,ceil,floor,trunc,round";
// Position here plus FirstColorFunction gives the code, so normal has the code FirstColorFunction
// itself. The order is as binding as in the list above.
const char* const ColorFunctionNames =
    "normal,multiply,screen,overlay,softlight,hardlight,darken,lighten,difference,hue,saturation,color,"
    "luminance,addition,subtraction,hsladdition,red,green,blue";

namespace {

// Folds only the ASCII letters and leaves other bytes alone, so keys do not depend on the locale.
std::string UpperAZ(const std::string& name) {
  std::string result = name;
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

bool IsFunctionType(uint8_t type) { return type == tyFunction || type == tyColorFunction; }

// Returns at least one element: an empty string gives one empty name, and a trailing comma gives
// an empty last one.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> list;
  size_t start = 0;
  for (;;) {
    const size_t comma = names.find(',', start);
    list.push_back(names.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return list;
    start = comma + 1;
  }
}

// A one-digit suffix 1..last after the prefix (any case); 0 otherwise.
int DigitAfter(const std::string& name, const std::string& prefix, int last) {
  // Only the name is folded, so the prefix must be passed in upper case. With prefix P and last 6,
  // "p3" gives 3, "p7" gives 0 and "p12" fails the length test.
  if (name.size() != prefix.size() + 1 || UpperAZ(name.substr(0, prefix.size())) != prefix) return 0;
  const int digit = name.back() - '0';
  return digit >= 1 && digit <= last ? digit : 0;
}

// Tries each number class in turn and throws for any other constant, so callers must have settled
// the type before.
long double ConstantNumber(const TConstant& constant) {
  if (const auto* d = dynamic_cast<const TDoubleFloatConstant*>(&constant)) return d->Value();
  if (const auto* e = dynamic_cast<const TExtendedFloatConstant*>(&constant)) return e->Value();
  if (const auto* i = dynamic_cast<const TIntConstant*>(&constant)) return i->Value();
  throw EInternalCompilerError("Not a number constant");
}

// A plain number is accepted as a complex one with imaginary part 0; what is not a number either
// throws in ConstantNumber.
std::pair<long double, long double> ConstantComplex(const TConstant& constant) {
  if (const auto* d = dynamic_cast<const TDoubleComplexConstant*>(&constant)) return {d->Real(), d->Imag()};
  if (const auto* e = dynamic_cast<const TExtendedComplexConstant*>(&constant)) return {e->Real(), e->Imag()};
  return {ConstantNumber(constant), 0};
}

// The two tests differ on purpose of NaN: it passes the minimum test, but !(value <= maximum) is
// true for it, so a set maximum replaces it. With bounds 0 and 10, -3 becomes 0, while 12 and NaN
// become 10. Without a maximum a NaN stays. The maximum is applied last and wins if the bounds
// cross.
long double ClampPart(long double value, bool hasMin, long double minimum, bool hasMax, long double maximum) {
  if (hasMin && value < minimum) value = minimum;
  if (hasMax && !(value <= maximum)) value = maximum;
  return value;
}

std::string NumberText(long double value) { return FormatFloatGeneral(value, 19); }

}  // namespace

// A parameter "Size" gets the key "pSIZE" and a function parameter of that name "fSIZE", so the
// two can stand side by side. Within one name space, names that differ only in case share a key.
std::string MakeParamKey(const std::string& name, uint8_t type) {
  return (IsFunctionType(type) ? "f" : "p") + UpperAZ(name);
}

// ---- declarations

TParamInfo::TParamInfo(const std::string& name, TVariableType type) : Caption(name), Name(name), Type(type) {}

// A declaration that does not override this takes no literal as default; false tells the caller
// that the literal does not fit.
bool TParamInfo::AssignDefault(const TLiteral&) { return false; }

bool TBoolParamInfo::AssignDefault(const TLiteral& literal) {
  if (literal.Type() != tyBool) return false;
  Default = static_cast<const TBoolLiteral&>(literal).Value() != 0;
  return true;
}

// There is no conversion: a float literal is refused even if its value is whole.
bool TIntParamInfo::AssignDefault(const TLiteral& literal) {
  if (literal.Type() != tyInt) return false;
  Default = static_cast<const TIntLiteral&>(literal).Value();
  return true;
}

// The default held at this moment is pulled into the new range, so setting a bound can change it.
void TIntParamInfo::SetMax(int32_t value) {
  FMax = value;
  Default = ClampInt(Default, FMin, FMax);
}

void TIntParamInfo::SetMin(int32_t value) {
  FMin = value;
  Default = ClampInt(Default, FMin, FMax);
}

// Takes over the literal's text, not its number, so the digits stay as written. An integer literal
// is welcome too.
bool TFloatParamInfo::AssignDefault(const TLiteral& literal) {
  if (literal.Type() != tyFloat && literal.Type() != tyInt) return false;
  FDefault.SetText(literal.GetText());
  return true;
}

long double TFloatParamInfo::Clamp(long double value) const { return ClampPart(value, HasMin, Min, HasMax, Max); }

void TFloatParamInfo::Clamp(TFloatValue& value) const {
  const long double old = value.GetValue();
  const long double clamped = Clamp(old);
  // Keep the text as written unless the bound changes it.
  if (!(clamped == old)) value.SetText(NumberText(clamped));
}

// The bound and its flag must both be set before Clamp, which ignores a bound whose flag is off.
void TFloatParamInfo::SetMax(long double value) {
  Max = value;
  HasMax = true;
  Clamp(FDefault);
}

void TFloatParamInfo::SetMin(long double value) {
  Min = value;
  HasMin = true;
  Clamp(FDefault);
}

// Names p1 to p6, in either case, get the captions "Parameter 1" to "Parameter 6". Name is left
// alone, since the lookup key is built from it.
TComplexParamInfo::TComplexParamInfo(const std::string& name) : TParamInfo(name, tyComplex) {
  if (const int digit = DigitAfter(name, "P", 6)) Caption = "Parameter " + std::to_string(digit);
}

// A real literal fills the real part and sets the imaginary part to "0".
bool TComplexParamInfo::AssignDefault(const TLiteral& literal) {
  if (literal.Type() == tyComplex) {
    const auto& complex = static_cast<const TComplexLiteral&>(literal);
    FDefault.SetTexts(complex.Real().GetText(), complex.Imag().GetText());
    return true;
  }
  if (literal.Type() != tyFloat && literal.Type() != tyInt) return false;
  FDefault.SetTexts(literal.GetText(), "0");
  return true;
}

// Joins the two parts with a slash, so 1.5 with imaginary part 0 reads "1.5/0".
std::string TComplexParamInfo::DefaultText() const { return FDefault.GetRealText() + "/" + FDefault.GetImagText(); }

// Each part is limited by itself, so the bounds describe a rectangle in the plane and not a limit
// on the modulus. One flag switches a bound on for both parts.
std::pair<long double, long double> TComplexParamInfo::Clamp(long double real, long double imag) const {
  return {ClampPart(real, HasMin, MinReal, HasMax, MaxReal), ClampPart(imag, HasMin, MinImag, HasMax, MaxImag)};
}

// The parts are written back separately: if only the real part is out of range, the imaginary part
// keeps its text as written.
void TComplexParamInfo::Clamp(TComplexValue& value) const {
  const long double real = value.GetReal();
  const long double imag = value.GetImag();
  const auto [clampedReal, clampedImag] = Clamp(real, imag);
  if (!(clampedReal == real)) value.SetRealText(NumberText(clampedReal));
  if (!(clampedImag == imag)) value.SetImagText(NumberText(clampedImag));
}

void TComplexParamInfo::SetMax(long double real, long double imag) {
  MaxReal = real;
  MaxImag = imag;
  HasMax = true;
  Clamp(FDefault);
}

void TComplexParamInfo::SetMin(long double real, long double imag) {
  MinReal = real;
  MinImag = imag;
  HasMin = true;
  Clamp(FDefault);
}

EClassIncompatibleError::EClassIncompatibleError(const std::string& className, const std::string& baseName,
                                                 TSourcePosition position)
    : ECompileError(ceTypeError, className + " does not descend from " + baseName, position) {}

// Until SetDefaultClassName is called, the base class also serves as the default class.
TClassParamInfo::TClassParamInfo(const std::string& name, const std::string& baseClassName)
    : TExpandingParamInfo(name, tyClass), BaseClassName(baseClassName), DefaultClassName(baseClassName) {}

// Throws with the position of this declaration, whatever place the reference came from.
void TClassParamInfo::CheckDescends(const TClassParamReference& reference) const {
  if (!reference.DescendsFrom(*this)) throw EClassIncompatibleError(reference.ClassName(), BaseClassName, Position);
}

void TClassParamInfo::SetBaseClass(const void* baseClass, const std::string& baseReference) {
  BaseClass = baseClass;
  BaseReference = baseReference;
}

void TClassParamInfo::SetDefaultClassName(const std::string& name, TSourcePosition position) {
  DefaultClassName = name;
  DefaultPosition = position;
}

// Null clears the default and needs no check. The check comes before the assignment, so a refused
// reference leaves the earlier default in place.
void TClassParamInfo::SetDefaultClass(std::unique_ptr<TClassParamReference> reference) {
  if (reference) CheckDescends(*reference);  // a refused reference is freed on the way out
  DefaultClass = std::move(reference);
}

// Default is a function code, so a colour code is first brought back to a list position. A code
// outside the list gives an empty text instead of reading past its end.
std::string TAbstractFuncParamInfo::DefaultText() const {
  const bool color = Type == tyColorFunction;
  const auto names = SplitNames(color ? ColorFunctionNames : ComplexFunctionNames);
  const int index = Default - (color ? FirstColorFunction : 0);
  return index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<size_t>(index)] : "";
}

// Code 0 makes sin the default. Names fn1 to fn4 get the captions "Function 1" to "Function 4".
TComplexFuncParamInfo::TComplexFuncParamInfo(const std::string& name) : TAbstractFuncParamInfo(name, tyFunction, 0) {
  if (const int digit = DigitAfter(name, "FN", 4)) Caption = "Function " + std::to_string(digit);
}

// ---- declaration list

// Each entry holds its declaration; own declarations are owned, inherited ones belong to the parent.
struct TParamInfoEntry : TObject {
  // For an own declaration this is the object in Owned. For an inherited one Owned is empty and
  // this points into the parent's list, which must therefore outlive the entry.
  TParamInfo* Info = nullptr;
  std::unique_ptr<TParamInfo> Owned;
};

// Keys come from Info and not from Owned, so own and inherited declarations are found in the same
// way.
class TParamInfoList::TEntries : public THashedObjectListOf<TParamInfoEntry> {
protected:
  std::string GetKey(const TObject* item) const override {
    const TParamInfo* info = static_cast<const TParamInfoEntry*>(item)->Info;
    return MakeParamKey(info->Name, info->Type);
  }
};

TParamInfoList::TParamInfoList() : FInfos(std::make_unique<TEntries>()) {}
TParamInfoList::~TParamInfoList() = default;

int32_t TParamInfoList::Add(std::unique_ptr<TParamInfo> info) {
  auto entry = std::make_unique<TParamInfoEntry>();
  // Read before the move below empties the argument.
  entry->Info = info.get();
  entry->Owned = std::move(info);
  return FInfos->Add(std::move(entry));
}

// MakeParamKey tells only functions from the rest, so tyComplex and tyFunction each stand for a
// whole name space here. When both spaces are asked for, a parameter hides a function parameter of
// the same name.
int32_t TParamInfoList::IndexOf(const std::string& name, uint8_t nameSpaces) const {
  if (nameSpaces & nsParameters) {
    const int index = FInfos->IndexOfKey(MakeParamKey(name, tyComplex));
    if (index >= 0) return index;
  }
  if (nameSpaces & nsFunctions) return FInfos->IndexOfKey(MakeParamKey(name, tyFunction));
  return -1;
}

int32_t TParamInfoList::Count() const { return FInfos->Count(); }

TParamInfo* TParamInfoList::GetItem(int32_t index) const { return FInfos->Get(index)->Info; }

// The first FInheritedCount entries are the inherited ones. Removing one of them must move that
// border: with three inherited entries, deleting index 2 leaves two.
void TParamInfoList::Delete(int32_t index) {
  if (index < FInheritedCount) --FInheritedCount;
  FInfos->Delete(index);
}

// A name already present gets the new path, so an alias has one path at most.
void TParamInfoList::SetKeyPath(const std::string& name, const std::string& path) {
  for (auto& alias : FAliases)
    if (SameName(alias.first, name)) {
      alias.second = path;
      return;
    }
  FAliases.emplace_back(name, path);
}

// An empty result means that there is no such alias; TParamList::FindByPath relies on this.
std::string TParamInfoList::GetKeyPath(const std::string& name) const {
  for (const auto& alias : FAliases)
    if (SameName(alias.first, name)) return alias.second;
  return "";
}

void TParamInfoList::Clear() {
  FInfos->Clear();
  FAliases.clear();
  // Must fall together with the entries, or Inherit would take later own declarations for
  // inherited ones and skip them.
  FInheritedCount = 0;
  FOverride = false;
}

// Orders by the caption, which can differ from the name, and ignores the case of ASCII letters.
void TParamInfoList::SortByCaption() {
  FInfos->Sort([](const TObject* a, const TObject* b) {
    const std::string x = UpperAZ(static_cast<const TParamInfoEntry*>(a)->Info->Caption);
    const std::string y = UpperAZ(static_cast<const TParamInfoEntry*>(b)->Info->Caption);
    return x < y ? -1 : x > y ? 1 : 0;
  });
}

// Puts the parent's declarations in front of the own ones, except those redeclared here. With a,
// b, c in the parent and b, d here the result is a, c, b, d with FInheritedCount 2 and FOverride
// set. Entries inherited earlier are replaced, not added to; an empty parent changes nothing.
void TParamInfoList::Inherit(const TParamInfoList& parent) {
  if (parent.Count() == 0) return;
  // Compares names alone, across both name spaces. An own parameter thus meets an inherited
  // function parameter of the same name, and the type test below refuses it.
  const auto ownIndex = [this](const std::string& name) {
    for (int32_t i = FInheritedCount; i < Count(); ++i)
      if (UpperAZ(GetItem(i)->Name) == UpperAZ(name)) return i;
    return -1;
  };
  // Checked before anything changes, so that a refused redeclaration leaves the list as it was.
  std::vector<TParamInfo*> taken;
  for (int32_t i = 0; i < parent.Count(); ++i) {
    TParamInfo* inherited = parent.GetItem(i);
    const int32_t own = ownIndex(inherited->Name);
    if (own < 0) {
      taken.push_back(inherited);
      continue;
    }
    const TParamInfo* redeclared = GetItem(own);
    // A redeclaration may change the default, bounds or caption, but not the type.
    if (redeclared->Type != inherited->Type)
      throw ECompileError(ceTypeError, redeclared->Name, redeclared->Position);
    FOverride = true;
  }
  // Own declarations are taken out and appended again behind the inherited ones.
  std::vector<std::unique_ptr<TParamInfo>> own;
  // The declarations move out while Info still points at them, so the entries stay valid until
  // Clear removes them.
  for (int32_t i = FInheritedCount; i < Count(); ++i) own.push_back(std::move(FInfos->Get(i)->Owned));
  FInfos->Clear();
  for (TParamInfo* inherited : taken) {
    auto entry = std::make_unique<TParamInfoEntry>();
    entry->Info = inherited;
    FInfos->Add(std::move(entry));
  }
  // Set before the own declarations return, which Add then appends behind this border.
  FInheritedCount = static_cast<int32_t>(taken.size());
  for (auto& info : own) Add(std::move(info));
}

// ---- values

namespace {

// A failed query means that a param's type and its value do not belong together. That is an error
// in the program and not in the formula, hence the internal error.
template <class I>
TIntfRef<I> ValueAs(IAnimatedObject* value) {
  TIntfRef<I> result = QueryIntf<I>(value);
  if (!result) throw EInternalCompilerError("Parameter value of the wrong kind");
  return result;
}

TIntfRef<IAnimationOwner> OwnerOf(IAnimationOwner* owner) { return TIntfRef<IAnimationOwner>(owner); }

}  // namespace

// Gives the current value as a constant for compiling. Floats and complex numbers go over as text,
// so the configuration decides their precision. Types without a constant form, such as classes,
// functions and headings, give null.
std::unique_ptr<TConstant> ParamValueConstant(const TParam& param, const TFloatConfiguration& configuration) {
  switch (param.Type()) {
    case tyInt: return std::make_unique<TIntConstant>(ValueAs<IOrdinalValue>(param.Value())->GetValue());
    case tyBool: return std::make_unique<TBoolConstant>(ValueAs<IOrdinalValue>(param.Value())->GetValue() != 0);
    case tyFloat: return FloatConstantFromText(configuration, ValueAs<IFloatValue>(param.Value())->GetText());
    case tyComplex: {
      const TIntfRef<IComplexValue> value = ValueAs<IComplexValue>(param.Value());
      return ComplexConstantFromText(configuration, value->GetRealText(), value->GetImagText());
    }
    case tyColor:
      return std::make_unique<TColorConstant>(PackedToFloatColor(ValueAs<IColorValue>(param.Value())->GetColor()));
    default: return nullptr;
  }
}

// Keeps references to the list and the declaration, so neither may go before the param.
TParam::TParam(TParamList& list, TParamInfo& info)
    : TAnimationOwner(OwnerOf(&list)), FInfo(info), FList(list), FType(info.Type) {}

// The value reports to this parameter while it goes, so it must go first.
TParam::~TParam() { FValue.Reset(); }

// Does nothing if the types differ or either side has no value. With cfWithKeys the value's whole
// text is copied, otherwise only its value text.
void TParam::CopyFrom(TParam& source, uint32_t flags, TAnimationContainer*) {
  if (source.Type() != FType || !FValue || !source.Value()) return;
  try {
    if (flags & cfWithKeys)
      FValue->SetText(source.Value()->GetText());
    else
      FValue->SetValueText(source.Value()->GetValueText());
  } catch (const EAnimatedValueError&) {
    // The value keeps its old text.
  }
}

// Each call replaces the stored default, but only the first one carries it into the value. A later
// call therefore does not overwrite what has been set since.
void TParam::ApplyDefault(const TConstant& constant) {
  AssignConstant(constant);
  if (FValueSet) return;
  UpdateValue();
  FValueSet = true;
}

// Without a caption the param reports its own. A class parameter passes on the caption of the
// nested param that changed.
void TParam::NotifyChange(const TCaption& caption) {
  if (FList.OnChange) FList.OnChange(FList, caption.value_or(FInfo.Caption));
}

void TParam::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  NotifyChange();
}

void TParam::SetVisible(bool visible) {
  if (visible == FVisible) return;
  FVisible = visible;
  NotifyChange();
}

// Expanded is taken over even if the base method found no value to copy.
void TExpandingParam::CopyFrom(TParam& source, uint32_t flags, TAnimationContainer* container) {
  TParam::CopyFrom(source, flags, container);
  if (auto* expanding = dynamic_cast<TExpandingParam*>(&source)) Expanded = expanding->Expanded;
}

// Default is this param's own copy, so a constant assigned later leaves the declaration untouched.
TBoolParam::TBoolParam(TParamList& list, TBoolParamInfo& info) : TParam(list, info), Default(info.Default) {
  SetValue(CreateAnimatedBoolean(OwnerOf(this), Default));
}

// A constant of another kind is ignored here, whereas the number params throw.
void TBoolParam::AssignConstant(const TConstant& constant) {
  if (const auto* value = dynamic_cast<const TBoolConstant*>(&constant)) Default = value->Value() != 0;
}

void TBoolParam::UpdateValue() { ValueAs<IOrdinalValue>(Value())->SetValue(Default ? 1 : 0); }

// With enum names the value is a choice among them and the declared bounds are not passed on;
// without names it is a bounded number.
TIntParam::TIntParam(TParamList& list, TIntParamInfo& info) : TParam(list, info), Default(info.Default) {
  if (info.EnumNames.empty())
    SetValue(CreateAnimatedOrdinal(OwnerOf(this), Default, info.Min(), info.Max()));
  else
    SetValue(CreateAnimatedChoice(OwnerOf(this), Default, info.EnumNames));
}

void TIntParam::AssignConstant(const TConstant& constant) {
  const auto& info = static_cast<TIntParamInfo&>(Info());
  long double number = ConstantNumber(constant);
  // Rounds to the nearest integer, halves going to the even one in the default rounding mode: 2.5
  // gives 2 and 3.5 gives 4. The limit has to come before the cast, because converting a number
  // beyond the int32_t range is undefined. The declared bounds follow in the next step.
  number = std::clamp<long double>(std::nearbyint(number), MinIntParam - 1.0L, MaxIntParam);
  Default = ClampInt(static_cast<int32_t>(number), info.Min(), info.Max());
}

void TIntParam::UpdateValue() { ValueAs<IOrdinalValue>(Value())->SetValue(Default); }

TFloatParam::TFloatParam(TParamList& list, TFloatParamInfo& info) : TParam(list, info) {
  Default.Assign(info.Default());
  // Both bounds are handed over in any case; these flags tell which of them count.
  const uint8_t flags = (info.HasMin ? rfMinimum : 0) | (info.HasMax ? rfMaximum : 0);
  SetValue(CreateAnimatedFloat(OwnerOf(this), Default.GetText(), flags, info.Min, info.Max));
  Value()->SetExponential(info.Exponential);
}

void TFloatParam::AssignConstant(const TConstant& constant) {
  // Clamped as a number first: a NaN has no text form, but becomes a set maximum.
  Default.SetValue(static_cast<TFloatParamInfo&>(Info()).Clamp(ConstantNumber(constant)));
}

// Passes the text, so a default that was never changed arrives with its digits as declared.
void TFloatParam::UpdateValue() { ValueAs<IFloatValue>(Value())->SetText(Default.GetText()); }

TComplexParam::TComplexParam(TParamList& list, TComplexParamInfo& info) : TParam(list, info) {
  Default.Assign(info.Default());
  const uint8_t flags = (info.HasMin ? rfMinimum : 0) | (info.HasMax ? rfMaximum : 0);
  SetValue(CreateAnimatedComplex(OwnerOf(this), Default.GetRealText(), Default.GetImagText(), info.MinReal,
                                 info.MinImag, info.MaxReal, info.MaxImag, flags));
}

// A real constant has imaginary part 0, which is clamped as well: with the minimum 0/1 the
// constant 5 becomes 5/1.
void TComplexParam::AssignConstant(const TConstant& constant) {
  const auto [real, imag] = ConstantComplex(constant);
  const auto [clampedReal, clampedImag] = static_cast<TComplexParamInfo&>(Info()).Clamp(real, imag);
  Default.SetTexts(NumberText(clampedReal), NumberText(clampedImag));
}

void TComplexParam::UpdateValue() {
  ValueAs<IComplexValue>(Value())->SetTexts(Default.GetRealText(), Default.GetImagText());
}

TColorParam::TColorParam(TParamList& list, TColorParamInfo& info) : TParam(list, info), Default(info.Default) {
  SetValue(CreateAnimatedColor(OwnerOf(this), Default, 0));
}

void TColorParam::AssignConstant(const TConstant& constant) {
  if (const auto* color = dynamic_cast<const TColorConstant*>(&constant)) Default = FloatColorToPacked(color->Value());
}

void TColorParam::UpdateValue() { ValueAs<IColorValue>(Value())->SetColor(Default); }

// The animated value holds a position in the name list and not a function code; DefaultIndex and
// GetFunctionCode convert between the two.
TFuncParam::TFuncParam(TParamList& list, TAbstractFuncParamInfo& info) : TParam(list, info) {
  SetValue(CreateAnimatedChoiceText(OwnerOf(this), DefaultIndex(),
                                    Type() == tyColorFunction ? ColorFunctionNames : ComplexFunctionNames));
}

// Colour codes start at FirstColorFunction, so subtracting it gives the position. GetFunctionCode
// adds it back, and the two must change together.
int32_t TFuncParam::DefaultIndex() const {
  const int32_t code = static_cast<TAbstractFuncParamInfo&>(Info()).Default;
  return Type() == tyColorFunction ? code - FirstColorFunction : code;
}

int32_t TFuncParam::GetFunctionCode() const {
  const int32_t index = ValueAs<IOrdinalValue>(Value())->GetValue();
  return Type() == tyColorFunction ? index + FirstColorFunction : index;
}

void TFuncParam::UpdateValue() { ValueAs<IOrdinalValue>(Value())->SetValue(DefaultIndex()); }

// The container, the nested list and its callbacks must exist before Select, which fills the list.
TClassParam::TClassParam(TParamList& list, TClassParamInfo& info) : TExpandingParam(list, info) {
  FContainer = std::make_unique<TAnimationContainer>(list.Container());
  FParams = std::make_unique<TParamList>(FContainer.get());
  // Hands changes of nested params to the enclosing list, and so on up through every level of
  // nesting.
  FParams->OnChange = [this](TParamList&, const std::string& caption) { NotifyChange(caption); };
  FParams->OnReplacing = [this] {
    // The enclosing callback is looked up at each call, so it may be installed or removed after
    // this param was built.
    if (List().OnReplacing) List().OnReplacing();
  };
  // The declaration keeps its default class; each param works on its own clone.
  if (info.DefaultClass) Select(info.DefaultClass->Clone(FContainer.get()));
}

// The nested params refer to declarations that the class reference provides, so they go before it.
TClassParam::~TClassParam() {
  FParams.reset();
  FClass.reset();
}

void TClassParam::Select(std::unique_ptr<TClassParamReference> reference) {
  // Whoever keeps the old parameters lets go of them while they still exist.
  if (List().OnReplacing) List().OnReplacing();
  // The old params must be gone before the next line frees the class whose declarations they use.
  FParams->Clear();
  FClass = std::move(reference);
  if (FClass && FClass->ParamInfos()) FParams->CreateParams(FClass->ParamInfos());
}

// Ignores null and the reference already held. A class that does not descend from the base throws
// before anything changes.
void TClassParam::SetClassReference(std::unique_ptr<TClassParamReference> reference) {
  if (!reference || reference.get() == FClass.get()) return;
  const auto& info = static_cast<TClassParamInfo&>(Info());
  info.CheckDescends(*reference);
  // A param that is not selectable accepts only its default class; any other is dropped without an
  // error or a notification.
  if (!info.Selectable && !(info.DefaultClass && reference->SameClass(*info.DefaultClass))) return;
  Select(std::move(reference));
  NotifyChange();
}

namespace {

// Stands in while no help hook is installed, so callers need no test for null.
class TNoFormulaHelp final : public IFormulaHelpHook {
public:
  void ShowFormulaHelp(const std::string&, const std::string&, const std::string&) override {}
};

IFormulaHelpHook& NoFormulaHelp() {
  static TNoFormulaHelp none;
  return none;
}

// Initialised at compile time with the function's address, so the hook can be used during static
// initialisation; the fallback object itself is created on first use.
constinit THook<IFormulaHelpHook> formulaHelpHook{&NoFormulaHelp};

}  // namespace

IFormulaHelpHook& FormulaHelpHook() { return formulaHelpHook.Get(); }

IFormulaHelpHook* InstallFormulaHelpHook(IFormulaHelpHook* hook) { return formulaHelpHook.Install(hook); }

void TClassParam::ShowHelp() const {
  if (HasHelp()) FormulaHelpHook().ShowFormulaHelp(FClass->FileName(), FClass->HelpFile(), FClass->HelpTopic());
}

// Returns to a fresh clone of the default class, or to no class and no nested params if none is
// declared.
void TClassParam::UpdateValue() {
  const auto& info = static_cast<TClassParamInfo&>(Info());
  Select(info.DefaultClass ? info.DefaultClass->Clone(FContainer.get()) : nullptr);
}

// The class is settled first, because AssignMatching can only fill params that exist. If both
// sides already have the same class, the nested params stay and just take new values. Any failure
// resets to the default class; a compile error is then passed on, while other exceptions end here.
void TClassParam::CopyFrom(TParam& source, uint32_t flags, TAnimationContainer* container) {
  auto* other = dynamic_cast<TClassParam*>(&source);
  if (other == nullptr) return;
  try {
    if (other->FClass && !(FClass && other->FClass->SameClass(*FClass))) {
      // The clone is made in the caller's container if there is one, otherwise in this param's
      // own.
      auto copy = other->FClass->Clone(container ? container : FContainer.get());
      static_cast<TClassParamInfo&>(Info()).CheckDescends(*copy);
      Select(std::move(copy));
    }
    FParams->AssignMatching(*other->FParams, flags, container);
    Expanded = other->Expanded;
  } catch (const ECompileError&) {
    UpdateValue();
    throw;
  } catch (const std::exception&) {
    UpdateValue();
  }
}

// ---- value list

class TParamList::TEntries : public THashedObjectListOf<TParam> {
protected:
  // Builds the same key as the declaration list, so a name finds a declaration and its param
  // alike.
  std::string GetKey(const TObject* item) const override {
    const auto* param = static_cast<const TParam*>(item);
    return MakeParamKey(param->Info().Name, param->Type());
  }
};

TParamList::TParamList(TAnimationContainer* container)
    : TAnimationOwner(OwnerOf(static_cast<IAnimationOwner*>(container))),
      FContainer(container),
      FParams(std::make_unique<TEntries>()) {}

// The params refer back to this list, so they are destroyed while its other members still exist.
TParamList::~TParamList() { FParams.reset(); }

// Appends to what is there, so a caller that wants a fresh list calls Clear first, as
// TClassParam::Select does. The pointer is kept for FindByPath, so the declarations must outlive
// its use.
void TParamList::CreateParams(const TParamInfoList* infos) {
  FInfos = infos;
  if (infos == nullptr) return;
  for (int32_t i = 0; i < infos->Count(); ++i) {
    TParamInfo* info = infos->GetItem(i);
    std::unique_ptr<TParam> param;
    // The casts rely on Type matching the declaration's real class. A type not listed creates no
    // param, so positions here can differ from those in the declaration list.
    switch (info->Type) {
      case tyComplex: param = std::make_unique<TComplexParam>(*this, static_cast<TComplexParamInfo&>(*info)); break;
      case tyFloat: param = std::make_unique<TFloatParam>(*this, static_cast<TFloatParamInfo&>(*info)); break;
      case tyInt: param = std::make_unique<TIntParam>(*this, static_cast<TIntParamInfo&>(*info)); break;
      case tyBool: param = std::make_unique<TBoolParam>(*this, static_cast<TBoolParamInfo&>(*info)); break;
      case tyColor: param = std::make_unique<TColorParam>(*this, static_cast<TColorParamInfo&>(*info)); break;
      case tyClass: param = std::make_unique<TClassParam>(*this, static_cast<TClassParamInfo&>(*info)); break;
      case tyFunction:
      case tyColorFunction:
        param = std::make_unique<TFuncParam>(*this, static_cast<TAbstractFuncParamInfo&>(*info));
        break;
      case tyHeading: param = std::make_unique<THeadingParam>(*this, static_cast<THeadingParamInfo&>(*info)); break;
      default: break;
    }
    if (param) FParams->Add(std::move(param));
  }
}

void TParamList::Clear() { FParams->Clear(); }

int32_t TParamList::Count() const { return FParams->Count(); }

TParam* TParamList::GetParam(int32_t index) const { return FParams->Get(index); }

int32_t TParamList::IndexOf(const std::string& name, uint8_t nameSpaces) const {
  if (nameSpaces & nsParameters) {
    const int index = FParams->IndexOfKey(MakeParamKey(name, tyComplex));
    if (index >= 0) return index;
  }
  if (nameSpaces & nsFunctions) return FParams->IndexOfKey(MakeParamKey(name, tyFunction));
  return -1;
}

TParam* TParamList::Find(const std::string& name, uint8_t nameSpaces) const {
  const int32_t index = IndexOf(name, nameSpaces);
  return index < 0 ? nullptr : GetParam(index);
}

// Takes a key such as "pSize" or "fShape", the prefix in either case. A key with no name behind
// the prefix, or with another prefix, gives null.
TParam* TParamList::FindByKey(const std::string& key) const {
  if (key.size() < 2) return nullptr;
  const char space = key[0];
  if (space == 'p' || space == 'P') return Find(key.substr(1), nsParameters);
  if (space == 'f' || space == 'F') return Find(key.substr(1), nsFunctions);
  return nullptr;
}

// Matches by name and not by position. Params without a counterpart keep their value, and CopyFrom
// decides whether the types agree.
void TParamList::AssignMatching(TParamList& source, uint32_t flags, TAnimationContainer* container) {
  for (int32_t i = 0; i < Count(); ++i) {
    TParam* param = GetParam(i);
    // The same name space only: a parameter never takes the value of a function parameter.
    TParam* match = source.Find(param->Info().Name, IsFunctionType(param->Type()) ? nsFunctions : nsParameters);
    if (match) param->CopyFrom(*match, flags, container);
  }
}

// Resolves an alias through nested class parameters. The path "@shape.size" splits into shape and
// size: shape must be a class parameter of this list, and size is then looked up in its params. A
// path of one part stays in this list.
TParam* TParamList::FindByPath(const std::string& alias) const {
  if (FInfos == nullptr) return nullptr;
  const std::string path = FInfos->GetKeyPath(alias);
  if (path.empty()) return nullptr;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = path.find('.', start);
    std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!part.empty() && part.front() == '@') part.erase(0, 1);
    parts.push_back(part);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  const TParamList* list = this;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // A missing name and a param that is not a class both give null here and end the search.
    auto* classParam = dynamic_cast<TClassParam*>(list->Find(parts[i], nsParameters));
    if (classParam == nullptr) return nullptr;
    list = &classParam->Params();
  }
  // The last part may name a parameter or a function parameter; if both exist, the parameter is
  // found.
  return list->Find(parts.back(), nsBoth);
}

}  // namespace zv
