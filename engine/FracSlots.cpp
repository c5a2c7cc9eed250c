#include "engine/FracSlots.h"

#include <algorithm>
#include <new>
#include <vector>

#include "compiler/CompClasses.h"
#include "compiler/CompConstants.h"
#include "compiler/CompExecutable.h"
#include "compiler/CompFormulaHelp.h"
#include "compiler/CompImages.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompObjects.h"
#include "compiler/CompParameters.h"
#include "compiler/CompParametersText.h"
#include "compiler/CompX86Generator.h"
#include "engine/FracMapping.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenDataAlloc.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/EntryFileHooks.h"

namespace zv {

namespace {

// The slot a kind's formula fills; a formula slot is only ever built for a kind of a slot.
TKindSlot SlotOf(TFileTypeIndex fileType) {
  const TKindSlot slot = FileTypeList().GetFileType(fileType)->Slot();
  if (slot == TKindSlot::ksNone) throw Exception("A formula slot of a kind of no slot");
  return slot;
}

// Code-generator flags of a slot kind: the colourings name their kind, which the generator needs for the
// gradient of the inside colouring.
uint8_t ConfigurationFlagsOf(TFileTypeIndex fileType) {
  switch (SlotOf(fileType)) {
    case TKindSlot::ksInside: return InsideColoringFlags;
    case TKindSlot::ksOutside: return OutsideColoringFlags;
    case TKindSlot::ksTransformation:
    case TKindSlot::ksFormula:
    case TKindSlot::ksNone: break;
  }
  return 0;
}

struct TSlotConfigurations {
  std::unique_ptr<TCompilerConfiguration> Formula = CreateFormulaConfiguration();
  std::unique_ptr<TCompilerConfiguration> Transform = CreateTransformConfiguration();
  std::unique_ptr<TCompilerConfiguration> Inside = CreateColoringConfiguration();
  std::unique_ptr<TCompilerConfiguration> Outside = CreateColoringConfiguration();
};

const TSlotConfigurations& SlotConfigurations() {
  static const TSlotConfigurations configurations;
  return configurations;
}

const TCompilerConfiguration* ConfigurationOf(TFileTypeIndex fileType) {
  switch (SlotOf(fileType)) {
    case TKindSlot::ksTransformation: return &TransformConfiguration();
    case TKindSlot::ksFormula: return &FormulaConfiguration();
    case TKindSlot::ksInside: return &InsideColoringConfiguration();
    case TKindSlot::ksOutside:
    case TKindSlot::ksNone: break;  // SlotOf raises for ksNone
  }
  return &OutsideColoringConfiguration();
}

// Only the name with the option to write file names without their folder.
std::string FileNameForWriting(const std::string& fileName, uint32_t options) {
  return (options & woFileNamesWithoutFolder) ? ExtractFileName(fileName) : fileName;
}

// The file of a selected class: the compiled declaration's (the reference itself names none).
std::string ClassFileName(const TClassParamReference& reference) {
  if (const auto* concrete = dynamic_cast<const TConcreteClassParamReference*>(&reference))
    if (concrete->Declaration() != nullptr) return concrete->Declaration()->GetFileName();
  return reference.FileName();
}

// The index of the selected function: a number, whatever text the value shows.
void WriteFunctionIndex(TParWriter& writer, const std::string& key, IInterface* value) {
  if (const auto ordinal = QueryIntf<IOrdinalValue>(value)) writer.WriteInteger(key, ordinal->GetValue());
}

// File names in class parameter values go through the reader's mapping (its embedded entries).
TParamFileMapper ReaderMapper(TParReader& reader) {
  return [&reader](std::string& name) { reader.ResolveFileName(name); };
}

}  // namespace

void StartSlotConfigurations() { SlotConfigurations(); }
const TCompilerConfiguration& FormulaConfiguration() { return *SlotConfigurations().Formula; }
const TCompilerConfiguration& TransformConfiguration() { return *SlotConfigurations().Transform; }
const TCompilerConfiguration& InsideColoringConfiguration() { return *SlotConfigurations().Inside; }
const TCompilerConfiguration& OutsideColoringConfiguration() { return *SlotConfigurations().Outside; }

// ---- life

TAbstractFormula::TAbstractFormula(TAnimationContainer* owner, TFileTypeIndex fileType,
                                   const TFloatConfiguration& floatConfiguration)
    : TCompiler(owner, ConfigurationOf(fileType), ConfigurationFlagsOf(fileType)), FFileType(fileType) {
  FGlobalCode = std::make_unique<TExecutableCodeAssembler>(FloatConfiguration());
  // One empty compile for both: a slot starts with no formula.
  BeginUpdate();
  FloatConfiguration().Assign(floatConfiguration);
  ClearFormula();
  EndUpdate();
}

TAbstractFormula::~TAbstractFormula() = default;

void TAbstractFormula::RunGlobal(TRunTimeContext& context) { RunAssembledCode(*FGlobalCode, &context); }

const char* TAbstractFormula::SectionLabel() const {
  switch (SlotOf(FFileType)) {
    case TKindSlot::ksTransformation: return "transform";
    case TKindSlot::ksFormula: return "formula";
    case TKindSlot::ksInside: return "inside";
    case TKindSlot::ksOutside:
    case TKindSlot::ksNone: break;  // SlotOf raises for ksNone
  }
  return "outside";
}

// Either colouring label is taken by either colouring slot.
bool TAbstractFormula::AcceptsLabel(const std::string& label) const {
  switch (SlotOf(FFileType)) {
    case TKindSlot::ksTransformation: return label == "transform";
    case TKindSlot::ksFormula: return label == "formula";
    case TKindSlot::ksInside:
    case TKindSlot::ksOutside:
    case TKindSlot::ksNone: break;  // SlotOf raises for ksNone
  }
  return label == "inside" || label == "outside";
}

void TAbstractFormula::SetTitle(const std::string& title) {
  if (title == FTitle && title == FCaption) return;
  FTitle = title;
  FCaption = title;
  NotifyValueChange();
}

void TAbstractFormula::SetCaption(const std::string& caption) {
  if (caption == FCaption) return;
  FCaption = caption;
  NotifyValueChange();
}

void TAbstractFormula::ShowHelp() const {
  if (HasHelp()) FormulaHelpHook().ShowFormulaHelp(FileName(), FHelpFile, FHelpTopic);
}

// ---- compiling and linking

void TAbstractFormula::ReadDefaults() {
  TFormulaSettingReader reader(NoFormula() ? nullptr : FrontEnd().GetSectionSettings("DEFAULT"));
  ReadFormulaSettings(reader);
  reader.CheckAllUsed();
}

void TAbstractFormula::ReadFormulaSettings(TFormulaSettingReader& reader) {
  if (NoFormula() || EntryName().empty()) {
    SetTitle("(None)");
  } else {
    SetTitle(reader.ReadString("TITLE", EntryName()));
  }
  FHelpFile = reader.ReadString("HELPFILE", "");
  FHelpTopic = reader.ReadString("HELPTOPIC", "");
  FRenderable = reader.ReadBool("RENDER", true);
  reader.ReadIdentifier("RATING", "");
  FPrecision = 0;
}

// The digits go into element descriptors and register processors: kept within 2..16384.
void TAbstractFormula::ApplySetting(const std::string& name, const TConstant& value) {
  if (!SameName(name, "PRECISION")) return;
  const auto* digits = dynamic_cast<const TIntConstant*>(&value);
  if (digits == nullptr) return;
  FPrecision = digits->Value() <= 0 ? 0 : ClampPrecisionDigits(digits->Value());
}

void TAbstractFormula::LinkSections() {
  AssembleRoutine(*FGlobalCode, BackEnd().FindRoutine("GLOBAL"), false);
  // Without a formula nothing runs on a block: it takes no room. With one, the block holds at least
  // the word that names the slot, which run-time messages read even when the entry has no variables.
  if (NoFormula() || HasError())
    SetComputeDataSize(0);
  else
    SetComputeDataSize(std::max(BackEnd().Globals().StorageSize(), 16), BackEnd().Globals().NumberStorageBytes());
  FUsesImages = HasImageParams(Params());
}

const void* TAbstractFormula::AssembleRoutine(TExecutableCodeAssembler& code, const TRoutineAssembler* routine,
                                              bool asPart) {
  code.Reset();
  // A section without statements has nothing to run: it gets no code, as an absent one.
  if (routine == nullptr || routine->Size() == 0) return nullptr;
  if (!asPart) code.EmitEntry();
  code.EmitFrameEnter(ComputeDataOffset());
  code.AppendRoutine(*routine);
  code.EmitFrameLeave();
  if (asPart)
    code.EmitReturn();
  else
    code.EmitExit();
  // The built-in loops call such a part from their lean routines, without MXCSR switch or abort anchor.
  code.SetX87Part(asPart && routine->IsX87Only());
  // Finished here, on the main thread: calculation threads only read it.
  return code.CodeAddress();
}

bool TAbstractFormula::HasImageParams(const TParamList& list) {
  // Class parameters nest as deep as a library makes them: a list of lists still to look at.
  std::vector<const TParamList*> pending{&list};
  while (!pending.empty()) {
    const TParamList* current = pending.back();
    pending.pop_back();
    for (int32_t i = 0; i < current->Count(); ++i) {
      const auto* param = dynamic_cast<const TClassParam*>(current->GetParam(i));
      if (param == nullptr) continue;
      if (IsImageClassParam(*param)) return true;
      pending.push_back(&param->Params());
    }
  }
  return false;
}

// ---- per-calculation data

void** TAbstractFormula::DataPointer(TRunTimeContext& context) const {
  return reinterpret_cast<void**>(reinterpret_cast<uint8_t*>(&context) + ComputeDataOffset());
}

void TAbstractFormula::AllocateSlotData(TRunTimeContext& context) {
  FreeSlotData(context);
  // Never null, so that code of an entry without variables still finds a block to point at.
  const int64_t size = std::max(FComputeDataSize, 16);
  if (!ChargeStorage(context, size + FComputeNumberBytes)) throw std::bad_alloc();
  void* block = AllocData(static_cast<size_t>(size));
  if (block == nullptr) {
    UnchargeStorage(context, size + FComputeNumberBytes);
    throw std::bad_alloc();
  }
  *DataPointer(context) = block;
  InitializeSlotData(context);
}

void TAbstractFormula::FreeSlotData(TRunTimeContext& context) {
  void*& block = *DataPointer(context);
  if (block == nullptr) return;
  FinalizeSlotData(context);
  FreeData(block);
  block = nullptr;
  UnchargeStorage(context, std::max(FComputeDataSize, 16) + FComputeNumberBytes);
}

// The block's first word names the slot: run-time messages and printing find their source there.
void TAbstractFormula::InitializeSlotData(TRunTimeContext& context) {
  void* block = *DataPointer(context);
  if (block == nullptr || FComputeDataSize <= 0) return;
  BackEnd().Globals().InitializeStorage(block, static_cast<TCompiler*>(this), &context);
}

void TAbstractFormula::FinalizeSlotData(TRunTimeContext& context) {
  void* block = *DataPointer(context);
  if (block == nullptr || FComputeDataSize <= 0) return;
  BackEnd().Globals().FinalizeStorage(block, &context);
}

// ---- reading

// The section: an optional label, then keys until both "filename" and "entry" are known ("caption" and
// the selection are kept, every other key is the slot's own); then the entry is found and compiled, and
// the remaining keys are parameter values or the slot's own. All in one change batch: the code is
// linked once, at its end.
void TAbstractFormula::ReadSection(TParReader& reader, bool labelTaken) {
  ResetSettings();
  std::string key = reader.ReadToken();
  if (key.empty() && !labelTaken && !reader.GetLabel().empty()) {
    if (!AcceptsLabel(reader.GetLabel())) reader.Error();
    key = reader.ReadToken();
  }
  TUpdateBatch batch(*this);
  std::string caption, fileName, entryName;
  bool haveCaption = false, haveFile = false, haveEntry = false;
  for (; !key.empty() && !(haveFile && haveEntry); key = reader.ReadToken()) {
    if (key == "caption") {
      caption = reader.GetValue();
      haveCaption = true;
    } else if (key == "filename") {
      fileName = reader.GetValue();
      haveFile = true;
    } else if (key == "entry") {
      entryName = reader.GetValue();
      haveEntry = true;
    } else {
      ReadSettingKey(reader, key);
    }
  }
  if (haveFile && haveEntry) {
    LoadEntry(reader, fileName, entryName, nullptr, false);
    for (; !key.empty(); key = reader.ReadToken())
      if (!TryReadParamKey(reader, key)) ReadSettingKey(reader, key);
    SetCaption(haveCaption ? caption : FTitle);
  } else {
    ClearFormula();
  }
  try {
    ApplySettings(reader);
  } catch (const EInvalidParFile&) {
    throw;
  } catch (const Exception&) {
    reader.Error();
  }
  batch.Commit();
}

void TAbstractFormula::LoadFromParWithSolid(TParReader& reader, TPackedColor solidColor, bool labelTaken) {
  const TRestoreValue solid(FDefaultSolidColor, solidColor);
  ReadSection(reader, labelTaken);
}

// A class is read as its parameter text would be (file and class joined by ":"); that reader maps the
// file name through the reader, so only the slot's own entry is mapped here.
void TAbstractFormula::LoadEntry(TParReader& reader, std::string fileName, std::string entryName, TClassParam* param,
                                 bool strict) {
  const bool isClass = param != nullptr;
  if (!isClass) reader.ResolveFileName(fileName);
  const TFileTypeIndex fileType = isClass ? TFileTypeIndex::ftClassLibrary : FFileType;
  const std::string baseClass = isClass ? param->GetInfo().BaseReference : std::string();
  for (;;) {
    try {
      if (!isClass) {
        FileManager().ResolveFileName(EntryFileHooks().GetFormulaSearchFolders(), fileName, false, entryName);
        SelectFormula(fileName, entryName, &reader);
        if (HasError()) reader.ReportCompileError(fileName, entryName);
        return;
      }
      try {
        ReadClassParamText(*param, JoinEntryReference(fileName, entryName), ReaderMapper(reader),
                           static_cast<TCompiler*>(this));
      } catch (const EClassIncompatibleError&) {
        if (strict) throw;
        reader.ReportCompileError(fileName, entryName);
      } catch (const ECompileError&) {
        reader.ReportCompileError(fileName, entryName);
      }
      return;
    } catch (const EEntryError&) {
    } catch (const EParamFileNotFound&) {
    }
    if (!reader.LocateMissingFile(fileName, entryName, baseClass, KindNumber(fileType)))
      throw ECouldNotFindError(FormatEntryReference(fileName, entryName, isClass));
  }
}

// An empty name selects the declared default; a picture that is missing or does not load asks the reader.
void TAbstractFormula::LoadImageParam(TParReader& reader, std::string fileName, TClassParam& param) {
  for (;;) {
    try {
      ReadClassParamText(param, fileName, ReaderMapper(reader));
      return;
    } catch (const std::exception&) {
      // An image that does not load counts as not found: the reader may offer another.
    }
    std::string entry;
    if (!reader.LocateMissingFile(fileName, entry, std::string(), KindNumber(ftNoType)))
      throw ECouldNotFindError(fileName);
  }
}

bool TAbstractFormula::TryReadParamKey(TParReader& reader, const std::string& key, TParamList* list) {
  uint8_t nameSpace = 0;
  if (key.starts_with("p_"))
    nameSpace = nsParameters;
  else if (key.starts_with("f_"))
    nameSpace = nsFunctions;
  else
    return false;
  ReadParamValue(reader, list != nullptr ? *list : Params(), nameSpace, key.substr(2));
  return true;
}

// A dotted name walks down class parameters (a loop: a key can hold any number of dots); the last part
// names the value, or "#expanded" the expanded state of a class or heading parameter. A value that is
// not handled, also one the reader cannot parse, is reported and loading goes on.
void TAbstractFormula::ReadParamValue(TParReader& reader, TParamList& list, uint8_t nameSpace,
                                      const std::string& name) {
  bool handled = false;
  TParamList* current = &list;
  std::string rest = name;
  try {
    for (;;) {
      const size_t dot = rest.find('.');
      if (dot == std::string::npos) break;
      const std::string head = rest.substr(0, dot);
      const std::string tail = rest.substr(dot + 1);
      TParam* param = current->Find(head, nsParameters);
      auto* classParam = dynamic_cast<TClassParam*>(param);
      if (tail == "#expanded" && (classParam != nullptr || dynamic_cast<THeadingParam*>(param) != nullptr)) {
        static_cast<TExpandingParam*>(param)->Expanded = reader.ValueAsBoolean();
        handled = true;
      }
      if (classParam == nullptr || tail == "#expanded") {
        rest.clear();
        break;
      }
      current = &classParam->Params();
      rest = tail;
    }
    if (!rest.empty()) {
      TParam* param = current->Find(rest, nameSpace);
      if (param == nullptr) param = current->FindByPath(rest);
      if (param != nullptr) {
        handled = true;
        switch (param->Type()) {
          case tyComplex: reader.ReadComplexValue(param->Value()); break;
          case tyFloat: reader.ReadFloatValue(param->Value()); break;
          case tyInt:
          case tyBool:
          case tyFunction:
          case tyColorFunction: reader.ReadOrdinalValue(param->Value()); break;
          case tyColor: reader.ReadColorValue(param->Value()); break;
          case tyClass: {
            auto& classParam = static_cast<TClassParam&>(*param);
            if (IsImageClassParam(classParam)) {
              LoadImageParam(reader, reader.GetValue(), classParam);
            } else {
              std::string file, className;
              SplitEntryReference(reader.GetValue(), file, className);
              LoadEntry(reader, file, className, &classParam, false);
            }
            break;
          }
          default: handled = false; break;
        }
      }
    }
  } catch (const EInvalidParFile&) {
    handled = false;
  }
  if (!handled) reader.ReportUnknownParameter(name, EntryName(), FileName());
}

void TAbstractFormula::ReadClassParam(TParReader& reader, TClassParam& param) {
  std::string key = reader.ReadToken();
  if (key.empty()) {
    if (reader.GetLabel() != "classparam") reader.Error();
    key = reader.ReadToken();
  }
  TUpdateBatch batch(*this);
  std::string fileName, className;
  bool haveFile = false, haveClass = false;
  for (; !key.empty() && !(haveFile && haveClass); key = reader.ReadToken()) {
    if (key == "filename") {
      fileName = reader.GetValue();
      haveFile = true;
    } else if (key == "class") {
      className = reader.GetValue();
      haveClass = true;
    }
  }
  if (haveFile && haveClass) {
    LoadEntry(reader, fileName, className, &param, true);
    for (; !key.empty(); key = reader.ReadToken())
      if (!TryReadParamKey(reader, key, &param.Params())) reader.Error();
  } else {
    param.UpdateValue();
  }
  batch.Commit();
}

// ---- writing

void TAbstractFormula::WriteSection(TParWriter& writer, uint32_t options) {
  writer.WriteLabel(SectionLabel());
  if ((options & woAlwaysCaption) || FCaption != FTitle) writer.WriteString("caption", FCaption);
  WriteSettings(writer);
  if (HasEntry()) {
    writer.WriteString("filename", FileNameForWriting(FileName(), options));
    writer.WriteString("entry", EntryName());
  }
  WriteParams(writer, Params(), std::string(), options);
}

void TAbstractFormula::WriteClassParam(TParWriter& writer, TClassParam& param) {
  writer.WriteLabel("classparam");
  if (const TClassParamReference* reference = param.ClassReference()) {
    writer.WriteString("filename", ExtractFileName(ClassFileName(*reference)));
    writer.WriteString("class", reference->ClassName());
  }
  WriteParams(writer, param.Params(), std::string(), woExpandedStates | woFileNamesWithoutFolder);
}

// Every parameter in declaration order; a class parameter's own parameters follow it with its path and
// a dot in front. The nesting is walked with a stack of its own.
void TAbstractFormula::WriteParams(TParWriter& writer, TParamList& list, const std::string& prefix,
                                   uint32_t options) {
  struct TLevel {
    TParamList* List;
    std::string Prefix;
    int32_t Next;
  };
  std::vector<TLevel> levels{{&list, prefix, 0}};
  while (!levels.empty()) {
    TLevel& level = levels.back();
    if (level.Next >= level.List->Count()) {
      levels.pop_back();
      continue;
    }
    TParam* param = level.List->GetParam(level.Next++);
    const std::string path = level.Prefix + param->Info().Name;
    const std::string key = "p_" + path;
    const bool expandedState = (options & woExpandedStates) != 0;
    switch (param->Type()) {
      case tyComplex: writer.WriteComplexValue(key, param->Value()); break;
      case tyFloat: writer.WriteFloatValue(key, param->Value()); break;
      case tyInt:
      case tyBool: writer.WriteOrdinalValue(key, param->Value()); break;
      case tyColor: writer.WriteColorValue(key, param->Value()); break;
      case tyFunction:
      case tyColorFunction: WriteFunctionIndex(writer, "f_" + path, param->Value()); break;
      case tyHeading:
        if (expandedState)
          writer.WriteBoolean(key + ".#expanded", static_cast<THeadingParam*>(param)->Expanded);
        break;
      case tyClass: {
        auto& classParam = static_cast<TClassParam&>(*param);
        const bool holdsValue = IsImageClassParam(classParam)
                                    ? GetImageParamClass(classParam) != nullptr
                                    : classParam.ClassReference() != nullptr && classParam.GetInfo().Selectable;
        if (holdsValue)
          writer.WriteString(key, ClassParamText(classParam, (options & woFileNamesWithoutFolder) != 0));
        if (expandedState) writer.WriteBoolean(key + ".#expanded", classParam.Expanded);
        // May grow the stack: the reference to level is not used after this.
        levels.push_back({&classParam.Params(), path + ".", 0});
        break;
      }
      default: break;
    }
  }
}

}  // namespace zv
