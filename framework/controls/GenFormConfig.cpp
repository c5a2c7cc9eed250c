#include "framework/controls/GenFormConfig.h"

#include <QGuiApplication>
#include <QScreen>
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
  const QRect placed = FitRectToMonitors(QRect(QPoint(left, top), size), MonitorRects());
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
