#include "ui/base/ToolWindows.h"

namespace zv {

std::string ToolClassName(const TToolFormClass& formClass) {
  const std::string name = formClass.MetaObject->className();
  const std::size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

void TToolWindowRegistry::Register(const TToolFormClass& formClass, const QString& title, bool collapsed) {
  const TToolWindowInfo info{&formClass, title, collapsed};
  for (TToolWindowInfo& existing : FWindows)
    if (existing.ClassName() == info.ClassName()) {
      existing = info;
      return;
    }
  FWindows.push_back(info);
}

const TToolWindowInfo* TToolWindowRegistry::Find(const std::string& className) const {
  for (const TToolWindowInfo& info : FWindows)
    if (info.ClassName() == className) return &info;
  return nullptr;
}

TToolWindowRegistry& ToolWindows() {
  static TToolWindowRegistry registry;
  return registry;
}

TDocumentToolForm::TDocumentToolForm(TToolPanel* panel, TFractalNotifications kinds) : TToolForm(panel) {
  FractalManager().Subscribe(kinds, MakeMethod<&TDocumentToolForm::FractalNotification>(this));
}

TDocumentToolForm::~TDocumentToolForm() {
  FractalManager().Unsubscribe(MakeMethod<&TDocumentToolForm::FractalNotification>(this));
}

void TDocumentToolForm::FractalNotification(TObject*) { ActiveDocumentChanged(); }

}  // namespace zv
