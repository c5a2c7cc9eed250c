/*
 * Builds a throwaway document for the tool window tests: the constructor writes a formula, a class
 * library and a parameter set into a temporary folder, points the formula folder there, shows a
 * main window and opens the set. Tests then reach layers and parameters through the accessors,
 * which go through the open form on each call. The formula folder is shared configuration, so the
 * destructor puts the earlier one back once the windows are gone.
 */
#pragma once
// A fractal window opened on a parameter set of three layers whose formula has one parameter of each
// kind the tools edit, made the active window, so that edits go through the document's undo.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <memory>
#include <string>

#include "compiler/CompParameters.h"
#include "engine/FracEngine.h"
#include "engine/FracFormula.h"
#include "engine/FracLayerItems.h"
#include "framework/GenSetup.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/base/FractalManager.h"
#include "ui/main/FractalForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/MainStartup.h"

namespace zv::test {

// Square and Round both derive from Frame and redeclare its width, but only Square adds corners,
// so a change of class changes the list of parameters.
inline constexpr const char* ToolsClasses =
    "class Frame {\ndefault:\n  float param width\n    caption = \"Width\"\n    default = 1.0\n  endparam\n}\n"
    "class Square(Frame) {\ndefault:\n  float param width\n    caption = \"Width\"\n  endparam\n"
    "  int param corners\n    caption = \"Corners\"\n    default = 4\n  endparam\n}\n"
    "class Round(Frame) {\ndefault:\n  float param width\n    caption = \"Width\"\n  endparam\n}\n";

// The import and the parameter names must match the file names and the p_ entries that the
// constructor writes.
inline constexpr const char* ToolsFormula =
    "Knobs {\nglobal:\n  import \"Knobs.zlb\"\ninit:\n  z = @seed\nloop:\n  z = sqr(z) + #pixel\nbailout:\n  |z| <= @bail\ndefault:\n"
    "  float param bail\n    caption = \"Bailout\"\n    default = 4.0\n  endparam\n"
    "  int param steps\n    caption = \"Steps\"\n    default = 5\n    min = 0\n    max = 100\n  endparam\n"
    "  complex param seed\n    caption = \"Seed\"\n  endparam\n"
    "  heading\n    caption = \"Colours\"\n  endheading\n"
    "  color param tint\n    caption = \"Tint\"\n  endparam\n"
    "  Frame param frame\n    caption = \"Frame\"\n    default = Square\n  endparam\n}\n";

class TToolsDocument {
public:
  // bails: the bailout of each of the three layers.
  explicit TToolsDocument(const char* bails[3] = nullptr) {
    EnsureApplication();
    InstallMainProgramHooks();
    WriteFile(FFolder / "Knobs.zfm", ToolsFormula);
    WriteFile(FFolder / "Knobs.zlb", ToolsClasses);
    static const char* defaults[3] = {"2", "2", "3"};
    // With the defaults, no two layers agree in both values: bail and steps are 2 and 5, 2 and 6,
    // then 3 and 5, as steps is 5 + i % 2.
    if (!bails) bails = defaults;
    std::string text = "Set {\nfractal:\n  title=\"Set\" width=32 height=24 layers=3\n";
    for (int i = 0; i < 3; ++i)
      text += std::string("layer:\n  caption=\"L") + std::to_string(i) + "\"\nformula:\n  filename=\"Knobs.zfm\" " +
              "entry=\"Knobs\" maxiter=16 p_bail=" + bails[i] + " p_steps=" + std::to_string(5 + i % 2) + "\n";
    text += "}\n";
    WriteFile(FFolder / "Set.zpr", text);
    FSavedFolder = ConfigManager().Folder->GetFolder(fkFormula);
    // The set names Knobs.zfm without a path, so this has to come before the set is opened.
    ConfigManager().Folder->SetFolder(fkFormula, FFolder.Path());
    FMain = std::make_unique<TMainForm>();
    FMain->show();
    Form = OpenParameterEntry(FFolder / "Set.zpr", "Set");
    if (Form) FractalManager().SetActive(Form);
  }
  ~TToolsDocument() {
    // subWindowList returns its own list, so deleting windows does not disturb the loop.
    for (QMdiSubWindow* window : FMain->ClientArea()->subWindowList()) delete window;
    FMain.reset();
    ConfigManager().Folder->SetFolder(fkFormula, FSavedFolder);
  }
  TToolsDocument(const TToolsDocument&) = delete;
  TToolsDocument& operator=(const TToolsDocument&) = delete;

  TInteractiveFractal& Document() { return Form->Document(); }
  TLayerEngine& Layer(int index) { return *Document().GetFlatList().Layers(index); }
  int LayerCount() { return Document().GetLayerCount(); }
  TParam& Param(int layer, const char* name) {
    // The name must be one the formula declares, since the result of Find is dereferenced
    // unchecked.
    return *Layer(layer).GetFormula().Params().Find(name, nsParameters);
  }
  IAnimatedObject* Value(int layer, const char* name) { return Param(layer, name).Value(); }
  // Deletes the layer as Delete Layer does: it alone selected.
  void DeleteLayer(int index) {
    const TLayerRefList& list = Document().GetFlatList();
    // Writes the flag on every item, which also clears any selection a test made earlier.
    for (int i = 0; i < list.Count(); ++i) list.Items(i)->SetSelected(i == index);
    Document().DeleteSelectedLayers();
  }
  const TempFolder& Folder() const { return FFolder; }
  TMainForm& Main() { return *FMain; }

  // Null if the set did not open; the accessors need it non-null.
  TFractalForm* Form = nullptr;

private:
  TempFolder FFolder;
  std::string FSavedFolder;
  std::unique_ptr<TMainForm> FMain;
};

}  // namespace zv::test
