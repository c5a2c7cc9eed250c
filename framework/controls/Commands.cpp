/*
 * Keeps one program-wide table of command descriptions and turns its entries into Qt actions for
 * the windows that offer them. A command must be registered before a command set can make an
 * action for it, because the lookup throws on an unknown id. Handlers run through RunCommand,
 * which turns their exceptions into an error box, and a bound button triggers the action itself,
 * so menu, shortcut and button share one handler and one enabled state.
 */
#include "framework/controls/Commands.h"

#include <QAction>
#include <QMenu>

#include "framework/AdvMessageHook.h"
#include "framework/controls/AdvButtons.h"
#include "framework/controls/AdvDlgs.h"
#include "platform/Exception.h"

namespace zv {

namespace {

const char* const CommandProperty = "zvCommand";

}  // namespace

void TCommandRegistry::Register(std::initializer_list<TCommandInfo> commands) {
  for (const TCommandInfo& command : commands) Register(command);
}

// The first registration of an id wins: emplace leaves an existing entry unchanged.
void TCommandRegistry::Register(const TCommandInfo& command) { FCommands.emplace(command.Id, command); }

const TCommandInfo* TCommandRegistry::Find(const std::string& id) const {
  const auto found = FCommands.find(id);
  return found == FCommands.end() ? nullptr : &found->second;
}

std::vector<std::string> TCommandRegistry::Ids() const {
  std::vector<std::string> ids;
  for (const auto& [id, command] : FCommands) ids.push_back(id);
  return ids;
}

TCommandRegistry& Commands() {
  static TCommandRegistry registry;
  return registry;
}

// Empty for a null object and for one that carries no command id.
std::string CommandIdOf(const QObject* object) {
  return object ? object->property(CommandProperty).toString().toStdString() : std::string();
}

// Strips all trailing dots before adding one, so "Failed..." and "Failed" both become "Failed.";
// an empty message becomes ".".
std::string ErrorBoxText(const std::string& message) {
  std::string text = message;
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text + ".";
}

// Exceptions derived from std::exception end here and don't reach Qt's event loop; other thrown
// types pass through.
void RunCommand(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& error) {
    // The box ends the message with exactly one "."; the silent abort shows nothing.
    if (!dynamic_cast<const EAbort*>(&error)) AdvMessageDlg(ErrorBoxText(error.what()), mtError, MsgDlgButtons({mbOK}), 0);
  }
}

TCommandSet::TCommandSet(QObject* owner) : QObject(owner) {}

namespace {

const TCommandInfo& RegisteredCommand(const std::string& id) {
  const TCommandInfo* info = Commands().Find(id);
  if (!info) throw Exception("The command " + id + " is not registered");
  return *info;
}

// An action bound to the command, showing the caption given, with the command's hint and checkability.
QAction* MakeCommandAction(const std::string& id, const TCommandInfo& info, const QString& caption, QObject* owner,
                           std::function<void()> handler) {
  auto* action = new QAction(caption, owner);
  action->setObjectName(QString::fromStdString(id));
  action->setProperty(CommandProperty, QString::fromStdString(id));
  action->setStatusTip(info.Hint);
  action->setCheckable(info.Checkable);
  // The action is also the connection's context, so the handler is released with it. Without a
  // handler, triggering runs no code from here.
  if (handler)
    QObject::connect(action, &QAction::triggered, action, [handler = std::move(handler)] { RunCommand(handler); });
  return action;
}

}  // namespace

// Both checks come before the action is made, so a throw leaves the set unchanged. The set owns
// the action.
QAction* TCommandSet::Add(const std::string& id, std::function<void()> handler) {
  const TCommandInfo& info = RegisteredCommand(id);
  if (FActions.count(id)) throw Exception("The command " + id + " is added twice");
  QAction* action = MakeCommandAction(id, info, info.Caption, this, std::move(handler));
  if (!info.Keys.isEmpty()) action->setShortcut(QKeySequence(info.Keys));
  FActions.emplace(id, action);
  return action;
}

// A single action takes precedence over list items; for a list id this is the oldest item still
// alive, or null when none is left.
QAction* TCommandSet::Find(const std::string& id) const {
  if (const auto found = FActions.find(id); found != FActions.end()) return found->second;
  const std::vector<QAction*> items = Items(id);
  return items.empty() ? nullptr : items.front();
}

// The menu owns the item, so clearing or deleting the menu destroys it; the set only watches it
// through a QPointer.
QAction* TCommandSet::AddItem(QMenu* menu, const std::string& listId, const QString& caption,
                              std::function<void()> handler) {
  // The items share one id, so none takes the command's keys.
  QAction* action = MakeCommandAction(listId, RegisteredCommand(listId), caption, menu, std::move(handler));
  menu->addAction(action);
  std::vector<QPointer<QAction>>& items = FItems[listId];
  // Drops items that died with an earlier filling of the menu: after three are cleared, adding one
  // leaves one entry, not four.
  std::erase_if(items, [](const QPointer<QAction>& item) { return item.isNull(); });
  items.emplace_back(action);
  return action;
}

std::vector<QAction*> TCommandSet::Items(const std::string& listId) const {
  std::vector<QAction*> live;
  if (const auto found = FItems.find(listId); found != FItems.end())
    for (const QPointer<QAction>& item : found->second)
      if (item) live.push_back(item);
  return live;
}

QAction* MakeSeparator(QObject* owner) {
  auto* action = new QAction(owner);
  action->setSeparator(true);
  return action;
}

// Throws where Find returns null, so the methods below need no check of their own. Given a list
// id, they act on its first live item only.
QAction* TCommandSet::Action(const std::string& id) const {
  QAction* action = Find(id);
  if (!action) throw Exception("The window has no command " + id);
  return action;
}

QAction* TCommandSet::AddTo(QMenu* menu, const std::string& id) const {
  QAction* action = Action(id);
  menu->addAction(action);
  return action;
}

void TCommandSet::SetEnabled(const std::string& id, bool enabled) const { Action(id)->setEnabled(enabled); }

void TCommandSet::SetChecked(const std::string& id, bool checked) const { Action(id)->setChecked(checked); }

// The click handler keeps a plain pointer to the action, so the action must live as long as the
// button can be clicked.
void TCommandSet::Bind(TAdvSpeedButton* button, const std::string& id, std::function<QString(const QAction&)> hint) const {
  QAction* action = Action(id);
  button->setProperty(CommandProperty, QString::fromStdString(id));
  button->OnClick = [action] {
    if (action->isEnabled()) action->trigger();
  };
  auto follow = [button, action, hint] {
    button->setEnabled(action->isEnabled());
    // Only a checked action changes the button here; unchecking it doesn't release the button.
    if (button->GroupIndex() != 0 && action->isCheckable() && action->isChecked()) button->SetDown(true);
    if (hint) button->SetHint(hint(*action));
  };
  // With the button as context, the connection ends when the button is destroyed.
  connect(action, &QAction::changed, button, follow);
  // The signal reports later changes only, so the present state is copied once now.
  follow();
}

}  // namespace zv
