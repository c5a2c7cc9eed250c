// The Statistics and Color Cycling tool windows in the main window's dock bar.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QTabWidget>
#include <QToolButton>

#include "engine/FracEngine.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/AdvTrackBar.h"
#include "tests/ui/animation/AnimationTestSupport.h"
#include "ui/animation/AnimationManager.h"
#include "ui/animation/AnimationToolForms.h"
#include "platform/SettingsStore.h"
#include "ui/base/FractalManager.h"

namespace zv {
namespace {

class AnimationToolFormsTest : public test::FractalWindowTest {
protected:
  void SetUp() override {
    test::EnsureApplication();
    test::FractalWindowTest::SetUp();
  }
  void TearDown() override {
    AnimationManager().Stop();
    test::FractalWindowTest::TearDown();
  }
  template <class T>
  T* ToolForm() {
    TToolPanel* panel = FMain->DockBar()->FindToolPanel(T::staticMetaObject);
    if (!panel) return nullptr;
    panel->Expand();
    return qobject_cast<T*>(panel->ToolForm());
  }
};

TEST_F(AnimationToolFormsTest, StatisticsShowTheActiveLayerAndZeroPercentWithoutPixels) {
  auto* statistics = ToolForm<TStatisticsToolForm>();
  ASSERT_TRUE(statistics);
  EXPECT_EQ(QStringLiteral("Statistics"), statistics->windowTitle());
  EXPECT_EQ(QString(), statistics->ValueText("Calculated"));
  TFractalForm* form = Open();
  ASSERT_TRUE(form);
  TLayerEngine* layer = form->Document().GetActiveEngine();
  ASSERT_TRUE(layer);
  // No pixels counted: the shares say 0% rather than dividing by nothing.
  layer->GetStatistics().Reset(0, 64);
  statistics->Refresh();
  EXPECT_EQ(QStringLiteral("Statistics - ") + QString::fromStdString(form->Document().GetTitle()),
            statistics->windowTitle());
  EXPECT_EQ(QStringLiteral("0%"), statistics->ValueText("Calculated"));
  EXPECT_EQ(QStringLiteral("0%"), statistics->ValueText("Inside"));
  EXPECT_FALSE(statistics->ValueText("Precision").isEmpty());
  // The display choice outlives the window, which the dock bar makes anew.
  statistics->DisplayBox()->setCurrentIndex(1);
  EXPECT_TRUE(statistics->Histogram()->LogScale());
  CloseAll();
  EXPECT_EQ(QStringLiteral("Statistics"), statistics->windowTitle());
  EXPECT_EQ(QString(), statistics->ValueText("Inside"));
}

// The histogram's panel is in the window colour while a fractal window is active and in the button
// colour without one, as a user sees it on the Iterations page.
TEST_F(AnimationToolFormsTest, TheHistogramPanelIsInTheWindowColourOnlyWithAWindow) {
  auto* statistics = ToolForm<TStatisticsToolForm>();
  ASSERT_TRUE(statistics);
  statistics->Pages()->setCurrentIndex(1);
  auto shown = [&] { return statistics->Histogram()->grab().toImage().pixelColor(2, 2); };
  ASSERT_TRUE(Open());
  statistics->Refresh();
  EXPECT_EQ(shown(), statistics->palette().color(QPalette::Base));
  CloseAll();
  EXPECT_EQ(shown(), statistics->palette().color(QPalette::Button));
  ASSERT_NE(statistics->palette().color(QPalette::Base), statistics->palette().color(QPalette::Button));
}

TEST_F(AnimationToolFormsTest, TheStatisticsPageAndDisplayAreKeptForTheNextStart) {
  const std::string key = ConfigManager().GetRootKey() + TConfigManager::GetFormKey("StatisticsToolForm");
  TSettingsStore& store = TSettingsStore::Default();
  TToolPanel* panel = FMain->DockBar()->FindToolPanel(TStatisticsToolForm::staticMetaObject);
  ASSERT_TRUE(panel);
  auto* statistics = ToolForm<TStatisticsToolForm>();
  ASSERT_TRUE(statistics);
  // The page control's frame lies just outside the window on the left, right and bottom.
  statistics->resize(220, 240);
  EXPECT_EQ(statistics->Pages()->geometry(), QRect(-1, 0, 223, 242));
  statistics->Pages()->setCurrentIndex(1);
  statistics->DisplayBox()->setCurrentIndex(1);
  // Floating makes the window anew: the old one stores its choices, the new one shows them.
  panel->SetDocked(false);
  EXPECT_EQ(store.ReadInteger(key, "ActivePage"), std::optional<int32_t>(1));
  EXPECT_EQ(store.ReadInteger(key, "IterationsDisplay"), std::optional<int32_t>(1));
  statistics = qobject_cast<TStatisticsToolForm*>(panel->ToolForm());
  ASSERT_TRUE(statistics);
  EXPECT_EQ(statistics->Pages()->currentIndex(), 1);
  EXPECT_EQ(statistics->DisplayBox()->currentText(), QStringLiteral("Log"));
  EXPECT_TRUE(statistics->Histogram()->LogScale());
  panel->SetDocked(true);
  // The next start shows what the settings hold.
  FMain.reset();
  EXPECT_EQ(store.ReadInteger(key, "ActivePage"), std::optional<int32_t>(1));
  store.WriteInteger(key, "ActivePage", 0);
  store.WriteInteger(key, "IterationsDisplay", 0);
  FMain = std::make_unique<TMainForm>();
  FMain->show();
  statistics = ToolForm<TStatisticsToolForm>();
  ASSERT_TRUE(statistics);
  EXPECT_EQ(statistics->Pages()->currentIndex(), 0);
  EXPECT_EQ(statistics->DisplayBox()->currentText(), QStringLiteral("Linear"));
  EXPECT_FALSE(statistics->Histogram()->LogScale());
}

// At its least size every label of the General page keeps the room its text needs, also beside a value
// that arrived after the window was made.
TEST_F(AnimationToolFormsTest, TheStatisticsWindowAtItsLeastSizeSqueezesNoRow) {
  auto* statistics = ToolForm<TStatisticsToolForm>();
  ASSERT_TRUE(statistics);
  ASSERT_TRUE(Open());
  statistics->Refresh();
  EXPECT_GE(statistics->minimumWidth(), 167);
  EXPECT_GE(statistics->minimumHeight(), 183);
  // A speed in the millions, as a fast machine shows.
  statistics->findChild<QLabel*>(QStringLiteral("PixelsPerSecond"))->setText(QStringLiteral("14637523.7"));
  statistics->resize(statistics->minimumSize());
  QWidget* general = statistics->Pages()->widget(0);
  statistics->Pages()->setCurrentIndex(0);
  general->layout()->activate();
  for (QGroupBox* group : general->findChildren<QGroupBox*>()) group->layout()->activate();
  const QList<QLabel*> labels = general->findChildren<QLabel*>();
  ASSERT_FALSE(labels.isEmpty());
  for (QLabel* label : labels)
    EXPECT_TRUE(label->height() >= label->minimumSizeHint().height() && label->width() >= label->minimumSizeHint().width())
        << label->text().toStdString() << " is cut";
}

// Floating, the window draws its own caption above its client area; the page control's frame lies just
// outside the client area, never over the caption.
TEST_F(AnimationToolFormsTest, AFloatingStatisticsWindowKeepsItsCaptionClear) {
  TToolPanel* panel = FMain->DockBar()->FindToolPanel(TStatisticsToolForm::staticMetaObject);
  ASSERT_TRUE(panel);
  ASSERT_TRUE(ToolForm<TStatisticsToolForm>());
  panel->SetDocked(false);
  auto* statistics = qobject_cast<TStatisticsToolForm*>(panel->ToolForm());
  ASSERT_TRUE(statistics);
  ASSERT_TRUE(statistics->Floating());
  statistics->resize(220, 280);
  const QRect client = statistics->contentsRect();
  ASSERT_GE(client.top(), TToolForm::FloatingMargins().top());
  EXPECT_EQ(statistics->Pages()->geometry(),
            QRect(client.left() - 1, client.top(), client.width() + 3, client.height() + 2));
  panel->SetDocked(true);
}

TEST_F(AnimationToolFormsTest, CyclingButtonsFollowTheManagerAndTheTrackBarSetsTheSpeed) {
  auto* cycling = ToolForm<TCyclingToolForm>();
  ASSERT_TRUE(cycling);
  EXPECT_EQ(QStringLiteral("Color Cycling"), cycling->windowTitle());
  EXPECT_FALSE(cycling->ForwardButton()->isEnabled());
  TFractalForm* form = Open();
  ASSERT_TRUE(form);
  EXPECT_TRUE(cycling->ForwardButton()->isEnabled());
  EXPECT_TRUE(cycling->windowTitle().startsWith(QStringLiteral("Color Cycling - ")));
  const struct {
    int position;
    int32_t speed;
  } speeds[] = {{0, 1}, {20, 2}, {100, 20}, {50, 4}};
  for (const auto& c : speeds) {
    cycling->SpeedBar()->SetPosition(c.position);
    cycling->SpeedBar()->OnChange();
    EXPECT_EQ(c.speed, AnimationManager().Speed()) << c.position;
  }
  // A speed set elsewhere moves the bar to its position.
  AnimationManager().SetSpeed(9);
  EXPECT_EQ(73, cycling->SpeedBar()->Position());
  AnimationManager().SetSpeed(400);
  EXPECT_EQ(100, cycling->SpeedBar()->Position());

  // Clicking Cycle Forward starts cycling, and the press on it does not stop it first.
  QTest::mouseClick(cycling->ForwardButton(), Qt::LeftButton);
  EXPECT_EQ(amCyclingForward, AnimationManager().State());
  EXPECT_TRUE(cycling->ForwardButton()->isChecked());
  QTest::mouseClick(cycling->BackwardButton(), Qt::LeftButton);
  EXPECT_EQ(amCyclingBackward, AnimationManager().State());
  EXPECT_FALSE(cycling->ForwardButton()->isChecked());
  EXPECT_TRUE(cycling->BackwardButton()->isChecked());
  // A press on the track bar keeps it running; a second click on the down button stops it.
  QTest::mouseClick(cycling->SpeedBar(), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(amCyclingBackward, AnimationManager().State());
  QTest::mouseClick(cycling->BackwardButton(), Qt::LeftButton);
  EXPECT_EQ(amStopped, AnimationManager().State());
  EXPECT_FALSE(cycling->BackwardButton()->isChecked());

  // The last window closed: both buttons and the bar are disabled and the caption is plain.
  AnimationManager().CycleForward();
  CloseAll();
  EXPECT_FALSE(cycling->ForwardButton()->isEnabled());
  EXPECT_FALSE(cycling->BackwardButton()->isEnabled());
  EXPECT_FALSE(cycling->SpeedBar()->isEnabled());
  EXPECT_EQ(QStringLiteral("Color Cycling"), cycling->windowTitle());
}

}  // namespace
}  // namespace zv
