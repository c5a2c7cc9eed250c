/*
 * Keeps images side by side in one strip per scale and cuts single images out on request. The
 * strips come from a named artwork or from pixels added with AddStrip, never both at once.
 * StripsFor makes the three kinds when they are first needed and keeps them with the palette
 * colours they were made from; Image cuts from them, and DrawKind and Icon go through Image.
 * AddStrip and Clear end in Changed, which drops the made strips before it tells the registered
 * clients.
 */
#include "framework/controls/AdvImageList.h"

#include <QPainter>

#include "framework/controls/AdvArtwork.h"
#include "framework/controls/AdvGraphics.h"

namespace zv {
namespace {

// The colours images and their variants are made from.
std::vector<QRgb> PaletteKey(const QPalette& palette) {
  // Made strips are reused while these seven active colours are equal, so a colour that affects
  // the drawing has to be in this list or a change of it goes unnoticed.
  std::vector<QRgb> key;
  for (const auto role : {QPalette::WindowText, QPalette::Base, QPalette::Button, QPalette::Light, QPalette::Dark,
                          QPalette::Mid, QPalette::Highlight})
    key.push_back(palette.color(QPalette::Active, role).rgba());
  return key;
}

// Index 0 is single scale and 1 is double: 1.5 still gives 0, while 1.75 and 3 give 1.
int ScaleIndex(qreal scale) { return scale > 1.5 ? 1 : 0; }

QImage HighContrast(const QImage& image) {
  // The contrast formula needs true channel values, so premultiplied pixels are converted to
  // straight alpha first. With factor 300 a channel of 200 becomes 300 * 72 div 256 + 128 = 212,
  // and 128 stays as it is.
  QImage result = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x)
      if (qAlpha(line[x]) != 0) line[x] = AdjustContrast(line[x], 300);
  }
  return result;
}

}  // namespace

TAdvImageList::TAdvImageList(int width, int height) : FWidth(width), FHeight(height) {}

TAdvImageList::~TAdvImageList() {
  // A handler may unregister itself, so the links are taken out first.
  auto links = std::move(FChangeLinks);
  for (auto& link : links) link.second(true);
}

void TAdvImageList::RegisterChanges(const void* client, std::function<void(bool freed)> handler) {
  // Registering again replaces the client's earlier handler, so a client has at most one link.
  UnRegisterChanges(client);
  FChangeLinks.emplace_back(client, std::move(handler));
}

void TAdvImageList::UnRegisterChanges(const void* client) {
  std::erase_if(FChangeLinks, [client](const auto& link) { return link.first == client; });
}

std::unique_ptr<TAdvImageList> TAdvImageList::CreateFromResource(int width, int height, const QString& name) {
  auto list = std::make_unique<TAdvImageList>(width, height);
  // Only the name is stored; the artwork is rendered when an image is first asked for.
  list->FArtwork = name;
  return list;
}

int TAdvImageList::Count() const {
  if (!FArtwork.isEmpty()) return ArtworkImageCount(FArtwork);
  // The single-scale strip is FWidth pixels per image, so its width gives the count.
  return FWidth > 0 && !FAdded[0].isNull() ? FAdded[0].width() / FWidth : 0;
}

void TAdvImageList::Changed() {
  // The flags are cleared before the handlers run, so one that draws at once gets new images. The
  // loop works on a copy because a handler may register or unregister.
  FMadeValid = {};
  const auto links = FChangeLinks;
  for (const auto& link : links) link.second(false);
}

void TAdvImageList::Clear() {
  // Without an artwork name the list accepts added strips again, even if it was created from
  // artwork.
  FArtwork.clear();
  FAdded = {};
  Changed();
}

