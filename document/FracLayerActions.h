#pragma once
// The document's actions and queries over its layer tree, each a visitor passed to the layer list.
#include <cstdint>
#include <vector>

#include "engine/FracLayer.h"
#include "engine/FracLayerItems.h"

namespace zv {

class TParWriter;

// Waits until every layer's calculation stopped.
class TLayerStopAction : public TLayerEnumerator {
public:
  void VisitLayer(TLayerEngine& layer) override { layer.Stop(); }
};

class TLayerResumeAction : public TLayerEnumerator {
public:
  void VisitLayer(TLayerEngine& layer) override { layer.Resume(); }
};

// Every item, groups included, enters or leaves one update.
class TLayerBeginUpdateAction : public TLayerEnumerator {
public:
  bool Accept(TLayerItem& item) override;
  void VisitLayer(TLayerEngine& layer) override;
};

class TLayerEndUpdateAction : public TLayerEnumerator {
public:
  bool Accept(TLayerItem& item) override;
  void VisitLayer(TLayerEngine& layer) override;
};

// The gradients of the layers follow the animation controller's updates.
class TLayerControllerBeginUpdateAction : public TLayerEnumerator {
public:
  void VisitLayer(TLayerEngine& layer) override;
};

class TLayerControllerEndUpdateAction : public TLayerEnumerator {
public:
  void VisitLayer(TLayerEngine& layer) override;
};

// Every item settles an undecided value change as its own undo step or not.
class TLayerNotifyControllerChangeAction : public TLayerEnumerator {
public:
  explicit TLayerNotifyControllerChangeAction(bool newStep) : FNewStep(newStep) {}
  bool Accept(TLayerItem& item) override;
  void VisitLayer(TLayerEngine& layer) override;

private:
  bool FNewStep;
};

class TLayerQueryResumable : public TLayerBoolQuery {
public:
  TLayerQueryResumable() : TLayerBoolQuery(false) {}
  void VisitLayer(TLayerEngine& layer) override { Combine(layer.GetCalculationState() == lsInterrupted); }
};

// Some editable layer exists.
class TLayerQueryEditable : public TLayerBoolQuery {
public:
  TLayerQueryEditable() : TLayerBoolQuery(false, emSkipLocked) {}
  void VisitLayer(TLayerEngine&) override { Combine(true); }
};

class TLayerQuerySelected : public TLayerBoolQuery {
public:
  TLayerQuerySelected() : TLayerBoolQuery(false) {}
  bool Accept(TLayerItem& item) override;
  void VisitLayer(TLayerEngine& layer) override { Combine(layer.IsSelected()); }
};

// Some layer stays when the selected items go: a layer that is not selected and lies in no selected group.
class TLayerQueryCanDeleteSelected : public TLayerBoolQuery {
public:
  TLayerQueryCanDeleteSelected() : TLayerBoolQuery(false) {}
  bool Accept(TLayerItem& item) override { return !item.IsSelected(); }
  void VisitLayer(TLayerEngine& layer) override { Combine(!layer.IsSelected()); }
};

class TLayerLoadBackgroundAction : public TLayerEnumerator {
public:
  void VisitLayer(TLayerEngine& layer) override;
};

class TLayerResetLocationAction : public TLayerEnumerator {
public:
  void VisitLayer(TLayerEngine& layer) override;
};

// The selected items, a selected group without its children.
class TLayerEnumSelectedAction : public TLayerEnumerator {
public:
  explicit TLayerEnumSelectedAction(std::vector<TLayerItem*>& list) : FList(list) {}
  bool Accept(TLayerItem& item) override;
  void VisitLayer(TLayerEngine& layer) override;

private:
  std::vector<TLayerItem*>& FList;
};

// Each selected item writes its own section.
class TLayerSaveSelectedAction : public TLayerEnumerator {
public:
  TLayerSaveSelectedAction(TParWriter& writer, uint32_t flags) : FWriter(writer), FFlags(flags) {}
  bool Accept(TLayerItem& item) override;
  void VisitLayer(TLayerEngine& layer) override;

private:
  TParWriter& FWriter;
  uint32_t FFlags;
};

}  // namespace zv
