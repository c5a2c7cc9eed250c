#pragma once
// The fonts the settings keep (a name, a size and a style), as the windows and the Options dialog
// show them.
#include <QFont>

#include "framework/GenSetup.h"

namespace zv {

// The stored font; the fallback when none is stored.
QFont FontFromSettings(const TFontSettings& settings, const QFont& fallback);
TFontSettings FontToSettings(const QFont& font);
// The stored font when the shown one is still what it stands for (an empty setting stays empty),
// else the shown font.
TFontSettings KeptFont(const TFontSettings& stored, const QFont& shown, const QFont& fallback);

}  // namespace zv
