#pragma once
// The program's own artwork for the images its controls name (menu glyphs and the like), drawn in
// the palette's colours at any scale, so it stays sharp at double scale and follows dark palettes.
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QString>

namespace zv {

// The named artwork as one strip of images side by side, each width by height logical pixels, at the
// scale (device pixel ratio) given; a null image for an unknown name.
QImage RenderArtwork(const QString& name, int width, int height, qreal scale, const QPalette& palette);
// The number of images of the named artwork (0 for an unknown name).
int ArtworkImageCount(const QString& name);

// The program's own application icon, at every size it is drawn in.
QIcon ApplicationIcon();
// Gives every window of the program the application icon; called once the application object exists.
void SetApplicationIcon();

}  // namespace zv
