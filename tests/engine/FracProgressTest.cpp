/*
 * Drives a progress manager through begin, progress and end calls and compares the reports its
 * handler receives. Only the outermost task reports; inner ones change the nesting and nothing the
 * handler sees. The wait cursor is checked through the desktop object, which outlives a single
 * test.
 */
#include "engine/FracProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "foundation/GuiHooks.h"

namespace zv {
namespace {

struct TReports {
  // Keeps the reports in order of arrival; the sender is dropped.
  std::vector<std::tuple<int32_t, std::string, int32_t>> Items;
  void Report(TObject*, int32_t kind, const std::string& text, int32_t percent) { Items.emplace_back(kind, text, percent); }
};

class ProgressTasks : public ::testing::Test {
protected:
  ProgressTasks() {
    Manager.OnProgress = [this](TObject* sender, int32_t kind, const std::string& text, int32_t percent) {
      Reports.Report(sender, kind, text, percent);
    };
  }
  TProgressManager Manager;
  TReports Reports;
};

TEST_F(ProgressTasks, OuterTaskReportsBeginProgressAndEnd) {
  Manager.BeginTask("Saving");
  Manager.SetProgress(40);
  // The end report says 100 percent although the last progress was 40.
  Manager.EndTask();
  const std::vector<std::tuple<int32_t, std::string, int32_t>> expected = {
      {pkBegin, " Saving... (0%)", 0}, {pkProgress, " Saving... (40%)", 40}, {pkEnd, " Saving... (100%)", 100}};
  EXPECT_EQ(expected, Reports.Items);
  EXPECT_EQ(0, Manager.GetNesting());
}

TEST_F(ProgressTasks, NestedTasksReportNothing) {
  Manager.BeginTask("Loading");
  Manager.BeginTask("Reading layers");
  Manager.SetProgress(50);
  Manager.EndTask();
  EXPECT_EQ(1u, Reports.Items.size()) << "only the outer begin";
  EXPECT_EQ("Loading", Manager.GetCaption());
  Manager.EndTask();
  ASSERT_EQ(2u, Reports.Items.size());
  EXPECT_EQ(std::make_tuple(pkEnd, std::string(" Loading... (100%)"), 100), Reports.Items.back());
}

TEST_F(ProgressTasks, TasksShowTheWaitCursor) {
  // Reads the cursor first, because the end of a task must restore what was there, not a fixed
  // shape.
  const int before = GuiDesktop().GetScreenCursor();
  Manager.BeginTask("Exporting");
  EXPECT_EQ(crHourGlass, GuiDesktop().GetScreenCursor());
  Manager.EndTask();
  EXPECT_EQ(before, GuiDesktop().GetScreenCursor());
}

TEST_F(ProgressTasks, WithoutHandlerOrTaskNothingIsReported) {
  Manager.SetProgress(10);
  Manager.EndTask();
  EXPECT_TRUE(Reports.Items.empty());
  // Calling an empty std::function throws, so the manager has to test the handler before each
  // report.
  Manager.OnProgress = {};
  Manager.BeginTask("Quiet");
  Manager.EndTask();
  EXPECT_TRUE(Reports.Items.empty());
}

}  // namespace
}  // namespace zv
