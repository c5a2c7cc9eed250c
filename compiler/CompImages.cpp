/*
 * Loads BMP, PNG and JPEG pictures, samples them with a cubic filter and exposes them to formulas
 * as the system class "Image". A class declaration holds one image, filled by LoadImage through
 * the first importer that accepts the file. The constructor routine lends that image to an object
 * by reference, and the routines that change pixels first go through ImageUnshare, which gives the
 * object its own copy if the image is shared. Importers build a complete TPixelBuffer before
 * TakePixels hands it over, so a failed load leaves the target image as it was.
 */
#include "compiler/CompImages.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "compiler/CompErrors.h"
#include "compiler/CompExecutable.h"
#include "compiler/CompRunTimeContext.h"
#include "foundation/GenJPEG.h"
#include "foundation/GenPNG.h"
#include "foundation/GenUtils.h"
#include "foundation/bigfloat/HugeBase.h"
#include "platform/AsciiText.h"
#include "platform/Stream.h"

namespace zv {

// ---- limits

bool ImageSizeAllowed(int64_t width, int64_t height) {
  // The sides are tested before the product, so the multiplication is reached only with two small
  // non-negative factors and cannot overflow. A side of 0 is allowed and means an empty image.
  return width >= 0 && height >= 0 && width <= MaxImageSide && height <= MaxImageSide &&
         width * height <= MaxImagePixels;
}

std::string ImageSizeLimitText(int64_t width, int64_t height) {
  return "Image size " + std::to_string(width) + " x " + std::to_string(height) + " exceeds the limit of " +
         std::to_string(MaxImageSide) + " x " + std::to_string(MaxImageSide) + " and " +
         std::to_string(MaxImagePixels) + " pixels";
}

// ---- TSystemImage

void* TSystemImage::FindInterface(const TGuid& iid) {
  if (iid == ISystemImage::IID) return static_cast<ISystemImage*>(this);
  return TInterfacedObject::FindInterface(iid);
}

// The buffer comes from calloc or realloc, so it has to go back through free; delete would be
// undefined behaviour.
void TPixelBuffer::TFree::operator()(TPackedColor* pixels) const { std::free(pixels); }

// Gives a zeroed buffer, which is transparent black in every pixel. At least one element is
// requested because calloc may return null for a size of 0, which would look like a failure here.
// The old buffer is replaced only after the allocation has succeeded.
void TPixelBuffer::Allocate(int64_t count) {
  auto* pixels = static_cast<TPackedColor*>(std::calloc(static_cast<size_t>(std::max<int64_t>(count, 1)), sizeof(TPackedColor)));
  if (pixels == nullptr) throw std::bad_alloc();
  FPixels.reset(pixels);
}

// Enlarges the buffer and keeps its contents; the added pixels are uninitialised until the caller
// writes them. With no buffer yet, realloc acts as malloc. When it fails, the old block is still
// valid and still owned by FPixels.
void TPixelBuffer::Grow(int64_t count) {
  void* pixels = std::realloc(FPixels.get(), static_cast<size_t>(std::max<int64_t>(count, 1)) * sizeof(TPackedColor));
  if (pixels == nullptr) throw std::bad_alloc();
  (void)FPixels.release();
  // Ownership of the old pointer was given up just before, because realloc has already freed or
  // reused that block; a plain reset would free it a second time.
  FPixels.reset(static_cast<TPackedColor*>(pixels));
}

// Copies size and pixels into a new buffer first and changes the fields last, so a failed
// allocation leaves this image intact.
void TSystemImage::Assign(ISystemImage& source) {
  if (&source == this) return;
  const int32_t width = source.GetWidth(), height = source.GetHeight();
  const int64_t count = int64_t{width} * height;
  TPixelBuffer copy;
  copy.Allocate(count);
  if (count > 0) std::memcpy(copy.Data(), source.GetPixels(), static_cast<size_t>(count) * sizeof(TPackedColor));
  FPixels = std::move(copy);
  FWidth = width;
  FHeight = height;
}

// Negative sides count as 0. A size over the limit returns false and changes nothing, and an
// unchanged size keeps the pixels. Any other size discards the old picture and starts with a
// cleared one; nothing is scaled or cropped.
bool TSystemImage::SetSize(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (!ImageSizeAllowed(width, height)) return false;
  if (width == FWidth && height == FHeight) return true;
  TPixelBuffer cleared;
  cleared.Allocate(int64_t{width} * height);
  FPixels = std::move(cleared);
  FWidth = width;
  FHeight = height;
  return true;
}

// Takes over the buffer without copying. The caller must supply at least width * height pixels,
// top row first. The limit is checked before the move, so an exception leaves both the image and
// the caller's buffer untouched.
void TSystemImage::TakePixels(int32_t width, int32_t height, TPixelBuffer&& pixels) {
  if (!ImageSizeAllowed(width, height)) throw EImageLoadError(ImageSizeLimitText(width, height));
  FPixels = std::move(pixels);
  FWidth = width;
  FHeight = height;
}

// ---- reading

namespace {

constexpr TFloatColor TransparentBlack{0, 0, 0, 0};
// Below this alpha a pixel counts as transparent and lends its neighbour's colour.
constexpr float TransparentAlpha = 0.005f;

// The control points between p1 and p2 keep the curve within them: on a monotone run each is the
// harmonic blend of the two neighbouring slopes, at a local extreme the curve is flat.
bool StrictlyMonotone(float a, float b, float c) { return (a < b && b < c) || (a > b && b > c); }

// Evaluates a cubic Bezier curve from p1 (t = 0) to p2 (t = 1) with the inner control points b and
// c, multiplied out in powers of t. For 0, 1, 2, 3 and t = 0.5, b and c are both 1.5 and the
// result is 1 + 0.75 - 0.375 + 0.125 = 1.5.
float CubicChannel(float p0, float p1, float p2, float p3, float t) {
  float b = p1, c = p2;
  if (StrictlyMonotone(p0, p1, p2)) {
    const float d1 = p1 - p0, d2 = p2 - p1;
    // Both slopes have the same sign and are not 0 here, so the divisor cannot be 0 and the step
    // stays shorter than d2.
    b = p1 + d1 * d2 / (d1 + d2);
  }
  if (StrictlyMonotone(p1, p2, p3)) {
    const float e1 = p2 - p1, e2 = p3 - p2;
    c = p2 - e1 * e2 / (e1 + e2);
  }
  const float t2 = t * t, t3 = t2 * t;
  return p1 + t * (3 * b - 3 * p1) + t2 * (3 * p1 - 6 * b + 3 * c) + t3 * (3 * b - p1 - 3 * c + p2);
}

}  // namespace

// Coordinates outside the image are legal and read as transparent black, which lets the cubic
// filter reach past the edges without tests of its own. The 64-bit y also keeps the index
// calculation in 64 bits.
TFloatColor ImageGetPixel(ISystemImage* image, int64_t x, int64_t y) {
  if (image == nullptr || x < 0 || y < 0 || x >= image->GetWidth() || y >= image->GetHeight())
    return TransparentBlack;
  return PackedToFloatColor(image->GetPixels()[x + y * image->GetWidth()]);
}

TFloatColor ImageCubic(const TFloatColor& c0, const TFloatColor& c1, const TFloatColor& c2, const TFloatColor& c3,
                       float t) {
  float TFloatColor::*const colourChannels[] = {&TFloatColor::Red, &TFloatColor::Green, &TFloatColor::Blue};
  TFloatColor result;
  for (float TFloatColor::*channel : colourChannels) {
    float p0 = c0.*channel, p1 = c1.*channel, p2 = c2.*channel, p3 = c3.*channel;
    // The order matters: the inner points are repaired first, from each other, and the outer ones
    // then copy a repaired neighbour. With c1 transparent and a red of 0.8 in c2, p1 becomes 0.8,
    // so the edge fades in alpha without darkening towards black.
    if (c1.Alpha < TransparentAlpha) p1 = p2;
    if (c2.Alpha < TransparentAlpha) p2 = p1;
    if (c0.Alpha < TransparentAlpha) p0 = p1;
    if (c3.Alpha < TransparentAlpha) p3 = p2;
    result.*channel = CubicChannel(p0, p1, p2, p3, t);
  }
  // Alpha is interpolated from the unrepaired values, since it is what makes the edge fade out.
  result.Alpha = CubicChannel(c0.Alpha, c1.Alpha, c2.Alpha, c3.Alpha, t);
  return result;
}

// Maps the square from -1 to 1 in both directions onto the whole image, whatever its proportions.
// The imaginary axis points up while rows count down, hence 1 - im. For a width of 200, re = 0
// gives x = 100.
TFloatColor ImageGetColor(ISystemImage* image, double re, double im) {
  if (image == nullptr) return TransparentBlack;
  const int32_t width = image->GetWidth(), height = image->GetHeight();
  if (width == 0 || height == 0) return TransparentBlack;
  const double x = width * 0.5 * (re + 1);
  const double y = height * 0.5 * (1 - im);
  // Points slightly outside still pass, so that the edge can blend into transparency. Written as a
  // negated condition, the test also rejects NaN, and it keeps the values given to FloorToInt
  // small.
  if (!(-1 < x && x < width + 1 && -1 < y && y < height + 1)) return TransparentBlack;
  // Rounding down rather than towards 0 keeps the fractions from 0 to 1 left of and above the
  // image too: x = -0.5 gives ix = -1 and fx = 0.5.
  const int64_t ix = FloorToInt(x), iy = FloorToInt(y);
  const auto fx = static_cast<float>(x - ix), fy = static_cast<float>(y - iy);
  TFloatColor rows[4];
  // Filters four neighbouring rows horizontally at fx; the four results are then filtered
  // vertically at fy.
  for (int r = 0; r < 4; ++r) {
    const int64_t row = iy - 1 + r;
    rows[r] = ImageCubic(ImageGetPixel(image, ix - 1, row), ImageGetPixel(image, ix, row),
                         ImageGetPixel(image, ix + 1, row), ImageGetPixel(image, ix + 2, row), fx);
  }
  return ImageCubic(rows[0], rows[1], rows[2], rows[3], fy);
}

// ---- Image objects

ISystemImage* ImageUnshare(void* object) {
  // Returns an image the object may modify: its own one if it is not shared, otherwise a copy, or
  // a new image if the field is null. Call it before writing pixels and use the returned pointer,
  // as the field may have changed.
  ISystemImage*& field = ObjectImage(object);
  if (field != nullptr && !field->GetShared()) return field;
  TImageRef own = TSystemImage::Create();
  if (field != nullptr) own->Assign(*field);
  // The copy is complete at this point, so an exception from Assign has left the field alone.
  // `old` takes over the field's reference and releases it on return.
  TImageRef old = TImageRef::Adopt(std::exchange(field, nullptr));
  field = own.Get();
  // The field needs a reference of its own, because `own` drops its reference at the end of the
  // function.
  field->_AddRef();
  return field;
}

namespace {

// A run-time message for the object's owner, whose address is the object's first word.
void ImageRunTimeMessage(void* object, const std::string& text) {
  // A running context with a non-zero MessageSwitch suppresses the message; without a running
  // context it is reported.
  const TRunTimeContext* running = RunningContext();
  if (running != nullptr && running->Common.MessageSwitch != 0) return;
  ErrorManager().AddRunTimeMessage(*static_cast<void**>(object), -1, reNone, text, TSourcePosition{}, "");
}

}  // namespace

// The new image gains its reference before the old one loses its own, so assigning an object's
// image to itself cannot destroy it in between. The field must already be null or hold a counted
// reference, because its previous value is released.
void ImageConstruct(void* object, ISystemImage* classImage) noexcept {
  if (classImage != nullptr) classImage->_AddRef();
  if (ISystemImage* old = std::exchange(ObjectImage(object), classImage)) old->_Release();
}

// Leaves the field null, so a second call does nothing.
void ImageDestruct(void* object) noexcept {
  if (ISystemImage* old = std::exchange(ObjectImage(object), nullptr)) old->_Release();
}

// With another object, only the reference is taken over and no pixels are copied. With null, the
// object ends up with an empty image.
void ImageAssign(void* object, void* other) noexcept {
  if (other != nullptr) {
    ImageConstruct(object, ObjectImage(other));
    return;
  }
  RunGuarded([&] {
    ISystemImage*& field = ObjectImage(object);
    // Dropping a shared image first spares ImageUnshare from copying pixels that SetSize would
    // discard at once.
    if (field != nullptr && field->GetShared()) ImageDestruct(object);
    ImageUnshare(object)->SetSize(0, 0);
  });
}

void ImageGetColorDouble(void* object, const double* z, TFloatColor* result) noexcept {
  *result = ImageGetColor(ObjectImage(object), z[0], z[1]);
}

void ImageGetColorExtended(void* object, const long double* z, TFloatColor* result) noexcept {
  *result = ImageGetColor(ObjectImage(object), static_cast<double>(z[0]), static_cast<double>(z[1]));
}

void ImageGetColorHuge(void* object, THugeFloatBase* const* z, TFloatColor* result) noexcept {
  *result = TransparentBlack;
  // A missing part of the number leaves the transparent result set above.
  if (z[0] == nullptr || z[1] == nullptr) return;
  *result = ImageGetColor(ObjectImage(object), static_cast<double>(z[0]->GetExtended()),
                          static_cast<double>(z[1]->GetExtended()));
}

bool ImageGetEmpty(void* object) noexcept {
  const ISystemImage* image = ObjectImage(object);
  return image == nullptr || ImageGetWidth(object) == 0 || ImageGetHeight(object) == 0;
}

int32_t ImageGetHeight(void* object) noexcept {
  ISystemImage* image = ObjectImage(object);
  return image == nullptr ? 0 : image->GetHeight();
}

void ImageGetPixelRoutine(void* object, int32_t x, int32_t y, TFloatColor* result) noexcept {
  *result = ImageGetPixel(ObjectImage(object), x, y);
}

int32_t ImageGetWidth(void* object) noexcept {
  ISystemImage* image = ObjectImage(object);
  return image == nullptr ? 0 : image->GetWidth();
}

// The limit is tested before ImageUnshare, so a refused size reports a message and leaves the
// object's image as it was. Negative sides count as 0: -5 x 10 becomes 0 x 10.
void ImageResize(void* object, int32_t width, int32_t height) noexcept {
  RunGuarded([&] {
    if (!ImageSizeAllowed(std::max(width, 0), std::max(height, 0))) {
      ImageRunTimeMessage(object, ImageSizeLimitText(width, height));
      return;
    }
    ImageUnshare(object)->SetSize(width, height);
  });
}

// Unshares before writing, so the change does not show in a shared image. Coordinates outside the
// image are ignored.
void ImageSetPixel(void* object, int32_t x, int32_t y, const TFloatColor* color) noexcept {
  RunGuarded([&] {
    ISystemImage* image = ImageUnshare(object);
    if (x < 0 || y < 0 || x >= image->GetWidth() || y >= image->GetHeight()) return;
    image->GetPixels()[x + int64_t{y} * image->GetWidth()] = FloatColorToPacked(*color);
  });
}

// ---- importers

namespace {

// The extension with its dot, as the last dot of the file name (not of a folder) starts it.
std::string FileExtension(const std::string& fileName) {
  // A dot before the last slash belongs to a folder: "a.b/picture" has no extension, while
  // "a.b/picture.png" gives ".png".
  const size_t slash = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return fileName.substr(dot);
}

// Assembles the value byte by byte, independent of the machine's byte order and of alignment. The
// bytes are widened first because shifting a promoted int by 24 could reach its sign bit.
uint32_t LittleEndian32(const uint8_t* bytes) {
  return bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}
uint16_t LittleEndian16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

[[noreturn]] void RaiseCouldNotOpen(const std::string& fileName) {
  throw EImageLoadError("Could not open image '" + fileName + "'");
}

constexpr int32_t BmpFileHeaderSize = 14;
constexpr int32_t BmpInfoHeaderSize = 40;

}  // namespace

// Returns false when the file is not for this importer, so that the next one is tried; throws when
// it is a BMP that cannot be used.
bool TBitmapImageImporter::Import(TSystemImage& image, const std::string& fileName) {
  if (!SameTextAscii(FileExtension(fileName), ".bmp")) return false;
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  uint8_t header[BmpFileHeaderSize];
  if (file.Read(header, sizeof header) < BmpFileHeaderSize || LittleEndian16(header) != 19778) return false;
  uint8_t info[BmpInfoHeaderSize];
  if (file.Read(info, sizeof info) < BmpInfoHeaderSize) RaiseCouldNotOpen(fileName);
  // The conversion to int32_t comes before the widening, so a negative size in the file stays
  // negative and is refused below instead of turning into a huge positive one.
  const int64_t width = static_cast<int32_t>(LittleEndian32(info + 4));
  const int64_t height = static_cast<int32_t>(LittleEndian32(info + 8));
  const uint16_t planes = LittleEndian16(info + 12), bits = LittleEndian16(info + 14);
  const uint32_t compression = LittleEndian32(info + 16);
  if (planes != 1 || compression != 0 || width <= 0 || height <= 0 || (bits != 24 && bits != 32))
    throw EImageLoadError("Only uncompressed 24-bit or 32-bit BMP files are supported");
  if (!ImageSizeAllowed(width, height)) throw EImageLoadError(ImageSizeLimitText(width, height));
  // The rows must all be there before anything is allocated for them.
  const int64_t bytesPerPixel = bits / 8;
  // Each row is padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and occupy 12.
  const int64_t rowSize = (width * bytesPerPixel + 3) & ~int64_t{3};
  const int64_t offset = LittleEndian32(header + 10);
  if (offset + rowSize * height > file.GetSize()) RaiseCouldNotOpen(fileName);
  // The pixel data need not follow the headers directly, so the position comes from the file
  // header.
  file.Seek(offset, TSeekOrigin::soBeginning);
  TPixelBuffer pixels;
  pixels.Allocate(width * height);
  std::vector<uint8_t> row(static_cast<size_t>(rowSize));
  bool anyAlpha = false;
  // The file stores the bottom row first; filling the buffer from its last row upwards puts the
  // top row first.
  for (int64_t y = height - 1; y >= 0; --y) {
    if (file.Read(row.data(), rowSize) != rowSize) RaiseCouldNotOpen(fileName);
    TPackedColor* target = pixels.Data() + y * width;
    const uint8_t* source = row.data();
    for (int64_t x = 0; x < width; ++x, source += bytesPerPixel) {
      const uint8_t alpha = bytesPerPixel == 4 ? source[3] : 255;
      anyAlpha |= alpha != 0;
      // The file's order is blue, green, red, alpha. The bytes 0x10, 0x20, 0x30 of a 24-bit pixel
      // become 0xFF302010.
      target[x] = uint32_t{alpha} << 24 | uint32_t{source[2]} << 16 | uint32_t{source[1]} << 8 | source[0];
    }
  }
  // The fourth byte is reserved in most 32-bit files and written as 0: such a picture is opaque.
  if (!anyAlpha)
    for (int64_t i = 0; i < width * height; ++i) pixels.Data()[i] |= 0xFF000000u;
  image.TakePixels(static_cast<int32_t>(width), static_cast<int32_t>(height), std::move(pixels));
  return true;
}

// Accepts either extension, then lets the reader decide: an invalid reader returns false, which
// passes the file on to the next importer.
bool TGenericImageImporter::Import(TSystemImage& image, const std::string& fileName) {
  const std::string extension = FileExtension(fileName);
  if (!SameTextAscii(extension, FExtension1) && !SameTextAscii(extension, FExtension2)) return false;
  const std::unique_ptr<TGenericImageReader> reader = FFactory(fileName);
  if (!reader->IsValid()) return false;
  const int32_t width = reader->GetWidth(), height = reader->GetHeight();
  if (!ImageSizeAllowed(width, height)) throw EImageLoadError(ImageSizeLimitText(width, height));
  // The buffer grows with the rows that arrive, so a header's size costs nothing until its data is there.
  TPixelBuffer pixels;
  // Capacity counts pixels and at least doubles, up to the full size. With 100 x 10 pixels it
  // grows to 100, 200, 400, 800 and finally 1000.
  int64_t capacity = 0;
  for (int64_t y = 0; y < height; ++y) {
    if ((y + 1) * width > capacity) {
      capacity = std::min<int64_t>(std::max<int64_t>(capacity * 2, (y + 1) * width), int64_t{width} * height);
      pixels.Grow(capacity);
    }
    // The address is computed anew for each row, since Grow may have moved the buffer.
    reader->ReadLine(pixels.Data() + y * width);
  }
  image.TakePixels(width, height, std::move(pixels));
  return true;
}

// The list is built once, on first use, and its order is the order in which ImportImageFile tries
// the importers.
const std::vector<std::unique_ptr<TImageImporter>>& ImageImporters() {
  static const std::vector<std::unique_ptr<TImageImporter>> importers = [] {
    std::vector<std::unique_ptr<TImageImporter>> list;
    list.push_back(std::make_unique<TBitmapImageImporter>());
    list.push_back(std::make_unique<TGenericImageImporter>(
        ".png", ".png", [](const std::string& name) -> std::unique_ptr<TGenericImageReader> {
          return std::make_unique<TPNGReader>(name);
        }));
    list.push_back(std::make_unique<TGenericImageImporter>(
        ".jpg", ".jpeg", [](const std::string& name) -> std::unique_ptr<TGenericImageReader> {
          return std::make_unique<TJPEGReader>(name);
        }));
    return list;
  }();
  return importers;
}

// Returns the image from the first importer that accepts the file. A file that cannot be opened
// and a file no importer accepts end in the same error; exceptions other than EFOpenError pass
// through with their own message.
TImageRef ImportImageFile(const std::string& fileName) {
  TImageRef result = TSystemImage::Create();
  auto& image = static_cast<TSystemImage&>(*result);
  try {
    for (const auto& importer : ImageImporters())
      if (importer->Import(image, fileName)) return result;
  } catch (const EFOpenError&) {
    // A missing file, or one that is no regular file, is an image that cannot be opened.
  }
  RaiseCouldNotOpen(fileName);
}

// ---- the preview

TPackedColor TImagePreviewBitmap::GetPixel(int x, int y) {
  // Needs an image and coordinates inside the size reported by GetSourceSize; neither is tested
  // here.
  return FImage.Get()->GetPixels()[x + int64_t{y} * FImage->GetWidth()];
}

void TImagePreviewBitmap::GetSourceSize(int& width, int& height) {
  width = FImage ? FImage->GetWidth() : 0;
  height = FImage ? FImage->GetHeight() : 0;
}

// Fits the picture into 120 x 90 with its proportions kept, enlarging small ones. 400 x 200
// compares 24000 with 36000 and gives 120 x 60; 200 x 300 gives 60 x 90. Division rounds down, so
// a very thin picture can get a side of 0.
void ImagePreviewSize(int32_t width, int32_t height, int32_t& previewWidth, int32_t& previewHeight) {
  previewWidth = previewHeight = 0;
  if (width <= 0 || height <= 0) return;
  if (int64_t{height} * 120 < int64_t{width} * 90) {
    previewWidth = 120;
    previewHeight = static_cast<int32_t>(int64_t{height} * 120 / width);
  } else {
    previewWidth = static_cast<int32_t>(int64_t{width} * 90 / height);
    previewHeight = 90;
  }
}

// ---- the class "Image"

namespace {

// Not an identifier, so formula code never names the field.
const char* const ImageFieldName = "(image)";

}  // namespace

TSystemImageClass::TSystemImageClass(TSystemClass* parent)
    : TSystemClass("Image", parent), FImage(TSystemImage::Create()) {
  FPreview.SetImage(FImage);
  const auto routine = [](auto function) { return reinterpret_cast<const void*>(function); };
  AddMethod("Image", routine(&ImageConstructorRoutine), NoArguments, tyUnknown);
  // Only the class directly below the object class adds the field and the methods; a declaration
  // derived from it gets just its own image and constructor.
  if (parent != GetObjectClass()) return;
  AddField(ImageFieldName, tyPointer);
  AddMethod("~Image", routine(&ImageDestruct), NoArguments, tyUnknown);
  AddMethod("assign", routine(&ImageAssign), {tyObject, tyUnknown, tyUnknown}, tyUnknown);
  AddMethodEx("getColor", routine(&ImageGetColorDouble), routine(&ImageGetColorExtended),
              routine(&ImageGetColorHuge), {tyComplex, tyUnknown, tyUnknown}, tyColor);
  AddMethod("getEmpty", routine(&ImageGetEmpty), NoArguments, tyBool);
  AddMethod("getHeight", routine(&ImageGetHeight), NoArguments, tyInt);
  AddMethod("getPixel", routine(&ImageGetPixelRoutine), {tyInt, tyInt, tyUnknown}, tyColor);
  AddMethod("getWidth", routine(&ImageGetWidth), NoArguments, tyInt);
  AddMethod("resize", routine(&ImageResize), {tyInt, tyInt, tyUnknown}, tyUnknown);
  AddMethod("setPixel", routine(&ImageSetPixel), {tyInt, tyInt, tyColor}, tyUnknown);
}

std::unique_ptr<TSystemLinkContext> TSystemImageClass::CreateLinkContext(TLinkContext& linkContext) {
  return std::make_unique<TSystemImageLinkContext>(*this, linkContext);
}

// The shared base class is never deleted. Any other declaration deletes itself when its last user
// releases it, so the caller must not touch it afterwards.
void TSystemImageClass::Release() {
  if (this == GetImageClass()) return;
  if (UseCount < 2)
    delete this;
  else
    --UseCount;
}

void TSystemImageClass::LoadImage(const std::string& fileName) {
  // Importing into a local first means that a failed load throws before the old image, file name
  // or preview is changed.
  TImageRef image = ImportImageFile(fileName);
  FImage = std::move(image);
  FImageFileName = fileName;
  FPreview.SetImage(FImage);
  UpdatePreview();
}

void TSystemImageClass::UpdatePreview() {
  int32_t width = 0, height = 0;
  ImagePreviewSize(FImage->GetWidth(), FImage->GetHeight(), width, height);
  FPreview.SetSize(width, height);
  FPreview.Render();
}

// The cast relies on the link context being the one CreateLinkContext made; the object then shares
// the image of its class until it is modified.
void ImageConstructorRoutine(void* object, const TSystemLinkContext* linkContext) noexcept {
  ImageConstruct(object, static_cast<const TSystemImageLinkContext*>(linkContext)->Image());
}

// Creates and registers the class on the first call and keeps it for the life of the program. Its
// address identifies image classes in Release and IsImageClassParam.
TSystemImageClass* GetImageClass() {
  static TSystemImageClass* const imageClass = [] {
    auto* made = new TSystemImageClass(GetObjectClass());
    RegisterSystemClass(made);
    return made;
  }();
  return imageClass;
}

// Makes a new declaration derived from the image class, with an empty image if no file name is
// given. The unique_ptr frees the declaration if LoadImage throws; afterwards the reference
// receives it.
std::unique_ptr<TConcreteClassParamReference> CreateImageParamReference(const std::string& fileName) {
  auto declaration = std::make_unique<TSystemImageClass>(GetImageClass());
  if (!fileName.empty()) declaration->LoadImage(fileName);
  return std::make_unique<TConcreteClassParamReference>(declaration.release());
}

bool IsImageClassParam(const TClassParam& param) { return param.GetInfo().BaseClass == GetImageClass(); }

// Returns null for a parameter of another base class, and also when its reference is not a
// concrete one to an image declaration, so callers must test the result.
TSystemImageClass* GetImageParamClass(const TClassParam& param) {
  if (!IsImageClassParam(param)) return nullptr;
  const auto* reference = dynamic_cast<const TConcreteClassParamReference*>(param.ClassReference());
  return reference == nullptr ? nullptr : dynamic_cast<TSystemImageClass*>(reference->Declaration());
}

}  // namespace zv
