#pragma once
// The rows of the Timeline window: a light tree that mirrors a document (its layers and groups, each
// layer's location, transformations, formula and colourings, down to the single animated values) and
// answers what the tree and the key grid need: caption, image, children, the animated thing whose keys
// the row shows and which of them the user selected. Nodes are made when first asked for and are
// rebound, not rebuilt, when the document changes, so selections survive.
//
// A parameter's row holds a counted reference to its animated value, and lets go of it at once when
// the formula's compiler announces that its parameter list is replaced or freed; the window rebinds
// the rows at its next update. The other value rows (a layer's opacity, the location, a colouring's
// settings) point to values whose owner frees them with itself: a counted reference would outlive the
// owner, whose value tells it when it goes. Those rows are rebound by the window's update that follows
// every change of the document's layers, before they are read again.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/anim/AnimGeneral.h"
#include "foundation/CommonClasses.h"

namespace zv {

class TAbstractColoring;
class TAbstractFormula;
class TAnimationContainer;
class TClassParam;
class TCompiler;
enum class TParamsChange : uint8_t;
class TCustomFractal;
class TFormula;
class TGradient;
class TGradientItems;
class TGradientNode;
class TLayer;
class TLayerGroup;
class TLayerItem;
class TLayerItemList;
class TMapping;
class TParam;
class TParamList;
class TTransform;
class TTransformList;

// Selection states of a row.
constexpr uint8_t tsNone = 0;
constexpr uint8_t tsWhole = 1;  // every key of the row and of everything below it
constexpr uint8_t tsKeys = 2;   // some keys of this row

// Splits a comma text; a name in double quotes keeps its commas and blanks.
std::vector<std::string> SplitCommaText(const std::string& text);

class TTimelineNode : public TObject {
public:
  ~TTimelineNode() override = default;
  int32_t ImageIndex() const { return FImageIndex; }
  uint8_t Selection() const { return FSelection; }
  TTimelineNode* Parent() const { return FParent; }

  virtual std::string GetCaption() = 0;
  virtual int32_t GetChildCount() { return 0; }
  // Added to a choice index to give the value.
  virtual int32_t GetChoiceOffset() { return 0; }
  virtual std::vector<std::string> GetChoices() { return {}; }
  virtual bool IsBoolean() { return false; }
  virtual bool IsKeySelected(int32_t) { return false; }
  virtual TTimelineNode* GetChild(int32_t) { return nullptr; }
  // The row's keys: an animated value, or the range of a group of values; null when unbound.
  virtual IAnimatedRange* GetAnimated() = 0;
  virtual void SelectKey(int32_t, bool) {}
  // tsKeys is stored as tsNone: only SelectKey makes a row partial.
  virtual void SetSelection(uint8_t state);

