/*
 * Builds the Timeline's tree of rows over a fractal, its layers and groups, and the formulas,
 * gradients and values in them. Constructors make the fixed rows of a node; rows for list entries
 * are made when GetChild first asks for them. Bind points a node at a model object, or at nothing
 * when given null, and passes the parts on to the rows below, reusing the existing rows so that
 * their state survives a change of the model. Key selections are held as key pointers and matched
 * again on each binding. When a formula's parameters are replaced or destroyed, its rows are
 * dropped at once and the root is told.
 */
#include "ui/animation/core/TimelineNodes.h"

#include <algorithm>

#include "compiler/CompParameters.h"
#include "document/FracMain.h"
#include "engine/FracColoring.h"
#include "engine/FracFormula.h"
#include "engine/FracGradient.h"
#include "engine/FracGradientItems.h"
#include "engine/FracLayer.h"
#include "engine/FracLayerGroups.h"
#include "engine/FracLayerItems.h"
#include "engine/FracMapping.h"
#include "engine/FracTransforms.h"

namespace zv {

namespace {

std::string TrimLeft(const std::string& text) {
  const size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

// The layer merge modes from "Normal" on: a layer's value 0 (pass through) belongs to groups only.
std::string LayerMergeModeChoices() {
  const std::vector<std::string> names = SplitCommaText(MergeModeCaptions());
  std::string text;
  for (size_t i = 1; i < names.size(); ++i) {
    if (!text.empty()) text += ',';
    // The quotes put around a name with a space are taken off again by SplitCommaText.
    text += names[i].find(' ') == std::string::npos ? names[i] : '"' + names[i] + '"';
  }
  return text;
}

IAnimatedRange* RangeOf(TAnimationContainer* container) { return container; }

}  // namespace

// A quote mark switches quoting and is dropped, and a comma inside quotes belongs to the name.
// Empty text gives no names, while a trailing comma gives an empty last one: "a," yields "a" and
// "".
std::vector<std::string> SplitCommaText(const std::string& text) {
  std::vector<std::string> names;
  std::string name;
  bool quoted = false, any = false;
  for (char c : text) {
    any = true;
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  if (any) names.push_back(name);
  return names;
}

// ---- TTimelineNode

void TTimelineNode::SetSelection(uint8_t state) { FSelection = state == tsWhole ? tsWhole : tsNone; }

IAnimatedObject* TTimelineNode::GetAnimatedObject() {
  IAnimatedRange* range = GetAnimated();
  if (range == nullptr) return nullptr;
  // The counted reference ends with this method. The caller gets a bare pointer, which lasts only
  // as long as something else holds the object.
  TIntfRef<IAnimatedObject> object = QueryIntf<IAnimatedObject>(range);
  return object.Get();
}

void TTimelineNode::ClearSelections() {
  if (FSelection != tsNone) SetSelection(tsNone);
  ClearSelectionsBelow();
}

void TTimelineNode::ClearSelectionsBelow() {
  // Rows that are not containers have nothing below them, so the descent ends there.
  auto* container = dynamic_cast<TContainerTimelineNode*>(this);
  if (container == nullptr) return;
  // Only what exists: asking for a child would make it, and with it a whole subtree.
  for (int32_t i = 0, n = container->GetChildCount(); i < n; ++i)
    if (TTimelineNode* child = container->ExistingChild(i)) child->ClearSelections();
}

// Only the root's callback is called, whichever row the change came from, so a handler has to be
// set on the root.
void TTimelineNode::ParamsReplaced() {
  TTimelineNode* root = this;
  while (root->FParent) root = root->FParent;
  if (root->OnParamsReplaced) root->OnParamsReplaced();
}

// ---- TKeysTimelineNode

bool TKeysTimelineNode::IsKeySelected(int32_t index) {
  // A key counts as selected only while it is still at the index where it was stored. If another
  // key is inserted before it, both indices read as unselected until BindValue matches the
  // pointers again. The stored pointer is compared here, not followed.
  if (FSelection != tsKeys || index < 0 || static_cast<size_t>(index) >= FSelectedKeys.size()) return false;
  IAnimationKey* key = FSelectedKeys[static_cast<size_t>(index)];
  return key != nullptr && FValue && index < FValue->GetKeyCount() && FValue->GetKey(index) == key;
}

void TKeysTimelineNode::SelectKey(int32_t index, bool on) {
  if (!FValue || index < 0 || index >= FValue->GetKeyCount()) return;
  if (on) {
    // Coming from no selection or from the whole row, the list starts with nulls, so selecting one
    // key of a whole row leaves just that key selected.
    if (FSelection != tsKeys) {
      FSelectedKeys.assign(static_cast<size_t>(FValue->GetKeyCount()), nullptr);
      FSelection = tsKeys;
    }
    // The value may have gained keys since the list was made.
    if (FSelectedKeys.size() < static_cast<size_t>(FValue->GetKeyCount()))
      FSelectedKeys.resize(static_cast<size_t>(FValue->GetKeyCount()), nullptr);
    FSelectedKeys[static_cast<size_t>(index)] = FValue->GetKey(index);
  } else if (FSelection == tsKeys) {
    if (static_cast<size_t>(index) < FSelectedKeys.size()) FSelectedKeys[static_cast<size_t>(index)] = nullptr;
    // Taking away the last selected key ends the key selection, so tsKeys does not remain with an
    // empty list.
    if (std::none_of(FSelectedKeys.begin(), FSelectedKeys.end(), [](IAnimationKey* key) { return key != nullptr; }))
      SetSelection(tsNone);
  }
}

void TKeysTimelineNode::SetSelection(uint8_t state) {
  // Key selection can't be requested here: tsKeys is stored as tsNone, since without a list of
  // keys it would mean nothing. SelectKey and BindValue set that state themselves.
  const uint8_t stored = state == tsWhole ? tsWhole : tsNone;
  if (stored == FSelection) return;
  FSelection = stored;
  FSelectedKeys.clear();
}

// Binds the row to a value and carries its key selection over. Selected keys are found again by
// pointer, at whatever index they now have: if key K was at index 1 and the new value has it at 0,
// index 0 is selected.
void TKeysTimelineNode::BindValue(IInterface* value, bool counted) {
  FCounted.Reset();
  FValue = QueryIntf<IAnimatedObject>(value).Get();
  // Only a counted binding keeps the value alive; otherwise the model has to outlast the binding.
  if (counted) FCounted = FValue;
  if (FSelection != tsKeys) return;
  const std::vector<IAnimationKey*> old = std::move(FSelectedKeys);
  // A row whose selected keys are all gone, or whose value is now null, falls back to being
  // selected whole. The loop below sets tsKeys again as soon as it finds one of the old keys.
  FSelection = tsWhole;
  FSelectedKeys.clear();
  if (!FValue) return;
  FSelectedKeys.assign(static_cast<size_t>(FValue->GetKeyCount()), nullptr);
  for (int32_t i = 0; i < FValue->GetKeyCount(); ++i) {
    IAnimationKey* key = FValue->GetKey(i);
    if (std::find(old.begin(), old.end(), key) == old.end()) continue;
    FSelectedKeys[static_cast<size_t>(i)] = key;
    FSelection = tsKeys;
  }
  if (FSelection != tsKeys) FSelectedKeys.clear();
}

std::vector<bool> TKeysTimelineNode::SelectedMask() {
  std::vector<bool> mask;
  if (!FValue) return mask;
  // The mask has one entry for each current key, also when none is selected, so its indices can be
  // used directly on the value.
  for (int32_t i = 0; i < FValue->GetKeyCount(); ++i) mask.push_back(IsKeySelected(i));
  return mask;
}

TObjectTimelineNode::TObjectTimelineNode(const std::string& caption, const std::string& choices, int32_t choiceOffset,
                                         bool boolean)
    : TKeysTimelineNode(87), FCaption(caption), FChoices(SplitCommaText(choices)), FChoiceOffset(choiceOffset),
      FBoolean(boolean) {}

void TParameterTimelineNode::BindParam(TParam* param) {
  if (param == nullptr) {
    BindValue(nullptr, true);
    return;
  }
  // The parameter's name stands in for an empty caption.
  FCaption = TrimLeft(param->Info().Caption.empty() ? param->Info().Name : param->Info().Caption);
  // A reused node may have shown an integer parameter before, whose choices must not stay.
  FChoices.clear();
  if (param->Type() == tyInt) FChoices = static_cast<TIntParam*>(param)->GetInfo().EnumNames;
  FBoolean = param->Type() == tyBool;
  // The counted binding keeps the value alive even if the parameter lets go of it first.
  BindValue(param->Value(), true);
}

// ---- TContainerTimelineNode

int32_t TContainerTimelineNode::GetChildCount() { return static_cast<int32_t>(FFixed.size() + FDynamic.size()); }

// Looks a row up without making it: null means either an index out of range or a list row nobody
// has asked for yet. Fixed rows come first, so with 8 fixed rows index 9 is list slot 1.
TTimelineNode* TContainerTimelineNode::ExistingChild(int32_t index) const {
  if (index < 0) return nullptr;
  if (static_cast<size_t>(index) < FFixed.size()) return FFixed[static_cast<size_t>(index)].get();
  const size_t at = static_cast<size_t>(index) - FFixed.size();
  return at < FDynamic.size() ? FDynamic[at].get() : nullptr;
}

TTimelineNode* TContainerTimelineNode::GetChild(int32_t index) {
  if (index < 0) return nullptr;
  if (static_cast<size_t>(index) < FFixed.size()) return FFixed[static_cast<size_t>(index)].get();
  const size_t at = static_cast<size_t>(index) - FFixed.size();
  if (at >= FDynamic.size()) return nullptr;
  if (!FDynamic[at]) {
    // CreateChild takes the position among the list rows, not the child index, and may put a new
    // node in the slot; the node is adopted after that.
    CreateChild(static_cast<int32_t>(at), FDynamic[at]);
    if (FDynamic[at]) Adopt(*FDynamic[at]);
  }
  return FDynamic[at].get();
}

void TContainerTimelineNode::SetFixedChildren(std::vector<std::unique_ptr<TTimelineNode>> nodes) {
  // The order given here is a contract: the Bind methods reach these rows by index and cast them
  // to the type expected there.
  FFixed = std::move(nodes);
  for (auto& node : FFixed) Adopt(*node);
}

// Rows past the new count are destroyed with everything below them, new slots stay empty until
// GetChild, and rows that exist are bound again at once. CreateChild reads the list the node
// holds, so callers must store the new list before they call this.
void TContainerTimelineNode::SetDynamicCount(int32_t count) {
  FDynamic.resize(static_cast<size_t>(std::max(count, 0)));
  for (size_t i = 0; i < FDynamic.size(); ++i)
    if (FDynamic[i]) {
      CreateChild(static_cast<int32_t>(i), FDynamic[i]);
      if (FDynamic[i]) Adopt(*FDynamic[i]);
    }
}

// ---- parameters

void TParamListTimelineNode::BindParams(TParamList* list, int32_t) {
  FList = list;
  // The remembered position belongs to the old list and must go before SetDynamicCount, which
  // looks parameters up again.
  ForgetLookUp();
  int32_t count = 0;
  if (list)
    for (int32_t i = 0; i < list->Count(); ++i) {
      TParam* param = list->GetParam(i);
      // ParamAt uses the same test. If the two differed, the row count and the parameters found
      // would no longer match.
      if (param->Visible() && !dynamic_cast<THeadingParam*>(param)) ++count;
    }
  SetDynamicCount(count);
}

// Finds the parameter of a row by counting the visible ones that are not headings. In a list of
// heading, A, hidden, B, row 1 is B at position 3. The last result is remembered, so asking for
// rows in rising order walks the list once; an index before the remembered one starts again from
// the front.
TParam* TParamListTimelineNode::ParamAt(int32_t index) {
  if (FList == nullptr) return nullptr;
  int32_t child = -1, at = -1;
  if (FCachedChild >= 0 && FCachedChild <= index) {
    child = FCachedChild;
    at = FCachedParam;
  }
  while (child < index) {
    // Running off the end leaves the remembered position as it was.
    if (++at >= FList->Count()) return nullptr;
    TParam* param = FList->GetParam(at);
    if (param->Visible() && !dynamic_cast<THeadingParam*>(param)) ++child;
  }
  FCachedChild = child;
  FCachedParam = at;
  return FList->GetParam(at);
}

void TParamListTimelineNode::CreateChild(int32_t index, std::unique_ptr<TTimelineNode>& node) {
  TParam* param = ParamAt(index);
  // A class parameter gets a row with parameters of its own below it. A node of the wrong kind is
  // replaced, which loses its selection; one of the right kind is kept and only bound again. A
  // null parameter takes the plain branch and unbinds the row.
  if (auto* classParam = dynamic_cast<TClassParam*>(param)) {
    if (!dynamic_cast<TClassParamTimelineNode*>(node.get())) node = std::make_unique<TClassParamTimelineNode>();
    static_cast<TClassParamTimelineNode&>(*node).BindClassParam(classParam);
  } else {
    if (!dynamic_cast<TParameterTimelineNode*>(node.get())) node = std::make_unique<TParameterTimelineNode>();
    static_cast<TParameterTimelineNode&>(*node).BindParam(param);
  }
}

void TClassParamTimelineNode::BindClassParam(TClassParam* param) {
  FCaption = param ? TrimLeft(param->Info().Caption.empty() ? param->Info().Name : param->Info().Caption) : "";
  SetContainer(param ? RangeOf(&param->Container()) : nullptr);
  BindParams(param ? &param->Params() : nullptr);
}

// The compiler can outlive the row and would otherwise call a destroyed one.
TAbstractFormulaTimelineNode::~TAbstractFormulaTimelineNode() { Unsubscribe(); }

void TAbstractFormulaTimelineNode::Unsubscribe() {
  if (FSubscribed) FSubscribed->ParamsChanged.Remove(MakeMethod<&TAbstractFormulaTimelineNode::ParamsChanged>(this));
  FSubscribed = nullptr;
}

void TAbstractFormulaTimelineNode::BindFormula(TAbstractFormula* formula, int32_t) {
  TCompiler* compiler = formula;
  // Binding the same formula again keeps the one subscription; adding a second would make each
  // change arrive twice.
  if (compiler != FSubscribed) {
    Unsubscribe();
    if (compiler) compiler->ParamsChanged.Add(MakeMethod<&TAbstractFormulaTimelineNode::ParamsChanged>(this));
    FSubscribed = compiler;
  }
  FFormula = formula;
  SetContainer(formula ? RangeOf(formula) : nullptr);
  BindParams(formula ? &formula->Params() : nullptr);
}

void TAbstractFormulaTimelineNode::ParamsChanged(TCompiler&, TParamsChange kind) {
  switch (kind) {
    case TCompiler::pcValue:
      // The rows show the values they are bound to: rows, selections and expansion stay.
      return;
    case TCompiler::pcState:
      // The same parameters, some shown or hidden: the rows follow at the next rebinding, which keeps
      // each row's node; until then a look-up starts from the first parameter.
      ForgetLookUp();
      return;
    case TCompiler::pcReplacing:
    case TCompiler::pcDestroying:
      break;
  }
  // The list is about to be replaced or freed: no row may keep its values, not even until the update.
  FList = nullptr;
  // With the list already null, count 0 destroys the parameter rows, and with them their counted
  // references to the values. After a replacement the formula stays bound, and the next binding
  // brings the new rows.
  SetDynamicCount(0);
  // A compiler being destroyed must not be touched later, so the subscription, the formula and the
  // range go now. A later Unsubscribe then finds nothing to remove.
  if (kind == TCompiler::pcDestroying) {
    Unsubscribe();
    FFormula = nullptr;
    SetContainer(nullptr);
  }
  // The root is told last, when this node no longer refers to the old parameters.
  ParamsReplaced();
}

TTransformTimelineNode::TTransformTimelineNode() : TAbstractFormulaTimelineNode(41) {
  std::vector<std::unique_ptr<TTimelineNode>> fixed;
  fixed.push_back(std::make_unique<TObjectTimelineNode>("Solid Color"));
  SetFixedChildren(std::move(fixed));
}

void TTransformTimelineNode::Bind(TTransform* transform) {
  // The fixed rows are bound here by index; BindFormula then handles the range, the subscription
  // and the parameter rows.
  static_cast<TKeysTimelineNode*>(Fixed(0))->BindValue(transform ? transform->SolidColorObject() : nullptr);
  BindFormula(transform, 1);
}

std::string TTransformTimelineNode::GetCaption() { return FFormula ? FFormula->Title() : std::string(); }

TFormulaTimelineNode::TFormulaTimelineNode() : TAbstractFormulaTimelineNode(42) {
  std::vector<std::unique_ptr<TTimelineNode>> fixed;
  fixed.push_back(std::make_unique<TObjectTimelineNode>("Periodicity Checking", PeriodicityCaptions()));
  fixed.push_back(std::make_unique<TObjectTimelineNode>("Maximum Iterations"));
  SetFixedChildren(std::move(fixed));
}

void TFormulaTimelineNode::Bind(TFormula* formula) {
  static_cast<TKeysTimelineNode*>(Fixed(0))->BindValue(formula ? &formula->Periodicity() : nullptr);
  static_cast<TKeysTimelineNode*>(Fixed(1))->BindValue(formula ? &formula->MaxIter() : nullptr);
  BindFormula(formula, 2);
}

std::string TFormulaTimelineNode::GetCaption() { return "Formula: " + (FFormula ? FFormula->Title() : std::string()); }

TColoringTimelineNode::TColoringTimelineNode() : TAbstractFormulaTimelineNode(43) {
  std::vector<std::unique_ptr<TTimelineNode>> fixed;
  fixed.push_back(std::make_unique<TObjectTimelineNode>("Color Density"));
  fixed.push_back(std::make_unique<TObjectTimelineNode>(
      "Transfer Function", "None,Linear,Sqr,Sqrt,Cube,CubeRoot,Log,Exp,Sin,ArcTan"));
  fixed.push_back(std::make_unique<TObjectTimelineNode>("Solid Color"));
  fixed.push_back(std::make_unique<TObjectTimelineNode>("Gradient Offset"));
  fixed.push_back(std::make_unique<TObjectTimelineNode>("Repeat Gradient", "", 0, true));
  SetFixedChildren(std::move(fixed));
}

void TColoringTimelineNode::Bind(TAbstractColoring* coloring) {
  // The order must match the rows made in the constructor, as value i goes to fixed row i.
  IInterface* values[] = {coloring ? &coloring->Density() : nullptr, coloring ? &coloring->Transfer() : nullptr,
                          coloring ? &coloring->SolidColor() : nullptr, coloring ? &coloring->Offset() : nullptr,
                          coloring ? &coloring->RepeatGradient() : nullptr};
  for (int32_t i = 0; i < 5; ++i) static_cast<TKeysTimelineNode*>(Fixed(i))->BindValue(values[i]);
  BindFormula(coloring, 5);
}

std::string TColoringTimelineNode::GetCaption() {
  // The cast holds because Bind, which takes a TAbstractColoring, is what sets the formula of this
  // node.
  auto* coloring = static_cast<TAbstractColoring*>(FFormula);
  if (coloring == nullptr) return {};
  return std::string(coloring->Kind() == ckInside ? "Inside" : "Outside") + ": " + coloring->Title();
}

// ---- location and mapping

TLocationTimelineNode::TLocationTimelineNode() : TContainerTimelineNode(45) {
  std::vector<std::unique_ptr<TTimelineNode>> fixed;
  for (const char* caption : {"Center", "Magnification", "Rotation Angle", "Stretch (X/Y)", "Skew Angle"})
    fixed.push_back(std::make_unique<TObjectTimelineNode>(caption));
  SetFixedChildren(std::move(fixed));
}

void TLocationTimelineNode::Bind(TMapping* mapping) {
  // Same order as the captions in the constructor, from the center to the skew angle.
  IInterface* values[] = {mapping ? mapping->CenterObject() : nullptr, mapping ? mapping->MagnificationObject() : nullptr,
                          mapping ? mapping->AngleObject() : nullptr, mapping ? mapping->StretchObject() : nullptr,
                          mapping ? mapping->SkewObject() : nullptr};
  for (int32_t i = 0; i < 5; ++i) static_cast<TKeysTimelineNode*>(Fixed(i))->BindValue(values[i]);
  SetContainer(mapping ? RangeOf(mapping) : nullptr);
}

void TMappingTimelineNode::Bind(TTransformList* transforms) {
  FTransforms = transforms;
  SetContainer(transforms ? RangeOf(transforms) : nullptr);
  SetDynamicCount(transforms ? transforms->Count() : 0);
}

void TMappingTimelineNode::CreateChild(int32_t index, std::unique_ptr<TTimelineNode>& node) {
  // The rows here are of one type, so an existing node is always reusable. An index past the end
  // binds it to nothing.
  if (!node) node = std::make_unique<TTransformTimelineNode>();
  static_cast<TTransformTimelineNode&>(*node).Bind(FTransforms && index < FTransforms->Count() ? FTransforms->Items(index)
                                                                                               : nullptr);
}

// ---- gradient

TGradientTimelineNode::TGradientTimelineNode() : TContainerTimelineNode(13) {
  std::vector<std::unique_ptr<TTimelineNode>> fixed;
  fixed.push_back(std::make_unique<TGradientColorItemsTimelineNode>());
  fixed.push_back(std::make_unique<TGradientOpacityItemsTimelineNode>());
  SetFixedChildren(std::move(fixed));
}

void TGradientTimelineNode::Bind(TGradient* gradient) {
  SetContainer(gradient ? RangeOf(gradient) : nullptr);
  static_cast<TGradientItemsTimelineNode*>(Fixed(0))->Bind(gradient ? &gradient->ColorNodes() : nullptr);
  static_cast<TGradientItemsTimelineNode*>(Fixed(1))->Bind(gradient ? &gradient->OpacityNodes() : nullptr);
}

TGradientItemsTimelineNode::TGradientItemsTimelineNode(int32_t imageIndex, const char* caption, bool opacity)
    : TContainerTimelineNode(imageIndex), FCaption(caption), FOpacity(opacity) {
  std::vector<std::unique_ptr<TTimelineNode>> fixed;
  fixed.push_back(std::make_unique<TObjectTimelineNode>("Rotation"));
  SetFixedChildren(std::move(fixed));
}

void TGradientItemsTimelineNode::Bind(TGradientItems* items) {
  FItems = items;
  SetContainer(items ? RangeOf(items) : nullptr);
  static_cast<TKeysTimelineNode*>(Fixed(0))->BindValue(items ? items->GetRotationValue() : nullptr);
  SetDynamicCount(items ? items->Count() : 0);
}

void TGradientItemsTimelineNode::CreateChild(int32_t index, std::unique_ptr<TTimelineNode>& node) {
  if (!node) {
    // The flag is set once in the constructor, so the type of a slot never changes and an existing
    // node needs no check.
    if (FOpacity)
      node = std::make_unique<TGradientOpacityTimelineNode>();
    else
      node = std::make_unique<TGradientColorTimelineNode>();
  }
  static_cast<TGradientItemTimelineNode&>(*node).Bind(FItems && index < FItems->Count() ? FItems->Nodes(index) : nullptr,
                                                      index);
}

TGradientItemTimelineNode::TGradientItemTimelineNode(const char* valueCaption) : TContainerTimelineNode(92) {
  std::vector<std::unique_ptr<TTimelineNode>> fixed;
  fixed.push_back(std::make_unique<TObjectTimelineNode>(valueCaption));
  fixed.push_back(std::make_unique<TObjectTimelineNode>("Position"));
  SetFixedChildren(std::move(fixed));
}

void TGradientItemTimelineNode::Bind(TGradientNode* point, int32_t index) {
  // Rows belong to positions, so the index is stored again with each binding.
  FIndex = index;
  SetContainer(point ? RangeOf(point) : nullptr);
  // ValueOf is supplied by the derived row and picks the color or the opacity; it gives null for a
  // point of the other type, which leaves the row without a value.
  static_cast<TKeysTimelineNode*>(Fixed(0))->BindValue(point ? ValueOf(*point) : nullptr);
  static_cast<TKeysTimelineNode*>(Fixed(1))->BindValue(point ? point->GetPositionValue() : nullptr);
}

IAnimatedObject* TGradientColorTimelineNode::ValueOf(TGradientNode& point) {
  auto* color = dynamic_cast<TGradientColorNode*>(&point);
  return color ? color->GetColorValue() : nullptr;
}

IAnimatedObject* TGradientOpacityTimelineNode::ValueOf(TGradientNode& point) {
  auto* opacity = dynamic_cast<TGradientOpacityNode*>(&point);
  return opacity ? opacity->GetOpacityValue() : nullptr;
}

// ---- layers

void TLayerItemTimelineNode::BindItem(TLayerItem* item) {
  FCaption = item ? item->GetCaption() : std::string();
  SetContainer(item ? RangeOf(item) : nullptr);
  // Layers and groups both put merge mode and opacity first among their fixed rows, and this
  // shared binding depends on it.
  static_cast<TKeysTimelineNode*>(Fixed(0))->BindValue(item ? item->GetMergeModeValue() : nullptr);
  static_cast<TKeysTimelineNode*>(Fixed(1))->BindValue(item ? item->GetOpacityValue() : nullptr);
}

TLayerTimelineNode::TLayerTimelineNode() : TLayerItemTimelineNode(37) {
  std::vector<std::unique_ptr<TTimelineNode>> fixed;
  // The choices begin with the mode of value 1, hence the offset 1; a group's list begins with
  // value 0.
  fixed.push_back(std::make_unique<TObjectTimelineNode>("Merge Mode", LayerMergeModeChoices(), 1));
  fixed.push_back(std::make_unique<TObjectTimelineNode>("Opacity"));
  fixed.push_back(std::make_unique<TLocationTimelineNode>());
  fixed.push_back(std::make_unique<TMappingTimelineNode>());
  fixed.push_back(std::make_unique<TFormulaTimelineNode>());
  // Two rows of the same type: Bind gives the first the inside coloring and the second the outside
  // one, and their captions tell them apart by Kind.
  fixed.push_back(std::make_unique<TColoringTimelineNode>());
  fixed.push_back(std::make_unique<TColoringTimelineNode>());
  fixed.push_back(std::make_unique<TGradientTimelineNode>());
  SetFixedChildren(std::move(fixed));
}

void TLayerTimelineNode::Bind(TLayer* layer) {
  BindItem(layer);
  // A null layer is passed down as null to each part, so the whole branch lets go of the old
  // layer.
  static_cast<TLocationTimelineNode*>(Fixed(2))->Bind(layer ? &layer->GetMapping() : nullptr);
  static_cast<TMappingTimelineNode*>(Fixed(3))->Bind(layer ? &layer->GetMapping().Transforms() : nullptr);
  static_cast<TFormulaTimelineNode*>(Fixed(4))->Bind(layer ? &layer->GetFormula() : nullptr);
  static_cast<TColoringTimelineNode*>(Fixed(5))->Bind(layer ? &layer->GetInside() : nullptr);
  static_cast<TColoringTimelineNode*>(Fixed(6))->Bind(layer ? &layer->GetOutside() : nullptr);
  static_cast<TGradientTimelineNode*>(Fixed(7))->Bind(layer ? &layer->GetGradient() : nullptr);
}

TGroupTimelineNode::TGroupTimelineNode() : TLayerItemTimelineNode(37) {
  std::vector<std::unique_ptr<TTimelineNode>> fixed;
  fixed.push_back(std::make_unique<TObjectTimelineNode>("Merge Mode", MergeModeCaptions(), 0));
  fixed.push_back(std::make_unique<TObjectTimelineNode>("Opacity"));
  SetFixedChildren(std::move(fixed));
}

void TGroupTimelineNode::Bind(TLayerGroup* group) {
  BindItem(group);
  // Stored before SetDynamicCount, which binds the existing rows from this list.
  FItems = group ? &group->GetItems() : nullptr;
  SetDynamicCount(FItems ? FItems->Count() : 0);
}

void TGroupTimelineNode::CreateChild(int32_t index, std::unique_ptr<TTimelineNode>& node) {
  BindLayerItemNode(FItems && index < FItems->Count() ? FItems->Items(index) : nullptr, node);
}

// Makes or reuses the row for a layer or a group. The slot keeps its node while the kind stays the
// same, so after a reorder the node shows whichever item is now at its position; if a layer gives
// way to a group, a new node is made. An item that is no layer, null included, takes the group
// branch, where a failed cast binds the row to nothing.
void BindLayerItemNode(TLayerItem* item, std::unique_ptr<TTimelineNode>& node) {
  if (auto* layer = dynamic_cast<TLayer*>(item)) {
    if (!dynamic_cast<TLayerTimelineNode*>(node.get())) node = std::make_unique<TLayerTimelineNode>();
    static_cast<TLayerTimelineNode&>(*node).Bind(layer);
  } else {
    if (!dynamic_cast<TGroupTimelineNode*>(node.get())) node = std::make_unique<TGroupTimelineNode>();
    static_cast<TGroupTimelineNode&>(*node).Bind(dynamic_cast<TLayerGroup*>(item));
  }
}

void TFractalTimelineNode::Bind(TCustomFractal* fractal, const std::string& caption) {
  FFractal = fractal;
  FCaption = fractal ? caption : std::string();
  SetContainer(fractal ? RangeOf(fractal) : nullptr);
  SetDynamicCount(fractal ? fractal->GetLayers().Count() : 0);
}

void TFractalTimelineNode::CreateChild(int32_t index, std::unique_ptr<TTimelineNode>& node) {
  TLayerItemList* list = FFractal ? &FFractal->GetLayers() : nullptr;
  BindLayerItemNode(list && index < list->Count() ? list->Items(index) : nullptr, node);
}

// Lists the rows from top to bottom, each parent before its children, with a stack instead of
// recursion.
std::vector<TTimelineNode*> VisibleTimelineNodes(TTimelineNode& root, const std::function<bool(TTimelineNode*)>& expanded) {
  std::vector<TTimelineNode*> nodes;
  std::vector<TTimelineNode*> stack{&root};
  while (!stack.empty()) {
    TTimelineNode* node = stack.back();
    stack.pop_back();
    nodes.push_back(node);
    // Children are asked for only below expanded rows, so collapsed branches are not built just to
    // list the visible rows.
    if (node->GetChildCount() == 0 || !expanded(node)) continue;
    // Pushed in reverse so that the first child is popped first: for A and B, B goes in before A,
    // and everything below A is listed before B.
    for (int32_t i = node->GetChildCount(); i-- > 0;)
      if (TTimelineNode* child = node->GetChild(i)) stack.push_back(child);
  }
  return nodes;
}

}  // namespace zv
