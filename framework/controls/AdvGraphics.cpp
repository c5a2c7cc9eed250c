/*
 * Colour arithmetic and palette lookups, with the painting built on them: edit frames, glyphs in
 * button colours and dotted patterns. Colours come from the palette passed in or from the widget's
 * own, so the drawing follows the current theme. Packed colours are handled as QRgb, with red in
 * the high colour byte, except for the stored colour values, which have red in the lowest byte.
 * The pattern overlays are the only state, and they live as child widgets of the control they
 * cover.
 */
#include "framework/controls/AdvGraphics.h"

#include <algorithm>

#include "foundation/GenClasses.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>
#include <algorithm>

namespace zv {
namespace {

int Channel(QRgb c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// The palette role of each system colour index; -1 for indexes without one.
struct TSystemRole {
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
};

TSystemRole SystemRole(std::uint32_t index) {
  constexpr auto a = QPalette::Active;
  switch (index) {
    case 0: return {a, QPalette::Mid};               // scroll bar
    case 1: return {a, QPalette::Dark};              // desktop
    case 2: case 13: case 27: case 29: return {a, QPalette::Highlight};  // captions, selection
    case 3: case 10: case 11: case 28: return {a, QPalette::Mid};  // inactive caption, borders
    case 4: case 30: return {a, QPalette::Window};   // menu
    case 5: return {a, QPalette::Base};              // window
    case 6: case 7: return {a, QPalette::WindowText};  // window frame, menu text
    case 8: return {a, QPalette::Text};              // window text
    case 9: case 14: return {a, QPalette::HighlightedText};
    case 12: return {a, QPalette::Dark};             // application workspace
    case 15: return {a, QPalette::Button};           // button face
    case 16: return {a, QPalette::Dark};             // button shadow
    case 17: return {QPalette::Disabled, QPalette::Text};  // grey text
    case 18: return {a, QPalette::ButtonText};
    case 19: return {a, QPalette::WindowText};  // inactive caption text, on the inactive caption (Mid)
    case 20: return {a, QPalette::Light};            // button highlight
    case 21: return {a, QPalette::Shadow};           // 3-D dark shadow
    case 22: return {a, QPalette::Midlight};         // 3-D light
    case 23: return {a, QPalette::ToolTipText};
    case 24: return {a, QPalette::ToolTipBase};
    case 26: return {a, QPalette::Link};             // hot-tracked item
    // Index 25 and those above 30 end here; ColorValueToQColor then falls back to the text colour.
    default: return {a, QPalette::NoRole};
  }
}

// A pattern over a rectangle of its parent, in place of drawing with XOR.
class TPatternOverlay : public QWidget {
public:
  // Mouse events pass through to the control below, and without a background of its own the gaps
  // in the pattern show that control. The object name is the key by which InvertPatternRect and
  // PatternOverlayCount find overlays, so it must be the same in all three places.
  explicit TPatternOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("zvPatternOverlay"));
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QBrush(palette().color(QPalette::WindowText), Qt::Dense4Pattern));
  }
};

}  // namespace

// The weight w belongs to a and runs from 0 (all b) to 255 (all a). Channels of 200 and 100 with w
// 51 give (10200 + 20400) / 255 = 120. The result is opaque, whatever the alpha of a and b.
QRgb BlendColors(QRgb a, QRgb b, int w) {
  auto mix = [&](int shift) { return (Channel(a, shift) * w + Channel(b, shift) * (255 - w)) / 255; };
  return qRgb(mix(16), mix(8), mix(0));
}

// Scales each channel's distance from 128 by f / 256, so 256 changes nothing and 0 gives mid grey.
// With f 512, 160 becomes 192, while 200 would reach 272 and is clamped to 255. Alpha is kept.
QRgb AdjustContrast(QRgb c, int f) {
  auto adjust = [&](int shift) { return std::clamp(f * (Channel(c, shift) - 128) / 256 + 128, 0, 255); };
  return qRgba(adjust(16), adjust(8), adjust(0), qAlpha(c));
}

// A top byte of 0x80 marks a system colour index: 0x80000005 gives the palette's Base. With
// another top byte that byte is ignored and the rest is read with red lowest, so 0x0000FF is pure
// red.
QColor ColorValueToQColor(std::uint32_t value, const QPalette& palette) {
  if ((value & 0xFF000000u) == 0x80000000u) {
    const TSystemRole role = SystemRole(value & 0xFFFFFFu);
    if (role.Role != QPalette::NoRole) return palette.color(role.Group, role.Role);
    return palette.color(QPalette::Text);
  }
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

// Draws the border and shrinks rect to the area inside it, which the caller can then draw in. A
// plain frame turns 100 by 20 into 98 by 18. The widget must not be null, since its palette and
// style are used.
void DrawEditFrame(QPainter& painter, QRect& rect, int flags, const QWidget* widget) {
  const QPalette& palette = widget->palette();
  const bool disabled = (flags & efDisabled) != 0;
  if (flags & efPlain) {
    painter.save();
    painter.setPen(palette.color(QPalette::WindowText));
    painter.setBrush(Qt::NoBrush);
    // With a one-pixel pen drawRect covers one pixel more than the width and height, hence the
    // smaller rectangle.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
    rect.adjust(1, 1, -1, -1);
  } else {
    QStyleOptionFrame option;
    option.initFrom(widget);
    option.rect = rect;
    // The caller's flag replaces the enabled state that initFrom took from the widget.
    option.state.setFlag(QStyle::State_Enabled, !disabled);
    option.state |= QStyle::State_Sunken;
    option.lineWidth = widget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, widget);
    option.midLineWidth = 0;
    if (disabled) option.palette.setCurrentColorGroup(QPalette::Disabled);
    widget->style()->drawPrimitive(QStyle::PE_FrameLineEdit, &option, &painter, widget);
    const int inset = std::max(1, option.lineWidth);
    rect.adjust(inset, inset, -inset, -inset);
  }
  if (flags & efFill) painter.fillRect(rect, palette.color(disabled ? QPalette::Button : QPalette::Base));
}

