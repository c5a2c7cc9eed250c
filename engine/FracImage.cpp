/*
 * Holds a layer's pixels in one of three formats, as index codes, packed colours or float colours,
 * and moves them between calculation, display and streams. The pixel block, the row buffer and the
 * optional anti-aliasing buffer are replaced together when size or format changes, and new pixels
 * start as the uncomputed colour unless an unfilled scope on the same thread puts that off. Pixel
 * setters, fills and copies go through word-sized stores, so a display thread reading the same
 * rows meets no torn word. Anti-aliasing results gather in their own buffer and reach the pixels
 * only when committed. After a deferred fill, either a complete stream read or FinishPendingFill
 * has to follow before the pixels mean anything.
 */
#include "engine/FracImage.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "engine/FracConvert.h"
#include "engine/FracProgress.h"
#include "foundation/GenDataAlloc.h"

namespace zv {

// Fits the image into a box of 36 by 27, or 27 by 36 when it is taller than wide, keeping its
// proportions. Cross-multiplying compares the aspect ratio with 4:3 without fractions: 1920 by
// 1080 gives 5760 against 4320, so the width becomes 36 and the height 1080 * 36 / 1920 = 20,
// rounded down. A square gives 27 by 27. An empty image gives 0 by 0.
void LayerPreviewSize(int32_t width, int32_t height, int32_t& previewWidth, int32_t& previewHeight) {
  previewWidth = previewHeight = 0;
  if (width <= 0 || height <= 0) return;
  // The products below can pass 32 bits for large sizes, hence the wider copies.
  const int64_t w = width, h = height;
  if (w < h) {
    if (3 * h < 4 * w) {
      previewWidth = 27;
      previewHeight = static_cast<int32_t>(h * 27 / w);
    } else {
      previewHeight = 36;
      previewWidth = static_cast<int32_t>(w * 36 / h);
    }
  } else if (3 * w < 4 * h) {
    previewHeight = 27;
    previewWidth = static_cast<int32_t>(w * 27 / h);
  } else {
    previewWidth = 36;
    previewHeight = static_cast<int32_t>(h * 36 / w);
  }
}

// Also serves as the validity check for a format: SetFormat calls it just for the exception.
int32_t BytesPerPixelOf(uint8_t format) {
  switch (format) {
    case ifIndex: return 2;
    case ifColor: return 4;
    case ifFloat: return 16;
    default: throw ELayerImageError("Unknown image format");
  }
}

namespace {

// Open TUnfilledImageScope objects of this thread.
thread_local int32_t UnfilledScopeDepth = 0;

// Takes a 64-bit difference of two 32-bit edges, which may not fit 32 bits, and limits it: -5
// becomes 0.
int32_t NonNegative(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

// Writes a pixel in words of two or four bytes. Each word arrives whole, but a reader on another
// thread may still see a float pixel with some channels new and others old.
template <class T>
void Store(uint8_t* address, const T& value) {
  if constexpr (sizeof(T) == 2) {
    StorePixelWord(address, std::bit_cast<uint16_t>(value));
  } else {
    static_assert(sizeof(T) % 4 == 0);
    uint32_t words[sizeof(T) / 4];
    // The value goes through memcpy because reading it through a uint32_t pointer would break the
    // aliasing rules.
    std::memcpy(words, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T) / 4; ++i) StorePixelWord(address + 4 * i, words[i]);
  }
}

// The counterpart of Store: it must split the pixel into the same word sizes.
template <class T>
T Load(const uint8_t* address) {
  if constexpr (sizeof(T) == 2) {
    return std::bit_cast<T>(LoadPixelWord<uint16_t>(address));
  } else {
    static_assert(sizeof(T) % 4 == 0);
    uint32_t words[sizeof(T) / 4];
    for (size_t i = 0; i < sizeof(T) / 4; ++i) words[i] = LoadPixelWord<uint32_t>(address + 4 * i);
    T value;
    std::memcpy(&value, words, sizeof(T));
    return value;
  }
}

// Puts the word at the lowest address into the lowest lane. The bits are only reinterpreted, not
// converted from integer to float.
__attribute__((always_inline)) inline __m128 FloatPixelVector(const uint8_t* address) {
  return _mm_castsi128_ps(_mm_setr_epi32(
      static_cast<int>(LoadPixelWord<uint32_t>(address)), static_cast<int>(LoadPixelWord<uint32_t>(address + 4)),
      static_cast<int>(LoadPixelWord<uint32_t>(address + 8)), static_cast<int>(LoadPixelWord<uint32_t>(address + 12))));
}

// Count pixels of the given size, word by word.
void CopyPixels(uint8_t* destination, const uint8_t* source, int64_t count, int32_t bytesPerPixel) {
  // A float pixel is copied as four 4-byte words. The copy runs forwards, so a destination that
  // overlaps the source from behind its start would read words already overwritten.
  const int64_t bytes = count * bytesPerPixel;
  if (bytesPerPixel == 2) {
    for (int64_t i = 0; i < bytes; i += 2) StorePixelWord(destination + i, LoadPixelWord<uint16_t>(source + i));
  } else {
    for (int64_t i = 0; i < bytes; i += 4) StorePixelWord(destination + i, LoadPixelWord<uint32_t>(source + i));
  }
}

// A fresh calculation fills its whole rectangle before any thread starts, so the run is stored eight bytes
// at a time where it is aligned; still atomic words, as the display may be reading the same rows.
template <class W>
void FillWords(uint8_t* destination, W word, int64_t count) {
  // Works in three steps: single words up to an 8-byte boundary, then whole 8-byte patterns, then
  // the words left over. With 2-byte words, an address 6 past a boundary and a count of 10, that
  // is one word, two patterns of four words and one last word.
  constexpr int64_t perWord = sizeof(uint64_t) / sizeof(W);
  int64_t i = 0;
  for (; i < count && reinterpret_cast<uintptr_t>(destination + i * sizeof(W)) % sizeof(uint64_t) != 0; ++i)
    StorePixelWord(destination + i * sizeof(W), word);
  // Repeats the word across 64 bits: 0x1234 becomes 0x1234123412341234. All parts are equal, so
  // byte order does not matter.
  uint64_t pattern = 0;
  for (int64_t k = 0; k < perWord; ++k) pattern |= static_cast<uint64_t>(word) << (8 * sizeof(W) * k);
  for (; i + perWord <= count; i += perWord) StorePixelWord(destination + i * sizeof(W), pattern);
  for (; i < count; ++i) StorePixelWord(destination + i * sizeof(W), word);
}

}  // namespace

// Blocks come from AllocData, so they have to go back through FreeData and not through delete.
void TLayerImage::TDataDeleter::operator()(uint8_t* data) const { FreeData(data); }

TLayerImage::TLayerImage() = default;
TLayerImage::~TLayerImage() = default;

// ---- size and format

TLayerImage::TDataBlock TLayerImage::AllocBlock(int64_t pixels, int32_t bytesPerPixel) {
  // An image without area owns no block; code that touches pixels has to allow for null.
  if (pixels <= 0) return nullptr;
  // 16 bytes beyond the last pixel let code read whole vectors at the end of the image.
  constexpr uint64_t tail = 16;
  // The limit is divided rather than the count multiplied, so the test itself cannot overflow.
  if (static_cast<uint64_t>(pixels) > (std::numeric_limits<size_t>::max() - tail) / bytesPerPixel)
    throw EOutOfMemory();
  return TDataBlock(static_cast<uint8_t*>(AllocData(static_cast<size_t>(pixels) * bytesPerPixel + tail)));
}

// Makes the buffers for a new size or format; old pixels are discarded, not converted. The callers
// hold the image's lock while the members are exchanged.
void TLayerImage::Reallocate(int32_t width, int32_t height, uint8_t format) {
  const int32_t bytesPerPixel = BytesPerPixelOf(format);
  // Everything new is made before anything changes, so a failed allocation leaves the image whole.
  TDataBlock pixels = AllocBlock(static_cast<int64_t>(width) * height, bytesPerPixel);
  TDataBlock aaBuffer;
  // Anti-aliasing results have one column and one row fewer than the image, at 16 bytes each: a
  // 100 by 80 image has 99 by 79.
  if (FHasAABuffer)
    aaBuffer = AllocBlock(static_cast<int64_t>(std::max(width - 1, 0)) * std::max(height - 1, 0), 16);
  std::vector<uint8_t> rowBuffer(static_cast<size_t>(width) * bytesPerPixel);

  FPixelBlock = std::move(pixels);
  FAABuffer = std::move(aaBuffer);
  FRowBuffer = std::move(rowBuffer);
  FRowCount = 0;
  FWidth = width;
  FHeight = height;
  FCentreRow = height / 2;
  FCentreColumn = width / 2;
  FFormat = format;
  FBytesPerPixel = bytesPerPixel;
  // Comes after the members are set, since both HasPixels and the clearing below must see the new
  // image. Inside an unfilled scope the pixels stay uninitialised and the flag records that debt.
  FFillPending = UnfilledScopeDepth > 0 && HasPixels();
  if (!FFillPending) ClearUncomputed();
}

// A depth rather than a flag lets scopes nest: filling resumes only when the outermost one ends.
// Being thread-local, it leaves images resized by other threads alone.
TUnfilledImageScope::TUnfilledImageScope() { ++UnfilledScopeDepth; }

TUnfilledImageScope::~TUnfilledImageScope() { --UnfilledScopeDepth; }

// Pays the fill that Reallocate put off. A second call does nothing, so pixels calculated
// meanwhile are not wiped.
void TLayerImage::FinishPendingFill() {
  if (!FFillPending) return;
  FFillPending = false;
  ClearUncomputed();
}

// Negative sizes count as 0. Asking for the present size returns early and keeps the pixels,
// whereas a real change loses them.
void TLayerImage::SetSize(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == FWidth && height == FHeight) return;
  TLocker<TLayerImage> lock(*this);
  Reallocate(width, height, FFormat);
}

