#pragma once
// Parameters of formula entries: their declarations, shared by every compiler of an entry, and their
// values, which belong to one compiler and are animated values of its document.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compiler/CompErrors.h"
#include "compiler/CompGeneral.h"
#include "foundation/anim/AnimGeneral.h"
#include "foundation/CommonClasses.h"
#include "foundation/GenColor.h"
#include "foundation/anim/GenValues.h"

namespace zv {

class TConstant;
class TLiteral;
class TParamInfoList;
class TParamList;

// Name spaces of IndexOf: bit 0 parameters, bit 1 function parameters.
constexpr uint8_t nsParameters = 1;
constexpr uint8_t nsFunctions = 2;
constexpr uint8_t nsBoth = 3;

// "p" (parameters) or "f" (function parameters, types 10 and 11) and the name with a to z upper-cased.
std::string MakeParamKey(const std::string& name, uint8_t type);

// The lower bound of an int parameter: -2147483647, so that negating it stays in range.
constexpr int32_t MinIntParam = -2147483647;
constexpr int32_t MaxIntParam = 2147483647;

// Choice lists of function parameters; the index is the function code (less 29 for colour functions).
extern const char* const ComplexFunctionNames;
extern const char* const ColorFunctionNames;
constexpr uint8_t FirstColorFunction = 29;

// ---- declarations

class TParamInfo : public TObject {
public:
  TParamInfo(const std::string& name, TVariableType type);
  // Takes a literal as default when its type fits.
  virtual bool AssignDefault(const TLiteral& literal);
  // The default in the value form of parameter text; empty for kinds without a value.
  virtual std::string DefaultText() const { return ""; }

  std::string Caption;
  std::string Hint;
  std::string Name;
  TSourcePosition Position;
  TVariableType Type;
};

class TExpandingParamInfo : public TParamInfo {
public:
  using TParamInfo::TParamInfo;
  bool Expanded = false;
};

class TBoolParamInfo : public TParamInfo {
public:
  explicit TBoolParamInfo(const std::string& name) : TParamInfo(name, tyBool) {}
  bool AssignDefault(const TLiteral& literal) override;
  std::string DefaultText() const override { return Default ? "yes" : "no"; }
  bool Default = false;
};

class TIntParamInfo : public TParamInfo {
public:
  explicit TIntParamInfo(const std::string& name) : TParamInfo(name, tyInt) {}
  bool AssignDefault(const TLiteral& literal) override;
  std::string DefaultText() const override { return std::to_string(Default); }
  // Each bound clamps the default at once.
  void SetMax(int32_t value);
  void SetMin(int32_t value);
  int32_t Max() const { return FMax; }
  int32_t Min() const { return FMin; }

  int32_t Default = 0;
  std::vector<std::string> EnumNames;

private:
  int32_t FMax = MaxIntParam;
  int32_t FMin = MinIntParam;
};

class TFloatParamInfo : public TParamInfo {
public:
  explicit TFloatParamInfo(const std::string& name) : TParamInfo(name, tyFloat) {}
  bool AssignDefault(const TLiteral& literal) override;
  std::string DefaultText() const override { return FDefault.GetText(); }
  // Below a set minimum: the minimum; not at most a set maximum (so also NaN): the maximum.
  long double Clamp(long double value) const;
  void Clamp(TFloatValue& value) const;
  void SetMax(long double value);
  void SetMin(long double value);

  TFloatValue& Default() { return FDefault; }
  const TFloatValue& Default() const { return FDefault; }
  bool Exponential = false;
  long double Max = 0;
  bool HasMax = false;
  long double Min = 0;
  bool HasMin = false;

private:
  mutable TFloatValue FDefault;
};

class TComplexParamInfo : public TParamInfo {
public:
  explicit TComplexParamInfo(const std::string& name);
  bool AssignDefault(const TLiteral& literal) override;
  std::string DefaultText() const override;
  // Each part separately, as TFloatParamInfo::Clamp.
  std::pair<long double, long double> Clamp(long double real, long double imag) const;
  void Clamp(TComplexValue& value) const;
  void SetMax(long double real, long double imag);
  void SetMin(long double real, long double imag);

