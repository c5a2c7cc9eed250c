// The settings' fonts as the windows show them: name, size and every style bit there and back, the
// fallback for an empty setting, and a setting kept as stored while the shown font is what it stands for.
#include "ui/base/SettingsFonts.h"

#include <gtest/gtest.h>

#include "tests/support/TestApplication.h"

namespace zv {
namespace {

TEST(SettingsFonts, NameSizeAndEveryStyleGoThereAndBack) {
  test::EnsureBareApplication();
  for (const int style : {0, fsBold, fsItalic, fsUnderline, fsStrikeOut, fsBold | fsItalic | fsUnderline | fsStrikeOut}) {
    const TFontSettings stored{"Courier New", 11, style};
    const QFont font = FontFromSettings(stored, QFont());
    EXPECT_EQ(font.family(), "Courier New");
    EXPECT_EQ(font.pointSize(), 11);
    EXPECT_EQ(FontToSettings(font), stored) << "style " << style;
  }
}

TEST(SettingsFonts, AnEmptySettingShowsTheFallbackAndStaysEmpty) {
  test::EnsureBareApplication();
  QFont fallback(QStringLiteral("Serif"), 9);
  const TFontSettings empty{};
  EXPECT_EQ(FontFromSettings(empty, fallback), fallback);
  EXPECT_EQ(KeptFont(empty, fallback, fallback), empty);
  // A font chosen in its place is stored.
  const QFont chosen(QStringLiteral("Monospace"), 12);
  EXPECT_EQ(KeptFont(empty, chosen, fallback).Name, "Monospace");
  EXPECT_EQ(KeptFont(empty, chosen, fallback).Size, 12);
}

}  // namespace
}  // namespace zv
