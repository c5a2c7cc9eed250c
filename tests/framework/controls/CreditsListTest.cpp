/*
 * Checks a two-column list of names and dates through its public values and through the pixels it
 * paints. Each test gets a fresh list on a shown window and fills it by setting the count first,
 * since a name set beyond the count is dropped. The row height is the unit for the scroll range
 * and for finding cells in the picture, with the header taking the first row.
 */
#include "framework/controls/CreditsList.h"

#include <gtest/gtest.h>

#include "tests/framework/controls/ControlTestSupport.h"

namespace zv {
namespace {

class CreditsListTest : public testing::Test {
protected:
  test::TTestWindow Window;
  TCreditsList* List = new TCreditsList(&Window);
};

TEST_F(CreditsListTest, ScrollRangeCountsTheHeaderAndEveryEntry) {
  List->SetCount(3);
  EXPECT_EQ(List->ScrollRange(), 4 * List->RowHeight());
  if (List->RowHeight() == 17) {
    EXPECT_EQ(List->ScrollRange(), 68);
  }
}

TEST_F(CreditsListTest, CountCutsAndPadsBothColumns) {
  List->SetCount(2);
  List->SetName(0, "Ada");
  List->SetDate(0, "2026-01-02");
  List->SetName(1, "Bo");
  // Cutting to one entry discards "Bo", so growing again to three gives entry 1 a blank name
  // instead of the old one.
  List->SetCount(1);
  List->SetCount(3);
  EXPECT_EQ(List->GetName(0), "Ada");
  EXPECT_EQ(List->GetDate(0), "2026-01-02");
  EXPECT_EQ(List->GetName(1), "");
  EXPECT_EQ(List->GetDate(2), "");
  List->SetName(7, "out of range");  // ignored
  EXPECT_EQ(List->Count(), 3);
}

TEST_F(CreditsListTest, ChangesInsideAnUpdateApplyAtTheOutermostEnd) {
  List->BeginUpdate();
  List->BeginUpdate();
  List->SetCount(5);
  // Five entries are pending, but the range still covers the header row alone. The inner EndUpdate
  // changes nothing; the outer one brings it to 5 + 1 = 6 rows.
  EXPECT_EQ(List->ScrollRange(), List->RowHeight());
  List->EndUpdate();
  EXPECT_EQ(List->ScrollRange(), List->RowHeight());
  List->EndUpdate();
  EXPECT_EQ(List->ScrollRange(), 6 * List->RowHeight());
}

TEST_F(CreditsListTest, DateColumnFitsTheWidestDateWithinTheWidth) {
  List->resize(300, 120);
  List->SetCount(1);
  const int empty = List->DateColumnWidth();
  EXPECT_GE(empty, List->fontMetrics().horizontalAdvance("Date"));
  List->SetDate(0, QString(60, 'W'));
  EXPECT_EQ(List->DateColumnWidth(), List->viewport()->width());
}

TEST_F(CreditsListTest, PaintsTheHeaderAndTheEntries) {
  List->resize(300, 120);
  List->SetCount(2);
  List->SetName(0, "Ada Lovelace");
  List->SetDate(1, "2026-12-12");
  const QImage shot = List->viewport()->grab().toImage();
  const QColor base = List->palette().color(QPalette::Base);
  const int row = List->RowHeight();
  // Something is written in the name cell of entry 0 and the date cell of entry 1.
  auto inked = [&](QRect r) {
    // QRect's bottom and right are inclusive, hence the <= in both loops.
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (shot.pixelColor(x, y) != base) return true;
    return false;
  };
  EXPECT_TRUE(inked(QRect(2, row, 60, row)));
  // The header fills row 0, so entry 1 starts at 2 * row. It has a date but no name, and its name
  // cell must stay blank.
  EXPECT_FALSE(inked(QRect(2, 2 * row, 60, row)));
  EXPECT_TRUE(inked(QRect(300 - List->DateColumnWidth(), 2 * row, List->DateColumnWidth() - 4, row)));
}

}  // namespace
}  // namespace zv