QImage GlyphInButtonColors(const QImage& image, const QPalette& palette, bool fill) {
  // In this format the colour channels are not multiplied by alpha, so the grey of a
  // half-transparent pixel is read correctly.
  QImage result = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb light = palette.color(QPalette::Light).rgb(), face = palette.color(QPalette::Button).rgb(),
             shadow = palette.color(QPalette::Dark).rgb();
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) {
      const QRgb pixel = line[x];
      if (qAlpha(pixel) == 0) {
        if (fill) line[x] = face;
        continue;
      }
      const int grey = (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3;
      // Dark greys run from shadow to face and light ones from face to light. Grey 0 gives the
      // shadow, 127 a weight of 254 and so nearly the face, 128 exactly the face, and 255 a weight
      // of 254 towards light.
      const QRgb mapped = grey >= 128 ? BlendColors(light, face, 2 * grey - 256) : BlendColors(face, shadow, 2 * grey);
      // BlendColors returns opaque colours, so the pixel's own alpha is put back to keep soft
      // edges.
      line[x] = (mapped & 0x00FFFFFFu) | (static_cast<QRgb>(qAlpha(pixel)) << 24);
    }
  }
  return result;
}

void DrawGlyphInButtonColors(QPainter& painter, const QImage& image, int left, int top, bool fill,
                             const QPalette& palette) {
  painter.drawImage(QPoint(left, top), GlyphInButtonColors(image, palette, fill));
}

void DrawPatternFrame(QPainter& painter, const QRect& rect, int thickness, const QPalette& palette) {
  const QBrush brush(palette.color(QPalette::WindowText), Qt::Dense4Pattern);
  // Right and bottom are one past the last pixel here, while QRect takes inclusive corners, hence
  // each - 1 below. The strips follow each other round the frame, so each corner belongs to one
  // strip: for 100 by 50 and thickness 3, the top strip covers x 3 to 99 and the left one y 0 to
  // 46.
  const int left = rect.left(), top = rect.top(), right = rect.right() + 1, bottom = rect.bottom() + 1;
  painter.fillRect(QRect(QPoint(left + thickness, top), QPoint(right - 1, top + thickness - 1)), brush);
  painter.fillRect(QRect(QPoint(right - thickness, top + thickness), QPoint(right - 1, bottom - 1)), brush);
  painter.fillRect(QRect(QPoint(left, bottom - thickness), QPoint(right - thickness - 1, bottom - 1)), brush);
  painter.fillRect(QRect(QPoint(left, top), QPoint(left + thickness - 1, bottom - thickness - 1)), brush);
}

// Works as a switch: a second call with the same rectangle removes the overlay the first one made.
// The match is on the exact geometry, so a rectangle that differs by a pixel adds another overlay.
// The control owns its overlays and deletes those still there when it goes.
void InvertPatternRect(QWidget* control, const QRect& rect) {
  if (!control) return;
  for (QWidget* child : control->findChildren<QWidget*>(QStringLiteral("zvPatternOverlay"), Qt::FindDirectChildrenOnly))
    if (child->geometry() == rect) {
      delete child;
      return;
    }
  auto* overlay = new TPatternOverlay(control);
  overlay->setGeometry(rect);
  overlay->raise();
  overlay->show();
}

int PatternOverlayCount(const QWidget* control) {
  return static_cast<int>(
      control->findChildren<QWidget*>(QStringLiteral("zvPatternOverlay"), Qt::FindDirectChildrenOnly).size());
}

QImage PreviewBitmapImage(const TPreviewBitmap& preview) {
  // An empty preview gives a null image, so callers can test isNull.
  if (preview.GetWidth() <= 0 || preview.GetHeight() <= 0) return {};
  QImage image(preview.GetWidth(), preview.GetHeight(), QImage::Format_RGB32);
  // Copied row by row, 32 bits a pixel, into memory the image owns, so the result does not depend
  // on the preview afterwards.
  for (int y = 0; y < preview.GetHeight(); ++y)
    std::copy(preview.GetScanLine(y), preview.GetScanLine(y) + preview.GetWidth(),
              reinterpret_cast<uint32_t*>(image.scanLine(y)));
  return image;
}

}  // namespace zv
