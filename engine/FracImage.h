#pragma once
// The pixels of one layer: 16-bit colour codes, 32-bit colours or four floats per pixel, with the
// scratch row of the mirroring code, the result buffer of the anti-aliasing pass and the raw stream
// form that fractal files and render servers move.
#include <emmintrin.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CommonClasses.h"
#include "foundation/GenColor.h"
#include "platform/Exception.h"
#include "platform/Geometry.h"
#include "platform/Stream.h"

namespace zv {

// Pixel formats.
constexpr uint8_t ifIndex = 0;  // 16-bit code
constexpr uint8_t ifColor = 1;  // TPackedColor
constexpr uint8_t ifFloat = 2;  // TFloatColor

// Codes of the index format: gradient positions 0..51199, then the special colours.
constexpr int32_t GradientSteps = 51200;
constexpr uint16_t ciInsideSolid = 51200;
constexpr uint16_t ciOutsideSolid = 51201;
constexpr uint16_t ciUncomputed = 51202;
constexpr uint16_t ciTransformSolid = 51203;  // + the transformation's index

// Calculation threads write pixels while the display thread reads rows of the same image, so every
// pixel access that may meet another thread goes through relaxed atomic words (plain moves on
// x86-64). A float pixel is four such words.
template <class W>
W LoadPixelWord(const uint8_t* address) {
  return std::atomic_ref<W>(*reinterpret_cast<W*>(const_cast<uint8_t*>(address))).load(std::memory_order_relaxed);
}

template <class W>
void StorePixelWord(uint8_t* address, W value) {
  std::atomic_ref<W>(*reinterpret_cast<W*>(address)).store(value, std::memory_order_relaxed);
}

// A rectangle handed to the image lies outside it.
class ELayerImageError : public Exception {
public:
  ELayerImageError() : Exception("Rectangle outside the image") {}
  explicit ELayerImageError(const std::string& message) : Exception(message) {}
};

// The colours of the codes, as the layer publishes them. A published table never changes: the
// layer publishes a new one and keeps the old alive while a calculation may still read it. Codes
// beyond the table (an image read from a file may hold any) are transparent black.
struct TColorTable {
  const TPackedColor* Entries = nullptr;
  int32_t Count = 0;
  TPackedColor Lookup(uint32_t code) const {
    return code < static_cast<uint32_t>(Count) ? Entries[code] : 0;
  }
};

// The float colour of a gradient position: the layer's gradient interpolator.
class TGradientEvaluator : public TObject {
public:
  virtual TFloatColor Evaluate(float position) const = 0;
};

// Pixel reads and writes are not locked: each strip writes only its own rectangle, and nobody
// changes size or format while a calculation runs. The lock guards size and format changes and
// the display thread's reading of rows. Pixels that the display may be reading are written as
// relaxed atomic words, so a row read while strips write it is a mix of old and new pixels,
// never a race.
class TLayerImage : public TLockedObject {
public:
  TLayerImage();
  ~TLayerImage() override;
  TLayerImage(const TLayerImage&) = delete;
  TLayerImage& operator=(const TLayerImage&) = delete;

  // A new size or format reallocates the pixels and fills them with the not-calculated value. A
  // negative size counts as 0; a size beyond the address space raises EOutOfMemory.
  void SetSize(int32_t width, int32_t height);
  void SetWidth(int32_t width) { SetSize(width, FHeight); }
  void SetHeight(int32_t height) { SetSize(FWidth, height); }
  void SetFormat(uint8_t format);
  void ClearUncomputed();
  // The pixels of an image sized under a TUnfilledImageScope are not filled until a whole read fills
  // them or this is called; clears such an image, and does nothing to any other.
  void FinishPendingFill();
  bool IsFillPending() const { return FFillPending; }
  // A rectangle inside the image keeps its pixels; any other gives a cleared image of its size.
  void CropTo(const TRect& rect);

  int32_t GetWidth() const { return FWidth; }
  int32_t GetHeight() const { return FHeight; }
  uint8_t GetFormat() const { return FFormat; }
  int32_t GetBytesPerPixel() const { return FBytesPerPixel; }
  int32_t GetCentreRow() const { return FCentreRow; }
  int32_t GetCentreColumn() const { return FCentreColumn; }
  bool HasPixels() const { return FPixelBlock != nullptr; }
  // Bytes of the raw pixels (without the anti-aliasing buffer).
  int64_t PixelBytes() const { return static_cast<int64_t>(FWidth) * FHeight * FBytesPerPixel; }

