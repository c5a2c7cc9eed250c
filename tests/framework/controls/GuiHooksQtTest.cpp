/*
 * Checks the Qt side of the hooks that post messages, set the cursor, apply fonts and scale sizes,
 * and how dialogs answer Alt with a letter. The fixture makes the application object first,
 * installs the hooks before each test and sets four of them to null afterwards, because they are
 * state the whole process shares. Posted messages are observed through a receiving object. The
 * other tests read the result from QApplication, from widget fonts or from the controls of a
 * dialog.
 */
#include "framework/controls/GuiHooksQt.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "foundation/CommonUtils.h"
#include "tests/support/TestApplication.h"

namespace zv {
namespace {

// Records posted messages at the moment they are delivered, so a test can tell a queued message
// from one that has arrived.
class MessageCatcher : public QObject {
public:
  bool event(QEvent* e) override {
    // The type is compared before the cast, since a static_cast of another event would read fields
    // it does not have.
    if (e->type() != TPostedMessageEvent::EventType()) return QObject::event(e);
    const auto* posted = static_cast<TPostedMessageEvent*>(e);
    // The values are copied because Qt deletes a posted event once it has been delivered.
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
  // Delivers what is queued for this object alone, without running an event loop.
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
  // Qt keeps override cursors on a stack, so overrideCursor() is null only once each pushed cursor
  // has been popped.
  GuiDesktop().SetScreenCursor(crDefault);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the override must be removed, not stacked";
}

TEST_F(QtGuiHooksTest, UiFontReachesControlsThatSharedTheFormFont) {
  SetUiFont(TFontSpec{"DejaVu Sans", 11});
  QWidget form;
  form.setFont(QFont("DejaVu Serif", 8));
  auto* plain = new QLabel("plain", &form);
  auto* own = new QLabel("own", &form);
  // A font set on the control itself is not replaced when Qt hands the form's font down; the first
  // label has none and inherits.
  own->setFont(QFont("DejaVu Sans Mono", 14));
  ApplyUiFont(&form);
  EXPECT_EQ(form.font().pointSize(), 11);
  EXPECT_EQ(plain->font().pointSize(), 11);
  EXPECT_EQ(plain->font().family(), form.font().family());
  EXPECT_EQ(own->font().pointSize(), 14) << "a control with its own font keeps it";
  // The font setting outlives the form, so a default spec replaces the 11 points before later
  // tests run.
  SetUiFont(TFontSpec{});
}

TEST_F(QtGuiHooksTest, ScaleForDpiUsesTheScreenResolution) {
  const int height = GuiFonts().MeasureReferenceTextHeight();
  EXPECT_GT(height, 0);
  // 130 is ten times 13, so the division leaves no remainder: a height of 16 gives 160.
  EXPECT_EQ(ScaleForDpi(130), 130 * height / 13);
}

// A choice made by its letter and confirmed with Enter at once, as a quick typist does: the dialog is
// accepted with the new choice, after a push button's letter has done its work. A letter two controls
// share, or that of a disabled control, changes nothing.
TEST_F(QtGuiHooksTest, ALetterChoosesAtOnceSoEnterRightAfterAppliesIt) {
  struct TCase {
    Qt::Key Letter;
    const char* Chosen;  // the control checked when the dialog is accepted
    bool Loop, Fade, Freeze, Added;
  };
  // F belongs to both Fade and Freeze, W to a disabled button, and K to the choice already made.
  for (const TCase& c : {TCase{Qt::Key_S, "Scale", false, false, false, false},
                         TCase{Qt::Key_L, "Keep", true, false, false, false},
                         TCase{Qt::Key_F, "Keep", false, false, false, false},
                         TCase{Qt::Key_W, "Keep", false, false, false, false},
                         TCase{Qt::Key_K, "Keep", false, false, false, false},
                         TCase{Qt::Key_A, "Keep", false, false, false, true}}) {
    SCOPED_TRACE(QKeySequence(c.Letter).toString().toStdString());
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* keep = new QRadioButton(QStringLiteral("&Keep at first frame"), &dialog);
    auto* scale = new QRadioButton(QStringLiteral("&Scale"), &dialog);
    auto* wrap = new QRadioButton(QStringLiteral("&Wrap"), &dialog);
    auto* loop = new QCheckBox(QStringLiteral("&Loop"), &dialog);
    auto* fade = new QCheckBox(QStringLiteral("&Fade"), &dialog);
    auto* freeze = new QCheckBox(QStringLiteral("&Freeze"), &dialog);
    auto* add = new QPushButton(QStringLiteral("&Add"), &dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    for (QWidget* control : std::initializer_list<QWidget*>{keep, scale, wrap, loop, fade, freeze, add, ok})
      layout->addWidget(control);
    // Radio buttons of one parent exclude each other, so choosing Scale unchecks this one.
    keep->setChecked(true);
    wrap->setEnabled(false);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    std::string chosen;
    bool looped = false, faded = false, frozen = false, added = false, addedBefore = false;
    QObject::connect(add, &QPushButton::clicked, [&] { added = true; });
    // The states are copied at the moment of acceptance; a click that takes effect later would not
    // show in them.
    QObject::connect(&dialog, &QDialog::accepted, [&] {
      chosen = keep->isChecked() ? "Keep" : scale->isChecked() ? "Scale" : wrap->isChecked() ? "Wrap" : "";
      looped = loop->isChecked();
      faded = fade->isChecked();
      frozen = freeze->isChecked();
      addedBefore = added;
    });
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    keep->setFocus();
    QTest::keyClick(QApplication::focusWidget(), c.Letter, Qt::AltModifier);
    // Enter follows with no wait, and a click made through Qt's animateClick(), which releases the
    // button after a delay, would come too late. The focus widget is asked for again because the
    // letter may have moved the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // A new dialog's result is Rejected, so this holds only if Enter led to accept().
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    EXPECT_EQ(c.Chosen, chosen);
    EXPECT_EQ(c.Loop, looped);
    EXPECT_EQ(c.Fade, faded);
    EXPECT_EQ(c.Freeze, frozen);
    EXPECT_EQ(c.Added, addedBefore);
  }
}

}  // namespace
}  // namespace zv
