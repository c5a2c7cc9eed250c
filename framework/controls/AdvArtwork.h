#pragma once
// The program's own artwork for the images its controls name (menu glyphs and the like), drawn in
// the palette's colours at any scale, so it stays sharp at double scale and follows dark palettes.
#include <QIcon>

class QAction;
class QToolButton;
class QWidget;
#include <QImage>
#include <QPalette>
#include <QPen>
#include <QString>
#include <QStyle>
#include <functional>

class QPainter;

namespace zv {

// The named artwork as one strip of images side by side, each width by height logical pixels, at the
// scale (device pixel ratio) given; a null image for an unknown name.
QImage RenderArtwork(const QString& name, int width, int height, qreal scale, const QPalette& palette);
// The number of images of the named artwork (0 for an unknown name).
int ArtworkImageCount(const QString& name);

// Draws one glyph into a 16 by 16 box of logical units, in the palette's colours.
using TGlyphPainter = std::function<void(QPainter&, const QPalette&)>;
// The glyph as an image size by size logical pixels at the scale (a null image for a null glyph).
QImage RenderGlyph(const TGlyphPainter& glyph, int size, qreal scale, const QPalette& palette);

// An empty strip of count images of 16 by 16 logical pixels side by side, at the scale, for a
// strip's artwork to be drawn into.
QImage BlankToolStrip(int count, qreal scale);
// A pen of the width with round ends and joins, as drawn glyphs use.
QPen RoundPen(const QColor& color, qreal width, Qt::PenStyle style = Qt::SolidLine);
// The round pen in the palette's text colour, the outline of most glyphs.
QPen Ink(const QPalette& palette, qreal width = 1.0);

// The small plus (add) and cross (remove) drawn at the top right of a 16 by 16 glyph.
void DrawAddBadge(QPainter& painter, const QPalette& palette);
void DrawRemoveBadge(QPainter& painter, const QPalette& palette);

// Draws an image size by size logical pixels at the scale, in the palette's colours.
using TArtworkRenderer = std::function<QImage(int size, qreal scale, const QPalette& palette)>;
// An icon that draws its image anew for each size, scale and mode it is asked for (disabled images in
// the palette's disabled colours), so tool buttons stay sharp at any scale.
QIcon DrawnIcon(TArtworkRenderer render);
QIcon GlyphIcon(TGlyphPainter glyph);

// The tool-bar and menu glyphs several windows share: "Open", "Save", "Help", "Undo", "Redo", "Cut",
// "Copy", "Paste", "NewFractal", "Browse", "Reset", "Edit"; a null image (and a null icon) for another
// name.
QImage RenderToolGlyph(const QString& name, int size, qreal scale, const QPalette& palette);
QIcon ToolGlyphIcon(const QString& name);

// A tool-bar button that shows the action's drawn icon only; the icon and the tip (the caption and
// its key) are set on the action, since the button takes them again whenever the action changes.
QToolButton* MakeIconToolButton(QWidget* parent, const char* name, QAction* action, const QIcon& icon);

// Gives the tool button the style's standard icon when it first paints. A desktop icon theme's first
// look-up reads the theme's whole index, milliseconds of the start, and the tool windows' buttons
// mostly start out of sight; a tool button's size does not depend on its icon.
void SetStandardIconWhenPainted(QToolButton& button, QStyle::StandardPixmap pixmap);

// The program's own application icon, at every size it is drawn in.
QIcon ApplicationIcon();
// Starts decoding the application icon's images on a thread of their own, so that the start-up's other
// work hides it; the next ApplicationIcon (or SetApplicationIcon) takes them. Once the application
// object exists.
void DecodeApplicationIconAhead();
// Gives every window of the program the application icon; called once the application object exists.
void SetApplicationIcon();

}  // namespace zv
