#include "framework/controls/GuiHooksQt.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QWidget>

#include "foundation/CommonUtils.h"
#include "tests/support/TestApplication.h"

namespace zv {
namespace {

class MessageCatcher : public QObject {
public:
  bool event(QEvent* e) override {
    if (e->type() != TPostedMessageEvent::EventType()) return QObject::event(e);
    const auto* posted = static_cast<TPostedMessageEvent*>(e);
    Received.push_back({posted->Message, posted->WParam, posted->LParam});
    return true;
  }
  struct Message {
    uint32_t Id;
    intptr_t W, L;
  };
  std::vector<Message> Received;
};

class QtGuiHooksTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureBareApplication();
    InstallQtGuiHooks();
  }
  void TearDown() override {
    InstallGuiErrorReports(nullptr);
    InstallGuiDesktop(nullptr);
    InstallGuiFonts(nullptr);
    InstallGuiWindows(nullptr);
  }
};

TEST_F(QtGuiHooksTest, PostedMessagesArriveInOrderAfterTheEventLoopRuns) {
  MessageCatcher window;
  ASSERT_TRUE(GuiWindows().PostToWindow(PostTarget(&window), 0x401, 7, -3));
  ASSERT_TRUE(GuiWindows().PostToWindow(PostTarget(&window), 0x402, 0, 99));
  EXPECT_TRUE(window.Received.empty()) << "a posted message must not be delivered synchronously";
  QCoreApplication::sendPostedEvents(&window);
  ASSERT_EQ(window.Received.size(), 2u);
  EXPECT_EQ(window.Received[0].Id, 0x401u);
  EXPECT_EQ(window.Received[0].W, 7);
  EXPECT_EQ(window.Received[0].L, -3);
  EXPECT_EQ(window.Received[1].Id, 0x402u);
  EXPECT_FALSE(GuiWindows().PostToWindow(nullptr, 1, 0, 0));
}

TEST_F(QtGuiHooksTest, WaitCursorOverridesAndRestores) {
  GuiDesktop().SetScreenCursor(crHourGlass);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  GuiDesktop().SetScreenCursor(crDefault);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the override must be removed, not stacked";
}

TEST_F(QtGuiHooksTest, UiFontReachesControlsThatSharedTheFormFont) {
  SetUiFont(TFontSpec{"DejaVu Sans", 11});
  QWidget form;
  form.setFont(QFont("DejaVu Serif", 8));
  auto* plain = new QLabel("plain", &form);
  auto* own = new QLabel("own", &form);
  own->setFont(QFont("DejaVu Sans Mono", 14));
  ApplyUiFont(&form);
  EXPECT_EQ(form.font().pointSize(), 11);
  EXPECT_EQ(plain->font().pointSize(), 11);
  EXPECT_EQ(plain->font().family(), form.font().family());
  EXPECT_EQ(own->font().pointSize(), 14) << "a control with its own font keeps it";
  SetUiFont(TFontSpec{});
}

TEST_F(QtGuiHooksTest, ScaleForDpiUsesTheScreenResolution) {
  const int height = GuiFonts().MeasureReferenceTextHeight();
  EXPECT_GT(height, 0);
  EXPECT_EQ(ScaleForDpi(130), 130 * height / 13);
}

}  // namespace
}  // namespace zv
