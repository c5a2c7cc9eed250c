#include "framework/controls/GenFormConfig.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <algorithm>

#include "foundation/CommonUtils.h"
#include "foundation/Serializers.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvDockGeometry.h"
#include "framework/controls/AdvToolForms.h"
#include "framework/controls/AdvToolPanel.h"

namespace zv {
namespace {

class TQtFormLayoutHook final : public IFormLayoutHook {
public:
  std::string FormName(void* form) override {
    const auto* widget = static_cast<QWidget*>(form);
    QString name = widget->objectName();
    if (name.isEmpty()) name = QString::fromLatin1(widget->metaObject()->className()).section(QLatin1String("::"), -1);
    return name.toStdString();
  }
  std::unique_ptr<IFormLayoutAdapter> CreateFormAdapter(void* form) override {
    return zv::CreateFormAdapter(static_cast<QWidget*>(form));
  }
  std::unique_ptr<IFormLayoutAdapter> CreateDockBarAdapter(void* dockBar) override {
    return zv::CreateDockBarAdapter(static_cast<TAdvDockBar*>(dockBar));
  }
};

bool Sizeable(const QWidget* form) { return form->minimumSize() != form->maximumSize(); }

int SerializeInt(TStructuredSerializer& serializer, const char* name, int value, int defaultValue) {
  return serializer.SerializeIntegerValue(name, value, defaultValue);
}

// No screen reaches a million pixels: a stored coordinate or size beyond that comes from a damaged
// store, and limiting it keeps the rectangle arithmetic within int.
constexpr int MaxStoredCoordinate = 1 << 20;
int StoredCoordinate(int value) { return std::clamp(value, -MaxStoredCoordinate, MaxStoredCoordinate); }
int StoredSize(int value, int least) { return std::clamp(value, least, MaxStoredCoordinate); }

}  // namespace

std::vector<QRect> MonitorRects() {
  std::vector<QRect> monitors;
  for (const QScreen* screen : QGuiApplication::screens()) monitors.push_back(screen->availableGeometry());
  return monitors;
}

QMargins WindowFrameMargins(const QWidget* form) {
  if (form->windowFlags() & Qt::FramelessWindowHint) return {};
  auto framed = [](const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return handle && window->isVisible() ? handle->frameMargins() : QMargins();
  };
  QMargins margins = framed(form);
  if (!margins.isNull()) return margins;
  // A maximized or full-screen window's frame lacks the borders a normal one has: it is no pattern.
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (other == form || (other->windowFlags() & Qt::FramelessWindowHint)) continue;
    if (other->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) continue;
    margins = framed(other);
    if (!margins.isNull()) return margins;
  }
  // Nothing framed yet: the style's title bar over a thin border.
  const int border = 4;
  const int title = form->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, form);
  return QMargins(border, title + border, border, border);
}

QRect WindowFrameRect(const QWidget* form) { return form->geometry().marginsAdded(WindowFrameMargins(form)); }

void ShowRestored(QWidget* form) {
  form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
  form->show();
}

void FitWindowToArea(QWidget* form) {
  if (form->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) return;
  if (auto* document = qobject_cast<QMdiSubWindow*>(form)) {
    // A document window's geometry holds its own frame; its area is the document area's viewport.
    const QWidget* area = document->parentWidget();
    if (area && area->isVisible() && !area->rect().isEmpty()) {
      const QRect fitted = FitWindowToMonitors(document->geometry(), QMargins(), {area->rect()});
      if (fitted != document->geometry()) document->setGeometry(fitted);
    }
    return;
  }
  if (!form->isWindow()) return;
  // Drag feedback follows the cursor wherever it goes.
  if (form->windowFlags() & (Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput)) return;
  switch (form->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
      break;
    default:
      return;  // menus, tool tips and drag images place themselves
  }
  const QRect fitted = FitWindowToMonitors(form->geometry(), WindowFrameMargins(form), MonitorRects());
  // A dialog nobody placed centres itself over its parent as it shows, within the screen; placing it
  // here would keep it in the screen's corner, so only its size is fitted.
  if (qobject_cast<QDialog*>(form) && !form->testAttribute(Qt::WA_Moved)) {
    if (fitted.size() != form->size()) form->resize(fitted.size());
    return;
  }
  if (fitted != form->geometry()) form->setGeometry(fitted);
}

namespace {

class TWindowFitter final : public QObject {
public:
  using QObject::QObject;

protected:
  // The show event comes before the window is mapped, so it never shows in the wrong place first.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->isWindow() || qobject_cast<QMdiSubWindow*>(widget)) FitWindowToArea(widget);
    }
    return false;
  }
};

}  // namespace

void InstallWindowFitter() {
  static TWindowFitter* fitter = nullptr;
  if (fitter || !qApp) return;
  fitter = new TWindowFitter(qApp);
  qApp->installEventFilter(fitter);
}

// ---- forms

void TFormAdapter::Load(TStructuredSerializer& serializer) {
  if (auto* settings = dynamic_cast<IFormSettings*>(FForm)) settings->SerializeSettings(serializer);
  ApplyUiFont(FForm);
  SerializePlacement(serializer);
}

void TFormAdapter::Save(TStructuredSerializer& serializer) {
  SerializePlacement(serializer);
  if (auto* settings = dynamic_cast<IFormSettings*>(FForm)) settings->SerializeSettings(serializer);
}

