/*
 * Carries a drag object through Qt's drag and drop and turns the raw events into handler calls.
 * The source side builds the object, wraps it in MIME data and blocks until the drag ends;
 * meanwhile the target side finds the object in each event and writes the drop's target and
 * position into it. The source reads those two back for its end handler, so the object has to
 * outlive the drag.
 */
#include "framework/controls/AdvDrag.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

namespace zv {

TAdvDragMimeData::TAdvDragMimeData(TAdvDragObject* object) : FObject(object) {
  // A name for other programs; the object itself never leaves this process.
  setData(QString::fromLatin1(MimeType), QByteArray());
}

// Data from another program is not of this class, so the cast gives nullptr, as it does for null
// data. The result is also nullptr once the object is destroyed, since the data only holds a
// guarded pointer.
TAdvDragObject* AdvDragObjectOf(const QMimeData* data) {
  const auto* ours = qobject_cast<const TAdvDragMimeData*>(data);
  return ours ? ours->Object() : nullptr;
}

void AcceptDropAsCopy(QDropEvent* event) {
  if (event->possibleActions() & Qt::CopyAction) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->acceptProposedAction();
  }
}

// The caller owns the result and deletes it, so a handler must supply an object made with new that
// nothing else deletes.
std::unique_ptr<TAdvDragObject> TAdvDragControl::DoStartDrag() {
  TAdvDragObject* supplied = nullptr;
  if (OnStartDrag) OnStartDrag(supplied);
  FDragObjectSupplied = supplied != nullptr;
  if (supplied) return std::unique_ptr<TAdvDragObject>(supplied);
  return std::make_unique<TAdvControlDragObject>(FControl);
}

void TAdvDragControl::DoEndDrag(QWidget* target, const QPoint& position) {
  if (OnEndDrag) OnEndDrag(target, position);
}

Qt::DropAction TAdvDragControl::ExecuteDrag(Qt::DropActions actions) {
  std::unique_ptr<TAdvDragObject> object = DoStartDrag();
  // Qt deletes the QDrag after the drag, and the QDrag owns its MIME data; the drag object stays
  // with the unique_ptr here.
  auto* drag = new QDrag(FControl);
  drag->setMimeData(new TAdvDragMimeData(object.get()));
  const Qt::DropAction action = drag->exec(actions, object->DefaultAction());
  DoEndDrag(object->DropTarget.data(), object->DropPosition);
  return action;
}

QWidget* TAdvDragControl::ItemSpace() const {
  // An item view looks its items up in its viewport: the control's own coordinates would put a list's
  // header above them and land a drop one row low.
  auto* area = qobject_cast<QAbstractScrollArea*>(FControl);
  return area ? area->viewport() : FControl;
}

bool TAdvDragControl::RouteDragEvent(QWidget* receiver, QEvent* event) {
  QWidget* space = ItemSpace();
  // In a list whose viewport starts 24 pixels down, a y of 30 in the control becomes 6; an event
  // received by the viewport keeps its position.
  const auto toItemSpace = [&](const QPointF& at) { return space->mapFromGlobal(receiver->mapToGlobal(at)).toPoint(); };
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* move = static_cast<QDragMoveEvent*>(event);
      TAdvDragObject* object = AdvDragObjectOf(move->mimeData());
      if (!object) return false;
      const QPoint position = toItemSpace(move->position());
      // Kept because a leave event carries no MIME data to find the source in.
      FDragSource = object->SourceForTarget();
      bool accept = false;
      if (OnDragOver) {
        accept = true;
        OnDragOver(FDragSource, position, event->type() == QEvent::DragEnter ? dsDragEnter : dsDragMove, accept);
      }
      FDragAccepted = accept;
      // A target that refuses the entry must still see the moves, so the entry is always taken.
      if (event->type() == QEvent::DragEnter) move->acceptProposedAction();
      if (accept) {
        move->setDropAction(object->ActionOver(FControl, move->proposedAction()));
        move->accept();
      } else if (event->type() == QEvent::DragMove) {
        move->ignore();
      }
      return true;
    }
    case QEvent::DragLeave: {
      // The state is cleared before the handler runs, so the source is copied first. No source
      // means the drag was not one of the program's, and the control gets the event.
      QPointer<QObject> source = FDragSource;
      FDragSource = nullptr;
      FDragAccepted = false;
      if (!source) return false;
      if (OnDragOver) {
        bool accept = true;
        OnDragOver(source, space->mapFromGlobal(QCursor::pos()), dsDragLeave, accept);
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      TAdvDragObject* object = AdvDragObjectOf(drop->mimeData());
      if (!object) return false;
      FDragSource = nullptr;
      const QPoint position = toItemSpace(drop->position());
      // Recorded before the handler runs; ExecuteDrag reads both once the drag is over.
      object->DropTarget = FControl;
      object->DropPosition = position;
      if (OnDragDrop) OnDragDrop(object->SourceForTarget(), position);
      drop->acceptProposedAction();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace zv
