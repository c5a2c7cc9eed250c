// The Select Color dialog: red, green and blue against hue, saturation and luminance, the preview
// calls, clipboard texts, and SelectColor's Cancel after previews.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "foundation/GenColor.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/Hooks.h"
#include "ui/tools/AnimAdapters.h"
#include "ui/tools/ColorDialog.h"
#include "ui/tools/ToolWindowsInstall.h"

namespace zv {
namespace {

class ColorDialog : public ::testing::Test {
protected:
  void SetUp() override { test::EnsureApplication(); }
};

TEST_F(ColorDialog, RgbAndHslRoundTrips) {
  TColorForm form;
  // Colours as platform values (red in the low byte), each through HSL and back.
  for (uint32_t color : {0x000000u, 0xFFFFFFu, 0x0000FFu, 0x00FF00u, 0xFF0000u, 0x123456u, 0x808080u, 0x7F3FBFu}) {
    form.SetColor(color);
    const TPackedHsl hsl = form.Hsl();
    EXPECT_EQ(hsl, PackedToHsl(color));
    form.SetColor(color ^ 0x010101);  // away, then back through HSL
    form.SetHsl(static_cast<int>(hsl & 0xFFFF), static_cast<int>((hsl >> 16) & 0xFF), static_cast<int>(hsl >> 24));
    EXPECT_EQ(form.Color(), HslToPacked(hsl)) << std::hex << color;
    const int dr = std::abs(static_cast<int>(form.Color() & 0xFF) - static_cast<int>(color & 0xFF));
    EXPECT_LE(dr, 2) << "HSL lost the red of " << std::hex << color;
  }
  // Red, green and blue typed: HSL follows; the inputs show both.
  form.SetRgb(255, 0, 0);
  EXPECT_EQ(form.Color(), 0x0000FFu);
  EXPECT_EQ(form.Hsl() & 0xFFFF, 0u);
  EXPECT_EQ(form.findChild<QSpinBox*>(QStringLiteral("HueInput"))->value(), 0);
  EXPECT_EQ(form.findChild<QSpinBox*>(QStringLiteral("SatInput"))->value(), 255);
  // A grey through HSL keeps the hue it was given (RGB cannot say it).
  form.SetHsl(200, 0, 128);
  EXPECT_EQ(form.Hsl() & 0xFFFF, 200u);
  EXPECT_EQ(form.Red(), form.Blue());
  // The inputs reach the colour.
  form.findChild<QSpinBox*>(QStringLiteral("GreenInput"))->setValue(255);
  EXPECT_EQ((form.Color() >> 8) & 0xFF, 255u);
}

TEST_F(ColorDialog, PreviewCallsAndClipboard) {
  TColorForm form;
  int calls = 0;
  form.OnPreview = [&](TColorForm&) { ++calls; };
  form.SetColor(0x112233);
  EXPECT_EQ(calls, 1);
  form.SetColor(0x112233);
  EXPECT_EQ(calls, 1) << "an equal colour called the preview";
  form.SetOpacity(100);
  EXPECT_EQ(calls, 2) << "an opacity change did not";
  form.TogglePreview();
  EXPECT_FALSE(form.IsPreview());
  EXPECT_EQ(calls, 3) << "turning preview off calls once";
  form.SetColor(0x445566);
  EXPECT_EQ(calls, 3) << "called while preview is off";

  form.SetColor(0xFFFFFF);
  form.SetOpacity(255);
  form.CopyColor();
  EXPECT_EQ(ClipboardManager().GetText(), "4294967295");
  EXPECT_TRUE(ClipboardManager().HasColor());
  ClipboardManager().SetText("255", ckInteger);
  form.PasteColor();
  EXPECT_EQ(form.Color(), 0x0000FFu) << "the low byte is red";
  EXPECT_EQ(form.Opacity(), 0);
  ClipboardManager().SetText("not a number", ckText);
  form.PasteColor();
  EXPECT_EQ(form.Color(), 0x0000FFu);
  // Revert goes back to the start.
  form.StartColor = 0x010203;
  form.StartOpacity = 7;
  form.Revert();
  EXPECT_EQ(form.Color(), 0x010203u);
  EXPECT_EQ(form.Opacity(), 7);
}

TEST_F(ColorDialog, RandomizeWithoutOpacityLeavesItAlone) {
  TColorForm form;
  form.SetOpacityEnabled(false);
  form.SetOpacity(77);
  for (int i = 0; i < 20; ++i) form.Randomize();
  EXPECT_EQ(form.Opacity(), 77);
}

// Runs the work on the modal dialog once it shows.
void OnModal(std::function<void(TColorForm&)> work) {
  QTimer::singleShot(0, [work = std::move(work)] {
    auto* form = qobject_cast<TColorForm*>(QApplication::activeModalWidget());
    if (!form) {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<TColorForm*>(widget); found && found->isVisible()) form = found;
    }
    ASSERT_NE(form, nullptr);
    work(*form);
  });
}

TEST_F(ColorDialog, SelectColorCancelRestoresTheSelectorAfterPreviewsAndOkWritesIt) {
  QWidget host;
  auto* selector = new TAnimationColorSelector(&host);
  std::vector<uint32_t> written;
  selector->OnChange = [&] { written.push_back(static_cast<uint32_t>(selector->Color().rgb() & 0xFFFFFF)); };
  selector->SetColor(QColor(10, 20, 30));
  selector->SetOpacity(200);
  host.show();

  OnModal([](TColorForm& form) {
    form.SetColor(0x0000FF);
    form.SetColor(0x00FF00);
    form.SetOpacity(50);
    form.reject();
  });
  EXPECT_FALSE(SelectColor(selector, nullptr));
  EXPECT_EQ(selector->Color(), QColor(10, 20, 30));
  EXPECT_EQ(selector->Opacity(), 200);
  EXPECT_EQ(written.size(), 4u) << "three previews and the restore";

  OnModal([](TColorForm& form) {
    form.SetColor(0xFF0000);  // blue
    form.accept();
  });
  EXPECT_TRUE(SelectColor(selector, nullptr));
  EXPECT_EQ(selector->Color(), QColor(0, 0, 255));

  OnModal([](TColorForm& form) {
    EXPECT_FALSE(form.OpacityEnabled());
    form.SetColor(0x00FF00);
    form.accept();
  });
  uint32_t color = 0x123456;
  EXPECT_TRUE(SelectSimpleColor(color));
  EXPECT_EQ(color, 0x00FF00u);
  OnModal([](TColorForm& form) { form.reject(); });
  color = 0x123456;
  EXPECT_FALSE(SelectSimpleColor(color));
  EXPECT_EQ(color, 0x123456u);
  // Through the program's hook, after the tools installed it.
  InstallToolWindows();
  OnModal([](TColorForm& form) {
    form.SetColor(0x0000FF);
    form.accept();
  });
  EXPECT_TRUE(Hooks().SelectSimpleColor(color, nullptr));
  EXPECT_EQ(color, 0x0000FFu);
  // A selector without a handler of its own opens the dialog from its Select Color command.
  auto* plain = new TAnimationColorSelector(&host);
  OnModal([](TColorForm& form) {
    form.SetColor(0x00FFFF);  // yellow
    form.accept();
  });
  plain->DoSelect();
  EXPECT_EQ(plain->Color(), QColor(255, 255, 0));
}

}  // namespace
}  // namespace zv