void TLayerImage::SetFormat(uint8_t format) {
  // Called for its exception alone: an unknown format is refused before the lock is taken or
  // anything changes.
  BytesPerPixelOf(format);
  if (format == FFormat) return;
  TLocker<TLayerImage> lock(*this);
  Reallocate(FWidth, FHeight, format);
}

// Forgets the stored run as well, because its pixels are gone from the new buffer.
void TLayerImage::SizeRowBuffer(int32_t pixels) {
  FRowBuffer.assign(static_cast<size_t>(pixels) * FBytesPerPixel, 0);
  FRowCount = 0;
}

// Value points to one pixel in the image's own format. The pixel size picks the word width, so a
// run of float pixels takes two stores per pixel instead of four.
void TLayerImage::FillRun(uint8_t* destination, const uint8_t* value, int64_t count) const {
  switch (FBytesPerPixel) {
    case 2:
      FillWords(destination, Load<uint16_t>(value), count);
      break;
    case 4:
      FillWords(destination, Load<uint32_t>(value), count);
      break;
    default: {
      // A float pixel is two 64-bit words: the pixel block is 16-byte aligned.
      uint32_t words[4];
      for (int i = 0; i < 4; ++i) words[i] = LoadPixelWord<uint32_t>(value + 4 * i);
      // The first channel goes into the low half, which little-endian storage puts at the lower
      // address, giving the same bytes as four separate words.
      const uint64_t low = words[0] | static_cast<uint64_t>(words[1]) << 32;
      const uint64_t high = words[2] | static_cast<uint64_t>(words[3]) << 32;
      for (int64_t i = 0; i < count; ++i) {
        StorePixelWord(destination + 16 * i, low);
        StorePixelWord(destination + 16 * i + 8, high);
      }
      break;
    }
  }
}

