// The save dialog's panel on its own: Save reads "Save" only with both boxes filled, the choices are
// those of the type, and the checks read the boxes and choices as shown.
#include "ui/browser/BrowsePanels.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "framework/GenFileTypes.h"
#include "tests/ui/main/MainTestSupport.h"

namespace zv {
namespace {

TEST(BrowsePanels, TheSaveButtonReadsSaveOnlyWithATitleAndAFileName) {
  test::EnsureApplication();
  TBrowseSavePanel panel(nullptr);
  std::string title;
  panel.OnTitleChanged = [&](const std::string& text) { title = text; };
  EXPECT_EQ(panel.SaveButton()->text(), "Open");
  panel.TitleInput()->setText(QStringLiteral("Spiral"));
  EXPECT_EQ(title, "Spiral");
  EXPECT_EQ(panel.SaveButton()->text(), "Open");
  panel.FileNameInput()->setText(QStringLiteral("views.zpr"));
  EXPECT_EQ(panel.SaveButton()->text(), "Save");
  panel.TitleInput()->clear();
  EXPECT_EQ(panel.SaveButton()->text(), "Open");
}

TEST(BrowsePanels, TheSavePanelOffersTheChoicesOfItsTypeAndReadsThem) {
  test::EnsureApplication();
  const struct {
    int type;
    bool formulas, color, opacity;
  } cases[] = {{ftParameter, true, false, false}, {ftGradient, false, true, true}};
  for (const auto& c : cases) {
    TBrowseSavePanel panel(nullptr);
    panel.ShowChoicesFor(FileTypeList().GetFileType(c.type));
    EXPECT_EQ(!panel.findChild<QCheckBox*>(QStringLiteral("SaveFormulasCheck"))->isHidden(), c.formulas) << c.type;
    EXPECT_EQ(!panel.findChild<QCheckBox*>(QStringLiteral("SaveColorCheck"))->isHidden(), c.color) << c.type;
    EXPECT_EQ(!panel.findChild<QCheckBox*>(QStringLiteral("SaveOpacityCheck"))->isHidden(), c.opacity) << c.type;
  }
  TBrowseSavePanel panel(nullptr);
  panel.SetChoices(true, false, true);
  panel.TitleInput()->setText(QStringLiteral("Fern"));
  panel.FileNameInput()->setText(QStringLiteral("ferns.zgr"));
  TSaveInput input;
  panel.ReadInto(input);
  EXPECT_EQ(input.Title, "Fern");
  EXPECT_EQ(input.FileName, "ferns.zgr");
  EXPECT_TRUE(input.SaveFormulas);
  EXPECT_FALSE(input.SaveColor);
  EXPECT_TRUE(input.SaveOpacity);
}

}  // namespace
}  // namespace zv