  TComplexValue& Default() { return FDefault; }
  const TComplexValue& Default() const { return FDefault; }
  long double MaxReal = 0, MaxImag = 0;
  bool HasMax = false;
  long double MinReal = 0, MinImag = 0;
  bool HasMin = false;

private:
  mutable TComplexValue FDefault;
};

class TColorParamInfo : public TParamInfo {
public:
  explicit TColorParamInfo(const std::string& name) : TParamInfo(name, tyColor) {}
  std::string DefaultText() const override { return std::to_string(Default); }
  TPackedColor Default = 0xFF000000;  // opaque black
};

class TClassParamInfo;

// The class selected for a class parameter. The class declarations supply the concrete kind; a
// reference is owned by one parameter or declaration and copied for another.
class TClassParamReference {
public:
  virtual ~TClassParamReference() = default;
  // A copy whose values belong to the container.
  virtual std::unique_ptr<TClassParamReference> Clone(TAnimationContainer* container) const = 0;
  virtual std::string ClassName() const = 0;
  // The class's parameter declarations; null when it declares none.
  virtual const TParamInfoList* ParamInfos() const = 0;
  // Whether the class is the base class or derives from it.
  virtual bool DescendsFrom(const TClassParamInfo& declaration) const = 0;
  virtual bool SameClass(const TClassParamReference& other) const = 0;
  // The class's file, title and help; empty when it has none.
  virtual std::string FileName() const { return ""; }
  virtual std::string Title() const { return ""; }
  virtual std::string HelpFile() const { return ""; }
  virtual std::string HelpTopic() const { return ""; }
};

// Opens a formula's help; the GUI installs it, without it help does nothing.
class IFormulaHelpHook {
public:
  virtual ~IFormulaHelpHook() = default;
  virtual void ShowFormulaHelp(const std::string& formulaFile, const std::string& helpFile,
                               const std::string& topic) = 0;
};
// Returns the hook it replaces.
IFormulaHelpHook* InstallFormulaHelpHook(IFormulaHelpHook* hook);

// Selecting a class that does not descend from the declared base class.
class EClassIncompatibleError : public ECompileError {
public:
  EClassIncompatibleError(const std::string& className, const std::string& baseName, TSourcePosition position);
};

class TClassParamInfo : public TExpandingParamInfo {
public:
  TClassParamInfo(const std::string& name, const std::string& baseClassName);
  std::string DefaultText() const override { return DefaultClassName; }
  // Raises EClassIncompatibleError at the declaration when the class is no descendant of the base.
  void CheckDescends(const TClassParamReference& reference) const;
  void SetBaseClass(const void* baseClass, const std::string& baseReference);
  void SetDefaultClassName(const std::string& name, TSourcePosition position);
  // Checks the reference first; a refused one is freed.
  void SetDefaultClass(std::unique_ptr<TClassParamReference> reference);

  const void* BaseClass = nullptr;  // the resolved class declaration, not owned
  std::string BaseClassName;
  std::unique_ptr<TClassParamReference> DefaultClass;
  std::string DefaultClassName;
  TSourcePosition DefaultPosition;
  std::string BaseReference;
  bool Selectable = true;
};

class TAbstractFuncParamInfo : public TParamInfo {
public:
  TAbstractFuncParamInfo(const std::string& name, TVariableType type, uint8_t code)
      : TParamInfo(name, type), Default(code) {}
  std::string DefaultText() const override;
  uint8_t Default;
};

class TComplexFuncParamInfo : public TAbstractFuncParamInfo {
public:
  explicit TComplexFuncParamInfo(const std::string& name);
};

class TColorFuncParamInfo : public TAbstractFuncParamInfo {
public:
  explicit TColorFuncParamInfo(const std::string& name)
      : TAbstractFuncParamInfo(name, tyColorFunction, FirstColorFunction) {}
};

class THeadingParamInfo : public TExpandingParamInfo {
public:
  explicit THeadingParamInfo(const std::string& name) : TExpandingParamInfo(name, tyHeading) { Expanded = true; }
  bool ShowsHeader() const { return Caption != Name || Text.empty(); }
  std::string Text;
};

// Declarations keyed by MakeParamKey; inherited ones come first and belong to the parent list.
class TParamInfoList {
public:
  TParamInfoList();
  ~TParamInfoList();
  TParamInfoList(const TParamInfoList&) = delete;
  TParamInfoList& operator=(const TParamInfoList&) = delete;

