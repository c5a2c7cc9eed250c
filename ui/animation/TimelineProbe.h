#pragma once
// What the window tests read of the Timeline window: where its tree and grid lie on the screen, how a
// frame maps to a grid pixel, and each row shown with its keys and current value.
#include <QString>

namespace zv {

// Lines "timeline.tree X Y W H", "timeline.view X Y W H ROW_HEIGHT SCROLL", "timeline.frame1 X SCALE"
// (the screen x of frame 1 and the pixels per frame x 1024), "timeline.fit X Y W H" (Reset View),
// "timeline.insert 0|1", "timeline.focus ROW" (-1 for none),
// "timeline.editor KIND", "timeline.bar X Y W H" (the strip below the grid), "timeline.field.NAME X Y W H
// <TAB>X Y W H" (each frame field of the editor and its up-down, empty where it is hidden),
// "timeline.row.N PATH<TAB>FRAME=VALUE,...<TAB>VALUE" and "timeline.item.N X Y W H"
// (the screen rectangle of row N's image and caption in the tree, also when the tree is scrolled so that
// it lies partly or wholly outside "timeline.tree"); empty without the window.
QString TimelineProbeText();

}  // namespace zv