void TLayerImage::ClearUncomputed() { ClearRowsFrom(0); }

// Repaints from the given row to the end. ReadFromStream passes the first row it could not
// complete; when all rows had arrived, that equals the height and nothing is painted.
void TLayerImage::ClearRowsFrom(int32_t row) {
  if (!HasPixels() || row >= FHeight) return;
  uint8_t value[16];
  switch (FFormat) {
    case ifIndex: Store(value, ciUncomputed); break;
    case ifColor: Store(value, TableColor(ciUncomputed)); break;
    default: Store(value, ColorOfIndex(ciUncomputed)); break;
  }
  // Rows lie one after another without gaps, so a single run covers them all.
  FillRun(PixelAddress(0, row), value, static_cast<int64_t>(FWidth) * (FHeight - row));
}

// Keeps the pixels only when the rectangle lies wholly inside the image. Otherwise the image takes
// the rectangle's size and its old content is dropped.
void TLayerImage::CropTo(const TRect& rect) {
  TLocker<TLayerImage> lock(*this);
  const int32_t width = NonNegative(static_cast<int64_t>(rect.Right) - rect.Left);
  const int32_t height = NonNegative(static_cast<int64_t>(rect.Bottom) - rect.Top);
  // Right and Bottom are exclusive, so they may equal the width and height; an empty rectangle
  // inside the image passes too.
  const bool inside = rect.Left >= 0 && rect.Top >= 0 && rect.Left <= rect.Right && rect.Top <= rect.Bottom &&
                      rect.Right <= FWidth && rect.Bottom <= FHeight;
  if (!inside) {
    Reallocate(width, height, FFormat);
  } else {
    // Both blocks are allocated before any member changes, so a failure leaves the image as it
    // was.
    TDataBlock pixels = AllocBlock(static_cast<int64_t>(width) * height, FBytesPerPixel);
    TDataBlock aaBuffer;
    if (FHasAABuffer)
      aaBuffer = AllocBlock(static_cast<int64_t>(std::max(width - 1, 0)) * std::max(height - 1, 0), 16);
    const int64_t rowBytes = static_cast<int64_t>(width) * FBytesPerPixel;
    // The test on rowBytes keeps a crop of zero width away from the null block.
    for (int32_t row = 0; row < height && rowBytes > 0; ++row)
      std::memcpy(pixels.get() + row * rowBytes, PixelAddress(rect.Left, rect.Top + row), rowBytes);
    FPixelBlock = std::move(pixels);
    FAABuffer = std::move(aaBuffer);
    FWidth = width;
    FHeight = height;
    // The centre follows the new size, so that symmetry finds the axes of the cropped view.
    FCentreRow = height / 2;
    FCentreColumn = width / 2;
  }
  // The row buffer now holds the longer of the two sides, where Reallocate sizes it for the width
  // alone.
  SizeRowBuffer(std::max(width, height));
}

