#include "ui/tools/Presets.h"

#include <QAction>
#include <QMenu>

#include "foundation/entries/CompEntries.h"
#include "framework/GenSetup.h"
#include "ui/tools/core/Presets.h"

namespace zv {

void BuildPresetMenu(QMenu& menu, int32_t kind, TFileAge& age, const std::function<void(int32_t tag)>& onClick) {
  const QList<QAction*> actions = menu.actions();
  // The section opens at the second separator from the end (before the preset items and "Define...").
  int separator = -1, met = 0;
  for (int i = static_cast<int>(actions.size()) - 1; i >= 0; --i)
    if (actions[i]->isSeparator() && ++met == 2) {
      separator = i;
      break;
    }
  const int last = static_cast<int>(actions.size()) - 2;  // the closing separator
  const std::string fileName = PresetFileName(ConfigManager().Folder->GetFolder(fkSystem), kind);
  const TFileAge now = TFileAge::Of(fileName);
  if (now.Exists && now == age) return;
  age = now;
  for (int i = separator + 1; separator >= 0 && i < last; ++i) {
    menu.removeAction(actions[i]);
    actions[i]->deleteLater();
  }
  const std::vector<TPresetItem> items = now.Exists ? PresetMenuItems(fileName, kind) : std::vector<TPresetItem>();
  if (separator >= 0) actions[separator]->setVisible(!items.empty());
  QAction* before = last >= 0 && last < static_cast<int>(actions.size()) ? actions[last] : nullptr;
  for (const TPresetItem& item : items) {
    auto* action = new QAction(QString::fromStdString(item.Caption), &menu);
    action->setStatusTip(QString::fromStdString(item.Hint));
    action->setToolTip(QString::fromStdString(item.Hint));
    const int32_t tag = item.Tag;
    QObject::connect(action, &QAction::triggered, &menu, [onClick, tag] { if (onClick) onClick(tag); });
    menu.insertAction(before, action);
  }
}

}  // namespace zv
