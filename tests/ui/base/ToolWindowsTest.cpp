// The tool-window registry and the base of tool windows that follow the active fractal window.
#include "ui/base/ToolWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <vector>

#include "framework/controls/AdvBars.h"
#include "tests/support/TestApplication.h"

namespace zv {
namespace {

// Notes the kinds of the notices it follows.
class TCountingToolForm : public TDocumentToolForm {
public:
  using TDocumentToolForm::TDocumentToolForm;
  // Static because the dock bar makes the window from its class, so the test holds no instance to
  // ask. The list is shared by all instances and has to be cleared before use.
  static inline std::vector<int> Kinds;

protected:
  void ActiveDocumentChanged(const TFractalNotice& notice) override { Kinds.push_back(notice.Kind); }
};

// Starts at 0, which lets a test tell a fresh state from one that was written to.
struct TCountState : TToolWindowState {
  int Value = 0;
};

TEST(ToolWindowBase, FollowsTheFractalManagerWhileItExists) {
  test::EnsureBareApplication();
  // The manager is shared by the whole program and may have other subscribers, so the counts are
  // compared with this one.
  const int before = FractalManager().SubscriberCount();
  {
    // Lives in an inner block: its end destroys the bar and the tool window with it, before the
    // last count.
    TAdvDockBar bar;
    bar.AddToolForm(ToolFormClassOf<TCountingToolForm>());
    EXPECT_EQ(FractalManager().SubscriberCount(), before + 1);
    TCountingToolForm::Kinds.clear();
    FractalManager().Notify(fnFractalChanged);
    // Not among the kinds the window follows, so it must leave no entry between the other two.
    FractalManager().Notify(fnProgress);
    FractalManager().Notify(fnStateChanged);
    EXPECT_EQ(TCountingToolForm::Kinds, (std::vector<int>{fnFractalChanged, fnStateChanged}))
        << "only the kinds it follows reach it, each told its kind";
  }
  EXPECT_EQ(FractalManager().SubscriberCount(), before) << "a destroyed tool window unsubscribes";
}

TEST(ToolWindowRegistry, AWindowRegisteredAgainTakesItsPlaceAndStateOutlivesTheWidget) {
  test::EnsureBareApplication();
  TToolWindowRegistry registry;
  registry.Register(ToolFormClassOf<TToolForm>(), QStringLiteral("Stand-in"), true);
  registry.Register(ToolFormClassOf<TDocumentToolForm>(), QStringLiteral("Other"), false);
  // Same class as the first entry: title and collapsed flag are replaced at index 0, and the list
  // stays at two windows.
  registry.Register(ToolFormClassOf<TToolForm>(), QStringLiteral("Real"), false);
  ASSERT_EQ(registry.Windows().size(), 2u);
  EXPECT_EQ(registry.Windows()[0].ClassName(), "TToolForm") << "stored layouts name the class without its namespace";
  EXPECT_EQ(registry.Windows()[0].Title, QStringLiteral("Real"));
  EXPECT_FALSE(registry.Windows()[0].Collapsed);
  // Compares addresses: Find points into the registry's own list rather than to a copy.
  EXPECT_EQ(registry.Find("TDocumentToolForm"), &registry.Windows()[1]);
  EXPECT_EQ(registry.Find("TMissing"), nullptr);

  // State is kept by class name and returned by reference, so the 7 written here is found by the
  // next call though no widget was made. The other class has its own state, still 0.
  registry.State<TCountState>("TToolForm").Value = 7;
  EXPECT_EQ(registry.State<TCountState>("TToolForm").Value, 7);
  EXPECT_EQ(registry.State<TCountState>("TDocumentToolForm").Value, 0);
}

TEST(ToolWindowRegistry, ArrangingPutsARealWindowInItsStandInsPlaceWheneverItRegistered) {
  test::EnsureBareApplication();
  TToolWindowRegistry registry;
  // The real window's module installed before the stand-ins were registered.
  registry.Register(ToolFormClassOf<TDocumentToolForm>(), QStringLiteral("Real"), false, "Real");
  registry.Register(ToolFormClassOf<TToolForm>(), QStringLiteral("First stand-in"), false, "StandIn");
  // Goes by the names given as the last argument of Register. "Missing" matches no window and is
  // passed over; the other two change places, since "Real" was registered first.
  registry.Arrange({"Missing", "StandIn", "Real"});
  std::vector<std::string> order;
  for (const TToolWindowInfo& info : registry.Windows()) order.push_back(info.ClassName());
  EXPECT_EQ(order, (std::vector<std::string>{"TToolForm", "TDocumentToolForm"}));
}

}  // namespace
}  // namespace zv
