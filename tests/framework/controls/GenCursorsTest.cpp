#include "framework/controls/GenCursors.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>

#include "tests/support/TestApplication.h"

namespace zv {
namespace {

TEST(GenCursorsTest, InstallsTheProgramsCursorsInTheirSlots) {
  test::EnsureBareApplication();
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

// X11 shows a cursor's pixels as they are: on a screen of scale 1 each is 32 pixels square, its hot
// spot where its artwork points (the middle of the insert bar, the arrow's tip).
TEST(GenCursorsTest, CursorsHaveThePixelSizeOfTheScreensScale) {
  test::EnsureBareApplication();
  ASSERT_EQ(qRound(qGuiApp->devicePixelRatio()), 1);
  InstallGenCursors();
  for (int slot : {crDrag, crEyedropper, crInsert, crDragCopy, crDelete, crHandGrab}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(ScreenCursor(slot).pixmap().size(), QSize(32, 32));
  }
  EXPECT_EQ(ScreenCursor(crInsert).hotSpot(), QPoint(15, 16));
  EXPECT_EQ(ScreenCursor(crDelete).hotSpot(), QPoint(1, 1));
}

}  // namespace
}  // namespace zv
