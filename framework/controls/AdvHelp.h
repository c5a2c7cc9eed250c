#pragma once
// Help of the control set. F1 and a click in What's This mode both reach a control as a What's This
// help event, which Qt passes on to the parents while nobody takes it: a control with a help text
// shows it as a popup; a label or other graphic control without one answers its help context; a
// container shows its own text, else asks the graphic child under the mouse; last a window with a
// help page of its own (a tool window) shows that page. Showing help ends What's This mode.
#include <QPoint>
#include <QString>
#include <cstdint>

class QEvent;
class QKeyEvent;
class QWidget;

namespace zv {

// Controls with a help text implement this.
class IAdvHelpText {
public:
  virtual QString GetHelpText() const = 0;

protected:
  ~IAdvHelpText() = default;
};

// The help text of a control, for the controls that have one.
class TAdvHelpTextHolder : public IAdvHelpText {
public:
  QString HelpText() const { return FHelpText; }
  void SetHelpText(const QString& text) { FHelpText = text; }
  QString GetHelpText() const override { return FHelpText; }

private:
  QString FHelpText;
};

// Graphic controls (no focus, no children of their own: labels, bevels, speed buttons, colour boxes)
// implement this; their help context is what they answer when they have no help text.
class IAdvGraphicControl {
public:
  virtual std::int32_t GetHelpContext() const = 0;

protected:
  ~IAdvGraphicControl() = default;
};

// The help text of a control with one; false (text untouched) for any other control.
bool GetControlHelpText(const QWidget* control, QString& text);
// Shows the control's help text as a popup; false when it has none.
bool ShowControlHelpText(QWidget* control);
// What a graphic control answers a help request with: 0 when it showed its help text, else its help
// context (0 for other controls).
std::int32_t AnswerGraphicHelp(QWidget* control);
// A container's help at a position in its coordinates: its own text, else the answer of the first
// visible graphic child under the position, shown as the popup of that help context.
bool HandleContainerHelp(QWidget* container, const QPoint& position);
// Asks for the help of a control as F1 does, at the mouse position.
void RequestControlHelp(QWidget* control);

// Dialogs whose controls carry a numbered help topic keep it under this property; F1 opens that topic
// of the focused control (see HandleContextHelpKey).
inline constexpr const char* HelpContextProperty = "HelpContext";
// F1 without modifiers in such a dialog: asks for the help topic of the control with the focus and
// takes the key (even when that control has none, so the key reaches nothing else). False for any other key.
bool HandleContextHelpKey(const QWidget* dialog, QKeyEvent* event);

// The help of a window whose controls did not answer a What's This click or F1: the page of the help
// folder it names (path, may carry "#anchor"). Over the window the What's This cursor shows. True when
// handled; a window without a topic handles nothing.
bool HandleWindowHelp(QEvent* event, const QString& topic);

// How a control takes part in help.
enum class THelpRole { Input, Graphic, Container };
// The help part of a control's event(): F1, What's This and the What's This query. True when the
// event was handled and the control's own handling is to be skipped.
bool HandleHelpEvent(QWidget* control, QEvent* event, THelpRole role);

}  // namespace zv