  // Pixel access, x the column and y the row, both inside the image (unchecked).
  uint8_t* PixelAddress(int32_t x, int32_t y) const {
    return FPixelBlock.get() + (static_cast<int64_t>(y) * FWidth + x) * FBytesPerPixel;
  }
  // Every point of an index image is stored by SetIndex or SetMapped, so that form is written inline.
  void SetIndex(int32_t x, int32_t y, uint16_t code) {
    if (FFormat == ifIndex)
      StorePixelWord(PixelAddress(x, y), code);
    else
      SetIndexColor(x, y, code);
  }
  void SetMapped(int32_t x, int32_t y, float position) { SetMapped(x, y, position, MappedCode(position)); }
  // The same with the position's code already at hand (it must be MappedCode (position)).
  void SetMapped(int32_t x, int32_t y, float position, uint16_t code) {
    if (FFormat == ifIndex)
      StorePixelWord(PixelAddress(x, y), code);
    else
      SetMappedColor(x, y, position, code);
  }
  // Format 1 clamps each channel to 0..1 (NaN gives 0); format 2 stores the floats as given;
  // format 0 takes no colours.
  void SetColor(int32_t x, int32_t y, const TFloatColor& color);
  TPackedColor GetPackedPixel(int32_t x, int32_t y) const;
  TFloatColor GetFloatPixel(int32_t x, int32_t y) const;
  TFloatColor ColorOfIndex(uint16_t code) const;
  // Count pixels of row y from column x, as colours (codes through the colour table) or as floats;
  // pixels outside the image take the colour of the not-calculated code. They hold the image's
  // lock, so that the size and format stay as they are while the row is read.
  void ReadPackedRow(int32_t x, int32_t y, TPackedColor* output, int32_t count);
  void ReadFloatRow(int32_t x, int32_t y, TFloatColor* output, int32_t count);
  // Every pixel takes the value of another: mapRow (y, sources) names for each column x of row y
  // the source pixel's index (row x width + column), or -1 for the not-calculated value. The new
  // pixels are gathered first and then copied over the image, under the image's lock.
  using TRowSourceMap = std::function<void(int32_t y, int64_t* sources)>;
  void Resample(const TRowSourceMap& mapRow);
  TFloatColor MappedToFloat(float position) const;
  // The code of a gradient position: position x 51200 rounded to the nearest integer (halves to
  // even), modulo 51200; a position that is no finite number gives 0.
  static uint16_t MappedCode(float position) {
    // A mapper's positions lie in [0, 1): rounded in the current mode, as nearbyint rounds, where
    // only 51200 itself wraps.
    if (position >= 0.0f && position < 1.0f) {
      const int32_t code = _mm_cvtsd_si32(_mm_set_sd(static_cast<double>(position) * GradientSteps));
      return static_cast<uint16_t>(code == GradientSteps ? 0 : code);
    }
    return OtherMappedCode(position);
  }

