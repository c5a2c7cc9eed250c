/*
 * Checks the image routines that compiled formulas call, the reading of image files, and the
 * built-in class that ties the two together. Most tests build a small picture with MakeImage, hand
 * it to a TImageObject through ImageConstruct or ImageAssign, call a routine on the object's
 * address and then look at the raw pixels. Pictures are reference counted and shared between
 * objects, so many checks compare pointers to see whether a call copied the picture. The import
 * tests write BMP bytes made by BmpBytes, or a PNG, into a temporary folder and compare what is
 * loaded with the same Picture. The parameter tests then follow a loaded file through its class
 * and link context into new objects.
 */
#include "compiler/CompImages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/CompCodeClasses.h"
#include "compiler/CompErrors.h"
#include "compiler/CompParameters.h"
#include "compiler/CompStorage.h"
#include "foundation/GenPNG.h"
#include "foundation/bigfloat/HugeBase.h"
#include "platform/Stream.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// Alpha goes into the top byte, then red, green and blue, so Opaque(1, 2, 3) is 0xFF010203.
constexpr TPackedColor Opaque(uint8_t r, uint8_t g, uint8_t b) {
  return 0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
}

// An Image object as compiled code lays it out: the owner word, then the image reference.
struct TImageObject {
  // The resize test puts the address it registered with ErrorManager() here, and the message about
  // a refused size is then counted there.
  void* Owner = nullptr;
  // A raw pointer whose reference is given back by ImageDestruct in the destructor. It starts as
  // null because several tests call ImageAssign or ImageResize on an object that was never
  // constructed.
  ISystemImage* Image = nullptr;
  ~TImageObject() { ImageDestruct(this); }
};
// The routines get only the object's address and find the picture at this fixed offset, so a field
// added before Image would make them read the wrong word.
static_assert(offsetof(TImageObject, Image) == ImageFieldOffset);

// Pixels are listed row by row from the top. The size must be set before the copy, and the list
// must not hold more than width * height entries because std::copy does not check the target.
TImageRef MakeImage(int32_t width, int32_t height, const std::vector<TPackedColor>& pixels) {
  TImageRef image = TSystemImage::Create();
  EXPECT_TRUE(image->SetSize(width, height));
  std::copy(pixels.begin(), pixels.end(), image->GetPixels());
  return image;
}

// Compares exactly, without a tolerance, so a NaN in either colour makes the result false.
bool SameColor(const TFloatColor& a, const TFloatColor& b) {
  return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue && a.Alpha == b.Alpha;
}

std::string Describe(const TFloatColor& c) {
  return std::to_string(c.Red) + " " + std::to_string(c.Green) + " " + std::to_string(c.Blue) + " " +
         std::to_string(c.Alpha);
}

// ---- the picture and its sharing

TEST(SystemImage, SetSizeClearsOnANewSizeAndKeepsPixelsOnTheSameSize) {
  TImageRef image = MakeImage(2, 1, {Opaque(1, 2, 3), Opaque(4, 5, 6)});
  EXPECT_TRUE(image->SetSize(2, 1));
  EXPECT_EQ(image->GetPixels()[1], Opaque(4, 5, 6));
  // 2 x 1 and 1 x 2 both hold two pixels, so this shows that a change of shape clears the picture
  // even when the pixel count stays the same.
  EXPECT_TRUE(image->SetSize(1, 2));
  EXPECT_EQ(image->GetPixels()[0], 0u);
  EXPECT_EQ(image->GetPixels()[1], 0u);
  // A negative side becomes 0 and the call still succeeds, while the other side keeps the value
  // asked for.
  EXPECT_TRUE(image->SetSize(-5, 3));
  EXPECT_EQ(image->GetWidth(), 0);
  EXPECT_EQ(image->GetHeight(), 3);
}

