#pragma once
// The main window's wallpaper: an image file drawn tiled or centred behind the document windows,
// optionally tinted towards the workspace colour.
#include <QImage>
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/GenColor.h"

class QMdiArea;

namespace zv {

// Wallpaper modes.
constexpr int wmOff = 0, wmTile = 1, wmCenter = 2;

// The tint: the workspace colour at full value; each pixel becomes its grey level times the tint.
TColorRef WallpaperTintColor(TColorRef workspace);
// Pixels as 8-bit red, green, blue triples, in place.
void TintRgbPixels(std::uint8_t* rgb, std::size_t pixelCount, TColorRef tint);

// The image of the file, tinted when colours is 1; a null image when it cannot be loaded.
QImage LoadWallpaper(const std::string& fileName, int colors);

// Draws the General settings' wallpaper in a document area and follows changes of those settings.
class TWallpaper : public QObject {
  Q_OBJECT
public:
  explicit TWallpaper(QMdiArea& area);
  ~TWallpaper() override;

  // Reloads only when a value changed.
  void SetFile(const std::string& fileName);
  void SetColors(int colors);
  void SetMode(int mode);
  // Applies the settings again, so that a changed file of the same name is read afresh.
  void Reapply();

  const QImage& Image() const { return FImage; }
  int Mode() const { return FMode; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Reload();
  void Paint();

  QMdiArea& FArea;
  QObject* FViewport;
  std::string FFile;
  int FColors = 0;
  int FMode = wmOff;
  QImage FImage;
};

}  // namespace zv