  int32_t Add(std::unique_ptr<TParamInfo> info);
  int32_t IndexOf(const std::string& name, uint8_t nameSpaces) const;
  int32_t Count() const;
  TParamInfo* GetItem(int32_t index) const;
  void Delete(int32_t index);
  void SetKeyPath(const std::string& name, const std::string& path);
  // Empty when the alias is unknown.
  std::string GetKeyPath(const std::string& name) const;
  void Clear();
  void SortByCaption();
  void Inherit(const TParamInfoList& parent);
  bool Overrides() const { return FOverride; }
  int32_t InheritedCount() const { return FInheritedCount; }

private:
  class TEntries;
  std::vector<std::pair<std::string, std::string>> FAliases;
  bool FOverride = false;
  int32_t FInheritedCount = 0;
  std::unique_ptr<TEntries> FInfos;
};

// ---- values

// Bit of CopyFrom's flags: copy keys with the value.
enum TCopyFlag : uint32_t { cfWithKeys = 1 };

class TParam : public TAnimationOwner {
public:
  TParam(TParamList& list, TParamInfo& info);
  ~TParam() override;

  bool Enabled() const { return FEnabled; }
  bool Visible() const { return FVisible; }
  bool ValueSet() const { return FValueSet; }
  TParamInfo& Info() const { return FInfo; }
  TParamList& List() const { return FList; }
  TVariableType Type() const { return FType; }
  IAnimatedObject* Value() const { return FValue.Get(); }

  // The parameter-text key: "p" or "f" and the name with a to z upper-cased.
  std::string Key() const { return MakeParamKey(FInfo.Name, FType); }

  virtual void AssignConstant(const TConstant&) {}
  virtual void CopyFrom(TParam& source, uint32_t flags, TAnimationContainer* container);
  virtual void UpdateValue() = 0;

