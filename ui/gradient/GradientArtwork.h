#pragma once
// The gradient editor's tool-bar glyphs, drawn with QPainter in the current palette at any scale.
#include <QIcon>
#include <QString>

namespace zv {

// A glyph by name: the shared ones ("Open", "Save", "Undo", "Redo", "Copy", "Paste") and the editor's
// own ("Fractal", "SelectColor", "RandomizeColor", "Eyedropper", "Insert", "Delete", "Link", "Smooth");
// a null icon for an unknown name.
QIcon GradientToolIcon(const QString& name);

}  // namespace zv