void TAdvImageList::AddStrip(const QImage& strip) {
  if (!FArtwork.isEmpty() || strip.isNull() || FWidth <= 0 || FHeight <= 0) return;
  const qreal ratio = strip.devicePixelRatio();
  // A strip 70 pixels wide at ratio 2 is 35 units wide; with FWidth 16 that makes 2 images, and
  // the rest is cut off.
  const int count = static_cast<int>(strip.width() / ratio) / FWidth;
  if (count <= 0) return;
  // Each scale keeps a strip of its own; the other scale is made by resampling.
  for (int scaleIndex = 0; scaleIndex < 2; ++scaleIndex) {
    const int scale = scaleIndex + 1;
    const QImage scaled = strip.copy(0, 0, qRound(count * FWidth * ratio), qRound(FHeight * ratio))
                              .scaled(count * FWidth * scale, FHeight * scale, Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage& target = FAdded[static_cast<size_t>(scaleIndex)];
    QImage joined(target.isNull() ? scaled.width() : target.width() + scaled.width(), FHeight * scale,
                  QImage::Format_ARGB32_Premultiplied);
    joined.fill(Qt::transparent);
    QPainter painter(&joined);
    if (!target.isNull()) painter.drawImage(0, 0, target);
    painter.drawImage(target.isNull() ? 0 : target.width(), 0, scaled);
    painter.end();
    target = joined;
  }
  Changed();
}

const TAdvImageList::TStrips& TAdvImageList::StripsFor(int scale, const QPalette& palette) const {
  const size_t index = static_cast<size_t>(ScaleIndex(scale));
  std::vector<QRgb> key = PaletteKey(palette);
  // The reference returned stays valid, but its strips are replaced when the same scale is asked
  // for with other colours.
  if (FMadeValid[index] && FMadeFor[index] == key) return FMade[index];
  TStrips& made = FMade[index];
  QImage normal = FArtwork.isEmpty() ? FAdded[index]
                                     : RenderArtwork(FArtwork, FWidth, FHeight, static_cast<qreal>(index + 1), palette);
  // The strips are held at ratio 1, and Image sets the real ratio on the piece it cuts. The call
  // detaches the shared pixels, so the added strip is not altered.
  normal.setDevicePixelRatio(1.0);
  made.Kinds[ikNormal] = normal;
  made.Kinds[ikHighContrast] = normal.isNull() ? QImage() : HighContrast(normal);
  made.Kinds[ikDisabled] = normal.isNull() ? QImage() : GlyphInButtonColors(normal, palette);
  FMadeFor[index] = std::move(key);
  FMadeValid[index] = true;
  return made;
}

QImage TAdvImageList::Image(int index, int kind, qreal scale, const QPalette& palette) const {
  if (index < 0 || index >= Count() || kind < ikNormal || kind > ikDisabled) return QImage();
  const int pixels = ScaleIndex(scale) + 1;
  const QImage& strip = StripsFor(pixels, palette).Kinds[static_cast<size_t>(kind)];
  if (strip.isNull()) return QImage();
  // For 16 by 16 images, index 3 at double scale starts at 3 * 16 * 2 = 96 and is 32 by 32 pixels;
  // the ratio of 2 then makes it draw as 16 by 16.
  QImage image = strip.copy(index * FWidth * pixels, 0, FWidth * pixels, FHeight * pixels);
  image.setDevicePixelRatio(pixels);
  return image;
}

void TAdvImageList::DrawKind(QPainter& painter, int x, int y, int index, int kind, const QPalette& palette) const {
  // The painter's device decides the scale, so a high-density screen gets the double-scale image
  // at the same logical size.
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
  const QImage image = Image(index, kind, ratio, palette);
  if (!image.isNull()) painter.drawImage(QPoint(x, y), image);
}

QIcon TAdvImageList::Icon(int index, const QPalette& palette) const {
  QIcon icon;
  // The icon holds finished pixmaps for both scales, so it must be made again after the palette or
  // the list changes.
  for (const qreal scale : {1.0, 2.0}) {
    icon.addPixmap(QPixmap::fromImage(Image(index, ikNormal, scale, palette)), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(Image(index, ikDisabled, scale, palette)), QIcon::Disabled);
    icon.addPixmap(QPixmap::fromImage(Image(index, ikHighContrast, scale, palette)), QIcon::Active);
  }
  return icon;
}

}  // namespace zv