  // A computed default reaches the value once, until the user or a parameter set changes it.
  void ApplyDefault(const TConstant& constant);
  void NotifyChange(const TCaption& caption = std::nullopt);
  void SetEnabled(bool enabled);
  void SetVisible(bool visible);

protected:
  void SetModified(IInterface*) override { FValueSet = true; }
  void Changed(IInterface*) override { NotifyChange(); }
  // Keeps the value and registers nothing else; for the kinds' constructors.
  void SetValue(TIntfRef<IAnimatedObject> value) { FValue = std::move(value); }

private:
  bool FEnabled = true;
  TParamInfo& FInfo;
  bool FValueSet = false;
  TParamList& FList;
  TVariableType FType;
  TIntfRef<IAnimatedObject> FValue;
  bool FVisible = true;
};

class TExpandingParam : public TParam {
public:
  TExpandingParam(TParamList& list, TExpandingParamInfo& info) : TParam(list, info), Expanded(info.Expanded) {}
  void CopyFrom(TParam& source, uint32_t flags, TAnimationContainer* container) override;
  bool Expanded;
};

class TBoolParam : public TParam {
public:
  TBoolParam(TParamList& list, TBoolParamInfo& info);
  void AssignConstant(const TConstant& constant) override;
  void UpdateValue() override;
  bool Default;
};

class TIntParam : public TParam {
public:
  TIntParam(TParamList& list, TIntParamInfo& info);
  TIntParamInfo& GetInfo() const { return static_cast<TIntParamInfo&>(Info()); }
  void AssignConstant(const TConstant& constant) override;
  void UpdateValue() override;
  int32_t Default;
};

class TFloatParam : public TParam {
public:
  TFloatParam(TParamList& list, TFloatParamInfo& info);
  void AssignConstant(const TConstant& constant) override;
  void UpdateValue() override;
  TFloatValue Default;
};

class TComplexParam : public TParam {
public:
  TComplexParam(TParamList& list, TComplexParamInfo& info);
  void AssignConstant(const TConstant& constant) override;
  void UpdateValue() override;
  TComplexValue Default;
};

class TColorParam : public TParam {
public:
  TColorParam(TParamList& list, TColorParamInfo& info);
  void AssignConstant(const TConstant& constant) override;
  void UpdateValue() override;
  TPackedColor Default;
};

class TFuncParam : public TParam {
public:
  TFuncParam(TParamList& list, TAbstractFuncParamInfo& info);
  void UpdateValue() override;
  int32_t DefaultIndex() const;
  // The selected function's built-in code.
  int32_t GetFunctionCode() const;
};

class THeadingParam : public TExpandingParam {
public:
  THeadingParam(TParamList& list, THeadingParamInfo& info) : TExpandingParam(list, info) {}
  THeadingParamInfo& GetInfo() const { return static_cast<THeadingParamInfo&>(Info()); }
  void UpdateValue() override {}
};

class TClassParam : public TExpandingParam {
public:
  TClassParam(TParamList& list, TClassParamInfo& info);
  ~TClassParam() override;
  TClassParamInfo& GetInfo() const { return static_cast<TClassParamInfo&>(Info()); }
  bool HasHelp() const { return FClass && !FClass->HelpFile().empty(); }
  void ShowHelp() const;
  void CopyFrom(TParam& source, uint32_t flags, TAnimationContainer* container) override;
  // Selects a fresh copy of the declaration's default class.
  void UpdateValue() override;
  void SetClassReference(std::unique_ptr<TClassParamReference> reference);
  const TClassParamReference* ClassReference() const { return FClass.get(); }
  TParamList& Params() const { return *FParams; }
  TAnimationContainer& Container() const { return *FContainer; }

private:
  // Frees the old class and rebuilds the inner values from the new one.
  void Select(std::unique_ptr<TClassParamReference> reference);
  std::unique_ptr<TAnimationContainer> FContainer;
  std::unique_ptr<TParamList> FParams;
  std::unique_ptr<TClassParamReference> FClass;
};

class TConstant;
// The constant that code compiles in for a parameter's current value (complex, float, int, bool or colour);
// null for the kinds without one.
std::unique_ptr<TConstant> ParamValueConstant(const TParam& param, const TFloatConfiguration& configuration);

class TParamList : public TAnimationOwner {
public:
  explicit TParamList(TAnimationContainer* container);
  ~TParamList() override;
  TParamList(const TParamList&) = delete;
  TParamList& operator=(const TParamList&) = delete;

  // One value per declaration that has one, in declaration order.
  void CreateParams(const TParamInfoList* infos);
  void Clear();
  int32_t Count() const;
  TParam* GetParam(int32_t index) const;
  int32_t IndexOf(const std::string& name, uint8_t nameSpaces) const;
  TParam* Find(const std::string& name, uint8_t nameSpaces) const;
  // A parameter-text key in any case ("pcolor" finds the parameter Color); null when none.
  TParam* FindByKey(const std::string& key) const;
  void AssignMatching(TParamList& source, uint32_t flags, TAnimationContainer* container);
  // The value an alias names; null when the alias or any step of its path is unknown.
  TParam* FindByPath(const std::string& alias) const;

  TAnimationContainer* Container() const { return FContainer; }
  const TParamInfoList* Infos() const { return FInfos; }

  std::function<void(TParamList& sender, const std::string& caption)> OnChange;
  // Before a class parameter of the list, at any depth, frees its parameters for another class's.
  std::function<void()> OnReplacing;

private:
  class TEntries;
  TAnimationContainer* FContainer;
  const TParamInfoList* FInfos = nullptr;
  std::unique_ptr<TEntries> FParams;
};

}  // namespace zv