// Both the single side and the product are limited. 65536 x 1 fails on its side alone, while 16385
// x 16384 has short sides but 268,451,840 pixels. In 32-bit arithmetic 65536 x 65536 would wrap to
// 0 and look small, so the product needs a wider type.
TEST(SystemImage, SizesPastTheLimitsAreRefusedAndChangeNothing) {
  TImageRef image = MakeImage(1, 1, {Opaque(9, 9, 9)});
  for (const auto& [width, height] : std::vector<std::pair<int32_t, int32_t>>{
           {65536, 1}, {1, 65536}, {65536, 65536}, {2147483647, 2}, {16385, 16384}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    EXPECT_FALSE(image->SetSize(width, height));
    EXPECT_EQ(image->GetWidth(), 1);
    EXPECT_EQ(image->GetPixels()[0], Opaque(9, 9, 9));
  }
  // 65535 * 4096 is 268,431,360 pixels and still fits; one more row gives 268,496,895 and does
  // not.
  EXPECT_TRUE(ImageSizeAllowed(65535, 4096));
  EXPECT_FALSE(ImageSizeAllowed(65535, 4097));
}

TEST(SystemImage, SharedWhileASecondReferenceHoldsIt) {
  TImageRef image = TSystemImage::Create();
  EXPECT_FALSE(image->GetShared());
  {
    // The copy adds a reference for the length of this block; leaving the block drops it, and the
    // picture counts as unshared again.
    TImageRef second = image;
    EXPECT_TRUE(image->GetShared());
  }
  EXPECT_FALSE(image->GetShared());
  void* found = nullptr;
  ASSERT_EQ(image->QueryInterface(ISystemImage::IID, &found), S_OK);
  // QueryInterface hands out a reference of its own, and a raw pointer does not give it back, so
  // it is released by hand.
  static_cast<ISystemImage*>(found)->_Release();
}

TEST(ImageObjects, ObjectsShareOnePictureUntilAWriteUnsharesIt) {
  TImageRef parameterImage = MakeImage(2, 2, {Opaque(1, 1, 1), Opaque(2, 2, 2), Opaque(3, 3, 3), Opaque(4, 4, 4)});
  TImageObject a, b;
  // Three references now hold one picture: the local one and one in each object. That is why the
  // first write through a has to make a copy.
  ImageConstruct(&a, parameterImage.Get());
  ImageConstruct(&b, parameterImage.Get());
  EXPECT_EQ(a.Image, parameterImage.Get());
  EXPECT_EQ(b.Image, parameterImage.Get());

  const TFloatColor red{1, 0, 0, 1};
  ImageSetPixel(&a, 0, 0, &red);
  EXPECT_NE(a.Image, parameterImage.Get());
  EXPECT_EQ(a.Image->GetPixels()[0], Opaque(255, 0, 0));
  EXPECT_EQ(a.Image->GetPixels()[3], Opaque(4, 4, 4)) << "the copy keeps the other pixels";
  EXPECT_EQ(parameterImage->GetPixels()[0], Opaque(1, 1, 1));
  EXPECT_EQ(b.Image, parameterImage.Get());

  // A second write goes into the object's own picture.
  ISystemImage* own = a.Image;
  ImageSetPixel(&a, 1, 0, &red);
  EXPECT_EQ(a.Image, own);

  // resize unshares too, even to the same size, and keeps the pixels then.
  ImageResize(&b, 2, 2);
  EXPECT_NE(b.Image, parameterImage.Get());
  EXPECT_EQ(b.Image->GetPixels()[2], Opaque(3, 3, 3));
  // A new size clears the object's own copy. The parameter's picture keeps its width of 2 because
  // b stopped sharing it at the resize before.
  ImageResize(&b, 3, 2);
  EXPECT_EQ(b.Image->GetPixels()[2], 0u);
  EXPECT_EQ(parameterImage->GetWidth(), 2);
  EXPECT_FALSE(parameterImage->GetShared()) << "both objects let go of the parameter's picture";
}

TEST(ImageObjects, AssignSharesAnotherObjectsPictureAndNullLeavesAnEmptyOwnOne) {
  TImageRef first = MakeImage(1, 1, {Opaque(5, 5, 5)});
  TImageObject a, b;
  ImageConstruct(&a, first.Get());
  ImageAssign(&b, &a);
  EXPECT_EQ(b.Image, first.Get());
  // Assigning an object to itself must keep the picture; releasing the old reference before taking
  // the new one could destroy it when no one else holds it.
  ImageAssign(&b, &b);
  EXPECT_EQ(b.Image, first.Get());
  // Null gives b a different, empty picture instead of emptying the current one, which a and first
  // still use.
  ImageAssign(&b, nullptr);
  EXPECT_NE(b.Image, first.Get());
  EXPECT_TRUE(ImageGetEmpty(&b));
  EXPECT_EQ(first->GetWidth(), 1) << "the shared picture is not cleared";
  EXPECT_FALSE(ImageGetEmpty(&a));
  EXPECT_EQ(ImageGetWidth(&a), 1);
  EXPECT_EQ(ImageGetHeight(&a), 1);
}

TEST(ImageObjects, PixelsOutsideReadTransparentAndWriteNothing) {
  TImageRef image = MakeImage(2, 1, {Opaque(255, 0, 0), Opaque(0, 0, 255)});
  TImageObject object;
  ImageConstruct(&object, image.Get());
  TFloatColor color;
  ImageGetPixelRoutine(&object, 1, 0, &color);
  EXPECT_TRUE(SameColor(color, TFloatColor{0, 0, 1, 1})) << Describe(color);
  // The points lie one step outside each of the four sides. In this 2 x 1 picture (2, 0) and (0,
  // 1) would both give index 2, just past the end, so x and y have to be checked before the index
  // is formed.
  for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{-1, 0}, {2, 0}, {0, 1}, {0, -1}}) {
    ImageGetPixelRoutine(&object, x, y, &color);
    EXPECT_TRUE(SameColor(color, TFloatColor{0, 0, 0, 0})) << x << "," << y;
    const TFloatColor white{1, 1, 1, 1};
    ImageSetPixel(&object, x, y, &white);
  }
  EXPECT_EQ(object.Image->GetPixels()[0], Opaque(255, 0, 0));
  EXPECT_EQ(object.Image->GetPixels()[1], Opaque(0, 0, 255));
}

