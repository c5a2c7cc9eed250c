#pragma once
// The two node lists of a gradient: colour nodes and opacity nodes over a circular range of 400
// positions, each list smooth (cubic curves) or linear, the curves between nodes and the filling of
// the gradient's lookup table from them. While linked, the opacity list takes its positions, its
// order and its rotation from the colour list, and every structural edit is made on both.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/anim/AnimColors.h"
#include "foundation/anim/AnimGeneral.h"
#include "foundation/anim/AnimOrdinals.h"
#include "foundation/GenColor.h"

namespace zv {

class TGradient;
class TGradientItems;
class TGradientColorItems;

// ---- positions and the table

constexpr int32_t GradientPositionCount = 400;
constexpr int32_t GradientEntriesPerPosition = 128;
// Entries made from the nodes; the layer's special colours follow them.
constexpr int32_t GradientEntryCount = GradientPositionCount * GradientEntriesPerPosition;
constexpr int32_t GradientInsideColorIndex = 51200;
constexpr int32_t GradientOutsideColorIndex = 51201;
constexpr int32_t GradientUncalculatedIndex = 51202;
constexpr int32_t GradientTransformColorIndex = 51203;  // + transformation index
constexpr int32_t GradientMaxTransformColors = 1024;
constexpr int32_t GradientTableSize = 52231;

// Node positions are stored anywhere in this range; the table uses them modulo 400.
constexpr int32_t GradientPositionMinimum = -2147483647;
constexpr int32_t GradientPositionMaximum = 2147483647;

// Entries: blue in byte 0, green 1, red 2, opacity 3.
struct TGradientTable {
  TPackedColor Entries[GradientTableSize];
};

// p mod 400 in 0..399.
int32_t WrapGradientPosition(int64_t position);
// A computed position brought into the stored range, keeping its value modulo 400.
int32_t ReduceGradientPosition(int64_t position);

// The cubic of one channel over a segment, t in [0, 1], in channel units 0..255.
struct TGradientCurve {
  float C3 = 0, C2 = 0, C1 = 0, C0 = 0;
};

// Suspends a controller's animation for a scope, so that generated edits make no keys.
class TAnimationSuspension {
public:
  explicit TAnimationSuspension(TIntfRef<IAnimationController> controller) : FController(std::move(controller)) {
    FController->SuspendAnimation();
  }
  ~TAnimationSuspension() { FController->ResumeAnimation(); }
  TAnimationSuspension(const TAnimationSuspension&) = delete;
  TAnimationSuspension& operator=(const TAnimationSuspension&) = delete;

private:
  TIntfRef<IAnimationController> FController;
};

// ---- nodes

class TGradientNode : public TAnimationContainer {
public:
  TGradientNode(TGradientItems& list, int32_t position);
  ~TGradientNode() override;

  void ValueChanged(IInterface* sender) override;

  // The stored position; while the lists are linked an opacity node answers its colour node's.
  int32_t Position() const;
  int32_t WrappedPosition() const { return WrapGradientPosition(Position()); }
  // The node's own animated position.
  IAnimatedObject* GetPositionValue() const { return FPosition.Get(); }
  void SetPosition(int32_t position) { FPosition->SetValue(position); }
  bool IsSelected() const { return FSelected; }
  // Also selects the partner list's node of the same index; a plain change.
  void SetSelected(bool on);
  int Index() const { return FIndex; }
  int OwnedIndex() const { return FOwnedIndex; }
  TGradientItems& List() const { return FList; }
  // Moves the node to an index of the position order (and the partner's node with it).
  void MoveTo(int index);
  // Puts the node right behind an earlier node of the same position.
  void KeepOrderAfter(TGradientNode& previous);

  // The animation state bits of the node's values, joined.
  virtual uint8_t AnimationFlags();
  virtual void Invert() = 0;
  virtual void Randomize() = 0;

protected:
  // A value of the node other than its position changed.
  void NodeValueChanged();
  bool IsFrom(IInterface* sender, IInterface* value) const;

private:
  friend class TGradientItems;
  TGradientItems& FList;
  int FIndex = -1;
  int FOwnedIndex = -1;
  bool FSelected = false;
  TIntfRef<TAnimatedOrdinal> FPosition;
};

// Channels of GetChannel and SetChannel.
constexpr int gcRed = 0;
constexpr int gcGreen = 1;
constexpr int gcBlue = 2;
constexpr int gcHue = 3;
constexpr int gcSaturation = 4;
constexpr int gcLightness = 5;

class TGradientColorNode : public TGradientNode {
public:
  TGradientColorNode(TGradientItems& list, int32_t position, TPackedColor color);
  ~TGradientColorNode() override;

  void ValueChanged(IInterface* sender) override;
  uint8_t AnimationFlags() override;
  void Invert() override;
  void Randomize() override;

