#pragma once
// The formula editor's own artwork: its tool-bar glyphs and its window icon for each kind of file,
// drawn with QPainter at the size and scale asked for, in the colours of the current palette.
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QString>

namespace zv {

class TFileType;

// A tool-bar glyph by name ("Open", "Save", "Help", "Undo", "Redo", "Cut", "Copy", "Paste", "Find",
// "FindFormulas", "NewEntry", "Complete"); a null icon for an unknown name.
QIcon EditorToolIcon(const QString& name);
// The window icon for a kind of document (none: plain text).
QIcon EditorDocumentIcon(TFileType* fileType);
// One image of either kind ("doc:N" names a document icon), size by size logical pixels at the scale.
QImage RenderEditorArtwork(const QString& name, int size, qreal scale, const QPalette& palette);

}  // namespace zv
