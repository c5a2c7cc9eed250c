#pragma once
// The commands of the windows: each has an id and one definition (caption, hint, keys) in the
// registry, and each window that offers it one QAction made from that definition. The window supplies
// the handler and sets the enabled and checked states in one place; its menus, tool-bar buttons and
// pop-ups all show that action, found by id, so a changed caption never unbinds a button.
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace zv {

class TAdvSpeedButton;

struct TCommandInfo {
  std::string Id;
  QString Caption{};
  QString Hint{};
  QString Keys{};
  bool Checkable = false;
};

// Every command the windows know, by id.
class TCommandRegistry {
public:
  // Adds the definitions; an id given twice keeps its first definition.
  void Register(std::initializer_list<TCommandInfo> commands);
  void Register(const TCommandInfo& command);
  const TCommandInfo* Find(const std::string& id) const;
  std::vector<std::string> Ids() const;

private:
  std::map<std::string, TCommandInfo> FCommands;
};
TCommandRegistry& Commands();

// The command id an action or a button is bound to (empty when none).
std::string CommandIdOf(const QObject* object);

// The text an error box shows: every trailing "." dropped and exactly one added.
std::string ErrorBoxText(const std::string& message);

// Runs a command under the program's error display: an exception shows in a message box.
void RunCommand(const std::function<void()>& command);

// The actions of one window's commands.
class TCommandSet : public QObject {
  Q_OBJECT
public:
  explicit TCommandSet(QObject* owner);

  // The command's action, made from its registered definition; triggering runs the handler under
  // RunCommand (an empty handler connects nothing). A command that is not registered is a programming error and throws.
  QAction* Add(const std::string& id, std::function<void()> handler);
  // The action of a command added before (for a list, its first live item), or nullptr.
  QAction* Find(const std::string& id) const;
  // The action of a command added before; throws when there is none.
  QAction* Action(const std::string& id) const;
  // Adds the command's action to the menu.
  QAction* AddTo(QMenu* menu, const std::string& id) const;

  // An item of a list a window fills from data (presets, ratings, view styles, recent files): the list
  // is one registered command and each item an action bound to its id, with the caption the data gives,
  // owned by the menu, so refilling the menu drops the old items. Checkable when the list is.
  QAction* AddItem(QMenu* menu, const std::string& listId, const QString& caption, std::function<void()> handler);
  // The live items of a list, in the order they were added.
  std::vector<QAction*> Items(const std::string& listId) const;

  void SetEnabled(const std::string& id, bool enabled) const;
  void SetChecked(const std::string& id, bool checked) const;

  // Binds a tool-bar button to the command: a click triggers the action when it is enabled, and the
  // button follows the action's enabled state and, in a button group, its checked state. The hint,
  // when given, is made from the action whenever it changes.
  void Bind(TAdvSpeedButton* button, const std::string& id,
            std::function<QString(const QAction&)> hint = {}) const;

  const std::map<std::string, QAction*>& Actions() const { return FActions; }

private:
  std::map<std::string, QAction*> FActions;
  std::map<std::string, std::vector<QPointer<QAction>>> FItems;
};

// A separator for a menu or a tool bar: no command, so not in the registry.
QAction* MakeSeparator(QObject* owner);

}  // namespace zv
