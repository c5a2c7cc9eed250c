#include "ui/main/TitleBarButtons.h"

#include <QMdiSubWindow>
#include <QStyle>
#include <QStyleOptionTitleBar>

namespace zv {

QRegion TitleBarButtons(const QMdiSubWindow& window) {
  // The options the sub-window paints its title bar with.
  QStyleOptionTitleBar option;
  option.initFrom(&window);
  option.subControls = QStyle::SC_All;
  option.titleBarFlags = window.windowFlags();
  option.titleBarState = window.windowState().toInt();
  option.text = window.windowTitle();
  option.icon = window.windowIcon();
  const int height = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, &window);
  option.rect = QRect(0, 0, window.width(), height);
  QRegion buttons;
  for (QStyle::SubControl control :
       {QStyle::SC_TitleBarSysMenu, QStyle::SC_TitleBarMinButton, QStyle::SC_TitleBarMaxButton,
        QStyle::SC_TitleBarCloseButton, QStyle::SC_TitleBarNormalButton, QStyle::SC_TitleBarShadeButton,
        QStyle::SC_TitleBarUnshadeButton, QStyle::SC_TitleBarContextHelpButton}) {
    const QRect area = window.style()->subControlRect(QStyle::CC_TitleBar, &option, control, &window);
    // A pixel of margin, so a button's own frame stays clear as well.
    if (area.isValid()) buttons += area.adjusted(-1, -1, 1, 1);
  }
  return buttons;
}

}  // namespace zv