// ---- pixels

uint16_t TLayerImage::OtherMappedCode(float position) {
  const double scaled = static_cast<double>(position) * GradientSteps;  // exact: 24 by 16 bits
  // Infinities and NaN have no place on the gradient and would make the conversion to an integer
  // undefined.
  if (!std::isfinite(scaled)) return 0;
  // Wraps the position into one turn of the gradient: 1.25 and -0.75 both land a quarter of the
  // way along. Rounding comes before the remainder, so a position just below 1 that rounds up to
  // GradientSteps becomes 0 instead of an out-of-range code.
  double code = std::fmod(std::nearbyint(scaled), GradientSteps);
  if (code < 0) code += GradientSteps;
  return static_cast<uint16_t>(code);
}

// Meant for ifColor and ifFloat only: the default case writes 16 bytes, far more than an index
// pixel has.
void TLayerImage::SetIndexColor(int32_t x, int32_t y, uint16_t code) {
  uint8_t* address = PixelAddress(x, y);
  switch (FFormat) {
    case ifColor: Store(address, TableColor(code)); break;
    default: Store(address, ColorOfIndex(code)); break;
  }
}

// A packed pixel takes the colour of the whole-step code, while a float pixel is evaluated at the
// unrounded position and so keeps the shades between steps. As in SetIndexColor, an index image
// must not get here.
void TLayerImage::SetMappedColor(int32_t x, int32_t y, float position, uint16_t code) {
  uint8_t* address = PixelAddress(x, y);
  switch (FFormat) {
    case ifColor: Store(address, TableColor(code)); break;
    default: Store(address, MappedToFloat(position)); break;
  }
}

void TLayerImage::SetColor(int32_t x, int32_t y, const TFloatColor& color) {
  switch (FFormat) {
    case ifColor: Store(PixelAddress(x, y), FloatColorToPacked(color)); break;
    case ifFloat: Store(PixelAddress(x, y), color); break;
    // An index image cannot hold a free colour, so the call leaves the pixel alone.
    default: break;
  }
}

// Coordinates are not checked; callers such as ReadPackedRow cut the run to the image first.
TPackedColor TLayerImage::GetPackedPixel(int32_t x, int32_t y) const {
  const uint8_t* address = PixelAddress(x, y);
  switch (FFormat) {
    case ifIndex: return TableColor(Load<uint16_t>(address));
    case ifColor: return Load<TPackedColor>(address);
    default: return FloatColorToPacked(Load<TFloatColor>(address));
  }
}