  TPackedColor GetColor() const { return FColor->GetColor(); }
  void SetColor(TPackedColor color) { FColor->SetColor(color); }
  IAnimatedObject* GetColorValue() const { return FColor.Get(); }
  // Red, green, blue 0..255; hue 0..359, saturation and lightness 0..255 from the cache.
  int32_t GetChannel(int channel) const;
  void SetChannel(int channel, int32_t value);

private:
  void RefreshHsl();

  TIntfRef<TAnimatedColor> FColor;
  uint16_t FHue = 0;
  uint8_t FSaturation = 0;
  uint8_t FLightness = 0;
  int32_t FHslGuard = 0;  // above 0 while SetChannel sets the colour from the cache
};

class TGradientOpacityNode : public TGradientNode {
public:
  TGradientOpacityNode(TGradientItems& list, int32_t position, int32_t opacity);
  ~TGradientOpacityNode() override;

  void ValueChanged(IInterface* sender) override;
  uint8_t AnimationFlags() override;
  void Invert() override;
  void Randomize() override;

  int32_t GetOpacity() const { return FOpacity->GetValue(); }
  void SetOpacity(int32_t opacity) { FOpacity->SetValue(opacity); }
  IAnimatedObject* GetOpacityValue() const { return FOpacity.Get(); }

private:
  TIntfRef<TAnimatedOrdinal> FOpacity;
};

// ---- the channel a curve or the table reads from a node

class TGradientInterpreter {
public:
  virtual ~TGradientInterpreter() = default;
  virtual int32_t ChannelValue(const TGradientNode& node) const = 0;
};
const TGradientInterpreter& RedInterpreter();
const TGradientInterpreter& GreenInterpreter();
const TGradientInterpreter& BlueInterpreter();
const TGradientInterpreter& OpacityInterpreter();

// ---- node lists

// Answers of the selected-value queries.
constexpr int32_t gsNoneSelected = static_cast<int32_t>(0x80000000u);
constexpr int32_t gsSelectedDiffer = static_cast<int32_t>(0x80000001u);

class TGradientItems : public TAnimationContainer {
public:
  explicit TGradientItems(TGradient& gradient);
  ~TGradientItems() override;

  void ValueChanged(IInterface* sender) override;

  int Count() const { return static_cast<int>(FNodes.size()); }
  TGradientNode* Nodes(int index) const;
  TGradientNode* OwnedNodes(int index) const;
  TGradient& Gradient() const { return FGradient; }
  TGradientItems* Partner() const { return FPartner; }
  bool IsLinkedSource() const { return FPositionSource != nullptr; }

  int Insert(int32_t position);
  // A new node last in both orders, at position 0, recording nothing (for readers, which set its
  // position and value next).
  TGradientNode& AddNodeAtEnd() { return InsertNodeAt(Count(), 0); }
  void Delete(int index);
  void DeleteSelected();
  void Clear();
  void Invert();
  void Reverse();
  void Randomize();
  // Node i takes position i; nodes of equal position keep their order.
  void SetNodePositions(const std::vector<int32_t>& positions);

  void SelectAll();
  void SelectNone();
  void InvertSelection();
  void SelectNext();
  void SelectPrevious();
  int SelectedCount() const;
  int32_t SelectedPosition() const;
  void SetSelectedPosition(int32_t position);

  // The wrapped rotation mapped to -200..199; SetRotation shifts the nodes to reach it.
  int32_t Rotation() const;
  void SetRotation(int32_t rotation);
  IAnimatedObject* GetRotationValue() const { return FRotation.Get(); }
  bool IsSmooth() const { return FSmooth; }
  void SetSmooth(bool on);
  bool IsActive() const { return FActive; }
  void SetActive(bool on);

  void BeginUpdate();
  void EndUpdate(const TCaption& caption = std::nullopt);

  // The curve of a channel over segment a (from node a to node a + 1, wrapping).
  TGradientCurve SegmentCurve(int segment, const TGradientInterpreter& interpreter) const;
  TGradientCurve RedCurve(int segment) const { return SegmentCurve(segment, RedInterpreter()); }
  TGradientCurve GreenCurve(int segment) const { return SegmentCurve(segment, GreenInterpreter()); }
  TGradientCurve BlueCurve(int segment) const { return SegmentCurve(segment, BlueInterpreter()); }

  // The table entries of the list's channels, around a node or, without one, everywhere.
  void UpdateTable(TGradientTable& table, const TGradientNode* node) const;
  void FillAll(TGradientTable& table) const;
  void FillAround(TGradientTable& table, int index) const;
  void FillChannel(TGradientTable& table, int segment, const TGradientInterpreter& interpreter, int byteOffset) const;

