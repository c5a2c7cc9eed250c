#pragma once
// The model behind one curve of the gradient editor: the mapping between the 400 gradient positions
// and 256 channel values and the control's pixels, the hit test, and the mouse protocol (press, move,
// release, right press) that selects, inserts, deletes and drags the nodes of one node list.
//
// Every change goes through the gradient's update brackets, so a drag is one undo step. A change
// of the list that the model did not make (an undo, a reload) ends a running drag where it is: the
// start values it recorded no longer belong to the nodes.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/FracGradient.h"

namespace zv {

// Channels of the seven curves.
constexpr int ccRed = 0;
constexpr int ccGreen = 1;
constexpr int ccBlue = 2;
constexpr int ccHue = 3;
constexpr int ccSaturation = 4;
constexpr int ccLuminance = 5;
constexpr int ccOpacity = 6;
constexpr int CurveChannelCount = 7;

// Keys held with a mouse event.
constexpr uint32_t ckShift = 1;
constexpr uint32_t ckCtrl = 2;

constexpr int CurveSideMargin = 13;
constexpr int CurveTopMargin = 2;

// Drag states.
constexpr int cdIdle = 0;
constexpr int cdPressedOnNode = 1;
constexpr int cdDraggingNodes = 2;
constexpr int cdPressedOnEmpty = 3;
constexpr int cdRubberBand = 4;

struct TCurvePoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TCurvePoint&) const = default;
};

// Left and top inclusive, right and bottom exclusive.
struct TCurveRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
};

class TCurveGeometry {
public:
  TCurveGeometry() = default;
  TCurveGeometry(int width, int height) : FWidth(width), FHeight(height) {}

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int InnerWidth() const { return FWidth - 2 * CurveSideMargin; }
  int ValueHeight() const { return FHeight - 2 * CurveTopMargin; }
  // A curve with no inner width or no value height has nothing to map to: it ignores the mouse.
  bool IsUsable() const { return InnerWidth() > 0 && ValueHeight() > 0; }

  // The column of a position, wrapped into 0..399 first.
  int ColumnOf(int64_t position) const;
  int RowOf(int value) const;
  int32_t PositionAt(int x) const;
  int ValueAt(int y) const;

private:
  int FWidth = 0;
  int FHeight = 0;
};

// The node list a channel's curve edits.
TGradientItems& CurveNodeList(TGradient& gradient, int channel);
// A node's value on a channel's curve, 0..255; hue maps 0..359 to 0..255.
int CurveNodeValue(int channel, const TGradientNode& node);
// Clamped to 0..255 (hue mapped back to 0..359).
void SetCurveNodeValue(int channel, TGradientNode& node, int value);

class TCurveModel {
public:
  explicit TCurveModel(int channel) : FChannel(channel) {}

  int Channel() const { return FChannel; }
  TGradient* Gradient() const { return FGradient; }
  // The curve's node list, none without a gradient.
  TGradientItems* NodeList() const;
  // Ends a running drag where it is.
  void SetGradient(TGradient* gradient);
  void SetSize(int width, int height) { FGeometry = TCurveGeometry(width, height); }
  const TCurveGeometry& Geometry() const { return FGeometry; }
  bool InsertMode() const { return FInsertMode; }
  void SetInsertMode(bool on) { FInsertMode = on; }

  int DragState() const { return FDragState; }
  int Anchor() const { return FAnchor; }
  // The rubber band while one is drawn (state 4), else empty.
  TCurveRect RubberBand() const { return FDragState == cdRubberBand ? FRubberBand : TCurveRect{}; }
  // Set while the model itself changes the gradient; its change notices are the model's own.
  bool IsApplying() const { return FApplying > 0; }

  // The handle centre of a node in position order.
  TCurvePoint HandleCentre(int index) const;
  // The node whose handle centre is nearest (squared distance at most 48), or -1.
  int HitTest(TCurvePoint point) const;
  bool CanInsertOrDelete(uint32_t keys, int index) const;

  struct TPressResult {
    bool Handled = false;   // the press did something (repaint)
    bool Inserted = false;  // a node was inserted in insert mode: the window leaves insert mode
  };
  TPressResult Press(TCurvePoint point, uint32_t keys);
  // Returns whether the curve or the rubber band changed.
  bool Move(TCurvePoint point, uint32_t keys, bool leftHeld, int dragThreshold);
  bool Release(TCurvePoint point, uint32_t keys);
  // Returns whether a popup menu may open (the press came in idle state); a drag is undone.
  bool RightPress();
  // The gradient changed: when the change was not the model's own and the nodes no longer hold what
  // the drag gave them, the drag ends without touching them.
  void GradientChanged();
  // Ends a drag or a rubber band without changing anything.
  void CancelDrag();

private:
  struct TApplying {
    explicit TApplying(TCurveModel& model) : FModel(model) { ++FModel.FApplying; }
    ~TApplying() { --FModel.FApplying; }
    TCurveModel& FModel;
  };
  void RecordStart();
  bool NodesAreTheDragsOwn() const;
  void RememberDragResult();
  void DragTo(TCurvePoint point, uint32_t keys);
  void SelectInBand();

  int FChannel;
  TGradient* FGradient = nullptr;
  TCurveGeometry FGeometry;
  bool FInsertMode = false;
  int FDragState = cdIdle;
  int FAnchor = 0;
  TCurvePoint FDragStart;
  TCurveRect FRubberBand;
  int FApplying = 0;
  // Per node in owning order, at the press: the node, its position value and its channel value.
  std::vector<const TGradientNode*> FStartNodes;
  std::vector<int64_t> FStartPositions;
  std::vector<int> FStartValues;
  // The whole colour or opacity at the press, which a right press gives back exactly.
  std::vector<uint32_t> FStartRaw;
  // What the last drag step left in the nodes (owning order), to tell a foreign change from it.
  std::vector<int64_t> FDragPositions;
  std::vector<int> FDragValues;
};

}  // namespace zv