TEST(ImageObjects, ResizePastTheLimitsGivesOneMessageAndLeavesThePicture) {
  // Only the address of this variable matters: it serves as the key under which messages are
  // registered, and its value is not used.
  const int owner = 0;
  ErrorManager().SetSource(&owner, "Image test");
  ErrorManager().ClearFor(&owner);
  for (const auto& [width, height] : std::vector<std::pair<int32_t, int32_t>>{{65536, 65536}, {2147483647, 2}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    TImageRef image = MakeImage(1, 1, {Opaque(7, 7, 7)});
    TImageObject object;
    object.Owner = const_cast<int*>(&owner);
    ImageConstruct(&object, image.Get());
    // The count taken before the call is also the index of the next message, so GetMessage(before)
    // below reads the one that the resize adds.
    const int32_t before = ErrorManager().Count();
    ImageResize(&object, width, height);
    ASSERT_EQ(ErrorManager().Count(), before + 1);
    EXPECT_EQ(ErrorManager().GetMessage(before).Text, ImageSizeLimitText(width, height));
    EXPECT_EQ(object.Image, image.Get()) << "a refused resize does not even unshare";
    EXPECT_EQ(image->GetPixels()[0], Opaque(7, 7, 7));
  }
  // The key is the address of a local variable, so it is released before that variable goes out of
  // scope.
  ErrorManager().ReleaseSource(&owner);
}

// Writes and reads the far corner of a picture of 268,431,360 pixels, whose last index is
// 268,431,359. The object starts without a picture, so ImageResize has to create one first.
TEST(ImageObjects, SetPixelReachesTheLastPixelOfTheLargestTallPicture) {
  TImageObject object;
  ImageResize(&object, 65535, 4096);
  ASSERT_EQ(ImageGetWidth(&object), 65535);
  const TFloatColor green{0, 1, 0, 1};
  ImageSetPixel(&object, 65534, 4095, &green);
  EXPECT_EQ(object.Image->GetPixels()[int64_t{65535} * 4096 - 1], Opaque(0, 255, 0));
  TFloatColor color;
  ImageGetPixelRoutine(&object, 65534, 4095, &color);
  EXPECT_TRUE(SameColor(color, green));
}

// ---- bicubic reading

TEST(ImageGetColor, TheTopLeftCornerIsTheFirstPixel) {
  TImageRef image = MakeImage(3, 2, {Opaque(10, 20, 30), Opaque(200, 100, 0), Opaque(0, 0, 0), Opaque(50, 60, 70),
                                     Opaque(80, 90, 100), Opaque(255, 255, 255)});
  TImageObject object;
  ImageConstruct(&object, image.Get());
  // Re z runs from -1 at the left edge to 1 at the right, and Im z from 1 at the top down to -1,
  // so -1 + 1i falls on column 0, row 0.
  const double z[2] = {-1, 1};
  TFloatColor color;
  ImageGetColorDouble(&object, z, &color);
  EXPECT_TRUE(SameColor(color, PackedToFloatColor(Opaque(10, 20, 30)))) << Describe(color);
  // Each pixel is met exactly at its own position, in every float type.
  const long double extended[2] = {-1 + 2.0L / 3, 0};
  ImageGetColorExtended(&object, extended, &color);
  EXPECT_TRUE(SameColor(color, PackedToFloatColor(Opaque(80, 90, 100)))) << Describe(color);
}

TEST(ImageGetColor, ExtendedAndArbitraryArgumentsReadAsDoubles) {
  TImageRef image = MakeImage(2, 2, {Opaque(0, 0, 0), Opaque(255, 0, 0), Opaque(0, 255, 0), Opaque(0, 0, 255)});
  TImageObject object;
  ImageConstruct(&object, image.Get());
  const double re = 0.123456789, im = -0.3;
  const double z[2] = {re, im};
  // Both parts start as doubles, which the wider types hold without loss, so the three routines
  // must agree to the last bit and SameColor can be used.
  const long double extended[2] = {re, im};
  THugeFloatBase hugeRe(20), hugeIm(20);
  hugeRe.SetExtended(re);
  hugeIm.SetExtended(im);
  // Arbitrary precision numbers are passed as a pair of pointers, while the other two routines
  // take the two values side by side.
  THugeFloatBase* const huge[2] = {&hugeRe, &hugeIm};
  TFloatColor fromDouble, fromExtended, fromHuge;
  ImageGetColorDouble(&object, z, &fromDouble);
  ImageGetColorExtended(&object, extended, &fromExtended);
  ImageGetColorHuge(&object, huge, &fromHuge);
  EXPECT_TRUE(SameColor(fromDouble, fromExtended)) << Describe(fromExtended);
  EXPECT_TRUE(SameColor(fromDouble, fromHuge)) << Describe(fromHuge);
}

TEST(ImageGetColor, TheRightEdgeFadesOut) {
  TImageRef image = MakeImage(4, 1, {Opaque(255, 255, 255), Opaque(255, 255, 255), Opaque(255, 255, 255),
                                     Opaque(255, 255, 255)});
  // Starts above the largest alpha, so the first comparison passes for an opaque pixel.
  float previous = 2;
  // From the last pixel (x = 3) to the column after it (x = 4, Re z = 1) and on to where nothing is read.
  for (const double x : {3.0, 3.25, 3.5, 3.75, 4.0, 4.5, 5.0}) {
    // The picture is 4 wide, so x / 2 - 1 turns a column back into Re z: column 3 gives 0.5 and
    // column 4 gives 1.
    const TFloatColor color = ImageGetColor(image.Get(), x / 2 - 1, 1);
    SCOPED_TRACE("x = " + std::to_string(x) + ": " + Describe(color));
    EXPECT_LE(color.Alpha, previous);
    if (x < 4) {
      // Colours have to be weighted by alpha when they are mixed. A plain average of a white pixel
      // and a transparent black one would turn red to 0.5 halfway across.
      EXPECT_EQ(color.Red, 1.0f) << "transparent pixels lend no black to the edge";
    }
    if (x > 3 && x < 4) {
      EXPECT_LT(color.Alpha, previous);
    }
    previous = color.Alpha;
  }
  EXPECT_EQ(ImageGetColor(image.Get(), 0.5, 1).Alpha, 1.0f);
  EXPECT_EQ(ImageGetColor(image.Get(), 1, 1).Alpha, 0.0f);
}

TEST(ImageGetColor, AnEmptyPictureIsTransparentBlackEverywhere) {
  TImageObject object;
  ImageAssign(&object, nullptr);
  EXPECT_TRUE(ImageGetEmpty(&object));
  for (const auto& [re, im] : std::vector<std::pair<double, double>>{{-1, 1}, {0, 0}, {0.5, -0.5}, {1, -1}}) {
    const double z[2] = {re, im};
    // Starts as opaque white, so a routine that returned without writing the result would fail the
    // check.
    TFloatColor color{1, 1, 1, 1};
    ImageGetColorDouble(&object, z, &color);
    EXPECT_TRUE(SameColor(color, TFloatColor{0, 0, 0, 0})) << re << " " << im;
  }
  // Its Image pointer is still null, and that must read as empty too.
  TImageObject neverConstructed;
  EXPECT_TRUE(ImageGetEmpty(&neverConstructed));
}

// With one pixel, Re z = 3.5 lies at column 2.25 and -3.5 at column -1.25. NaN, infinity and 1e300
// have no defined conversion to an integer index in C++, so they need to be sorted out before one
// is made.
TEST(ImageGetColor, NothingIsReadFarOutsideOrAtNaN) {
  TImageRef image = MakeImage(1, 1, {Opaque(255, 255, 255)});
  for (const auto& [re, im] : std::vector<std::pair<double, double>>{
           {-3.5, 0}, {3.5, 0}, {0, 3.5}, {0, -3.5}, {NAN, 0}, {0, INFINITY}, {1e300, 1e300}})
    EXPECT_TRUE(SameColor(ImageGetColor(image.Get(), re, im), TFloatColor{0, 0, 0, 0})) << re << " " << im;
}

// The curve must not overshoot. In {0, 1, 0.5, 1} the second sample is a peak, and a slope taken
// from its neighbours, (0.5 - 0) / 2 = 0.25, would carry the curve above 1; a flat slope there
// prevents that.
TEST(ImageCubic, StaysBetweenItsTwoMiddleSamplesAndIsFlatAtAnExtreme) {
  const std::vector<std::vector<float>> runs = {{0, 0.2f, 0.9f, 1}, {1, 0.5f, 0.4f, 0}, {0, 1, 0.5f, 1},
                                                {0.3f, 0.3f, 0.3f, 0.3f}, {1, 0, 1, 0}};
  for (const auto& p : runs)
    for (float t = 0; t <= 1; t += 0.125f) {
      // Alpha is 1 in each sample, so weighting by alpha has no effect and red alone shows the
      // shape of the curve.
      const TFloatColor result = ImageCubic({p[0], 0, 0, 1}, {p[1], 0, 0, 1}, {p[2], 0, 0, 1}, {p[3], 0, 0, 1}, t);
      EXPECT_GE(result.Red, std::min(p[1], p[2]) - 1e-6f);
      EXPECT_LE(result.Red, std::max(p[1], p[2]) + 1e-6f);
    }
  // At t = 0 and t = 1 the curve must hit the middle samples exactly, or neighbouring stretches
  // would not join.
  EXPECT_EQ(ImageCubic({0, 0, 0, 1}, {0.25f, 0, 0, 1}, {0.75f, 0, 0, 1}, {1, 0, 0, 1}, 0).Red, 0.25f);
  EXPECT_EQ(ImageCubic({0, 0, 0, 1}, {0.25f, 0, 0, 1}, {0.75f, 0, 0, 1}, {1, 0, 0, 1}, 1).Red, 0.75f);
}

// ---- importers

struct TBmpSpec {
  // The defaults describe a valid 2 x 2 file. Tests fill the fields by position, so their order
  // matters: {2, 2, 24, 0, 2} is a file with 2 planes.
  int32_t Width = 2;
  // A negative height means rows stored top down. BmpBytes writes no rows for it, so it is used
  // for header-only files.
  int32_t Height = 2;
  uint16_t Bits = 24;
  uint32_t Compression = 0;
  uint16_t Planes = 1;
};

// BMP numbers are stored low byte first, whatever the byte order of the machine: 24 becomes 18 00
// in hexadecimal.
void Put16(std::string& out, uint16_t v) { out += static_cast<char>(v & 0xFF), out += static_cast<char>(v >> 8); }
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A BMP of the picture (rows top down) with the given header; 32-bit files store each pixel's alpha.
std::string BmpBytes(const TBmpSpec& spec, const std::vector<TPackedColor>& pixels) {
  const int64_t bytesPerPixel = spec.Bits / 8;
  // Rows are padded to a multiple of four bytes: 3 pixels of 3 bytes make 9, and (9 + 3) & ~3
  // gives 12. The 64-bit bytesPerPixel keeps a claimed width of 1 << 30 from overflowing.
  const int64_t rowSize = (spec.Width * bytesPerPixel + 3) & ~3;
  std::string out = "BM";
  // 54 is the 14-byte file header plus the 40-byte info header. A 3 x 2 picture of 24 bits adds
  // two rows of 12 bytes, 78 in all.
  Put32(out, static_cast<uint32_t>(54 + (pixels.empty() ? 0 : rowSize * spec.Height)));
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(spec.Width));
  Put32(out, static_cast<uint32_t>(spec.Height));
  Put16(out, spec.Planes);
  Put16(out, spec.Bits);
  Put32(out, spec.Compression);
  for (int i = 0; i < 5; ++i) Put32(out, 0);
  // Without pixels the file ends after the header, which still claims the full size. This lets a
  // test ask for a huge or unsupported picture without storing one.
  if (pixels.empty()) return out;
  // With a positive height a BMP stores its bottom row first, so the rows are written from last to
  // first.
  for (int32_t y = spec.Height - 1; y >= 0; --y) {
    std::string row;
    for (int32_t x = 0; x < spec.Width; ++x) {
      const TPackedColor c = pixels[static_cast<size_t>(y * spec.Width + x)];
      // The byte order in the file is blue, green, red and then alpha.
      row += static_cast<char>(c & 0xFF);
      row += static_cast<char>((c >> 8) & 0xFF);
      row += static_cast<char>((c >> 16) & 0xFF);
      if (bytesPerPixel == 4) row += static_cast<char>(c >> 24);
    }
    row.resize(static_cast<size_t>(rowSize), '\0');
    out += row;
  }
  return out;
}

