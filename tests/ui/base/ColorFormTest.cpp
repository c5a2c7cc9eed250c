// The Select Color dialog: red, green and blue against hue, saturation and luminance, the preview
// calls, clipboard texts, and its menu commands bound by id.
#include "ui/base/ColorForm.h"

#include <QApplication>
#include <QLayout>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QColorDialog>
#include <QTest>
#include <QTimer>
#include <QMenu>
#include <QSpinBox>

#include "foundation/GenColor.h"
#include "framework/controls/Commands.h"
#include "tests/support/TestApplication.h"
#include "ui/base/ClipboardManager.h"

namespace zv {
namespace {

class ColorForm : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureBareApplication();
    InstallColorDialog();
  }
};

TEST_F(ColorForm, RgbAndHslRoundTrips) {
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

TEST_F(ColorForm, PreviewCallsAndClipboard) {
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

// Paste follows the clipboard while the dialog is open: a colour copied after the clipboard held
// plain text can be pasted at once, by key and from the menu.
TEST_F(ColorForm, PasteFollowsTheClipboardWhileTheDialogIsOpen) {
  ClipboardManager().SetText("some text", ckText);
  TColorForm form;
  QAction* paste = form.CommandSet().Action("ColorDialog.Paste");
  EXPECT_FALSE(paste->isEnabled()) << "Paste enabled without a colour on the clipboard";
  form.SetColor(0x00FF00);
  form.CopyColor();
  EXPECT_TRUE(paste->isEnabled()) << "a copied colour left Paste disabled";
  form.SetColor(0x000000);
  paste->trigger();
  EXPECT_EQ(form.Color(), 0x00FF00u);
  ClipboardManager().SetText("other text", ckText);
  EXPECT_FALSE(paste->isEnabled());
}

// A click on the colour box, like the Choose button, offers the system colour dialog with the current
// colour; its OK sets the colour.
TEST_F(ColorForm, AClickOnTheColourBoxOrChooseOffersTheSystemColourDialog) {
  TColorForm form;
  form.SetColor(0x0000FF);  // red
  auto* box = form.findChild<QWidget*>(QStringLiteral("ColorBox"));
  auto* choose = form.findChild<QAbstractButton*>(QStringLiteral("ChooseButton"));
  ASSERT_NE(box, nullptr);
  ASSERT_NE(choose, nullptr);
  const std::function<void()> clicks[] = {[box] { QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center()); },
                                          [choose] { choose->click(); }};
  uint32_t answer = 0x00FF00;  // green
  for (const auto& click : clicks) {
    QColor offered;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      offered = dialog->currentColor();
      dialog->setCurrentColor(ColorRefToQColor(answer));
      dialog->accept();
    });
    const uint32_t before = form.Color();
    click();
    EXPECT_EQ(QColorToColorRef(offered), before);
    EXPECT_EQ(form.Color(), answer);
    answer = 0xFF0000;  // blue
  }
}

TEST_F(ColorForm, RandomizeWithoutOpacityLeavesItAlone) {
  TColorForm form;
  form.SetOpacityEnabled(false);
  form.SetOpacity(77);
  for (int i = 0; i < 20; ++i) form.Randomize();
  EXPECT_EQ(form.Opacity(), 77);
}

TEST_F(ColorForm, WithoutItsOpacityPartTheDialogIsShorterAndKeepsItsHeight) {
  TColorForm with, without;
  without.SetOpacityEnabled(false);
  with.show();
  without.show();
  QApplication::processEvents();
  EXPECT_LT(without.height(), with.height());
  for (const TColorForm* form : {&with, &without}) EXPECT_EQ(form->minimumHeight(), form->maximumHeight());
  // Nothing is cut: the dialog holds what its layout needs.
  EXPECT_GE(without.height(), without.layout()->minimumSize().height());
}

TEST_F(ColorForm, TheMenuShowsItsRegisteredCommandsWithTheirKeysInTheWholeDialog) {
  const std::vector<std::string> registered = Commands().Ids();
  TColorForm form;
  EXPECT_EQ(Commands().Ids(), registered) << "the dialog registered commands of its own";
  const struct {
    const char* id;
    const char* caption;
    const char* keys;
  } commands[] = {
      {"ColorDialog.Choose", "&Choose...", "Ctrl+Return"}, {"ColorDialog.Randomize", "&Randomize", "Ctrl+R"},
      {"ColorDialog.Revert", "R&evert", "Ctrl+E"},         {"ColorDialog.Copy", "C&opy", "Ctrl+C"},
      {"ColorDialog.Paste", "P&aste", "Ctrl+V"},           {"ColorDialog.Preview", "&Preview", "Ctrl+P"},
  };
  auto* menu = form.findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> shown;
  for (const QAction* item : menu->actions())
    if (!item->isSeparator()) shown.push_back(CommandIdOf(item));
  std::vector<std::string> expected;
  for (const auto& command : commands) {
    SCOPED_TRACE(command.id);
    expected.push_back(command.id);
    ASSERT_NE(Commands().Find(command.id), nullptr) << "not registered when the dialog was installed";
    const QAction* action = form.CommandSet().Action(command.id);
    EXPECT_EQ(action->text(), QString::fromLatin1(command.caption));
    EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(command.keys)));
    EXPECT_TRUE(form.actions().contains(action)) << "its key works only in the menu";
  }
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(form.CommandSet().Action("ColorDialog.Preview")->isChecked());

  // Found by id, the commands run the dialog's own.
  form.SetColor(0x0000FF);
  form.SetOpacity(255);
  form.CommandSet().Action("ColorDialog.Copy")->trigger();
  EXPECT_EQ(ClipboardManager().GetText(), std::to_string(0xFF0000FFu));
  form.CommandSet().Action("ColorDialog.Preview")->trigger();
  EXPECT_FALSE(form.IsPreview());
  EXPECT_FALSE(form.CommandSet().Action("ColorDialog.Preview")->isChecked());
}

// Typing in an input leaves the focus there; the dialog's keys still run its commands, while the
// input keeps every other key.
TEST_F(ColorForm, TheDialogsKeysRunItsCommandsFromAnInput) {
  TColorForm form;
  form.SetColor(0x000000);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  auto* red = form.findChild<QSpinBox*>(QStringLiteral("RedInput"));
  ASSERT_NE(red, nullptr);
  red->setFocus();
  red->selectAll();
  QTest::keyClicks(red, QStringLiteral("200"));
  ASSERT_EQ(form.Color(), 200u);
  ClipboardManager().SetText("text", ckText);
  QTest::keyClick(red, Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(ClipboardManager().HasColor()) << "Ctrl+C copied the input's text";
  EXPECT_EQ(ClipboardManager().GetText(), std::to_string(0xFF0000C8u));
  QTest::keyClick(red, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(form.Color(), 0u) << "Ctrl+E did not revert";
  QTest::keyClick(red, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form.Color(), 200u) << "Ctrl+V did not paste the copied colour";
  EXPECT_EQ(form.Opacity(), 255);
  EXPECT_EQ(red->value(), 200);
}

}  // namespace
}  // namespace zv