  virtual std::unique_ptr<TGradientNode> CreateNode(int32_t position) = 0;
  virtual void SetDefaultNodes() = 0;
  virtual void ResetTable(TGradientTable& table) const = 0;
  virtual void FillChannels(TGradientTable& table, int segment) const = 0;

protected:
  // The list that structural edits go to: the colour list while linked.
  TGradientItems& Master();
  // The colour list mirrors its structure into the opacity list while they are linked.
  bool MirrorsToPartner() const;
  // The gradient's other list, linked or not.
  TGradientItems& OtherList() const;
  // Runs an edit inside one gradient update and records it once as an undoable change of this
  // list (and the partner's while linked); node notifications are held back meanwhile.
  template <class F>
  void RecordedChange(const std::string& caption, F&& work);
  void RecordChange(const std::string& caption, uint8_t mergeKind);
  void NotifyPlain();
  // A new node at an index of the position order, last in the insertion order.
  TGradientNode& InsertNodeAt(int index, int32_t position);
  void RemoveNode(int index);
  void RemoveAllNodes();
  void FreeOwnedNodes();
  void MoveNode(int from, int to);
  // New position order: node i is the old node order[i].
  void ReorderNodes(const std::vector<int>& order);
  // Sorts by wrapped position; ties by rank when given, else in their order.
  void SortNodes(const std::vector<int>* ranks);
  // The indexes of the nodes from a place of the order on.
  void RenumberNodes(size_t from = 0);
  void RenumberOwned(size_t from = 0);
  void SetSelectedRaw(int index, bool on);
  void SelectOnly(int index);
  // Shifts every node by delta (rotation) without recording each move.
  void ShiftNodes(int64_t delta);
  // The value of the selected nodes: gsNoneSelected, the common value or gsSelectedDiffer.
  template <class F>
  int32_t SelectedValue(F&& value) const {
    int32_t result = gsNoneSelected;
    bool found = false;
    for (const TGradientNode* node : FNodes) {
      if (!node->FSelected) continue;
      const int32_t current = value(*node);
      if (!found) {
        result = current;
        found = true;
      } else if (current != result) {
        return gsSelectedDiffer;
      }
    }
    return result;
  }

private:
  friend class TGradientNode;
  friend class TGradient;
  friend class TGradientOpacityItems;
  friend class TGradientColorItems;
  void NodePositionChanged(TGradientNode& node);
  void NodeValueChanged(TGradientNode& node);
  int SortedIndexFor(const TGradientNode& node) const;

  bool FActive = false;
  int32_t FLastRotation = 0;
  TGradient& FGradient;
  std::vector<TGradientNode*> FNodes;  // position order, not owning
  TGradientItems* FPartner = nullptr;
  TGradientItems* FPositionSource = nullptr;
  std::vector<std::unique_ptr<TGradientNode>> FOwnedNodes;  // insertion order
  TIntfRef<TAnimatedOrdinal> FRotation;
  bool FSmooth = true;
  int32_t FSuppressCount = 0;
  int32_t FSortSuspension = 0;
  // While a text is read: positions are set without sorting and the rotation moves no node.
  bool FReading = false;
};

class TGradientColorItems : public TGradientItems {
public:
  explicit TGradientColorItems(TGradient& gradient);

  TGradientColorNode* ColorNodes(int index) const { return static_cast<TGradientColorNode*>(Nodes(index)); }

  std::unique_ptr<TGradientNode> CreateNode(int32_t position) override;
  void SetDefaultNodes() override;
  void ResetTable(TGradientTable& table) const override;
  void FillChannels(TGradientTable& table, int segment) const override;

  // The selected nodes' channel or colour (a platform colour, 0x00BBGGRR); gsNoneSelected or
  // gsSelectedDiffer. The setters change every selected node.
  int32_t SelectedChannel(int channel) const;
  int32_t SelectedColor() const;
  void SetSelectedChannel(int channel, int32_t value);
  void SetSelectedColor(TColorRef color);

  // Replaces the nodes by linear nodes that follow 256 colours within 4 in every channel.
  void ImportPalette(const TPackedColor (&colors)[256]);
  void RandomizeBright();
  void RandomizeMisty();

private:
  template <class F>
  void RandomizeColors(F&& color);
};

class TGradientOpacityItems : public TGradientItems {
public:
  explicit TGradientOpacityItems(TGradient& gradient);

  TGradientOpacityNode* OpacityNodes(int index) const { return static_cast<TGradientOpacityNode*>(Nodes(index)); }

  std::unique_ptr<TGradientNode> CreateNode(int32_t position) override;
  void SetDefaultNodes() override;
  void ResetTable(TGradientTable& table) const override;
  void FillChannels(TGradientTable& table, int segment) const override;

  TGradientCurve OpacityCurve(int segment) const { return SegmentCurve(segment, OpacityInterpreter()); }
  int32_t SelectedOpacity() const;
  void SetSelectedOpacity(int32_t opacity);

  // With a colour list: one opacity node per colour node, positions and order taken from it. With
  // none: the links go, and the nodes keep the colour list's positions and rotation.
  void LinkTo(TGradientColorItems* colors);
};

}  // namespace zv