// Six different pixels in 3 x 2 make a flipped row order or swapped channels show up. Three
// columns also leave a 24-bit row in need of padding.
const std::vector<TPackedColor> Picture = {Opaque(255, 0, 0), Opaque(0, 255, 0), Opaque(0, 0, 255),
                                           Opaque(10, 20, 30), Opaque(250, 128, 1), Opaque(77, 66, 55)};

// Returns a copy, so the result stays valid when the image passed in is a temporary.
std::vector<TPackedColor> PixelsOf(const TImageRef& image) {
  return std::vector<TPackedColor>(image->GetPixels(), image->GetPixels() + image->GetWidth() * image->GetHeight());
}

// Returns an empty string when the file loads, so a file that should have failed shows up as a
// mismatch with the expected message.
std::string LoadError(const std::string& path) {
  try {
    ImportImageFile(path);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

class ImageImport : public ::testing::Test {
protected:
  test::TempFolder Folder;
};

TEST_F(ImageImport, Reads24And32BitBmpsWithRowZeroAtTheTop) {
  for (const uint16_t bits : {uint16_t{24}, uint16_t{32}}) {
    SCOPED_TRACE(bits);
    // The capital extension also checks that the case of the file name does not matter.
    const std::string path = Folder / ("picture" + std::to_string(bits) + ".BMP");
    test::WriteFile(path, BmpBytes({3, 2, bits}, Picture));
    const TImageRef image = ImportImageFile(path);
    EXPECT_EQ(image->GetWidth(), 3);
    EXPECT_EQ(image->GetHeight(), 2);
    EXPECT_EQ(PixelsOf(image), Picture);
  }
}

TEST_F(ImageImport, A32BitBmpKeepsRealAlphaAndLoadsOpaqueWhenEveryFourthByteIsZero) {
  // One fourth byte other than zero is enough to treat them as alpha for the whole picture, so the
  // second pixel stays fully transparent.
  const std::vector<TPackedColor> translucent = {0x80FF0000u, 0x00000000u, 0xFF00FF00u, 0x10101010u};
  test::WriteFile(Folder / "alpha.bmp", BmpBytes({2, 2, 32}, translucent));
  EXPECT_EQ(PixelsOf(ImportImageFile(Folder / "alpha.bmp")), translucent);

  // The same colours with each fourth byte zero: the bytes are now taken as unused, and the second
  // pixel comes out as opaque black instead of transparent.
  const std::vector<TPackedColor> reserved = {0x00FF0000u, 0x00000000u, 0x0000FF00u, 0x00101010u};
  test::WriteFile(Folder / "reserved.bmp", BmpBytes({2, 2, 32}, reserved));
  const std::vector<TPackedColor> opaque = {0xFFFF0000u, 0xFF000000u, 0xFF00FF00u, 0xFF101010u};
  EXPECT_EQ(PixelsOf(ImportImageFile(Folder / "reserved.bmp")), opaque);
}

TEST_F(ImageImport, APngAndABmpOfTheSamePictureGiveTheSamePixels) {
  {
    // The inner block destroys the writer and then closes the stream, so the file is complete
    // before it is read below.
    TFileStream out(Folder / "picture.png", fmCreate);
    TPNGWriteSettings settings;
    settings.Width = 3;
    settings.Height = 2;
    settings.Gamma = 2.2;  // gAMA 45455 reads practically unchanged
    TPNGWriter writer(out, settings);
    for (int32_t y = 0; y < 2; ++y) {
      // Three pixels of three bytes each; PNG rows carry no padding here, unlike the BMP rows.
      uint8_t row[9];
      for (int32_t x = 0; x < 3; ++x) PackedToRgbBytes(Picture[static_cast<size_t>(y * 3 + x)], row + 3 * x);
      writer.WriteRow(row);
    }
    writer.Finish();
  }
  test::WriteFile(Folder / "picture.bmp", BmpBytes({3, 2, 24}, Picture));
  EXPECT_EQ(PixelsOf(ImportImageFile(Folder / "picture.png")), PixelsOf(ImportImageFile(Folder / "picture.bmp")));
  EXPECT_EQ(PixelsOf(ImportImageFile(Folder / "picture.png")), Picture);
}

TEST_F(ImageImport, FilesThatCannotBeReadGiveTheirMessages) {
  const std::string unsupported = "Only uncompressed 24-bit or 32-bit BMP files are supported";
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool Unsupported;  // else "Could not open image"
  };
  // One byte short of the 78 that the header promises, so a missing end of the last row must be
  // noticed.
  std::string truncated = BmpBytes({3, 2, 24}, Picture);
  truncated.resize(truncated.size() - 1);
  // Cut inside the 54-byte header, after a correct signature.
  std::string shortHeader = BmpBytes({3, 2, 24}, {});
  shortHeader.resize(30);
  std::string hugeClaim = BmpBytes({1 << 30, 1, 24}, {});
  // A BMP with a readable header of the wrong kind gets the message about supported formats;
  // damaged or foreign files get the general one. The bytes of picture.gif are a good BMP, so its
  // name alone makes it fail.
  const std::vector<TCase> cases = {
      {"sixteen.bmp", BmpBytes({2, 2, 16}, {}), true},
      {"compressed.bmp", BmpBytes({2, 2, 24, 1}, {}), true},
      {"planes.bmp", BmpBytes({2, 2, 24, 0, 2}, {}), true},
      {"topdown.bmp", BmpBytes({2, -2, 24}, {}), true},
      {"zerowidth.bmp", BmpBytes({0, 2, 24}, {}), true},
      {"text.bmp", "this is no image at all", false},
      {"tiny.bmp", "BM", false},
      {"truncated.bmp", truncated, false},
      {"shortheader.bmp", shortHeader, false},
      {"picture.gif", BmpBytes({3, 2, 24}, Picture), false},
      {"notpng.png", "plain text", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Folder / c.Name;
    test::WriteFile(path, c.Bytes);
    EXPECT_EQ(LoadError(path), c.Unsupported ? unsupported : "Could not open image '" + path + "'");
  }
  // The header is of a supported kind but claims 1 << 30 columns, so the size limit has to answer,
  // with its own message.
  test::WriteFile(Folder / "huge.bmp", hugeClaim);
  EXPECT_EQ(LoadError(Folder / "huge.bmp"), ImageSizeLimitText(int64_t{1} << 30, 1));
}

TEST_F(ImageImport, OnlyRegularFilesAreRead) {
  ASSERT_EQ(::mkdir((Folder / "folder.bmp").c_str(), 0700), 0);
  // Opening a pipe for reading normally waits until someone writes to it, so an importer that did
  // not check the file type first could hang here.
  ASSERT_EQ(::mkfifo((Folder / "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(LoadError(Folder / "folder.bmp"), "Could not open image '" + (Folder / "folder.bmp") + "'");
  EXPECT_EQ(LoadError(Folder / "pipe.png"), "Could not open image '" + (Folder / "pipe.png") + "'");
  EXPECT_EQ(LoadError(Folder / "missing.jpg"), "Could not open image '" + (Folder / "missing.jpg") + "'");
}

// ---- the class "Image"

TEST(ImageClass, IsABuiltInClassWithTheMethodsFormulasCall) {
  TSystemImageClass* image = GetImageClass();
  const auto& builtIn = SystemClasses();
  EXPECT_NE(std::find(builtIn.begin(), builtIn.end(), image), builtIn.end());
  EXPECT_EQ(image->GetParentClass(), GetObjectClass());
  EXPECT_TRUE(image->IsEmpty());
  struct TMethod {
    const char* Name;
    int32_t Arguments;
    TVariableType Result;
  };
  for (const TMethod& m : std::vector<TMethod>{{"Image", 0, tyUnknown}, {"~Image", 0, tyUnknown},
                                               {"assign", 1, tyUnknown}, {"getColor", 1, tyColor},
                                               {"getEmpty", 0, tyBool}, {"getHeight", 0, tyInt},
                                               {"getPixel", 2, tyColor}, {"getWidth", 0, tyInt},
                                               {"resize", 2, tyUnknown}, {"setPixel", 3, tyUnknown}}) {
    // FindOwn is checked for null before use, so a missing method stops the test with its name
    // instead of crashing it.
    const TFunctionDeclaration* function = image->GetFunctions()->FindOwn(m.Name);
    ASSERT_NE(function, nullptr) << m.Name;
    EXPECT_EQ(function->ArgumentCount, m.Arguments) << m.Name;
    EXPECT_EQ(function->ReturnType, m.Result) << m.Name;
  }
  EXPECT_EQ(image->GetConstructor(), image->GetFunctions()->FindOwn("Image"));
  const TFunctionDeclaration* getColor = image->GetFunctions()->FindOwn("getColor");
  // getColor takes a float argument, so it needs a separate routine for each float type, and code
  // generation picks one by the type passed here.
  EXPECT_EQ(image->MethodRoutine(getColor->Index, ftDouble), reinterpret_cast<const void*>(&ImageGetColorDouble));
  EXPECT_EQ(image->MethodRoutine(getColor->Index, ftExtended), reinterpret_cast<const void*>(&ImageGetColorExtended));
  EXPECT_EQ(image->MethodRoutine(getColor->Index, ftArbitrary), reinterpret_cast<const void*>(&ImageGetColorHuge));
}

TEST(ImageClass, ObjectsHoldTheirPictureInTheFieldTheRoutinesRead) {
  // The link context is given pointers to both objects, so they are declared before it and outlive
  // it.
  TFloatConfiguration configuration;
  TFormulaConstants constants;
  TLinkContext link(&configuration, 0, &constants);
  ICodeGeneratorContext* context = GetImageClass()->GetCodeContext(link);
  ASSERT_NE(context, nullptr);
  TStorageAllocator& fields = *context->GetFieldStorage();
  ASSERT_EQ(fields.Count(), 1);
  // The same offset is asserted for TImageObject above, which ties the layout of compiled code to
  // the one these tests use.
  EXPECT_EQ(fields.Offset(0), ImageFieldOffset);
  EXPECT_NE(fields.Kind(0), TStorageAllocator::ikObjectReference) << "the destructor releases it, not the registry";
}

class ImageParameter : public ::testing::Test {
protected:
  test::TempFolder Folder;
};

TEST_F(ImageParameter, ItsClassLoadsTheFileAndHandsItsPictureToNewObjects) {
  test::WriteFile(Folder / "p.bmp", BmpBytes({3, 2, 24}, Picture));
  std::unique_ptr<TConcreteClassParamReference> reference = CreateImageParamReference(Folder / "p.bmp");
  // A plain pointer into the class that the reference keeps alive; it stays usable after
  // reference.reset() below because copy still holds the class.
  auto* declaration = dynamic_cast<TSystemImageClass*>(reference->Declaration());
  ASSERT_NE(declaration, nullptr);
  EXPECT_EQ(declaration->GetParentClass(), GetImageClass());
  EXPECT_EQ(declaration->GetClassName(), "Image");
  EXPECT_EQ(declaration->ImageFileName(), Folder / "p.bmp");
  EXPECT_FALSE(declaration->IsEmpty());
  EXPECT_EQ(declaration->GetFunctions()->Count(), 3) << "a derived class adds only its constructor";
  EXPECT_NE(declaration->GetConstructor(), GetImageClass()->GetConstructor());
  // The width is the limit here: 120 columns at 3:2 give 80 rows, while 90 rows would need 135
  // columns. Small pictures are enlarged to fit.
  EXPECT_EQ(declaration->Preview().GetWidth(), 120);
  EXPECT_EQ(declaration->Preview().GetHeight(), 80);
  // The mask leaves out the top byte, so only red, green and blue are compared.
  EXPECT_EQ(declaration->Preview().GetScanLine(0)[0] & 0xFFFFFF, Picture[0] & 0xFFFFFF);

  TFloatConfiguration configuration;
  TFormulaConstants constants;
  TLinkContext link(&configuration, 0, &constants);
  auto* linkContext = dynamic_cast<TSystemImageLinkContext*>(declaration->GetCodeContext(link));
  ASSERT_NE(linkContext, nullptr);
  TImageObject a, b;
  // The constructor routine takes the picture from the link context, so both objects start out
  // sharing the one that the class loaded.
  ImageConstructorRoutine(&a, linkContext);
  ImageConstructorRoutine(&b, linkContext);
  EXPECT_EQ(a.Image, declaration->Image());
  EXPECT_EQ(b.Image, declaration->Image());
  TFloatColor color;
  // Column 2 of row 1 is index 1 * 3 + 2 = 5, the last pixel.
  ImageGetPixelRoutine(&a, 2, 1, &color);
  EXPECT_TRUE(SameColor(color, PackedToFloatColor(Picture[5])));

  // A copy of the parameter's value shares the class; the class goes with the last reference.
  std::unique_ptr<TConcreteClassParamReference> copy = reference->Copy(nullptr);
  EXPECT_EQ(copy->Declaration(), declaration);
  reference.reset();
  EXPECT_EQ(copy->Declaration()->GetClassName(), "Image");
}

TEST_F(ImageParameter, AFileThatDoesNotLoadLeavesNoClassBehind) {
  test::WriteFile(Folder / "bad.bmp", BmpBytes({2, 2, 16}, {}));
  // An unsupported header and a missing file end in the same exception type, so a caller needs one
  // handler for both.
  EXPECT_THROW(CreateImageParamReference(Folder / "bad.bmp"), EImageLoadError);
  EXPECT_THROW(CreateImageParamReference(Folder / "missing.png"), EImageLoadError);
  // Without a file name there is nothing to load, and the result is a class whose picture is
  // empty.
  std::unique_ptr<TConcreteClassParamReference> empty = CreateImageParamReference();
  EXPECT_TRUE(dynamic_cast<TSystemImageClass*>(empty->Declaration())->IsEmpty());
}

TEST_F(ImageParameter, IsKnownByItsBaseClassAndGivesTheImageClassItSelects) {
  test::WriteFile(Folder / "p.bmp", BmpBytes({3, 2, 24}, Picture));
  TAnimationContainer container{TIntfRef<IAnimationController>(new TDummyAnimationController)};
  TParamInfoList infos;
  auto picture = std::make_unique<TClassParamInfo>("picture", "Image");
  picture->SetBaseClass(GetImageClass(), "");
  picture->SetDefaultClass(CreateImageParamReference(Folder / "p.bmp"));
  infos.Add(std::move(picture));
  auto other = std::make_unique<TClassParamInfo>("other", "Object");
  // The base class is Object although the default is an Image class, so the two checks below must
  // go by the base and not by what is selected.
  other->SetBaseClass(GetObjectClass(), "");
  other->SetDefaultClass(CreateImageParamReference());
  infos.Add(std::move(other));
  TParamList list(&container);
  list.CreateParams(&infos);
  // The casts rely on the order in which the infos were added and on both being class parameters.
  const auto& pictureParam = *static_cast<TClassParam*>(list.GetParam(0));
  const auto& otherParam = *static_cast<TClassParam*>(list.GetParam(1));
  EXPECT_TRUE(IsImageClassParam(pictureParam));
  EXPECT_FALSE(IsImageClassParam(otherParam)) << "an Image selected for a parameter of another base";
  TSystemImageClass* selected = GetImageParamClass(pictureParam);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->ImageFileName(), Folder / "p.bmp");
  EXPECT_EQ(selected->Image()->GetWidth(), 3);
  EXPECT_EQ(GetImageParamClass(otherParam), nullptr);
}

TEST(ImagePreview, KeepsTheAspectWithin120By90) {
  struct TCase {
    int32_t Width, Height, PreviewWidth, PreviewHeight;
  };
  // 800 x 100 is held by its width: 120 * 100 / 800 = 15. 100 x 800 is held by its height: 90 *
  // 100 / 800 = 11.25, cut to 11. A side of 0 gives 0 x 0 and must not be divided by.
  for (const TCase& c : std::vector<TCase>{
           {400, 300, 90 * 400 / 300, 90}, {800, 100, 120, 15}, {100, 800, 11, 90}, {0, 0, 0, 0}, {5, 0, 0, 0}}) {
    // Starts at -1, so a size that was never written differs from a real result of 0.
    int32_t width = -1, height = -1;
    ImagePreviewSize(c.Width, c.Height, width, height);
    EXPECT_EQ(width, c.PreviewWidth) << c.Width << " x " << c.Height;
    EXPECT_EQ(height, c.PreviewHeight) << c.Width << " x " << c.Height;
  }
}

}  // namespace
}  // namespace zv
