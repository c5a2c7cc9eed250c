/*
 * Lets layer-model tests build, read and write a tree of layers without any real calculation. The
 * document wires the parts together: the controller serves the container, the listener creates
 * layers and groups for that container by their label, and the list holds the result. The test
 * layer answers from plain fields and counts the calls it gets, and the controller counts batches
 * before passing them on. A recorder attached to an item keeps its reports in the order they
 * arrive.
 */
#pragma once
// A document in miniature for the layer-model tests: an animation controller and container, a
// calculated layer that reads and writes only the common keys, a load listener, and a recorder of
// what items and lists report.
#include <memory>
#include <string>
#include <vector>

#include "engine/FracEngine.h"
#include "engine/FracLayerGroups.h"
#include "foundation/anim/AnimController.h"

namespace zv::test {

// Tests set or read the public fields directly; the overrides only return them, store into them or
// count.
class TTestLayer : public TLayerEngine {
public:
  explicit TTestLayer(TAnimationContainer* container, const std::string& caption = {}) : TLayerEngine(container) {
    SetCaption(caption);
  }

  uint8_t HasMask() const override { return MaskKind; }
  bool IsTransparent() const override { return Transparent; }
  void SetMask(uint8_t kind) override { MaskKind = kind; }
  // Notes who the source was and copies nothing. The pointer does not own the source.
  void CopyLayerData(TLayerEngine& source) override { CopiedFrom = &source; }
  bool IsPreviewing() const override { return Previewing; }
  void ApplyPendingChanges() override { ++Applied; }
  void SizeChanged() override { ++SizeChanges; }

  // "layer" with the common keys and "mask" (yes or maskonly).
  void ReadItem(TParReader& reader, const TLayerReadProgress& progress) override {
    if (ReadSectionLabel(reader) != "layer") reader.Error();
    if (progress) progress(0);
    // Pending values are reset before the first key and applied after the last, so the common keys
    // take effect once the section has been read to its end.
    ResetPendingValues();
    std::string name;
    // An empty name marks the end of the section.
    for (reader.ReadToken(name); !name.empty(); reader.ReadToken(name)) {
      if (name == "mask")
        MaskKind = reader.ValueAsLowerText() == "maskonly" ? mkMaskOnly : reader.ValueAsBoolean() ? mkMask : mkNone;
      else
        ReadCommonKey(reader, name);
    }
    ApplyPendingValues(reader);
    if (progress) progress(100);
  }
  void WriteItem(TParWriter& writer, uint32_t flags) override {
    writer.WriteLabel("layer");
    WriteCommonKeys(writer, flags);
    // Writes the two words ReadItem understands, and no key at all for a layer without a mask.
    if (MaskKind != mkNone) writer.WriteText("mask", MaskKind == mkMaskOnly ? "maskonly" : "yes");
  }

  uint8_t MaskKind = mkNone;
  bool Transparent = false;
  bool Previewing = false;
  TLayerEngine* CopiedFrom = nullptr;
  int Applied = 0;
  int SizeChanges = 0;
};

// The document's part in reading layers.
class TTestLoadListener : public TOwnedObject, public ILayerLoadListener {
public:
  explicit TTestLoadListener(TAnimationContainer& container) : FContainer(container) {}

  // Both base classes declare these three functions. Forwarding them makes a call through the
  // listener interface and one through the object end in the same implementation.
  int32_t QueryInterface(const TGuid& iid, void** object) override { return TOwnedObject::QueryInterface(iid, object); }
  int32_t _AddRef() override { return TOwnedObject::_AddRef(); }
  int32_t _Release() override { return TOwnedObject::_Release(); }

  bool IsSameKind(const std::string& label, TLayerItem* item) override {
    // The label must fit the item's actual type. A null item or an unknown label gives false,
    // since dynamic_cast of null is null.
    return (label == "layer" && dynamic_cast<TTestLayer*>(item)) || (label == "group" && dynamic_cast<TLayerGroup*>(item));
  }
  std::unique_ptr<TLayerItem> CreateItem(const std::string& label) override {
    // Counted before the label is looked at, so an unknown label that yields null counts as well.
    ++Created;
    if (label == "layer") return std::make_unique<TTestLayer>(&FContainer);
    // The group gets this listener too, so it must not outlive it.
    if (label == "group") return std::make_unique<TLayerGroup>(&FContainer, this);
    return nullptr;
  }

  int Created = 0;

private:
  TAnimationContainer& FContainer;
};

// Records every report of the controller's batches.
class TCountingController : public TAnimationController {
public:
  void BeginUpdate() override {
    // Counts calls, so nested batches add one for each level.
    ++Begins;
    TAnimationController::BeginUpdate();
  }
  // The default argument is repeated because an override does not inherit it when called through
  // this type.
  int32_t EndUpdate(const TCaption& caption = std::nullopt) override {
    ++Ends;
    return TAnimationController::EndUpdate(caption);
  }
  int Begins = 0;
  int Ends = 0;
};

// The order of the members matters: each one refers to one above it, and destruction runs
// backwards, so the layers go before the container and the container before its controller.
struct TTestDocument {
  TCountingController Controller;
  TAnimationContainer Container{TIntfRef<IAnimationController>(&Controller)};
  TTestLoadListener Listener{Container};
  TLayerList Layers{&Container};

  // The layer belongs to the caller and is not yet in Layers.
  std::unique_ptr<TTestLayer> NewLayer(const std::string& caption = {}) {
    return std::make_unique<TTestLayer>(&Container, caption);
  }
  std::unique_ptr<TLayerGroup> NewGroup(const std::string& caption = {}) {
    auto group = std::make_unique<TLayerGroup>(&Container, &Listener);
    group->SetCaption(caption);
    return group;
  }
  // The captions of the flat list, in order.
  std::vector<std::string> FlatCaptions() const {
    std::vector<std::string> captions;
    for (int i = 0; i < Layers.GetFlatList().Count(); ++i) captions.push_back(Layers.GetFlatList().Items(i)->GetCaption());
    return captions;
  }
};

// What an item reports.
struct TItemRecorder {
  struct TChange {
    uint32_t Flags;
    std::string Caption;
  };
  std::vector<TRect> Invalidations;
  std::vector<TChange> Changes;

  // The sender is not kept, so reports of several items attached to one recorder cannot be told
  // apart.
  void Invalidated(TLayerItem*, const TRect& rect) { Invalidations.push_back(rect); }
  void Changed(TLayerItem*, uint32_t flags, const std::string& caption) { Changes.push_back({flags, caption}); }
  // The handlers hold a pointer to this recorder, so it must stay in place for as long as the item
  // may report. They replace handlers set earlier.
  void Attach(TLayerItem& item) {
    item.OnInvalidate = [this](TLayerItem* sender, const TRect& rect) { Invalidated(sender, rect); };
    item.OnChange = [this](TLayerItem* sender, uint32_t flags, const std::string& caption) {
      Changed(sender, flags, caption);
    };
  }
};

}  // namespace zv::test
