#pragma once
// The formula language's Image class on the program's side: the reference-counted picture that
// objects and class parameters share until a write unshares it, bicubic reading, the native routines
// that compiled code reaches through stubs, and the importers that load BMP, PNG and JPEG files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompInternalObjects.h"
#include "foundation/GenClasses.h"
#include "foundation/GenColor.h"
#include "foundation/anim/AnimGeneral.h"
#include "platform/Exception.h"

namespace zv {

class THugeFloatBase;

// ---- limits

// A picture's sides and pixel count; sizes past them are refused whole, whatever asks for them.
constexpr int32_t MaxImageSide = 65535;
constexpr int64_t MaxImagePixels = int64_t{1} << 28;
bool ImageSizeAllowed(int64_t width, int64_t height);
// The message a refused size gives.
std::string ImageSizeLimitText(int64_t width, int64_t height);

class EImageLoadError : public Exception {
public:
  using Exception::Exception;
};

// ---- the picture

class ISystemImage : public IInterface {
public:
  static constexpr TGuid IID{0x3CE4669E, 0xF8CF, 0x430B, {0x93, 0xD2, 0x79, 0x06, 0xA0, 0xF1, 0xA4, 0x3F}};
  // Same size as the source, its pixels copied.
  virtual void Assign(ISystemImage& source) = 0;
  // Row after row from the top, width x height.
  virtual TPackedColor* GetPixels() = 0;
  virtual int32_t GetHeight() = 0;
  // More than one reference holds it.
  virtual bool GetShared() = 0;
  virtual int32_t GetWidth() = 0;
  // Negative sizes count as 0; a new size clears every pixel to transparent black, the same size
  // changes nothing. A size past the limits is refused (false) and nothing changes.
  virtual bool SetSize(int32_t width, int32_t height) = 0;

protected:
  ~ISystemImage() = default;
};

using TImageRef = TIntfRef<ISystemImage>;

// Pixel memory from the system's zeroed pages: a large picture costs memory only where it is written.
class TPixelBuffer {
public:
  // count pixels of transparent black; raises std::bad_alloc when there is no memory.
  void Allocate(int64_t count);
  // Room for count pixels, the first ones kept; the new ones are undefined.
  void Grow(int64_t count);
  TPackedColor* Data() const { return FPixels.get(); }

private:
  struct TFree {
    void operator()(TPackedColor* pixels) const;
  };
  std::unique_ptr<TPackedColor, TFree> FPixels;
};

class TSystemImage final : public TWithInterfaces<TInterfacedObject, ISystemImage> {
public:
  void Assign(ISystemImage& source) override;
  TPackedColor* GetPixels() override { return FPixels.Data(); }
  int32_t GetHeight() override { return FHeight; }
  bool GetShared() override { return GetRefCount() > 1; }
  int32_t GetWidth() override { return FWidth; }
  bool SetSize(int32_t width, int32_t height) override;

  // Takes over pixels that an importer has read, width x height of them, within the limits.
  void TakePixels(int32_t width, int32_t height, TPixelBuffer&& pixels);

