/*
 * Draws one channel of a gradient as a curve and lets the mouse edit its points. The geometry
 * converts between gradient positions and values and pixels, and CurvePolylines turns the points
 * into lines. A drag starts in Press, which records the points, goes through Move to DragTo, and
 * ends in Release, RightPress or CancelDrag. DragTo computes from the recorded start and remembers
 * what it wrote; if the points no longer match that, something else changed them and the drag is
 * dropped.
 */
#include "ui/gradient/core/Curve.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ui/gradient/core/GradientUpdate.h"

namespace zv {

// ---- geometry

int TCurveGeometry::ColumnOf(int64_t position) const {
  // With an inner width of 800, position 100 of 400 lies 200 pixels right of the margin. Positions
  // outside the gradient wrap round first.
  return WrapGradientPosition(position) * InnerWidth() / GradientPositionCount + CurveSideMargin;
}

// Values grow upward while rows grow downward: 255 is at the top margin, and with a height of 512
// value 0 is 510 rows below it.
int TCurveGeometry::RowOf(int value) const { return (255 - value) * ValueHeight() / 256 + CurveTopMargin; }

int32_t TCurveGeometry::PositionAt(int x) const {
  if (InnerWidth() <= 0) return 0;
  // A pointer beside the curve gives the first or last position instead of wrapping to the other
  // side.
  return std::clamp((x - CurveSideMargin) * GradientPositionCount / InnerWidth(), 0, GradientPositionCount - 1);
}

int TCurveGeometry::ValueAt(int y) const {
  if (ValueHeight() <= 0) return 0;
  return 255 - std::clamp((y - CurveTopMargin) * 256 / ValueHeight(), 0, 255);
}

// ---- channels

TGradientItems& CurveNodeList(TGradient& gradient, int channel) {
  if (channel == ccOpacity) return gradient.OpacityNodes();
  return gradient.ColorNodes();
}

int CurveNodeValue(int channel, const TGradientNode& node) {
  if (channel == ccOpacity) return static_cast<const TGradientOpacityNode&>(node).GetOpacity();
  const int value = static_cast<const TGradientColorNode&>(node).GetChannel(channel);
  // Brings hue degrees to the 0..255 scale of the other channels: 180 becomes 128 and 359 becomes
  // 255.
  return channel == ccHue ? value * 256 / 360 : value;
}

// Takes values outside 0..255 and clamps them. Hue loses precision on the way back, as 255 gives
// 358 degrees, so writing a value that was read can alter the colour.
void SetCurveNodeValue(int channel, TGradientNode& node, int value) {
  value = std::clamp(value, 0, 255);
  if (channel == ccOpacity) {
    static_cast<TGradientOpacityNode&>(node).SetOpacity(value);
    return;
  }
  static_cast<TGradientColorNode&>(node).SetChannel(channel, channel == ccHue ? value * 360 / 256 : value);
}

// ---- the line

namespace {

// One-dimensional cubic Bezier over x, values in 16.16 fixed point: halves until the values lie on a
// straight line or the span is a pixel wide.
void Subdivide(std::vector<TPoint>& line, int x0, int x1, int64_t y0, int64_t y1, int64_t y2, int64_t y3) {
  const int64_t i0 = y0 / 65536, i1 = y1 / 65536, i2 = y2 / 65536, i3 = y3 / 65536;
  // True when the inner values lie a third and two thirds of the way between the ends, in whole
  // pixels: 0, 10, 20, 30 passes, as 30 = 3 * 10 and 60 = 3 * 20. The width test ends the
  // recursion in other cases.
  if ((2 * i0 + i3 == 3 * i1 && i0 + 2 * i3 == 3 * i2) || x1 <= x0 + 1) {
    // Only the end point is added, since the start is already in the line. Half a unit, 32768, is
    // added to round to the nearest row.
    line.push_back({x1, static_cast<int>((y3 + 32768) / 65536)});
    return;
  }
  const int xm = (x0 + x1) / 2;
  // Splits the curve at its middle by repeated averaging. Both halves share m, so they join
  // without a gap, and doing the left one first keeps the points in order of x.
  const int64_t a = (y0 + y1) / 2, b = (y1 + y2) / 2, c = (y2 + y3) / 2;
  const int64_t d = (a + b) / 2, e = (b + c) / 2, m = (d + e) / 2;
  Subdivide(line, x0, xm, y0, a, d, m);
  Subdivide(line, xm, x1, m, e, c, y3);
}

// The segment from point k to point k + 1 (indices wrap); the wrap segment is drawn in two passes.
void SmoothSegment(std::vector<std::vector<TPoint>>& lines, const std::vector<TPoint>& points, int k, int pass,
                   int width) {
  const int n = static_cast<int>(points.size());
  // Adding n before the second remainder brings -1 to the last point.
  auto at = [&](int i) { return points[static_cast<size_t>(((i % n) + n) % n)]; };
  TPoint c = at(k), next = at(k + 1), p = at(k - 1), q = at(k + 2);
  // Two points in one column leave no width to draw. A single point is its own neighbour and goes
  // on, to give a segment of the full width.
  if (next.X == c.X && n > 1) return;
  // The segment runs over the edge. With width 400 and points at 350 and 50, pass 1 draws from -50
  // to 50 and pass 2 from 350 to 450, so each side shows its part.
  if (c.X >= next.X) {
    if (pass == 1)
      c.X -= width;
    else
      next.X += width;
  }
  // The outer neighbours move by a full width where needed, so that the four points rise in x and
  // the slopes below are taken over the right distances.
  if (c.X < p.X) p.X -= width;
  if (q.X < next.X) q.X += width;
  int64_t y1 = c.Y;
  // The inner value leaves the point's own level only where the curve passes through it rising or
  // falling. At a peak or valley it stays level, so the curve doesn't overshoot there.
  if ((p.Y < c.Y && c.Y < next.Y) || (p.Y > c.Y && c.Y > next.Y)) {
    const int64_t f = int64_t{next.X - c.X} * (c.Y - p.Y) / std::max(c.X - p.X, 1);
    // f is the rise that the previous slope would give over this segment. With a rise of 30 and f
    // = 60, y1 lies 30 * 60 / 90 = 20 from c.Y, between the two points.
    const int64_t divisor = next.Y - c.Y + f;
    if (divisor != 0) y1 = f * (next.Y - c.Y) / divisor + c.Y;
  }
  int64_t y2 = next.Y;
  // The same at the segment's other end, with the slope that follows it.
  if ((c.Y < next.Y && next.Y < q.Y) || (c.Y > next.Y && next.Y > q.Y)) {
    const int64_t g = int64_t{q.Y - next.Y} * (next.X - c.X) / std::max(q.X - next.X, 1);
    const int64_t divisor = next.Y - c.Y + g;
    if (divisor != 0) y2 = next.Y - (next.Y - c.Y) * g / divisor;
  }
  std::vector<TPoint> line{c};
  Subdivide(line, c.X, next.X, int64_t{c.Y} * 65536, y1 * 65536, y2 * 65536, int64_t{next.Y} * 65536);
  lines.push_back(std::move(line));
}

}  // namespace

std::vector<std::vector<TPoint>> CurvePolylines(const TCurveModel& model) {
  std::vector<std::vector<TPoint>> lines;
  const TGradientItems* list = model.NodeList();
  const int width = model.Geometry().InnerWidth();
  if (!list || list->Count() == 0 || !model.Geometry().IsUsable()) return lines;
  const int n = list->Count();
  std::vector<TPoint> points;
  for (int i = 0; i < n; ++i) points.push_back(model.HandleCentre(i));
  if (!list->IsSmooth()) {
    // The last point repeated one width to the left, and the first one to the right, carry the
    // line over both edges.
    std::vector<TPoint> line{{points.back().X - width, points.back().Y}};
    line.insert(line.end(), points.begin(), points.end());
    line.push_back({points.front().X + width, points.front().Y});
    lines.push_back(std::move(line));
    return lines;
  }
  // The segment from the last point to the first crosses the edge, hence both passes. With one
  // point these are the only segments.
  SmoothSegment(lines, points, n - 1, 1, width);
  SmoothSegment(lines, points, n - 1, 2, width);
  for (int k = 0; k + 1 < n; ++k) SmoothSegment(lines, points, k, 0, width);
  return lines;
}

// ---- the model

TGradientItems* TCurveModel::NodeList() const { return FGradient ? &CurveNodeList(*FGradient, FChannel) : nullptr; }

void TCurveModel::SetGradient(TGradient* gradient) {
  if (gradient == FGradient) return;
  // Before the gradient is replaced, because it closes the undo step on the one being edited.
  CancelDrag();
  FGradient = gradient;
}

TPoint TCurveModel::HandleCentre(int index) const {
  const TGradientNode& node = *NodeList()->Nodes(index);
  return {FGeometry.ColumnOf(node.Position()), FGeometry.RowOf(CurveNodeValue(FChannel, node))};
}

int TCurveModel::HitTest(TPoint point) const {
  const TGradientItems* list = NodeList();
  if (!list || !FGeometry.IsUsable()) return -1;
  int best = -1;
  int64_t bestDistance = 0;
  for (int i = 0; i < list->Count(); ++i) {
    const TPoint centre = HandleCentre(i);
    const int64_t dx = centre.X - point.X;
    const int64_t dy = centre.Y - point.Y;
    const int64_t distance = dx * dx + dy * dy;
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  // A squared distance, so a hit is less than 7 pixels away: 6 across and 3 down gives 45 and
  // hits, 7 across gives 49 and misses. Among points equally near, the first wins.
  return best >= 0 && bestDistance <= 48 ? best : -1;
}

bool TCurveModel::CanInsertOrDelete(uint32_t keys, int index) const {
  const TGradientItems* list = NodeList();
  if (!list || !(FInsertMode || (keys & ckCtrl))) return false;
  if (index < 0) return true;
  // Over a point, inserting or deleting is allowed only when no other point is selected. With
  // another one selected, a Ctrl press falls through to Press's toggling of the selection.
  const int others = list->SelectedCount() - (list->Nodes(index)->IsSelected() ? 1 : 0);
  return others == 0;
}

TCurveModel::TPressResult TCurveModel::Press(TPoint point, uint32_t keys) {
  TPressResult result;
  TGradientItems* list = NodeList();
  if (!list || !FGeometry.IsUsable()) return result;
  result.Handled = true;
  const TApplying applying(*this);
  // The first press on an inactive list only activates it, and no drag begins.
  if (!list->IsActive()) {
    list->SetActive(true);
    return result;
  }
  CancelDrag();
  FDragStart = point;
  const int hit = HitTest(point);
  const bool insertOrDelete = CanInsertOrDelete(keys, hit);
  if (!insertOrDelete && hit < 0) {
    list->SelectNone();
    FAnchor = 0;
    FDragState = cdPressedOnEmpty;
    FRubberBand = {};
    // A rubber band needs the record as well, as DragTo checks the points against it before
    // selecting.
    RecordStart();
    return result;
  }
  FDragState = cdPressedOnNode;
  int anchor = hit;
  if (insertOrDelete && hit < 0) {
    // Selection, insertion and value form one update. Insert's index is kept as the anchor, so the
    // new point can be dragged at once.
    InsideGradientUpdate(*FGradient, std::string("Insert"), [&] {
      list->SelectNone();
      anchor = list->Insert(FGeometry.PositionAt(point.X));
      SetCurveNodeValue(FChannel, *list->Nodes(anchor), FGeometry.ValueAt(point.Y));
      list->Nodes(anchor)->SetSelected(true);
    });
    result.Inserted = FInsertMode;
  } else if (insertOrDelete) {
    list->Delete(hit);
  } else if (keys & ckCtrl) {
    list->Nodes(hit)->SetSelected(!list->Nodes(hit)->IsSelected());
  } else if (keys & ckShift) {
    InsideGradientUpdate(*FGradient, std::nullopt, [&] {
      list->SelectNone();
      // The anchor is from an earlier press, and the list may have shrunk since: anchor 5 with 4
      // points left becomes 3.
      const int from = std::clamp(FAnchor, 0, list->Count() - 1);
      for (int i = std::min(from, hit); i <= std::max(from, hit); ++i) list->Nodes(i)->SetSelected(true);
    });
  } else if (!list->Nodes(hit)->IsSelected()) {
    // Reached only for an unselected point. Pressing a selected one leaves the selection alone, so
    // that a group can be dragged together.
    InsideGradientUpdate(*FGradient, std::nullopt, [&] {
      list->SelectNone();
      list->Nodes(hit)->SetSelected(true);
    });
  }
  FAnchor = anchor;
  RecordStart();
  return result;
}

// Everything is stored by owned index, which DragTo and RightPress get from OwnedIndex, and not by
// place in the sorted list, which can change as points pass each other.
void TCurveModel::RecordStart() {
  const TGradientItems& list = *NodeList();
  const int count = list.Count();
  FStartNodes.assign(static_cast<size_t>(count), nullptr);
  FStartPositions.assign(static_cast<size_t>(count), 0);
  FStartValues.assign(static_cast<size_t>(count), 0);
  FStartRaw.clear();
  for (int i = 0; i < count; ++i) {
    const TGradientNode* node = list.OwnedNodes(i);
    FStartNodes[static_cast<size_t>(i)] = node;
    FStartPositions[static_cast<size_t>(i)] = node->Position();
    FStartValues[static_cast<size_t>(i)] = CurveNodeValue(FChannel, *node);
    // The raw colour or opacity is kept beside the channel value, because converting back from the
    // value can lose precision.
    FStartRaw.push_back(FChannel == ccOpacity
                            ? static_cast<uint32_t>(static_cast<const TGradientOpacityNode*>(node)->GetOpacity())
                            : static_cast<const TGradientColorNode*>(node)->GetColor());
  }
  RememberDragResult();
}

void TCurveModel::RememberDragResult() {
  const TGradientItems& list = *NodeList();
  const size_t count = static_cast<size_t>(list.Count());
  FDragPositions.resize(count);
  FDragValues.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const TGradientNode* node = list.OwnedNodes(static_cast<int>(i));
    FDragPositions[i] = node->Position();
    FDragValues[i] = CurveNodeValue(FChannel, *node);
  }
}

// Compares the count, the identity of the nodes, and the positions and values that the drag last
// wrote; one difference is enough to say no.
bool TCurveModel::NodesAreTheDragsOwn() const {
  const TGradientItems* list = NodeList();
  if (!list || static_cast<size_t>(list->Count()) != FStartNodes.size()) return false;
  for (size_t i = 0; i < FStartNodes.size(); ++i) {
    const TGradientNode* node = list->OwnedNodes(static_cast<int>(i));
    if (node != FStartNodes[i] || node->Position() != FDragPositions[i] ||
        CurveNodeValue(FChannel, *node) != FDragValues[i])
      return false;
  }
  return true;
}

bool TCurveModel::Move(TPoint point, uint32_t keys, bool leftHeld, int dragThreshold) {
  if (!FGradient || FDragState == cdIdle) return false;
  if (!FGeometry.IsUsable()) {
    CancelDrag();
    return false;
  }
  // The distance must exceed the threshold: with 4, a move of 4 pixels is still a click and 5
  // starts the drag. Once started, coming back closer doesn't end it.
  if ((FDragState == cdPressedOnNode || FDragState == cdPressedOnEmpty) &&
      (std::abs(point.X - FDragStart.X) > dragThreshold || std::abs(point.Y - FDragStart.Y) > dragThreshold)) {
    if (FDragState == cdPressedOnNode) {
      // The drag is a step of its own, never joined to an earlier adjustment.
      FGradient->CloseUndoStep();
      FDragState = cdDraggingNodes;
    } else {
      FDragState = cdRubberBand;
    }
  }
  if (!leftHeld) return false;
  DragTo(point, keys);
  return FDragState == cdDraggingNodes || FDragState == cdRubberBand;
}

void TCurveModel::DragTo(TPoint point, uint32_t keys) {
  if (FDragState != cdDraggingNodes && FDragState != cdRubberBand) return;
  if (!NodesAreTheDragsOwn()) {
    CancelDrag();
    return;
  }
  TGradientItems& list = *NodeList();
  const TApplying applying(*this);
  if (FDragState == cdRubberBand) {
    // The band's right and bottom edges are exclusive, so one is added to take in the pixel under
    // the pointer.
    const int x = point.X + 1;
    const int y = point.Y + 1;
    FRubberBand = {std::min(FDragStart.X, x), std::min(FDragStart.Y, y), std::max(FDragStart.X, x),
                   std::max(FDragStart.Y, y)};
    SelectInBand();
    RememberDragResult();
    return;
  }
  // Measured from the press and not from the last move, so rounding doesn't add up. With an inner
  // width of 800, 20 pixels make 10 positions.
  int dx = (point.X - FDragStart.X) * GradientPositionCount / FGeometry.InnerWidth();
  int dy = (FDragStart.Y - point.Y) * 256 / FGeometry.ValueHeight();
  if (keys & ckShift) {
    // Shift keeps only the larger of the two directions; equal distances count as vertical.
    if (std::abs(point.Y - FDragStart.Y) >= std::abs(point.X - FDragStart.X))
      dx = 0;
    else
      dy = 0;
  }
  const std::string caption = list.SelectedCount() < 2 ? "Adjust Node" : "Adjust Nodes";
  // A linked opacity list's positions are its colour nodes'.
  const TGradientItems& positionList = list.IsLinkedSource() ? *list.Partner() : list;
  InsideGradientUpdate(*FGradient, caption, [&] {
    std::vector<int32_t> positions(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
      TGradientNode& node = *list.Nodes(i);
      const size_t owned = static_cast<size_t>(node.OwnedIndex());
      const int64_t start = FStartPositions[owned];
      int64_t position = start;
      if (node.IsSelected()) {
        // Starts from the recorded value, so clamping isn't lasting: 250 dragged up by 20 stops at
        // 255, and back at the start height it is 250 again.
        SetCurveNodeValue(FChannel, node, FStartValues[owned] + dy);
        const uint8_t state = positionList.Nodes(i)->GetPositionValue()->GetState();
        if (state & 3) {
          position = start + dx;
        } else {
          // A still node stays inside the 400 positions it started in.
          const int64_t wrapped = WrapGradientPosition(start);
          // From 390 a shift of 20 stops at 399, where the other branch gives 410. The last term
          // returns to the turn that the start position was in.
          position = std::clamp<int64_t>(wrapped + dx, 0, GradientPositionCount - 1) + (start - wrapped);
        }
      }
      positions[static_cast<size_t>(i)] = ReduceGradientPosition(position);
    }
    // Set together after the loop, so that no index shifts while the list is being walked.
    // Unselected points get their start positions.
    list.SetNodePositions(positions);
  });
  RememberDragResult();
}

void TCurveModel::SelectInBand() {
  TGradientItems& list = *NodeList();
  InsideGradientUpdate(*FGradient, std::nullopt, [&] {
    for (int i = 0; i < list.Count(); ++i) {
      const TPoint c = HandleCentre(i);
      // Distance to the band, 0 inside; right and bottom edges exclusive.
      const int64_t dx = c.X < FRubberBand.Left ? FRubberBand.Left - c.X
                         : c.X >= FRubberBand.Right ? c.X - (FRubberBand.Right - 1) : 0;
      const int64_t dy = c.Y < FRubberBand.Top ? FRubberBand.Top - c.Y
                         : c.Y >= FRubberBand.Bottom ? c.Y - (FRubberBand.Bottom - 1) : 0;
      // Points less than 3 pixels from the band count too: 2 across and 2 down gives 8 and is in,
      // 3 across gives 9 and is out. Points farther away are deselected.
      const bool inside = dx * dx + dy * dy < 9;
      if (list.Nodes(i)->IsSelected() != inside) list.Nodes(i)->SetSelected(inside);
    }
  });
}

bool TCurveModel::Release(TPoint point, uint32_t keys) {
  if (!FGradient || FDragState == cdIdle) return false;
  // Read before CancelDrag resets the state, and still true if DragTo drops the drag.
  const bool dragged = FDragState == cdDraggingNodes || FDragState == cdRubberBand;
  if (dragged && FGeometry.IsUsable()) DragTo(point, keys);
  CancelDrag();
  return dragged;
}

bool TCurveModel::RightPress() {
  // Read first, since CancelDrag always leaves the state idle. A right press during a drag takes
  // the drag back and allows no pop-up menu.
  const bool popupAllowed = FDragState == cdIdle;
  // Restores only points that are still as the drag left them, so a change from elsewhere isn't
  // overwritten.
  if (FDragState == cdDraggingNodes && NodesAreTheDragsOwn()) {
    TGradientItems& list = *NodeList();
    const TApplying applying(*this);
    InsideGradientUpdate(*FGradient, std::nullopt, [&] {
      std::vector<int32_t> positions(static_cast<size_t>(list.Count()));
      for (int i = 0; i < list.Count(); ++i) {
        TGradientNode& node = *list.Nodes(i);
        const size_t owned = static_cast<size_t>(node.OwnedIndex());
        if (FChannel == ccOpacity)
          static_cast<TGradientOpacityNode&>(node).SetOpacity(static_cast<int32_t>(FStartRaw[owned]));
        else
          static_cast<TGradientColorNode&>(node).SetColor(FStartRaw[owned]);
        positions[static_cast<size_t>(i)] = static_cast<int32_t>(FStartPositions[owned]);
      }
      list.SetNodePositions(positions);
    });
  }
  CancelDrag();
  return popupAllowed;
}

void TCurveModel::GradientChanged() {
  // The model's own changes, made while FApplying is above 0, must not end the drag that makes
  // them.
  if (FApplying > 0 || FDragState == cdIdle) return;
  if (!NodesAreTheDragsOwn()) CancelDrag();
}

// Ends the drag but reverts nothing. Closing the undo step keeps the next change from joining this
// one, and clearing the record drops node pointers that may not stay valid.
void TCurveModel::CancelDrag() {
  if (FDragState != cdIdle && FGradient) FGradient->CloseUndoStep();
  FDragState = cdIdle;
  FRubberBand = {};
  FStartNodes.clear();
  FStartPositions.clear();
  FStartValues.clear();
  FStartRaw.clear();
  FDragPositions.clear();
  FDragValues.clear();
}

}  // namespace zv