TFloatColor TLayerImage::GetFloatPixel(int32_t x, int32_t y) const {
  if (FFormat == ifFloat) return Load<TFloatColor>(PixelAddress(x, y));
  return PackedToFloatColor(GetPackedPixel(x, y));
}

namespace {

// The part [first, last) of a run of count pixels from column x of row y that lies inside the image.
std::pair<int32_t, int32_t> InsideRun(const TLayerImage& image, int32_t x, int32_t y, int32_t count) {
  // Clamping keeps 0 <= first <= last <= count for any x. With a width of 100 and a count of 20, x
  // = -5 gives [5, 20), x = 90 gives [0, 10) and x = -50 gives the empty [20, 20). A row outside
  // gives [0, 0), so the caller treats the whole run as lying behind the image.
  if (y < 0 || y >= image.GetHeight() || !image.HasPixels()) return {0, 0};
  const auto first = static_cast<int32_t>(std::clamp<int64_t>(-static_cast<int64_t>(x), 0, count));
  return {first, static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(image.GetWidth()) - x, first, count))};
}

}  // namespace

void TLayerImage::ReadPackedRow(int32_t x, int32_t y, TPackedColor* output, int32_t count) {
  if (count <= 0) return;
  TLocker<TLayerImage> lock(*this);
  const TColorTable* table = GetColorTable();
  const auto [first, last] = InsideRun(*this, x, y, count);
  // The parts left and right of the image get the uncomputed colour, so the caller receives count
  // pixels whatever the position.
  FillUncomputed(output, first, table);
  FillUncomputed(output + last, count - last, table);
  // With nothing inside, x + first may name no real pixel, so no address is formed.
  if (first == last) return;
  const uint8_t* source = PixelAddress(x + first, y);
  const int32_t inside = last - first;
  switch (FFormat) {
    case ifIndex: ConvertIndexPixels(reinterpret_cast<const uint16_t*>(source), output + first, inside, table); break;
    case ifColor: CopyPixels(reinterpret_cast<uint8_t*>(output + first), source, inside, 4); break;
    default:
      for (int32_t i = 0; i < inside; ++i) output[first + i] = FloatColorToPacked(Load<TFloatColor>(source + 16 * i));
      break;
  }
}

void TLayerImage::ReadFloatRow(int32_t x, int32_t y, TFloatColor* output, int32_t count) {
  if (count <= 0) return;
  TLocker<TLayerImage> lock(*this);
  const TFloatColor uncomputed = ColorOfIndex(ciUncomputed);
  const auto [first, last] = InsideRun(*this, x, y, count);
  std::fill(output, output + first, uncomputed);
  std::fill(output + last, output + count, uncomputed);
  if (FFormat == ifFloat) {
    // A render job merges every band row by row from float images.
    const uint8_t* source = PixelAddress(x + first, y);
    for (int32_t i = first; i < last; ++i, source += 16) output[i] = Load<TFloatColor>(source);
  } else {
    for (int32_t i = first; i < last; ++i) output[i] = PackedToFloatColor(GetPackedPixel(x + i, y));
  }
}

// Rebuilds the image from its own pixels. For each target row the callback names source pixels by
// their position in the whole block, y * width + x: in an image 100 wide, pixel (5, 2) is 205.
void TLayerImage::Resample(const TRowSourceMap& mapRow) {
  TLocker<TLayerImage> lock(*this);
  if (!HasPixels()) return;
  uint8_t uncomputed[16];
  switch (FFormat) {
    case ifIndex: Store(uncomputed, ciUncomputed); break;
    case ifColor: Store(uncomputed, TableColor(ciUncomputed)); break;
    default: Store(uncomputed, ColorOfIndex(ciUncomputed)); break;
  }
  const int64_t pixelCount = static_cast<int64_t>(FWidth) * FHeight;
  // Gathered apart because a source may lie anywhere, including in rows already rebuilt.
  const TDataBlock gathered = AllocBlock(pixelCount, FBytesPerPixel);
  std::vector<int64_t> sources(static_cast<size_t>(FWidth));
  for (int32_t y = 0; y < FHeight; ++y) {
    // Reset for every row, so a column the callback leaves alone becomes uncomputed instead of
    // reusing the previous row's source.
    std::fill(sources.begin(), sources.end(), -1);
    mapRow(y, sources.data());
    uint8_t* target = gathered.get() + static_cast<int64_t>(y) * FWidth * FBytesPerPixel;
    for (int32_t x = 0; x < FWidth; ++x) {
      const int64_t source = sources[static_cast<size_t>(x)];
      // Any position outside the block also yields the uncomputed colour.
      const uint8_t* from = source >= 0 && source < pixelCount ? FPixelBlock.get() + source * FBytesPerPixel : uncomputed;
      CopyPixels(target + static_cast<int64_t>(x) * FBytesPerPixel, from, 1, FBytesPerPixel);
    }
  }
  // Copied back word by word instead of exchanging the blocks, so pixel addresses stay the same.
  CopyPixels(FPixelBlock.get(), gathered.get(), pixelCount, FBytesPerPixel);
}

