/*
 * Holds six status texts and copies them to a status bar on request. ShowList fills the first
 * three from the gradient and ShowColor the last three from a colour; neither touches a bar.
 * AddPanels creates the panels with the current texts, and WriteTo refreshes them later, so a bar
 * needs AddPanels first.
 */
#include "ui/gradient/GradientStatus.h"

#include <QFontMetrics>
#include <algorithm>

#include "engine/FracGradient.h"
#include "foundation/CommonUtils.h"
#include "framework/controls/AdvTaskBar.h"

namespace zv {

void TGradientStatusTexts::ShowList(const TGradient* gradient) {
  if (!gradient) {
    FTexts[0] = FTexts[1] = FTexts[2] = QString();
    return;
  }
  const bool colorActive = gradient->ColorNodes().IsActive();
  // With both lists active, the colour points are the ones counted.
  const TGradientItems& list = colorActive ? static_cast<const TGradientItems&>(gradient->ColorNodes())
                                           : gradient->OpacityNodes();
  const int selected = list.SelectedCount();
  FTexts[0] = selected == 0 ? QStringLiteral(" %1 control point(s)").arg(list.Count())
                            : QStringLiteral(" %1 control point(s) selected").arg(selected);
  FTexts[1] = colorActive ? QStringLiteral(" Color") : QString();
  FTexts[2] = gradient->OpacityNodes().IsActive() ? QStringLiteral(" Opacity") : QString();
}

bool TGradientStatusTexts::ShowColor(std::optional<TColorRef> color) {
  if (!color) {
    // The three colour texts are set and cleared together, so the first one answers for all.
    if (FTexts[3].isEmpty()) return false;
    FTexts[3] = FTexts[4] = FTexts[5] = QString();
    return true;
  }
  // Red is in the lowest byte: 0x0080FF gives R 255, G 128, B 0.
  FTexts[3] = QStringLiteral(" R: %1").arg(*color & 0xFF);
  FTexts[4] = QStringLiteral(" G: %1").arg(*color >> 8 & 0xFF);
  FTexts[5] = QStringLiteral(" B: %1").arg(*color >> 16 & 0xFF);
  return true;
}

void TGradientStatusTexts::AddPanels(TTaskStatusBar& bar) const {
  static constexpr int widths[GradientStatusPanelCount] = {200, 60, 60, 45, 45, 45};
  static const char* const longest[GradientStatusPanelCount] = {" 400 control point(s) selected", " Color", " Opacity",
                                                                " R: 255", " G: 255", " B: 255"};
  // A wider desktop font widens a panel to its longest text, so nothing is cut off.
  const QFontMetrics metrics(bar.font());
  for (int panel = 0; panel < GradientStatusPanelCount; ++panel)
    bar.AddPanel(std::max(ScaleForDpi(widths[panel]),
                          metrics.horizontalAdvance(QString::fromLatin1(longest[panel])) + ScaleForDpi(20)),
                 FTexts[static_cast<size_t>(panel)]);
}

void TGradientStatusTexts::WriteTo(TTaskStatusBar& bar) const {
  // A bar with fewer than six panels is left alone, as some panel numbers would not exist in it.
  if (bar.PanelCount() < GradientStatusPanelCount) return;
  for (int panel = 0; panel < GradientStatusPanelCount; ++panel)
    bar.SetPanelText(panel, FTexts[static_cast<size_t>(panel)]);
}

}  // namespace zv
