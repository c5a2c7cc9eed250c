#include "framework/controls/GenCursors.h"

#include <gtest/gtest.h>

#include <QPixmap>

#include "tests/support/TestApplication.h"

namespace zv {
namespace {

TEST(GenCursorsTest, InstallsTheProgramsCursorsInTheirSlots) {
  test::EnsureApplication();
  InstallGenCursors();
  for (int slot : {crDrag, crEyedropper, crInsert, crDragCopy, crDelete, crHandGrab}) {
    SCOPED_TRACE(slot);
    EXPECT_TRUE(HasGenCursor(slot));
    const QCursor cursor = ScreenCursor(slot);
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
    EXPECT_FALSE(cursor.pixmap().isNull());
  }
  EXPECT_FALSE(HasGenCursor(crNoDrop));
  EXPECT_EQ(ScreenCursor(crNoDrop).shape(), Qt::ForbiddenCursor);
  // The eyedropper picks with its tip at the bottom left.
  EXPECT_EQ(ScreenCursor(crEyedropper).hotSpot(), QPoint(1, 30));
}

}  // namespace
}  // namespace zv
