#pragma once
// An image list with a disabled and a high-contrast variant of every image. Images come from the
// program's artwork (drawn for the palette they are shown with, at single and double scale) or from
// strips of pixels the program adds; the variants are made again whenever the list or the palette
// changes.
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace zv {

// Kinds DrawKind draws.
constexpr int ikNormal = 0;
constexpr int ikHighContrast = 1;
constexpr int ikDisabled = 2;

class TAdvImageList {
public:
  TAdvImageList(int width, int height);
  // Tells the linked controls that the list goes.
  ~TAdvImageList();
  TAdvImageList(const TAdvImageList&) = delete;
  TAdvImageList& operator=(const TAdvImageList&) = delete;

  // A list of the named artwork's images, each width by height.
  static std::unique_ptr<TAdvImageList> CreateFromResource(int width, int height, const QString& name);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Count() const;
  // Appends the images of a strip: as many images as fit side by side, the strip's device pixel ratio
  // telling its scale. A list made from artwork takes no strips.
  void AddStrip(const QImage& strip);
  void Clear();

  // One image of a kind at a scale (1 or 2; other scales take the nearer one), for the palette; a null
  // image for an index or kind out of range.
  QImage Image(int index, int kind, qreal scale, const QPalette& palette) const;
  // Draws the image of a kind with its top-left corner at (x, y); any other kind draws nothing.
  void DrawKind(QPainter& painter, int x, int y, int index, int kind, const QPalette& palette) const;
  // The image as an icon whose disabled mode is the disabled variant and whose active (hot) mode is
  // the high-contrast variant.
  QIcon Icon(int index, const QPalette& palette) const;

  // Change links: a control that shows images of the list registers a handler, called after the images
  // change and, with freed true, when the list is destroyed; the control unregisters before it goes.
  void RegisterChanges(const void* client, std::function<void(bool freed)> handler);
  void UnRegisterChanges(const void* client);

private:
  // Every image of one scale side by side, in the three kinds.
  struct TStrips {
    std::array<QImage, 3> Kinds;
  };
  const TStrips& StripsFor(int scale, const QPalette& palette) const;
  void Changed();

  int FWidth;
  int FHeight;
  QString FArtwork;
  std::array<QImage, 2> FAdded;  // the added images at single and double scale
  // The variants made for one palette, per scale.
  mutable std::array<TStrips, 2> FMade;
  mutable std::array<bool, 2> FMadeValid{};
  mutable std::array<std::vector<QRgb>, 2> FMadeFor;
  std::vector<std::pair<const void*, std::function<void(bool freed)>>> FChangeLinks;
};

}  // namespace zv