  // The row's single animated value, or null for a group of values.
  IAnimatedObject* GetAnimatedObject();
  // The row and everything below it that was made: each selection cleared.
  void ClearSelections();
  // Everything below the row that was made, not the row: each selection cleared. Makes no child.
  void ClearSelectionsBelow();
  // Called when a compiler below the root is about to replace or free its parameters (the window then
  // lets go of the rows below it); set on the root.
  std::function<void()> OnParamsReplaced;
  void ParamsReplaced();

protected:
  explicit TTimelineNode(int32_t imageIndex = -1) : FImageIndex(imageIndex) {}
  friend class TContainerTimelineNode;
  int32_t FImageIndex;
  uint8_t FSelection = tsNone;
  TTimelineNode* FParent = nullptr;
};

// A row of one animated value, with the keys the user selected.
class TKeysTimelineNode : public TTimelineNode {
public:
  bool IsKeySelected(int32_t index) override;
  IAnimatedRange* GetAnimated() override { return FValue; }
  void SelectKey(int32_t index, bool on) override;
  void SetSelection(uint8_t state) override;
  // Binds the value (any interface of it; null unbinds), counted or not. Selected keys are carried
  // over by identity; when none of them is left, the row ends up selected whole.
  void BindValue(IInterface* value, bool counted = false);
  // Selected key indexes as a mask over the keys.
  std::vector<bool> SelectedMask();

protected:
  using TTimelineNode::TTimelineNode;
  IAnimatedObject* FValue = nullptr;
  TIntfRef<IAnimatedObject> FCounted;
  // Indexed by key position: the key when selected. Only compared, never dereferenced: a key may be
  // gone by the next binding.
  std::vector<IAnimationKey*> FSelectedKeys;
};

class TObjectTimelineNode final : public TKeysTimelineNode {
public:
  TObjectTimelineNode(const std::string& caption, const std::string& choices = {}, int32_t choiceOffset = 0,
                      bool boolean = false);
  std::string GetCaption() override { return FCaption; }
  std::vector<std::string> GetChoices() override { return FChoices; }
  int32_t GetChoiceOffset() override { return FChoiceOffset; }
  bool IsBoolean() override { return FBoolean; }

private:
  std::string FCaption;
  std::vector<std::string> FChoices;
  int32_t FChoiceOffset;
  bool FBoolean;
};

class TParameterTimelineNode final : public TKeysTimelineNode {
public:
  TParameterTimelineNode() : TKeysTimelineNode(88) {}
  // Copies what the row shows of the parameter; the parameter itself is not kept.
  void BindParam(TParam* param);
  std::string GetCaption() override { return FCaption; }
  std::vector<std::string> GetChoices() override { return FChoices; }
  bool IsBoolean() override { return FBoolean; }

private:
  std::string FCaption;
  std::vector<std::string> FChoices;
  bool FBoolean = false;
};

// Fixed children first, then dynamic children made when first asked for.
class TContainerTimelineNode : public TTimelineNode {
public:
  int32_t GetChildCount() override;
  TTimelineNode* GetChild(int32_t index) override;
  // Child i when it has been made, else null; never makes one.
  TTimelineNode* ExistingChild(int32_t index) const;
  IAnimatedRange* GetAnimated() override { return FContainer; }
  std::string GetCaption() override { return {}; }
  void SetContainer(IAnimatedRange* container) { FContainer = container; }

protected:
  using TTimelineNode::TTimelineNode;
  void SetFixedChildren(std::vector<std::unique_ptr<TTimelineNode>> nodes);
  TTimelineNode* Fixed(int32_t index) const { return FFixed[static_cast<size_t>(index)].get(); }
  // Frees children from n on and rebinds the others.
  void SetDynamicCount(int32_t count);
  // Makes (when empty or of the wrong class) and binds dynamic child i.
  virtual void CreateChild(int32_t, std::unique_ptr<TTimelineNode>&) {}
  void Adopt(TTimelineNode& node) { node.FParent = this; }

private:
  std::vector<std::unique_ptr<TTimelineNode>> FFixed;
  std::vector<std::unique_ptr<TTimelineNode>> FDynamic;
  IAnimatedRange* FContainer = nullptr;
};

// One child per visible parameter, headings skipped.
class TParamListTimelineNode : public TContainerTimelineNode {
public:
  void BindParams(TParamList* list, int32_t fixedCount = 0);

protected:
  using TContainerTimelineNode::TContainerTimelineNode;
  void CreateChild(int32_t index, std::unique_ptr<TTimelineNode>& node) override;
  TParam* ParamAt(int32_t index);
  void ForgetLookUp() { FCachedChild = FCachedParam = -1; }
  TParamList* FList = nullptr;

private:
  // The last look-up: consecutive children do not rescan from the start.
  int32_t FCachedChild = -1, FCachedParam = -1;
};

class TClassParamTimelineNode final : public TParamListTimelineNode {
public:
  TClassParamTimelineNode() : TParamListTimelineNode(88) {}
  void BindClassParam(TClassParam* param);
  std::string GetCaption() override { return FCaption; }

private:
  std::string FCaption;
};

// A formula slot: its parameters follow its compiler, which announces when they are replaced.
class TAbstractFormulaTimelineNode : public TParamListTimelineNode {
public:
  ~TAbstractFormulaTimelineNode() override;

protected:
  using TParamListTimelineNode::TParamListTimelineNode;
  void BindFormula(TAbstractFormula* formula, int32_t fixedCount);
  TAbstractFormula* FFormula = nullptr;

private:
  void ParamsChanged(TCompiler& compiler, TParamsChange kind);
  void Unsubscribe();
  TCompiler* FSubscribed = nullptr;
};

class TTransformTimelineNode final : public TAbstractFormulaTimelineNode {
public:
  TTransformTimelineNode();
  void Bind(TTransform* transform);
  std::string GetCaption() override;
};

class TFormulaTimelineNode final : public TAbstractFormulaTimelineNode {
public:
  TFormulaTimelineNode();
  void Bind(TFormula* formula);
  std::string GetCaption() override;
};

class TColoringTimelineNode final : public TAbstractFormulaTimelineNode {
public:
  TColoringTimelineNode();
  void Bind(TAbstractColoring* coloring);
  std::string GetCaption() override;
};

class TLocationTimelineNode final : public TContainerTimelineNode {
public:
  TLocationTimelineNode();
  void Bind(TMapping* mapping);
  std::string GetCaption() override { return "Location"; }
};

class TMappingTimelineNode final : public TContainerTimelineNode {
public:
  TMappingTimelineNode() : TContainerTimelineNode(89) {}
  void Bind(TTransformList* transforms);
  std::string GetCaption() override { return "Mapping"; }

protected:
  void CreateChild(int32_t index, std::unique_ptr<TTimelineNode>& node) override;

private:
  TTransformList* FTransforms = nullptr;
};

// The gradient: its colour and opacity lists, each with its rotation and its control points.
class TGradientTimelineNode final : public TContainerTimelineNode {
public:
  TGradientTimelineNode();
  void Bind(TGradient* gradient);
  std::string GetCaption() override { return "Gradient"; }
};

class TGradientItemsTimelineNode : public TContainerTimelineNode {
public:
  void Bind(TGradientItems* items);
  std::string GetCaption() override { return FCaption; }

protected:
  TGradientItemsTimelineNode(int32_t imageIndex, const char* caption, bool opacity);
  void CreateChild(int32_t index, std::unique_ptr<TTimelineNode>& node) override;

private:
  std::string FCaption;
  bool FOpacity;
  TGradientItems* FItems = nullptr;
};

class TGradientColorItemsTimelineNode final : public TGradientItemsTimelineNode {
public:
  TGradientColorItemsTimelineNode() : TGradientItemsTimelineNode(90, "Color", false) {}
};

class TGradientOpacityItemsTimelineNode final : public TGradientItemsTimelineNode {
public:
  TGradientOpacityItemsTimelineNode() : TGradientItemsTimelineNode(91, "Opacity", true) {}
};

// A control point: its colour (or opacity) and its position.
class TGradientItemTimelineNode : public TContainerTimelineNode {
public:
  std::string GetCaption() override { return "Control Point " + std::to_string(FIndex + 1); }
  void Bind(TGradientNode* point, int32_t index);

protected:
  explicit TGradientItemTimelineNode(const char* valueCaption);
  virtual IAnimatedObject* ValueOf(TGradientNode& point) = 0;

private:
  int32_t FIndex = 0;
};

class TGradientColorTimelineNode final : public TGradientItemTimelineNode {
public:
  TGradientColorTimelineNode() : TGradientItemTimelineNode("Color") {}

protected:
  IAnimatedObject* ValueOf(TGradientNode& point) override;
};

class TGradientOpacityTimelineNode final : public TGradientItemTimelineNode {
public:
  TGradientOpacityTimelineNode() : TGradientItemTimelineNode("Opacity") {}

protected:
  IAnimatedObject* ValueOf(TGradientNode& point) override;
};

class TLayerItemTimelineNode : public TContainerTimelineNode {
public:
  std::string GetCaption() override { return FCaption; }

protected:
  using TContainerTimelineNode::TContainerTimelineNode;
  void BindItem(TLayerItem* item);
  std::string FCaption;
};

class TLayerTimelineNode final : public TLayerItemTimelineNode {
public:
  TLayerTimelineNode();
  void Bind(TLayer* layer);
};

class TGroupTimelineNode final : public TLayerItemTimelineNode {
public:
  TGroupTimelineNode();
  void Bind(TLayerGroup* group);

protected:
  void CreateChild(int32_t index, std::unique_ptr<TTimelineNode>& node) override;

private:
  TLayerItemList* FItems = nullptr;
};

// The root: the document's caption and one child per top-level layer item.
class TFractalTimelineNode final : public TContainerTimelineNode {
public:
  TFractalTimelineNode() : TContainerTimelineNode(12) {}
  // Null unbinds.
  void Bind(TCustomFractal* fractal, const std::string& caption);
  std::string GetCaption() override { return FCaption; }
  TCustomFractal* Fractal() const { return FFractal; }

protected:
  void CreateChild(int32_t index, std::unique_ptr<TTimelineNode>& node) override;

private:
  TCustomFractal* FFractal = nullptr;
  std::string FCaption;
};

// A node for item i of a layer list: a layer gets a layer node, anything else a group node; a node of
// the wrong class is replaced.
void BindLayerItemNode(TLayerItem* item, std::unique_ptr<TTimelineNode>& node);

// The nodes that the tree would show with the given nodes expanded, depth first; the root first.
// `expanded` answers for each node with children.
std::vector<TTimelineNode*> VisibleTimelineNodes(TTimelineNode& root, const std::function<bool(TTimelineNode*)>& expanded);

}  // namespace zv
