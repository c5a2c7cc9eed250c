/*
 * Keeps the process-wide list of tool windows, keyed by class name without namespace, and finds
 * the panels of a dock bar by that name. A lookup by id goes through the registry to the class
 * name and from there to the panels. The document tool window base subscribes to the fractal
 * manager while it lives and passes on the notices of the kinds it was asked to follow.
 */
#include "ui/base/ToolWindows.h"

#include <algorithm>

namespace zv {

std::string ToolClassName(const TToolFormClass& formClass) {
  const std::string name = formClass.MetaObject->className();
  const std::size_t colon = name.rfind("::");
  // For "zv::TList" the last "::" is at 2, so the name starts at 4: "TList". A name without "::"
  // is returned whole.
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

void TToolWindowRegistry::Register(const TToolFormClass& formClass, const QString& title, bool collapsed,
                                   const std::string& id) {
  const TToolWindowInfo info{&formClass, title, collapsed, id};
  for (TToolWindowInfo& existing : FWindows)
    if (existing.ClassName() == info.ClassName()) {
      existing = info;
      return;
    }
  // Growing the vector may move its entries, so a pointer from Find or FindId must not be kept
  // across a registration.
  FWindows.push_back(info);
}

const TToolWindowInfo* TToolWindowRegistry::Find(const std::string& className) const {
  for (const TToolWindowInfo& info : FWindows)
    if (info.ClassName() == className) return &info;
  return nullptr;
}

const TToolWindowInfo* TToolWindowRegistry::FindId(const std::string& id) const {
  for (const TToolWindowInfo& info : FWindows)
    if (!id.empty() && info.Id == id) return &info;
  return nullptr;
}

void TToolWindowRegistry::Arrange(const std::vector<std::string>& ids) {
  // An id not in the list ranks as ids.size(), behind those listed; the stable sort leaves such
  // windows in their present order.
  auto rank = [&ids](const TToolWindowInfo& info) { return std::find(ids.begin(), ids.end(), info.Id) - ids.begin(); };
  std::stable_sort(FWindows.begin(), FWindows.end(),
                   [&rank](const TToolWindowInfo& a, const TToolWindowInfo& b) { return rank(a) < rank(b); });
}

TToolPanel* FindToolPanel(const TAdvDockBar& dockBar, const std::string& className) {
  for (int i = 0; i < dockBar.GetToolPanelCount(); ++i)
    if (TToolPanel* panel = dockBar.GetToolPanel(i); ToolClassName(panel->ToolFormClass()) == className) return panel;
  return nullptr;
}

TToolPanel* FindToolPanelById(const TAdvDockBar& dockBar, const std::string& id) {
  const TToolWindowInfo* info = ToolWindows().FindId(id);
  return info ? FindToolPanel(dockBar, info->ClassName()) : nullptr;
}

TToolWindowRegistry& ToolWindows() {
  static TToolWindowRegistry registry;
  return registry;
}

TDocumentToolForm::TDocumentToolForm(TToolPanel* panel, TFractalNotifications kinds)
    : TToolForm(panel), FKinds(kinds), FActiveWindow(FractalManager().Active()) {
  // The change of the active window is always heard, so the kept window is never one that went away.
  FractalManager().Subscribe(kinds | FractalKinds({fnFractalChanged}),
                             MakeMethod<&TDocumentToolForm::FractalNotification>(this));
}

TDocumentToolForm::~TDocumentToolForm() {
  FractalManager().Unsubscribe(MakeMethod<&TDocumentToolForm::FractalNotification>(this));
}

void TDocumentToolForm::FractalNotification(const TFractalNotice& notice) {
  // Updated before the derived class is called, so ActiveWindow() is already right inside
  // ActiveDocumentChanged.
  if (notice.Kind == fnFractalChanged) FActiveWindow = FractalManager().Active();
  if (FKinds & (1u << notice.Kind)) ActiveDocumentChanged(notice);
}

}  // namespace zv