TFloatColor TLayerImage::ColorOfIndex(uint16_t code) const { return PackedToFloatColor(TableColor(code)); }

TFloatColor TLayerImage::MappedToFloat(float position) const {
  return FInterpolator ? FInterpolator->Evaluate(position) : TFloatColor{};
}

bool TLayerImage::SamePixel(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  // A neighbour outside the image counts as equal. Only the second pixel is checked; the first has
  // to lie inside.
  if (x2 < 0 || y2 < 0 || x2 >= FWidth || y2 >= FHeight) return true;
  const uint8_t* a = PixelAddress(x1, y1);
  const uint8_t* b = PixelAddress(x2, y2);
  switch (FFormat) {
    case ifIndex: return Load<uint16_t>(a) == Load<uint16_t>(b);
    case ifColor: return Load<uint32_t>(a) == Load<uint32_t>(b);
    default:
      // Float equality of the four channels at once: 0 equals -0, a NaN equals nothing. Loaded word by
      // word as stored: a copy of the pixel through memory would stall each load on the stores before it.
      return _mm_movemask_ps(_mm_cmpeq_ps(FloatPixelVector(a), FloatPixelVector(b))) == 0xF;
  }
}

// Spreads one pixel over the rectangle that starts at it; bottom and right are exclusive and cut
// to the image. From (10, 20) with right 18 and bottom 24 it fills 8 by 4 pixels.
void TLayerImage::FillFromPixel(int32_t x, int32_t y, int32_t bottom, int32_t right) {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
  right = std::min(right, FWidth);
  bottom = std::min(bottom, FHeight);
  uint8_t value[16];
  CopyPixels(value, PixelAddress(x, y), 1, FBytesPerPixel);
  for (int32_t row = y; row < bottom; ++row) FillRun(PixelAddress(x, row), value, right - x);
}

// ---- scratch row

