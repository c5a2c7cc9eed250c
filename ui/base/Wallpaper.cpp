#include "ui/base/Wallpaper.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>

#include "framework/GenSetup.h"

namespace zv {

namespace {

TColorRef ToColorRef(const QColor& color) {
  return static_cast<TColorRef>(color.red()) | static_cast<TColorRef>(color.green()) << 8 |
         static_cast<TColorRef>(color.blue()) << 16;
}

// The colour behind the document windows.
QColor WorkspaceColor() { return QApplication::palette().color(QPalette::Dark); }

}  // namespace

TColorRef WallpaperTintColor(TColorRef workspace) {
  const TPackedHsl hsv = PackedToHsv(workspace);
  return HsvToPacked((hsv & 0x00FFFFFFu) | 0xFF000000u);
}

void TintRgbPixels(std::uint8_t* rgb, std::size_t pixelCount, TColorRef tint) {
  const int target[3] = {static_cast<int>(tint & 0xFF), static_cast<int>(tint >> 8 & 0xFF),
                         static_cast<int>(tint >> 16 & 0xFF)};
  for (std::size_t i = 0; i < pixelCount; ++i, rgb += 3) {
    const int grey = (rgb[0] + rgb[1] + rgb[2]) / 3;
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>((target[c] * grey + 127) / 255);
  }
}

QImage LoadWallpaper(const std::string& fileName, int colors) {
  QImage image;
  if (fileName.empty() || !image.load(QString::fromStdString(fileName))) return {};
  if (colors != 1) return image;
  image = image.convertToFormat(QImage::Format_RGB888);
  if (image.isNull()) return {};
  const TColorRef tint = WallpaperTintColor(ToColorRef(WorkspaceColor()));
  for (int y = 0; y < image.height(); ++y)
    TintRgbPixels(image.scanLine(y), static_cast<std::size_t>(image.width()), tint);
  return image;
}

// The centred picture is painted for the viewport's size: the viewport, not the area, is watched, as
// the area's own resize comes before it lays its viewport out anew. The viewport is kept as it was
// when watched: it is deleted while the area is being destroyed, and its last events must not ask the
// half-destroyed area for its viewport.
TWallpaper::TWallpaper(QMdiArea& area) : QObject(&area), FArea(area), FViewport(area.viewport()) {
  FViewport->installEventFilter(this);
  // The picture stays where it is while the windows scroll; a scroll moves the pixels drawn, so the
  // whole area is painted anew.
  QPointer<QWidget> viewport = area.viewport();
  for (QScrollBar* bar : {area.horizontalScrollBar(), area.verticalScrollBar()})
    connect(bar, &QScrollBar::valueChanged, this, [viewport] {
      if (viewport) viewport->update();
    });
}

TWallpaper::~TWallpaper() = default;

void TWallpaper::SetFile(const std::string& fileName) {
  if (fileName == FFile) return;
  FFile = fileName;
  Reload();
}

void TWallpaper::SetColors(int colors) {
  if (colors == FColors) return;
  FColors = colors;
  Reload();
}

void TWallpaper::SetMode(int mode) {
  if (mode == FMode) return;
  FMode = mode;
  Reload();
}

void TWallpaper::Reapply() {
  const TGeneralConfiguration& general = *ConfigManager().General;
  SetMode(wmOff);
  SetFile(general.WallpaperFile);
  SetColors(general.WallpaperColors);
  SetMode(general.WallpaperMode);
}

void TWallpaper::Reload() {
  FImage = QImage();
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Below 15 bits per pixel a picture would only be dithered noise.
  if (FMode != wmOff && !FFile.empty() && (!screen || screen->depth() >= 15)) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FImage = LoadWallpaper(FFile, FColors);
    QApplication::restoreOverrideCursor();
  }
  Paint();
}

void TWallpaper::Paint() {
  if (FImage.isNull() || FMode == wmOff) {
    FArea.setBackground(WorkspaceColor());
    return;
  }
  if (FMode == wmTile) {
    FArea.setBackground(QBrush(QPixmap::fromImage(FImage)));
    return;
  }
  const QSize size = FArea.viewport()->size().expandedTo(QSize(1, 1));
  QPixmap picture(size);
  picture.fill(WorkspaceColor());
  QPainter painter(&picture);
  painter.drawImage(QPoint((size.width() - FImage.width()) / 2, (size.height() - FImage.height()) / 2), FImage);
  painter.end();
  FArea.setBackground(QBrush(picture));
}

bool TWallpaper::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FViewport && event->type() == QEvent::Resize && FMode == wmCenter && !FImage.isNull()) Paint();
  return QObject::eventFilter(watched, event);
}

}  // namespace zv
