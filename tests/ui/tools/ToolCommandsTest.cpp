// The tool windows' own commands come from the command registry: registered when their family is
// installed, and only taken from it when a window builds its menus. So do the commands of the parts
// the windows share: the parameter panel's pop-ups and the preset sections' "Define...".
#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/Commands.h"
#include "tests/ui/tools/ToolsTestSupport.h"
#include "ui/tools/FractalToolForm.h"
#include "ui/tools/LayerToolForm.h"
#include "ui/tools/RenderToolForm.h"

namespace zv {
namespace {

std::vector<std::string> IdsStartingWith(const std::string& prefix) {
  std::vector<std::string> ids;
  for (const std::string& id : Commands().Ids())
    if (id.starts_with(prefix)) ids.push_back(id);
  return ids;
}

// The command ids a window's actions are bound to, each with its caption.
std::map<std::string, QString> WindowCommands(const QWidget& window) {
  std::map<std::string, QString> commands;
  for (const QAction* action : window.findChildren<QAction*>())
    if (const std::string id = CommandIdOf(action); !id.empty()) commands[id] = action->text();
  return commands;
}

TEST(ToolWindowCommands, AreRegisteredAtInstallAndTakenByEveryWindowBuiltLater) {
  // The suite's application installed every window family before this test; no tool window exists yet.
  const struct {
    const char* Prefix;
    const TToolFormClass& Window;
    size_t Count;
    // The commands of the shared parts the window holds.
    std::vector<std::string> Parts;
  } families[] = {
      {"FractalProperties.", ToolFormClassOf<TFractalToolForm>(), 32, {"Presets.Layer.Define"}},
      {"LayerProperties.", ToolFormClassOf<TLayerToolForm>(), 32,
       {"Presets.Transformation.Define", "Presets.FractalFormula.Define", "Presets.InsideColoringAlgorithm.Define",
        "Presets.OutsideColoringAlgorithm.Define"}},
      {"RenderList.", ToolFormClassOf<TRenderToolForm>(), 14, {}},
  };
  for (const auto& family : families) EXPECT_EQ(IdsStartingWith(family.Prefix).size(), family.Count) << family.Prefix;
  EXPECT_EQ(IdsStartingWith("FormulaPanel.").size(), 10u);
  // Each preset kind: its items' list and its Define.
  EXPECT_EQ(IdsStartingWith("Presets.").size(), 10u);

  // Their definitions: captions, keys and hints as the menus show them.
  const struct {
    const char* Id;
    const char* Caption;
    const char* Keys;
    const char* Hint;
  } definitions[] = {
      {"FractalProperties.MoveUp", "Move &Up", "Shift+Alt+Up", ""},
      {"FractalProperties.ShowMaskOnly", "Show Mask &Only", "Shift+Alt+O", ""},
      {"FractalProperties.NextItem", "Next Item", "Alt+Down", ""},
      {"FractalProperties.Opacity30", "Opacity 30%", "Shift+Alt+3", ""},
      {"FractalProperties.Opacity100", "Opacity 100%", "Shift+Alt+0", ""},
      {"FractalProperties.OpacityUp", "Increase Opacity", "Shift+Alt+Right", ""},
      {"FractalProperties.MergeMode", "Merge Mode", "Shift+Alt+M", ""},
      {"FormulaPanel.Class.Paste", "&Paste", "", "Pastes the class parameter information on the Clipboard to this parameter."},
      {"FormulaPanel.Image.Open", "Open Image...", "", "Opens a dialog to select an image on your computer."},
      {"Presets.Layer.Define", "D&efine...", "", ""},
      {"Presets.OutsideColoringAlgorithm.Items", "Outside Coloring Algorithm Presets", "", ""},
      {"LayerProperties.Transformation.Copy", "&Copy", "", "Copies the selected transformation to the Clipboard."},
      {"LayerProperties.Coloring.Help", "&Help", "", "Shows help on the coloring algorithm."},
      {"LayerProperties.List.Enabled", "&Enabled", "", ""},
      {"RenderList.AddParameterFile", "Add &Parameter File...", "", ""},
      {"RenderList.List.AddParameterFile", "&Parameter File...", "", ""},
  };
  for (const auto& d : definitions) {
    const TCommandInfo* info = Commands().Find(d.Id);
    ASSERT_NE(info, nullptr) << d.Id;
    EXPECT_EQ(info->Caption, QString::fromLatin1(d.Caption)) << d.Id;
    EXPECT_EQ(info->Keys, QString::fromLatin1(d.Keys)) << d.Id;
    EXPECT_EQ(info->Hint, QString::fromLatin1(d.Hint)) << d.Id;
  }
  EXPECT_TRUE(Commands().Find("LayerProperties.List.Enabled")->Checkable);

  // Each window, built twice, offers every command of its family and of its parts (the Layer Properties
  // tabs' parameter panels) with the registered caption, and building its menus registers nothing.
  test::TToolsDocument doc;
  const std::vector<std::string> before = Commands().Ids();
  for (int round = 0; round < 2; ++round) {
    for (const auto& family : families) {
      SCOPED_TRACE(family.Prefix);
      TAdvDockBar bar;
      bar.resize(280, 500);
      TToolPanel* panel = bar.AddToolForm(family.Window);
      panel->Expand();
      ASSERT_NE(panel->ToolForm(), nullptr);
      const std::map<std::string, QString> offered = WindowCommands(*panel->ToolForm());
      std::vector<std::string> ids, parts;
      for (const auto& [id, caption] : offered) {
        (id.starts_with(family.Prefix) ? ids : parts).push_back(id);
        EXPECT_EQ(caption, Commands().Find(id)->Caption) << id;
      }
      EXPECT_EQ(ids, IdsStartingWith(family.Prefix));
      std::vector<std::string> expectedParts = family.Parts;
      if (family.Prefix == std::string("LayerProperties.")) {
        const std::vector<std::string> panel = IdsStartingWith("FormulaPanel.");
        expectedParts.insert(expectedParts.end(), panel.begin(), panel.end());
      }
      std::sort(expectedParts.begin(), expectedParts.end());
      EXPECT_EQ(parts, expectedParts);
    }
    EXPECT_EQ(Commands().Ids(), before) << "round " << round;
  }
}

}  // namespace
}  // namespace zv
