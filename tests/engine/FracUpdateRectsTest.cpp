/*
 * Checks the list that collects changed rectangles until a caller takes them, and the strips that
 * feed it from worker threads. Adding merges a rectangle into a recent entry where that costs no
 * extra area, and taking empties the list. A strip registers with its list and announces the rows
 * it is working on; those are part of each take until the strip moves on or is freed, after which
 * they are handed out once more. Rectangles are left, top, right, bottom, with right and bottom
 * exclusive.
 */
#include "engine/FracUpdateRects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace zv {
namespace {

TEST(UpdateRectList, EmptyRectanglesAreIgnored) {
  TUpdateRectList list;
  list.Add({5, 5, 5, 9});
  list.Add({5, 5, 9, 5});
  // Both sides are negative here, so their product is a positive 16; emptiness has to be judged
  // per side, not by area.
  list.Add({9, 9, 5, 5});
  EXPECT_EQ(0, list.Count());
}

TEST(UpdateRectList, ARectangleJoinsAnEntryWhenTheUnionIsNoLarger) {
  TUpdateRectList list;
  list.Add({0, 0, 100, 1});
  // 100 + 100 pixels equal the 100 by 2 union, so the two merge.
  list.Add({0, 1, 100, 2});  // the next row: the union is exactly both
  list.Add({10, 0, 20, 2});  // inside
  EXPECT_EQ((std::vector<TRect>{{0, 0, 100, 2}}), list.Take());
}

TEST(UpdateRectList, DistantRectanglesStayApart) {
  TUpdateRectList list;
  list.Add({0, 0, 10, 1});
  // The union would cover 10 * 51 = 510 pixels for 20 changed ones.
  list.Add({0, 50, 10, 51});
  EXPECT_EQ((std::vector<TRect>{{0, 0, 10, 1}, {0, 50, 10, 51}}), list.Take());
}

TEST(UpdateRectList, OnlyTheLastFourEntriesAreTried) {
  TUpdateRectList list;
  for (int i = 0; i < 5; ++i) list.Add({100 * i, 0, 100 * i + 10, 1});
  list.Add({0, 1, 10, 2});  // would join the first entry, which is the fifth from the end
  const std::vector<TRect> rects = list.Take();
  ASSERT_EQ(6u, rects.size());
  EXPECT_EQ((TRect{0, 1, 10, 2}), rects.back());
  // These two would have joined or lain inside entries of the first batch, so a count of two shows
  // that none of it remained.
  list.Add({400, 1, 410, 2});
  list.Add({0, 0, 1, 1});
  EXPECT_EQ(2u, list.Take().size()) << "the list starts empty after a take";
}

TEST(UpdateRectList, RowsInWorkStayDirtyAfterATake) {
  TUpdateRectList list;
  auto strip = std::make_unique<TUpdateRect>(list);
  strip->SetCurrent({0, 3, 16, 4});
  strip->AddRect({0, 0, 16, 3});
  EXPECT_EQ((std::vector<TRect>{{0, 0, 16, 4}}), list.Take());
  EXPECT_EQ((std::vector<TRect>{{0, 3, 16, 4}}), list.Take()) << "the current rows come back";
  // Clearing the current rows queues them, so row 3 appears in one more take and then no longer.
  strip->SetCurrent({});
  EXPECT_EQ((std::vector<TRect>{{0, 3, 16, 4}}), list.Take());
  EXPECT_TRUE(list.Take().empty());
  strip->SetCurrent({0, 9, 16, 10});
  strip.reset();
  list.Take();
  EXPECT_TRUE(list.Take().empty()) << "a freed strip is no longer registered";
}

TEST(UpdateRectList, RowsAStripMovesThroughReachTheNextTake) {
  TUpdateRectList list;
  auto strip = std::make_unique<TUpdateRect>(list);
  // Each call queues the previous row: rows 0 to 3 are queued and row 4 is current, and together
  // they merge into one rectangle.
  for (int row = 0; row < 5; ++row) strip->SetCurrent({16, row, 32, row + 1});
  EXPECT_EQ((std::vector<TRect>{{16, 0, 32, 5}}), list.Take());
  // A refinement pass starts again at the top: the rows before the jump are not lost.
  strip->SetCurrent({16, 5, 32, 6});
  strip->SetCurrent({16, 0, 32, 2});
  strip->SetCurrent({16, 2, 32, 4});
  // Row 4 comes back from the last take, row 5 was queued by the jump, and rows 0 to 4 follow,
  // which makes 0 to 6.
  EXPECT_EQ((std::vector<TRect>{{16, 0, 32, 6}}), list.Take());
  strip->SetCurrent({16, 4, 32, 6});
  strip->SetCurrent({16, 6, 32, 8});
  strip.reset();
  EXPECT_EQ((std::vector<TRect>{{16, 2, 32, 8}}), list.Take()) << "a freed strip leaves its rows";
  EXPECT_TRUE(list.Take().empty());
}

TEST(UpdateRectList, StripsOnManyThreadsLoseNoRow) {
  TUpdateRectList list;
  static constexpr int Strips = 6;
  static constexpr int Rows = 2000;
  std::vector<std::vector<bool>> seen(Strips, std::vector<bool>(Rows, false));
  // Runs on the main thread alone, so seen needs no lock. A merged rectangle may span several
  // strips, so each strip it covers in full width is marked.
  const auto mark = [&seen](const std::vector<TRect>& rects) {
    for (const TRect& r : rects)
      for (int s = 0; s < Strips; ++s)
        if (r.Left <= 16 * s && r.Right >= 16 * s + 16)
          for (int row = std::max(r.Top, 0); row < std::min(r.Bottom, Rows); ++row) seen[s][row] = true;
  };
  std::atomic<int> running{Strips};
  std::vector<std::thread> threads;
  for (int s = 0; s < Strips; ++s)
    threads.emplace_back([&list, &running, s] {
      TUpdateRect strip(list);
      for (int row = 0; row < Rows; ++row) strip.SetCurrent({16 * s, row, 16 * s + 16, row + 1});
      // The count drops while strip still exists; its destructor queues the last row afterwards.
      // The take after the joins is therefore needed to collect it.
      --running;
    });
  while (running > 0) mark(list.Take());
  for (std::thread& thread : threads) thread.join();
  mark(list.Take());
  for (int s = 0; s < Strips; ++s)
    EXPECT_EQ(std::count(seen[s].begin(), seen[s].end(), true), Rows) << "strip " << s;
}

TEST(Rectangles, UnionIntersectionAndArea) {
  EXPECT_EQ((TRect{0, 0, 5, 5}), UnionRect({}, {0, 0, 5, 5}));
  EXPECT_EQ((TRect{0, 0, 9, 7}), UnionRect({0, 0, 5, 5}, {4, 4, 9, 7}));
  EXPECT_EQ((TRect{4, 4, 5, 5}), IntersectRect({0, 0, 5, 5}, {4, 4, 9, 7}));
  // The two touch at x = 5, which the first excludes, so they share no pixel.
  EXPECT_TRUE(IsRectEmpty(IntersectRect({0, 0, 5, 5}, {5, 0, 9, 7})));
  EXPECT_EQ(0, RectArea({3, 3, 1, 9}));
  // 10^10 does not fit in 32 bits, so the area must be computed in 64.
  EXPECT_EQ(int64_t{100000} * 100000, RectArea({0, 0, 100000, 100000}));
}

}  // namespace
}  // namespace zv
