#pragma once
// The artwork of the fractal window's tool bar, which the Fractal Mode tool window shows too.
#include <QImage>
#include <QPalette>

namespace zv {

// 16 by 16 each: Save, Save Parameters, Fractal, Gradient, Normal, Select, Switch, Undo, Redo, Copy,
// Paste, Render to Disk.
QImage FractalToolStrip(qreal scale, const QPalette& palette);

}  // namespace zv
