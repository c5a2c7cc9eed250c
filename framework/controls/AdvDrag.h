#pragma once
// Drags between the program's controls. One program-wide drag carries a drag object in Qt's drag
// and drop, so a target in any window of the program gets the object itself; a plain drag of a
// control hands the target the control. Targets answer in their DragOver and DragDrop handlers.
#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QEvent;

namespace zv {

// A drag object; subclasses carry what is dragged (a list entry, a layer, a file).
class TAdvDragObject : public QObject {
  Q_OBJECT
public:
  TAdvDragObject() = default;
  // What a target gets as the drag's source: the object itself.
  virtual QObject* SourceForTarget() { return this; }
  // The action a drag proposes before any target answers; IgnoreAction leaves the choice to Qt (a move
  // when the source allows one). A target that takes the proposed action shows its cursor.
  virtual Qt::DropAction DefaultAction() const { return Qt::IgnoreAction; }
  // The action a control that accepts the drag over it takes, and so the cursor shown there.
  virtual Qt::DropAction ActionOver(const QWidget* /*target*/, Qt::DropAction proposed) const { return proposed; }

  // Set by the target that took the drop.
  QPointer<QWidget> DropTarget;
  QPoint DropPosition;
};

// The drag of a control with nothing else attached: the target gets the control.
class TAdvControlDragObject : public TAdvDragObject {
  Q_OBJECT
public:
  explicit TAdvControlDragObject(QWidget* control) : FControl(control) {}
  QWidget* Control() const { return FControl; }
  QObject* SourceForTarget() override { return FControl; }

private:
  QPointer<QWidget> FControl;
};

// The MIME data of the program's drags; only the process that started a drag sees it as such.
class TAdvDragMimeData : public QMimeData {
  Q_OBJECT
public:
  static constexpr const char* MimeType = "application/x-zarvex-orbita-drag-object";
  explicit TAdvDragMimeData(TAdvDragObject* object);
  TAdvDragObject* Object() const { return FObject; }

private:
  QPointer<TAdvDragObject> FObject;
};

// The program's drag object an event carries, or nullptr.
TAdvDragObject* AdvDragObjectOf(const QMimeData* data);

// Takes a drag or drop of data that the receiver only reads: as a copy whenever the source offers one,
// so the source keeps what it gave (an editor its text, a file manager its file).
void AcceptDropAsCopy(QDropEvent* event);

enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

// Drag handling of a control, source and target: the handlers, starting a drag and routing the drag
// events of the program's drags to the handlers. Positions are where the control finds its items: in
// the viewport of a scroll area (below a list's header, scrolled as its items are), else in the control.
class TAdvDragControl {
public:
  // The source supplies a drag object, or leaves it null for a plain drag of the control.
  std::function<void(TAdvDragObject*& object)> OnStartDrag;
  // Target is the control that took the drop (nullptr when none did), at a position where it finds its items.
  std::function<void(QWidget* target, const QPoint& position)> OnEndDrag;
  // Accept is preset to true; without a handler nothing is accepted.
  std::function<void(QObject* source, const QPoint& position, TDragState state, bool& accept)> OnDragOver;
  std::function<void(QObject* source, const QPoint& position)> OnDragDrop;

  // Whether the last drag's object came from OnStartDrag.
  bool DragObjectSupplied() const { return FDragObjectSupplied; }
  // Whether OnDragOver accepted the last entry or move of a drag over the control.
  bool DragAccepted() const { return FDragAccepted; }

protected:
  explicit TAdvDragControl(QWidget* control) : FControl(control) {}
  ~TAdvDragControl() = default;

  // Fires OnStartDrag and gives the object to drag (a plain control drag when the handler gave none).
  std::unique_ptr<TAdvDragObject> DoStartDrag();
  void DoEndDrag(QWidget* target, const QPoint& position);
  // Starts the drag and waits for its end; returns what happened to it.
  Qt::DropAction ExecuteDrag(Qt::DropActions actions);
  // Answers a drag event that carries the program's drag object; false leaves it to the control.
  // Positions are mapped from the receiver (the control or its viewport) to ItemSpace.
  bool RouteDragEvent(QWidget* receiver, QEvent* event);

private:
  // Where the control's items lie: a scroll area's viewport, else the control itself.
  QWidget* ItemSpace() const;

  QWidget* FControl;
  bool FDragObjectSupplied = false;
  bool FDragAccepted = false;
  QPointer<QObject> FDragSource;  // the source of the drag over the control, for its leave
};

}  // namespace zv
