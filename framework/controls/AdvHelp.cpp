/*
 * Turns F1, What's This clicks and What's This queries into calls of ApplicationHelpCommand.
 * HandleHelpEvent answers F1 by sending the control a What's This event, so key and click end in
 * the same branch, where the role picks text, graphic or container help. RequestHelp is the one
 * way out to the application, whether a text, a context number or a topic page is shown. A false
 * result means that nothing was shown and the event may go on to someone else.
 */
#include "framework/controls/AdvHelp.h"

#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QWhatsThis>
#include <QWidget>

#include "framework/controls/AdvDlgs.h"

namespace zv {
namespace {

// Help shown ends What's This mode, as Qt's own What's This text does; left on, the mode would eat
// the click that closes the popup and keep its cursor.
void RequestHelp(std::uint16_t command, std::intptr_t data) {
  if (QWhatsThis::inWhatsThisMode()) QWhatsThis::leaveWhatsThisMode();
  ApplicationHelpCommand(command, data);
}

bool IsGraphicChild(QObject* child) { return dynamic_cast<IAdvGraphicControl*>(child) != nullptr; }

// Shows the help a graphic control answers; false when it answers nothing.
bool ShowGraphicHelp(QWidget* control) {
  // The text has to be tried here first, because AnswerGraphicHelp returns 0 both after showing a
  // text and when there is no context.
  if (ShowControlHelpText(control)) return true;
  const std::int32_t context = AnswerGraphicHelp(control);
  if (context == 0) return false;
  RequestHelp(HELP_CONTEXTPOPUP, context);
  return true;
}

// Answers a query without showing anything, so it repeats the tests of ShowGraphicHelp: a
// non-empty text, then for the Graphic role a nonzero context.
bool HasHelp(QWidget* control, THelpRole role) {
  QString text;
  if (GetControlHelpText(control, text) && !text.isEmpty()) return true;
  const auto* graphic = dynamic_cast<const IAdvGraphicControl*>(control);
  return role == THelpRole::Graphic && graphic && graphic->GetHelpContext() != 0;
}

}  // namespace

bool GetControlHelpText(const QWidget* control, QString& text) {
  // The interface is no base of QWidget, so this is a cross cast at run time; it gives null for a
  // null control too.
  const auto* source = dynamic_cast<const IAdvHelpText*>(control);
  if (!source) return false;
  text = source->GetHelpText();
  return true;
}

bool ShowControlHelpText(QWidget* control) {
  QString text;
  if (!GetControlHelpText(control, text) || text.isEmpty()) return false;
  // The command gets a bare pointer into this local buffer, which is valid only until the function
  // returns.
  const QByteArray bytes = text.toUtf8();
  RequestHelp(HELP_TEXTPOPUP, reinterpret_cast<std::intptr_t>(bytes.constData()));
  return true;
}

std::int32_t AnswerGraphicHelp(QWidget* control) {
  const auto* graphic = dynamic_cast<const IAdvGraphicControl*>(control);
  if (!graphic || ShowControlHelpText(control)) return 0;
  return graphic->GetHelpContext();
}

bool HandleContainerHelp(QWidget* container, const QPoint& position) {
  if (ShowControlHelpText(container)) return true;
  for (QObject* object : container->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    // Child geometry is in the container's coordinates, as position is, so no mapping is needed.
    // Hidden children keep their geometry and must be skipped explicitly.
    if (!child || !IsGraphicChild(child) || !child->isVisible() || !child->geometry().contains(position)) continue;
    return ShowGraphicHelp(child);  // only the first child under the mouse is asked
  }
  return false;
}

void RequestControlHelp(QWidget* control) {
  const QPoint global = QCursor::pos();
  // The event carries the mouse position even for F1, since a container looks for the child under
  // it. sendEvent delivers before returning, so the event can live on the stack.
  QHelpEvent event(QEvent::WhatsThis, control->mapFromGlobal(global), global);
  QApplication::sendEvent(control, &event);
}

bool HandleContextHelpKey(const QWidget* dialog, QKeyEvent* event) {
  if (event->key() != Qt::Key_F1 || event->modifiers() != Qt::NoModifier) return false;
  const QWidget* focus = dialog->focusWidget();
  // A missing property converts to 0, the same as no focused control, and 0 asks for nothing.
  const int context = focus ? focus->property(HelpContextProperty).toInt() : 0;
  if (context) RequestHelp(HELP_CONTEXT, context);
  event->accept();
  return true;
}

bool HandleHelpEvent(QWidget* control, QEvent* event, THelpRole role) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
      // F1 counts as handled even if no control shows help for the event sent here.
      RequestControlHelp(control);
      key->accept();
      return true;
    }
    case QEvent::WhatsThis: {
      bool handled = false;
      switch (role) {
        case THelpRole::Input: handled = ShowControlHelpText(control); break;
        case THelpRole::Graphic: handled = ShowGraphicHelp(control); break;
        case THelpRole::Container:
          handled = HandleContainerHelp(control, static_cast<QHelpEvent*>(event)->pos());
          break;
      }
      if (handled) event->accept();
      return handled;
    }
    case QEvent::QueryWhatsThis:
      if (!HasHelp(control, role)) return false;
      event->accept();
      return true;
    default:
      return false;
  }
}

bool HandleWindowHelp(QEvent* event, const QString& topic) {
  if (topic.isEmpty() || (event->type() != QEvent::WhatsThis && event->type() != QEvent::QueryWhatsThis))
    return false;
  // A query is only accepted; the page is requested on the click itself.
  if (event->type() == QEvent::WhatsThis) {
    const QByteArray bytes = topic.toUtf8();
    RequestHelp(HELP_TOPIC, reinterpret_cast<std::intptr_t>(bytes.constData()));
  }
  event->accept();
  return true;
}

}  // namespace zv
