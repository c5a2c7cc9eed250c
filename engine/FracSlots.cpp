#include "engine/FracSlots.h"

#include "compiler/CompLanguage.h"
#include "foundation/CommonUtils.h"

namespace zv {

namespace {

struct TSlotConfigurations {
  std::unique_ptr<TCompilerConfiguration> Transform = CreateTransformConfiguration();
  std::unique_ptr<TCompilerConfiguration> Inside = CreateColoringConfiguration();
  std::unique_ptr<TCompilerConfiguration> Outside = CreateColoringConfiguration();
};

const TSlotConfigurations& SlotConfigurations() {
  static const TSlotConfigurations configurations;
  return configurations;
}

}  // namespace

void StartSlotConfigurations() { SlotConfigurations(); }
const TCompilerConfiguration& TransformConfiguration() { return *SlotConfigurations().Transform; }
const TCompilerConfiguration& InsideColoringConfiguration() { return *SlotConfigurations().Inside; }
const TCompilerConfiguration& OutsideColoringConfiguration() { return *SlotConfigurations().Outside; }

TAbstractFormula::TAbstractFormula(TAnimationContainer* owner, uint8_t fileType,
                                   const TFloatConfiguration& floatConfiguration)
    : TAnimationPersistentContainer(owner), FFileType(fileType) {
  FFloatConfiguration.Assign(floatConfiguration);
  FGlobalCode = std::make_unique<TExecutableCodeAssembler>(FFloatConfiguration);
}

TAbstractFormula::~TAbstractFormula() = default;

const char* TAbstractFormula::SectionLabel() const {
  switch (FFileType) {
    case ftTransformation:
      return "transform";
    case ftFormula:
      return "formula";
    case ftInsideColoring:
      return "inside";
    default:
      return "outside";
  }
}

// Either colouring label is taken by either colouring slot.
bool TAbstractFormula::AcceptsLabel(const std::string& label) const {
  if (FFileType == ftTransformation) return label == "transform";
  if (FFileType == ftFormula) return label == "formula";
  return label == "inside" || label == "outside";
}

void TAbstractFormula::SelectEntry(const std::string& fileName, const std::string& entryName) {
  FFileName = fileName;
  FEntryName = entryName;
  SetTitle(entryName);
}

void TAbstractFormula::ClearSelection() {
  FFileName.clear();
  FEntryName.clear();
  SetTitle("(None)");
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

void TAbstractFormula::NotifyValueChange() {
  if (OnValueChange) OnValueChange(this);
}

void TAbstractFormula::NotifyUndoableChange(const std::string& caption) {
  if (OnUndoableChange) OnUndoableChange(this, caption);
}

// The section: an optional label, then keys until both "filename" and "entry" are known ("caption" and
// the selection are kept, every other key is the slot's own); then the entry is selected and the
// remaining keys follow. Parameter keys ("p_", "f_") belong to the compiled entry's parameters, which
// come with the compiler object; until then they are passed to the slot, which ignores them.
void TAbstractFormula::ReadSection(TParReader& reader, bool labelTaken) {
  ResetSettings();
  std::string key = reader.ReadToken();
  if (key.empty() && !labelTaken && !reader.GetLabel().empty()) {
    if (!AcceptsLabel(reader.GetLabel())) reader.Error();
    key = reader.ReadToken();
  }
  std::string caption, fileName, entryName;
  bool haveCaption = false;
  for (; !key.empty(); key = reader.ReadToken()) {
    const bool selected = !fileName.empty() && !entryName.empty();
    if (!selected && key == "caption") {
      caption = reader.GetValue();
      haveCaption = true;
    } else if (!selected && key == "filename") {
      fileName = reader.GetValue();
    } else if (!selected && key == "entry") {
      entryName = reader.GetValue();
    } else {
      ReadSettingKey(reader, key);
    }
  }
  if (!fileName.empty() && !entryName.empty()) {
    SelectEntry(fileName, entryName);
    SetCaption(haveCaption ? caption : FTitle);
  } else {
    ClearSelection();
  }
  try {
    ApplySettings(reader);
  } catch (const EInvalidParFile&) {
    throw;
  } catch (const Exception&) {
    reader.Error();
  }
}

void TAbstractFormula::LoadFromParWithSolid(TParReader& reader, TPackedColor solidColor, bool labelTaken) {
  const TPackedColor saved = FDefaultSolidColor;
  FDefaultSolidColor = solidColor;
  try {
    ReadSection(reader, labelTaken);
  } catch (...) {
    FDefaultSolidColor = saved;
    throw;
  }
  FDefaultSolidColor = saved;
}

void TAbstractFormula::WriteSection(TParWriter& writer, uint32_t options) {
  writer.WriteLabel(SectionLabel());
  if ((options & woAlwaysCaption) || FCaption != FTitle) writer.WriteString("caption", FCaption);
  WriteSettings(writer);
  if (HasEntry()) {
    writer.WriteString("filename", (options & woFileNamesWithoutFolder) ? ExtractFileName(FFileName) : FFileName);
    writer.WriteString("entry", FEntryName);
  }
}

}  // namespace zv