  // True when (x2, y2) lies outside the image or holds exactly the value at (x1, y1).
  bool SamePixel(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  // Columns x .. right - 1 of rows y .. bottom - 1 (clipped to the image) take the value of (x, y).
  void FillFromPixel(int32_t x, int32_t y, int32_t bottom, int32_t right);

  // The scratch row; runs are clipped to the row and to the buffer.
  void CopyToRowBuffer(int32_t x, int32_t y, int32_t count);
  void ReverseRowBuffer();
  void CopyFromRowBuffer(int32_t x, int32_t y);

  // The anti-aliasing results: (width - 1) x (height - 1) float pixels (format 2 only).
  void EnsureAABuffer();
  bool HasAABuffer() const { return FHasAABuffer; }
  void SetAAPixel(int32_t x, int32_t y, const TFloatColor& color) {
    reinterpret_cast<TFloatColor*>(FAABuffer.get())[static_cast<int64_t>(y) * AAWidth() + x] = color;
  }
  TFloatColor GetAAPixel(int32_t x, int32_t y) const {
    return reinterpret_cast<const TFloatColor*>(FAABuffer.get())[static_cast<int64_t>(y) * AAWidth() + x];
  }
  // Moves the results into the first width - 1 pixels of rows 0 .. height - 2 and frees the buffer.
  void CommitAABuffer();

  // The raw form: every row, then the anti-aliasing buffer when there is one. No header: the reader
  // must already have the size, the format and the buffer. A read that fails into an image whose fill
  // is pending fills the rows it did not complete. With from < to, progress from .. to is
  // reported row by row through the progress manager. Nothing moves for an image of size 0.
  void WriteToStream(TStream& stream, int32_t fromPercent = 0, int32_t toPercent = 0) const;
  void ReadFromStream(TStream& stream, int32_t fromPercent = 0, int32_t toPercent = 0);
  // The rows of a rectangle of pixels, or of anti-aliasing results; ELayerImageError when the
  // rectangle does not lie inside.
  void WriteRect(TStream& stream, const TRect& rect) const;
  void ReadRect(TStream& stream, const TRect& rect);
  // The anti-aliasing results of a strip's cells: the part of its rectangle that holds results.
  void WriteAARect(TStream& stream, const TRect& strip) const;
  void ReadAARect(TStream& stream, const TRect& strip);

  // The layer's colour table; the image only reads it.
  void SetColorTable(const TColorTable* table) { FColorTable.store(table, std::memory_order_release); }
  const TColorTable* GetColorTable() const { return FColorTable.load(std::memory_order_acquire); }
  TPackedColor TableColor(uint16_t code) const {
    const TColorTable* table = GetColorTable();
    return table ? table->Lookup(code) : 0;
  }
  void SetInterpolator(std::unique_ptr<TGradientEvaluator> interpolator) { FInterpolator = std::move(interpolator); }
  TGradientEvaluator* GetInterpolator() const { return FInterpolator.get(); }

private:
  struct TDataDeleter {
    void operator()(uint8_t* data) const;
  };
  using TDataBlock = std::unique_ptr<uint8_t, TDataDeleter>;

  static uint16_t OtherMappedCode(float position);
  void SetIndexColor(int32_t x, int32_t y, uint16_t code);
  void SetMappedColor(int32_t x, int32_t y, float position, uint16_t code);
  static TDataBlock AllocBlock(int64_t pixels, int32_t bytesPerPixel);
  void Reallocate(int32_t width, int32_t height, uint8_t format);
  void SizeRowBuffer(int32_t pixels);
  void AllocAABuffer();
  int32_t AAWidth() const { return FWidth > 1 ? FWidth - 1 : 0; }
  int32_t AAHeight() const { return FHeight > 1 ? FHeight - 1 : 0; }
  // Writes the value of a pixel to count pixels starting at the destination.
  void FillRun(uint8_t* destination, const uint8_t* value, int64_t count) const;
  // rowsDone: the rows moved whole, also when a failure ends the move.
  void MoveRows(TStream& stream, bool writing, int32_t fromPercent, int32_t toPercent, int32_t& rowsDone) const;
  // Fills the rows from this one to the last with the not-calculated value.
  void ClearRowsFrom(int32_t row);
  void CheckRect(const TRect& rect, int32_t width, int32_t height) const;
  TRect AAResultRect(const TRect& strip) const;

  TDataBlock FPixelBlock;
  uint8_t FFormat = ifIndex;
  int32_t FCentreRow = 0;
  int32_t FCentreColumn = 0;
  int32_t FHeight = 0;
  std::unique_ptr<TGradientEvaluator> FInterpolator;
  int32_t FRowCount = 0;  // pixels held by the scratch row
  std::vector<uint8_t> FRowBuffer;
  int32_t FBytesPerPixel = 2;
  TDataBlock FAABuffer;
  bool FHasAABuffer = false;
  std::atomic<const TColorTable*> FColorTable{nullptr};
  int32_t FWidth = 0;
  bool FFillPending = false;
};

// While one lives, images (re)allocated on this thread skip filling their pixels with the
// not-calculated value: the caller reads every such image whole from a stream next, and calls
// FinishPendingFill on each before anything else may see it. Saves writing each pixel twice.
class TUnfilledImageScope {
public:
  TUnfilledImageScope();
  ~TUnfilledImageScope();
  TUnfilledImageScope(const TUnfilledImageScope&) = delete;
  TUnfilledImageScope& operator=(const TUnfilledImageScope&) = delete;
};

// The size of a layer's preview: 0 x 0 for an empty image, else 27 pixels on the shorter side and
// up to 36 on the longer one, keeping the aspect.
void LayerPreviewSize(int32_t width, int32_t height, int32_t& previewWidth, int32_t& previewHeight);

// Bytes per pixel of a format: 2, 4 or 16; ELayerImageError for any other format.
int32_t BytesPerPixelOf(uint8_t format);

}  // namespace zv
