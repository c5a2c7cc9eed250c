#pragma once
// The program's own mouse cursors, installed in the program's cursor table at start-up. Slots keep the
// numbers the rest of the program uses; the drag slot replaces the system's drag cursor.
#include <QCursor>

#include "foundation/GuiHooks.h"  // crDefault and crHourGlass

namespace zv {

constexpr int crNoDrop = -13;
constexpr int crDrag = -12;
constexpr int crEyedropper = 10;
constexpr int crInsert = 11;
constexpr int crDragCopy = 12;
constexpr int crDelete = 13;
constexpr int crHandGrab = 14;

// Installs the cursors in the table, each drawn at the screen's scale when first asked for; again
// after a call draws them anew.
void InstallGenCursors();
// The cursor of a slot: an installed cursor, else the nearest standard cursor.
QCursor ScreenCursor(int slot);
// Whether the slot holds one of the program's own cursors.
bool HasGenCursor(int slot);

}  // namespace zv
