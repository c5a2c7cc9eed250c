// Number text must read and write the same under any locale, also once the Qt application object
// has switched the C library to the user's locale.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <memory>

#include "foundation/CommonUtils.h"
#include "foundation/GenColor.h"
#include "foundation/GenUtils.h"

namespace zv {
namespace {

TEST(Locale, NumberTextIgnoresAGermanLocale) {
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  static int argc = 1;
  static char name[] = "LocaleTest";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QApplication> app;
  if (!QCoreApplication::instance())
    app = std::make_unique<QApplication>(argc, argv);  // applies the environment's locale
  else
    std::setlocale(LC_ALL, "");

  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  ASSERT_STREQ(probe, "2,5") << "the German locale is not active; scripts/install-deps generates de_DE.UTF-8";

  EXPECT_EQ(FloatToRoundTripText(2.5), "2.5");
  EXPECT_EQ(FloatToShortText(3.14159), "3.141");
  EXPECT_EQ(FloatToShortText(1.23456e-10), "1.234E-10");
  EXPECT_EQ(FloatToFullText(0.1), "0.1000000000000000056");
  EXPECT_EQ(StrToFloatDefault("2.5", 0), 2.5);
  EXPECT_EQ(StrToFloatDefault("2,5", -1), -1) << "a comma is never a decimal separator";
  EXPECT_EQ(StrToFloatDefault("1e-3", 0), 0.001);
  EXPECT_EQ(PackedColorToText(0xFFFFFFFFu), "4294967295") << "no digit grouping";
  EXPECT_EQ(TextToPackedColor("4278190080"), 0xFF000000u);
  EXPECT_EQ(FormatDateLong(EncodeDate(2008, 7, 4)), "July 4, 2008") << "English month names in every locale";
  EXPECT_EQ(ParseDateNumeric("7/4/2008"), EncodeDate(2008, 7, 4));

  app.reset();
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace zv
