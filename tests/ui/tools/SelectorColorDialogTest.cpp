// The colour dialog for a selector: SelectColor's Cancel after previews, OK, the plain colour and the
// program's hook.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "tests/ui/main/MainTestSupport.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/Hooks.h"
#include "ui/tools/AnimAdapters.h"
#include "ui/base/ColorForm.h"
#include "ui/tools/SelectorColorDialog.h"
#include "ui/tools/ToolWindowsInstall.h"

namespace zv {
namespace {

class ColorDialog : public ::testing::Test {
protected:
  void SetUp() override { test::EnsureApplication(); }
};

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

// A selector with its own preview off (a formula's colour parameter) only shows the previews: nothing
// is written while the dialog runs or after Cancel, and OK writes the colour once.
TEST_F(ColorDialog, ASelectorWithoutPreviewIsWrittenOnlyByOk) {
  QWidget host;
  auto* selector = new TAnimationColorSelector(&host);
  selector->SetPreviewEnabled(false);
  selector->OnSelect = [selector] { SelectColor(selector, nullptr); };
  std::vector<uint32_t> written;
  selector->OnChange = [&] { written.push_back(static_cast<uint32_t>(selector->Color().rgb() & 0xFFFFFF)); };
  selector->SetColor(QColor(10, 20, 30));
  host.show();

  QColor shown;
  OnModal([&](TColorForm& form) {
    form.SetColor(0x0000FF);
    form.SetColor(0x00FF00);
    shown = selector->Color();
    form.reject();
  });
  selector->DoSelect();
  EXPECT_EQ(shown, QColor(0, 255, 0)) << "the selector does not show the preview";
  EXPECT_TRUE(written.empty()) << "previews or Cancel wrote the colour";
  EXPECT_EQ(selector->Color(), QColor(10, 20, 30));

  OnModal([](TColorForm& form) {
    form.SetColor(0x0000FF);
    form.SetColor(0xFF0000);
    form.accept();
  });
  selector->DoSelect();
  EXPECT_EQ(written, std::vector<uint32_t>{0x0000FFu}) << "OK writes the chosen colour once";
}

}  // namespace
}  // namespace zv
