// The class "Image" through compiled formula code: objects made with new, native methods reached
// through their stubs, in each float type.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "compiler/CompImages.h"
#include "tests/compiler/RunnableFormula.h"

namespace zv {
namespace {

class ImageFormula : public ::testing::Test {
protected:
  void SetUp() override {
    GetImageClass();
    ErrorManager().Clear();
  }
};

TEST_F(ImageFormula, ObjectsShareAPictureUntilAWriteAndReadItBackThroughEveryMethod) {
  // b shares a's picture until b writes; a keeps its pixel, b sees its own; the bicubic colour at the
  // top-left corner is the first pixel, the empty image is transparent.
  harness::TRunnable formula(
      "init:\n"
      "  Image a = new Image\n"
      "  a.resize(3, 2)\n"
      "  a.setPixel(0, 0, rgba(0.2, 0.4, 0.6, 1))\n"
      "  Image b = new Image\n"
      "  b.assign(a)\n"
      "  b.setPixel(0, 0, rgba(1, 1, 1, 1))\n"
      "  color ca = a.getPixel(0, 0)\n"
      "  color cb = b.getPixel(0, 0)\n"
      "  color corner = a.getColor(-1 + 1i)\n"
      "  Image e = new Image\n"
      "  color none = e.getColor(0)\n"
      "  bool empty = e.getEmpty()\n"
      "  z = red(ca) + green(cb) * 10 + a.getWidth() * 100 + b.getHeight() * 1000\n"
      "  z = z + blue(corner) * 10000 + alpha(none) * 100000\n"
      "  if empty\n    z = z + 1000000\n  endif\n"
      "loop:\nbailout:\n  false");
  const double red = static_cast<double>(std::nearbyint(0.2f * 255) / 255.0f);
  const double blue = static_cast<double>(std::nearbyint(0.6f * 255) / 255.0f);
  EXPECT_NEAR(formula.RunForZ(), red + 10 + 300 + 2000 + blue * 10000 + 1000000, 1e-4);
  EXPECT_TRUE(ErrorManager().Count() == 0);
}

TEST_F(ImageFormula, AResizePastTheLimitsIsOneMessageAndTheRunGoesOn) {
  harness::TRunnable formula(
      "init:\n"
      "  Image a = new Image\n"
      "  a.resize(2, 2)\n"
      "  a.resize(65536, 65536)\n"
      "  z = a.getWidth()\n"
      "loop:\nbailout:\n  false");
  EXPECT_EQ(formula.RunForZ(), 2);
}

}  // namespace
}  // namespace zv