void TFormAdapter::SerializePlacement(TStructuredSerializer& serializer) {
  if (!FForm->isWindow()) return;
  // A window never sized takes the size its first show gives it, not the default geometry, which for
  // a dialog with a parent is a sliver its layout only widens to its minimum.
  if (!FForm->testAttribute(Qt::WA_Resized)) FForm->adjustSize();
  const bool maximized = FForm->isMaximized();
  const QRect normal = maximized && FForm->normalGeometry().isValid() ? FForm->normalGeometry() : FForm->geometry();
  const QScreen* screen = FForm->screen();
  const QRect monitor = screen ? screen->availableGeometry() : QRect(normal.topLeft(), normal.size());
  const int left = StoredCoordinate(
      SerializeInt(serializer, "Left", normal.left(), monitor.left() + (monitor.width() - FForm->width()) / 2));
  const int top = StoredCoordinate(
      SerializeInt(serializer, "Top", normal.top(), monitor.top() + (monitor.height() - FForm->height()) / 2));
  QSize size = normal.size();
  const bool sizeable = Sizeable(FForm);
  if (sizeable) {
    size.setWidth(SerializeInt(serializer, "Width", size.width(), size.width()));
    size.setHeight(SerializeInt(serializer, "Height", size.height(), size.height()));
  }
  size = QSize(StoredSize(size.width(), 1), StoredSize(size.height(), 1));
  const QRect placed = FitWindowToMonitors(QRect(QPoint(left, top), size), WindowFrameMargins(FForm), MonitorRects());
  // A hidden form takes its place without showing.
  FForm->setWindowState(FForm->windowState() & ~Qt::WindowMaximized);
  FForm->setGeometry(placed);
  if (sizeable && SerializeBooleanDefault(serializer, "Maximized", maximized, maximized))
    FForm->setWindowState(FForm->windowState() | Qt::WindowMaximized);
}

// ---- dock bars

QString ToolFormClassName(const TToolPanel& panel) {
  return QString::fromLatin1(panel.ToolFormClass().MetaObject->className()).section(QLatin1String("::"), -1);
}

void TDockBarAdapter::SerializePanels(TStructuredSerializer& serializer) {
  std::vector<TToolPanel*> panels;
  for (int i = 0; i < FDockBar->GetToolPanelCount(); ++i) panels.push_back(FDockBar->GetToolPanel(i));
  const int count = static_cast<int>(panels.size());
  FPositions.assign(panels.size(), -1);
  for (FPanelNumber = 0; FPanelNumber < count; ++FPanelNumber) {
    TToolPanel& panel = *panels[static_cast<size_t>(FPanelNumber)];
    SerializeObjectList(serializer, ToolFormClassName(panel).toStdString(),
                        [this, &panel](TStructuredSerializer& item) { SerializeToolPanel(item, panel); });
  }
  // Each stored position takes the first panel stored with it; a position nobody claims, and a stored
  // index outside the list, change nothing.
  for (int target = 0; target < count; ++target) {
    const auto claimed = std::find(FPositions.begin(), FPositions.end(), target);
    if (claimed == FPositions.end()) continue;
    TToolPanel* panel = panels[static_cast<size_t>(claimed - FPositions.begin())];
    if (panel->Index() != target) panel->MoveTo(target);
  }
  FDockBar->SetDockWidth(
      StoredSize(SerializeInt(serializer, "Width", FDockBar->DockWidth(), FDockBar->DockWidth()), 0));
  TAdvControlScrollBar& scroll = FDockBar->DockPanel()->VertScrollBar();
  scroll.SetPosition(SerializeInt(serializer, "ScrollPos", scroll.Position(), 0));
}

void TDockBarAdapter::SerializeToolPanel(TStructuredSerializer& serializer, TToolPanel& panel) {
  FPositions[static_cast<size_t>(FPanelNumber)] = SerializeInt(serializer, "Index", panel.Index(), panel.Index());
  const int height = SerializeInt(serializer, "Height", panel.ExpandedHeight(), panel.ExpandedHeight());
  panel.SetExpandedHeight(StoredSize(height, ToolPanelExtraHeight));
  panel.SetOpacity(SerializeInt(serializer, "Opacity", panel.Opacity(), panel.Opacity()));
  const QRect current = panel.FloatingRect();
  const int left = StoredCoordinate(SerializeInt(serializer, "FloatingLeft", current.left(), current.left()));
  const int top = StoredCoordinate(SerializeInt(serializer, "FloatingTop", current.top(), current.top()));
  const int right =
      StoredCoordinate(SerializeInt(serializer, "FloatingRight", RightOf(current), RightOf(current)));
  const int bottom =
      StoredCoordinate(SerializeInt(serializer, "FloatingBottom", BottomOf(current), BottomOf(current)));
  // A rectangle turned inside out is damaged: the panel keeps the one it has.
  const QRect stored(QPoint(left, top), QSize(right - left, bottom - top));
  panel.SetFloatingRect(FitRectToMonitors(stored.isEmpty() ? current : stored, MonitorRects()));
  const bool visible = SerializeBooleanDefault(serializer, "Visible", panel.Expanded(), panel.Expanded());
  if (visible != panel.Expanded()) panel.SetExpanded(visible);
  panel.SetDocked(SerializeBooleanDefault(serializer, "Docked", panel.Docked(), panel.Docked()));
}

std::unique_ptr<IFormLayoutAdapter> CreateFormAdapter(QWidget* form) { return std::make_unique<TFormAdapter>(form); }

std::unique_ptr<IFormLayoutAdapter> CreateDockBarAdapter(TAdvDockBar* dockBar) {
  return std::make_unique<TDockBarAdapter>(dockBar);
}

void InstallQtFormLayoutHook() {
  static TQtFormLayoutHook hook;
  InstallFormLayoutHook(&hook);
}

}  // namespace zv