void TLayerImage::CopyToRowBuffer(int32_t x, int32_t y, int32_t count) {
  // Reset first, so a refused call leaves an empty run and a following CopyFromRowBuffer writes
  // nothing.
  FRowCount = 0;
  if (count <= 0 || x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
  const int64_t capacity = static_cast<int64_t>(FRowBuffer.size()) / FBytesPerPixel;
  // Limited by the request, the image's right edge and the buffer: 50 pixels from x = 70 in an
  // image 100 wide become 30.
  FRowCount = static_cast<int32_t>(std::min<int64_t>({count, FWidth - x, capacity}));
  CopyPixels(FRowBuffer.data(), PixelAddress(x, y), FRowCount, FBytesPerPixel);
}

// Turns round whole pixels, not bytes, and only the FRowCount stored ones; what lies behind them
// is stale.
void TLayerImage::ReverseRowBuffer() {
  uint8_t* data = FRowBuffer.data();
  switch (FBytesPerPixel) {
    case 2: std::reverse(reinterpret_cast<uint16_t*>(data), reinterpret_cast<uint16_t*>(data) + FRowCount); break;
    case 4: std::reverse(reinterpret_cast<uint32_t*>(data), reinterpret_cast<uint32_t*>(data) + FRowCount); break;
    default:
      std::reverse(reinterpret_cast<TFloatColor*>(data), reinterpret_cast<TFloatColor*>(data) + FRowCount);
      break;
  }
}

void TLayerImage::CopyFromRowBuffer(int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
  // A run that would pass the right edge loses its end. The buffer itself is unchanged, so the
  // same run can be written to several rows.
  const int32_t count = std::min(FRowCount, FWidth - x);
  CopyPixels(PixelAddress(x, y), FRowBuffer.data(), count, FBytesPerPixel);
}

// ---- anti-aliasing results

void TLayerImage::EnsureAABuffer() {
  // Every strip of an anti-aliasing pass asks for the buffer as it starts, on its own thread: the
  // first makes it and the others must see that one, never make another over it.
  static std::mutex making;
  const std::lock_guard<std::mutex> lock(making);
  if (FHasAABuffer || FFormat != ifFloat) return;
  FAABuffer = AllocBlock(static_cast<int64_t>(AAWidth()) * AAHeight(), 16);
  // Set only after the allocation, so if that throws, the next strip tries again.
  FHasAABuffer = true;
}

// Moves the results into the pixels and frees the buffer. The image's last column and row have no
// result cell and keep their values.
void TLayerImage::CommitAABuffer() {
  if (!FHasAABuffer) return;
  for (int32_t y = 0; y < AAHeight(); ++y)
    for (int32_t x = 0; x < AAWidth(); ++x) SetColor(x, y, GetAAPixel(x, y));
  FAABuffer.reset();
  FHasAABuffer = false;
}

// ---- streams

void TLayerImage::MoveRows(TStream& stream, bool writing, int32_t fromPercent, int32_t toPercent,
                           int32_t& rowsDone) const {
  // Kept current as rows arrive, because the caller needs it after an exception, when no return
  // value exists.
  rowsDone = 0;
  if (!HasPixels()) return;
  uint8_t* pixels = FPixelBlock.get();
  // An empty percent range moves the block in one call without progress. A read that fails there
  // leaves rowsDone at 0, so no row counts as complete.
  if (fromPercent < toPercent) {
    // For a float image 1000 wide a row has 16000 bytes, so a read takes 1048576 / 16000 = 65 rows
    // at a time. A row longer than a mebibyte still goes singly.
    const int64_t rowBytes = static_cast<int64_t>(FWidth) * FBytesPerPixel;
    // Rows are read in runs of about a mebibyte: a decompressing stream asked for one row at a time
    // spends a tenth of a load in zlib's slower path at the end of every row.
    const int32_t runRows =
        writing ? 1 : static_cast<int32_t>(std::clamp<int64_t>((int64_t{1} << 20) / rowBytes, 1, FHeight));
    for (int32_t row = 0; row < FHeight;) {
      const int32_t rows = std::min(runRows, FHeight - row);
      uint8_t* const start = pixels + row * rowBytes;
      const int64_t bytes = rows * rowBytes;
      if (writing) {
        stream.WriteBuffer(start, bytes);
      } else {
        // A stream that ends inside the run keeps the whole rows read before the end.
        int64_t got = 0;
        // A stream may return fewer bytes than asked before its end, so only a result of 0 or less
        // stops the loop.
        while (got < bytes) {
          const int64_t n = stream.Read(start + got, bytes - got);
          if (n <= 0) break;
          got += n;
        }
        if (got < bytes) {
          // Counts complete rows only: with 16000 bytes per row, a run from row 130 that ends
          // after 40000 bytes gives 132.
          rowsDone = row + static_cast<int32_t>(got / rowBytes);
          throw EReadError();
        }
      }
      row += rows;
      rowsDone = row;
      // Scales the rows done into the caller's range: 300 of 1200 rows between 10 and 60 percent
      // report 22.
      ProgressManager().SetProgress(
          static_cast<int32_t>(fromPercent + static_cast<int64_t>(row) * (toPercent - fromPercent) / FHeight));
    }
  } else if (writing) {
    stream.WriteBuffer(pixels, PixelBytes());
  } else {
    stream.ReadBuffer(pixels, PixelBytes());
  }
  // Set before the anti-aliasing results, so a failure in those does not cost the pixels already
  // read.
  rowsDone = FHeight;
  if (FHasAABuffer && FAABuffer) {
    const int64_t bytes = static_cast<int64_t>(AAWidth()) * AAHeight() * 16;
    if (writing)
      stream.WriteBuffer(FAABuffer.get(), bytes);
    else
      stream.ReadBuffer(FAABuffer.get(), bytes);
  }
}

void TLayerImage::WriteToStream(TStream& stream, int32_t fromPercent, int32_t toPercent) const {
  int32_t rowsDone = 0;
  MoveRows(stream, true, fromPercent, toPercent, rowsDone);
}

// Size, format and the presence of an anti-aliasing buffer must already match the stream, as the
// data carries none of them.
void TLayerImage::ReadFromStream(TStream& stream, int32_t fromPercent, int32_t toPercent) {
  int32_t rowsDone = 0;
  try {
    MoveRows(stream, false, fromPercent, toPercent, rowsDone);
  } catch (...) {
    // Without a pending fill the pixels were initialised earlier, so a failed read leaves nothing
    // undefined.
    if (FFillPending) {
      // The rows read stay; the row the read broke off in and those after it were never written.
      FFillPending = false;
      ClearRowsFrom(rowsDone);
    }
    throw;
  }
  // Every pixel has been overwritten, so the fill that was put off is no longer owed.
  FFillPending = false;
}

// The limits are parameters because AAResultRect passes zeros when there is no result buffer; then
// only an empty rectangle at the origin is accepted.
void TLayerImage::CheckRect(const TRect& rect, int32_t width, int32_t height) const {
  if (rect.Left < 0 || rect.Top < 0 || rect.Left > rect.Right || rect.Top > rect.Bottom || rect.Right > width ||
      rect.Bottom > height)
    throw ELayerImageError();
}

// Writes bare rows in the image's present format, so ReadRect needs a rectangle of the same size
// and an image of the same format.
void TLayerImage::WriteRect(TStream& stream, const TRect& rect) const {
  CheckRect(rect, FWidth, FHeight);
  if (rect.Width() == 0) return;
  for (int32_t row = rect.Top; row < rect.Bottom; ++row)
    stream.WriteBuffer(PixelAddress(rect.Left, row), static_cast<int64_t>(rect.Width()) * FBytesPerPixel);
}

void TLayerImage::ReadRect(TStream& stream, const TRect& rect) {
  CheckRect(rect, FWidth, FHeight);
  if (rect.Width() == 0) return;
  // Strips from render servers arrive while the display reads the image.
  std::vector<uint8_t> line(static_cast<size_t>(rect.Width()) * FBytesPerPixel);
  // Each row is complete in the line buffer before it is stored word by word. If the stream fails,
  // earlier rows stay and the current one is untouched.
  for (int32_t row = rect.Top; row < rect.Bottom; ++row) {
    stream.ReadBuffer(line.data(), static_cast<int64_t>(line.size()));
    CopyPixels(PixelAddress(rect.Left, row), line.data(), rect.Width(), FBytesPerPixel);
  }
}

TRect TLayerImage::AAResultRect(const TRect& rect) const {
  // A strip over the whole image reaches one column and one row past the last cell of results (its
  // corner samples); only the cells hold results, as the pass calculates them.
  CheckRect(rect, FAABuffer ? FWidth : 0, FAABuffer ? FHeight : 0);
  // In an image of 100 by 80, a strip with rows 60 to 80 over the full width becomes columns 0 to
  // 99 and rows 60 to 79. A strip holding just the last column becomes empty, since Left is cut as
  // well.
  TRect cells = rect;
  cells.Right = std::min(cells.Right, AAWidth());
  cells.Bottom = std::min(cells.Bottom, AAHeight());
  cells.Left = std::min(cells.Left, cells.Right);
  cells.Top = std::min(cells.Top, cells.Bottom);
  return cells;
}

// Rows of results are AAWidth() apart, not the image's width.
void TLayerImage::WriteAARect(TStream& stream, const TRect& strip) const {
  const TRect rect = AAResultRect(strip);
  const auto* results = reinterpret_cast<const TFloatColor*>(FAABuffer.get());
  for (int32_t row = rect.Top; row < rect.Bottom && rect.Width() > 0; ++row)
    stream.WriteBuffer(results + static_cast<int64_t>(row) * AAWidth() + rect.Left,
                       static_cast<int64_t>(rect.Width()) * 16);
}

// Cuts the strip just as WriteAARect does, so for images of equal size both sides agree on the
// number of bytes.
void TLayerImage::ReadAARect(TStream& stream, const TRect& strip) {
  const TRect rect = AAResultRect(strip);
  auto* results = reinterpret_cast<TFloatColor*>(FAABuffer.get());
  for (int32_t row = rect.Top; row < rect.Bottom && rect.Width() > 0; ++row)
    stream.ReadBuffer(results + static_cast<int64_t>(row) * AAWidth() + rect.Left,
                      static_cast<int64_t>(rect.Width()) * 16);
}

}  // namespace zv