  // A new image with no reference yet counted on it.
  static TImageRef Create() { return TImageRef(new TSystemImage); }

protected:
  void* FindInterface(const TGuid& iid) override;

private:
  TSystemImage() = default;
  TPixelBuffer FPixels;
  int32_t FHeight = 0;
  int32_t FWidth = 0;
};

// ---- reading

// Pixel x (column) of row y as a float colour; transparent black outside the picture.
TFloatColor ImageGetPixel(ISystemImage* image, int64_t x, int64_t y);
// The bezier through c1 and c2 at t (0 to 1), channel by channel, in single precision; c0 and c3
// shape the tangents, and transparent pixels lend no colour to their neighbours.
TFloatColor ImageCubic(const TFloatColor& c0, const TFloatColor& c1, const TFloatColor& c2, const TFloatColor& c3,
                       float t);
// The bicubic colour at z: Re -1..1 spans the width left to right, Im 1..-1 the height top to bottom.
TFloatColor ImageGetColor(ISystemImage* image, double re, double im);

// ---- Image objects as compiled code holds them

// An Image object's one field, its counted image reference, follows the object's first word.
constexpr int32_t ImageFieldOffset = 8;
inline ISystemImage*& ObjectImage(void* object) {
  return *reinterpret_cast<ISystemImage**>(static_cast<uint8_t*>(object) + ImageFieldOffset);
}
// The object's own picture: a shared one is replaced by a copy first, a missing one by an empty one.
ISystemImage* ImageUnshare(void* object);

// The native routines as the stubs call them (System V): the object first, then the arguments, ints
// by value and complex and colour values by the address of their slot, then the address of a colour
// result. None throws: a failure becomes the abort code of the running code.
void ImageConstruct(void* object, ISystemImage* classImage) noexcept;
void ImageDestruct(void* object) noexcept;
// With null: the object keeps a picture of its own, sized 0 x 0.
void ImageAssign(void* object, void* other) noexcept;
// The complex argument: two doubles; two extended values 16 bytes apart; two arbitrary-precision
// numbers by reference.
void ImageGetColorDouble(void* object, const double* z, TFloatColor* result) noexcept;
void ImageGetColorExtended(void* object, const long double* z, TFloatColor* result) noexcept;
void ImageGetColorHuge(void* object, THugeFloatBase* const* z, TFloatColor* result) noexcept;
bool ImageGetEmpty(void* object) noexcept;
int32_t ImageGetHeight(void* object) noexcept;
void ImageGetPixelRoutine(void* object, int32_t x, int32_t y, TFloatColor* result) noexcept;
int32_t ImageGetWidth(void* object) noexcept;
// A size past the limits gives one run-time message for the object's owner and changes nothing.
void ImageResize(void* object, int32_t width, int32_t height) noexcept;
void ImageSetPixel(void* object, int32_t x, int32_t y, const TFloatColor* color) noexcept;

// ---- importers

class TImageImporter : public TObject {
public:
  // Whether this importer took the file; a file it takes but cannot read raises EImageLoadError
  // (or the reader's own error) and leaves the image unchanged.
  virtual bool Import(TSystemImage& image, const std::string& fileName) = 0;
};

// Uncompressed 24- and 32-bit BMP files.
class TBitmapImageImporter final : public TImageImporter {
public:
  bool Import(TSystemImage& image, const std::string& fileName) override;
};

// A reader of its class for files with one of its two extensions.
class TGenericImageImporter final : public TImageImporter {
public:
  using TReaderFactory = std::unique_ptr<TGenericImageReader> (*)(const std::string& fileName);
  TGenericImageImporter(std::string extension1, std::string extension2, TReaderFactory factory)
      : FExtension1(std::move(extension1)), FExtension2(std::move(extension2)), FFactory(factory) {}
  bool Import(TSystemImage& image, const std::string& fileName) override;

private:
  std::string FExtension1;
  std::string FExtension2;
  TReaderFactory FFactory;
};

// BMP, then PNG, then JPEG.
const std::vector<std::unique_ptr<TImageImporter>>& ImageImporters();
// A new picture from the file through the first importer that takes it; "Could not open image '%s'"
// when none does.
TImageRef ImportImageFile(const std::string& fileName);

// ---- the preview

// Draws a picture downscaled; it holds the picture it draws.
class TImagePreviewBitmap final : public TPreviewBitmap {
public:
  void SetImage(TImageRef image) { FImage = std::move(image); }

protected:
  TPackedColor GetPixel(int x, int y) override;
  void GetSourceSize(int& width, int& height) override;

private:
  TImageRef FImage;
};

// The preview's size for a picture: 120 wide or 90 high, the aspect kept; 0 x 0 for an empty one.
void ImagePreviewSize(int32_t width, int32_t height, int32_t& previewWidth, int32_t& previewHeight);

// ---- the class "Image"

// The built-in class "Image" (parent "Object") with every method, or a class derived from it for a class
// parameter: that one adds only its constructor, so the objects it creates start with its own picture.
class TSystemImageClass final : public TSystemClass {
public:
  explicit TSystemImageClass(TSystemClass* parent);

  std::unique_ptr<TSystemLinkContext> CreateLinkContext(TLinkContext& linkContext) override;
  // The built-in class is never freed; a derived one when its last user lets go.
  void Release() override;

  // Replaces the picture with the file's through the first importer that takes it; on failure nothing
  // changes and the error passes on.
  void LoadImage(const std::string& fileName);
  bool IsEmpty() const { return !(FImage->GetWidth() > 0 && FImage->GetHeight() > 0); }
  void UpdatePreview();

  ISystemImage* Image() const { return FImage.Get(); }
  const std::string& ImageFileName() const { return FImageFileName; }
  TImagePreviewBitmap& Preview() { return FPreview; }

private:
  std::string FImageFileName;
  TImageRef FImage;
  TImagePreviewBitmap FPreview;
};

// A link context of an Image class holds the class's picture for the constructor to hand out.
class TSystemImageLinkContext final : public TSystemLinkContext {
public:
  TSystemImageLinkContext(TSystemImageClass& declaration, TLinkContext& linkContext)
      : TSystemLinkContext(declaration, linkContext), FImage(declaration.Image()) {}
  ISystemImage* Image() const { return FImage.Get(); }

private:
  TImageRef FImage;
};

// The constructor routine: the object starts with the picture of the class it is created from.
void ImageConstructorRoutine(void* object, const TSystemLinkContext* linkContext) noexcept;

// The built-in class "Image", made and registered as a built-in class on the first call. Programs call
// it at start-up so that formulas find the class.
TSystemImageClass* GetImageClass();

// A class parameter's value: a new class derived from "Image", with the file loaded when one is named.
std::unique_ptr<TConcreteClassParamReference> CreateImageParamReference(const std::string& fileName = "");
// The parameter is declared with the built-in class "Image" as its base.
bool IsImageClassParam(const TClassParam& param);
// The Image class the parameter selects; null when it is no Image parameter.
TSystemImageClass* GetImageParamClass(const TClassParam& param);

}  // namespace zv
