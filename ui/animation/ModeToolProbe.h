#pragma once
// What the window tests read of the Fractal Mode window: its page, where its preview lies beside the
// page that holds it, each value of the Normal page beside the width its text needs, and the Info
// page's image and help link.
#include <QString>

namespace zv {

// Lines "mode.form X Y W H" (the window on the screen), "mode.page N" (-1 while the pages are hidden),
// "mode.previewpage X Y W H", "mode.preview X Y W H STATE", "mode.value.NAME X Y W H TEXT_WIDTH",
// "mode.infoimage X Y W H VISIBLE" and "mode.link VISIBLE<TAB>TEXT"; empty without the window.
QString ModeToolProbeText();

}  // namespace zv
