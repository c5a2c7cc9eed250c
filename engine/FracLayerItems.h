#pragma once
// A document's layers as a tree: layer items (calculated layers and groups) in ordered lists, index
// 0 the topmost. An item may be a mask of the nearest non-mask item above it in its list. Items
// batch their changes and report them once as an invalidation and a change with undo flags; the
// lists report every insertion, deletion and move to the document's top list, which keeps a flat
// list of the whole tree in pre-order. Visitors (enumerators) run actions and queries over the tree.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/entries/CompPersistent.h"
#include "foundation/anim/GenValues.h"
#include "platform/Geometry.h"

namespace zv {

class TLayerEngine;
class TLayerEnumerator;
class TLayerGroup;
class TLayerItem;
class TLayerItemList;

// Merge modes, in the order of their names.
constexpr int32_t mmPassThrough = 0;
constexpr int32_t mmNormal = 1;
extern const char* const MergeModeNames;
// The captions of the merge modes as a comma text, captions with a blank in double quotes.
std::string MergeModeCaptions();

// Mask kinds (HasMask).
constexpr uint8_t mkNone = 0;
constexpr uint8_t mkMask = 1;
constexpr uint8_t mkMaskOnly = 2;

// Flags of a change report: join the previous undo step, open a new step, a recalculation is
// pending, the value change was resolved (leave the last change source as it is).
enum TChangeFlag : uint32_t { cfJoinStep = 1, cfNewStep = 2, cfRecalculation = 4, cfResolved = 8 };

// Flags of WriteItem: file names only, the full state (with lock and selection).
constexpr uint32_t wfFileNamesOnly = 1;
constexpr uint32_t wfFullState = 2;

// Groups nest at most this deep, the top list being level 1, so that every pass over the tree
// keeps within a small stack whatever a file holds.
constexpr int32_t MaxLayerLevels = 64;

// A new process-wide change id. Repeated changes of one kind (dragging a slider) carry the same id
// and join one undo step.
int32_t NewChangeId();

// Percent 0..100 of an item's section while it is read.
using TLayerReadProgress = std::function<void(int32_t percent)>;

using TLayerInvalidateEvent = std::function<void(TLayerItem* item, const TRect& rect)>;
using TLayerChangeEvent = std::function<void(TLayerItem* item, uint32_t flags, const std::string& caption)>;

class ELayerListError : public Exception {
public:
  using Exception::Exception;
};

// What the document answers while a list reads its sections.
class ILayerLoadListener : public IInterface {
public:
  static constexpr TGuid IID{0xFD560C5C, 0xCC14, 0x483C, {0x8E, 0x25, 0xC8, 0xCA, 0x78, 0xB6, 0x71, 0x41}};
  // True for the label "layer" with a calculated layer and "group" with a group.
  virtual bool IsSameKind(const std::string& label, TLayerItem* item) = 0;
  // A new layer for "layer", a new group for "group", nothing for other labels.
  virtual std::unique_ptr<TLayerItem> CreateItem(const std::string& label) = 0;

protected:
  ~ILayerLoadListener() = default;
};

class TLayerItem : public TAnimationPersistentContainer {
public:
  ~TLayerItem() override;

  // IAnimationOwner: opacity and merge mode.
  void ValueChanged(IInterface* sender) override;

  void LoadFromPar(TParReader& reader) override { ReadItem(reader, nullptr); }
  void SaveToPar(TParWriter& writer) override { WriteItem(writer, wfFullState); }

  virtual uint8_t HasMask() const { return mkNone; }
  virtual bool IsTransparent() const { return true; }
  // Takes the next flat index; groups number their children after themselves.
  virtual void AssignIndex(int32_t& counter) { FFlatIndex = counter++; }
  virtual void SizeChanged() {}
  virtual void SetMask(uint8_t) {}
  virtual void SetOwnerList(TLayerItemList* list);
  // Reports a change to the document.
  virtual void Changed(uint32_t flags, const std::string& caption);
  // Runs at the end of every flush outside an update: a layer starts a pending calculation here.
  virtual void ApplyPendingChanges() {}
  virtual void Enumerate(TLayerEnumerator& visitor);
  // Reads the item's section; the reader stands on the section's label or before it. Reading ends
  // on the label that follows the section (or at the end of the text).
  virtual void ReadItem(TParReader& reader, const TLayerReadProgress& progress) = 0;
  // Settles an undecided value change: bit 0 makes it its own undo step.
  virtual void ResolveState(uint32_t flags);
  virtual void WriteItem(TParWriter& writer, uint32_t flags) = 0;

  // Changes between BeginUpdate and the outermost EndUpdate are reported once.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate(const std::string& caption = {});
  // On a way out by exception: the pending change waits for the next end.
  void AbandonUpdate() noexcept {
    if (FUpdateCount > 0) --FUpdateCount;
  }
  void SignalChange(int32_t id, const std::string& caption);
  void MarkChanged();
  // The animation owner's Invalidate (the key range is stale) stays beside the rectangle's.
  using TAnimationPersistentContainer::Invalidate;
  void Invalidate(const TRect& rect);
  void InvalidateAll();

  void SetCaption(const std::string& caption);
  void SetEditable(bool editable);
  void SetSelected(bool selected);
  void SetVisible(bool visible);
  void SetSize(int32_t width, int32_t height);

  // The item this one masks: the nearest non-mask item above it in its list (itself when it is no
  // mask, or when only masks lie above it).
  TLayerItem& MaskOwner();
  // Among the masks that directly follow the item: one is transparent / one shows alone.
  bool HasTransparentMask() const;
  bool HasMaskOnly() const;

  const std::string& GetCaption() const { return FCaption; }
  bool IsEditable() const { return FEditable; }
  bool IsSelected() const { return FSelected; }
  bool IsVisible() const { return FVisible; }
  int32_t GetWidth() const { return FWidth; }
  int32_t GetHeight() const { return FHeight; }
  int32_t GetFlatIndex() const { return FFlatIndex; }
  int32_t GetPosition() const { return FPosition; }
  TLayerItemList* GetOwnerList() const { return FOwnerList; }
  int32_t GetUpdateCount() const { return FUpdateCount; }
  int32_t GetOpacity() const { return FOpacityValue->GetValue(); }
  int32_t GetMergeMode() const { return FMergeModeValue->GetValue(); }
  IAnimatedObject* GetOpacityValue() const { return FOpacity.Get(); }
  IAnimatedObject* GetMergeModeValue() const { return FMergeMode.Get(); }

  TLayerInvalidateEvent OnInvalidate;
  TLayerChangeEvent OnChange;

  // The change id of opacity changes.
  static int32_t OpacityChangeId();

protected:
  TLayerItem(TAnimationContainer* container, int32_t mergeMode);

  // The keys every section knows. Before a section the pending values are reset (so a section
  // without "opacity" gives 50); they are applied after it. "selected" applies at once.
  void ResetPendingValues();
  // True when the token was one of the common keys.
  bool ReadCommonKey(TParReader& reader, const std::string& name);
  void ApplyPendingValues(TParReader& reader);
  void WriteCommonKeys(TParWriter& writer, uint32_t flags);
  // The label of the section the reader stands on, reading it when it has not been read.
  static std::string ReadSectionLabel(TParReader& reader);

  // Delivers the pending invalidation and change (outside updates) and applies pending changes.
  void Flush();

private:
  friend class TLayerItemList;
  friend class TLayerList;

  // Some mask directly below the item passes the test.
  template <class F>
  bool AnyMaskBelow(F&& test) const;

  int32_t FFlatIndex = 0;
  std::string FCaption;
  bool FEditable = true;
  int32_t FHeight = 0;
  int32_t FPosition = 0;
  int32_t FLastChangeId = 0;
  TIntfRef<IAnimatedObject> FMergeMode;
  TIntfRef<IOrdinalValue> FMergeModeValue;
  TIntfRef<IAnimatedObject> FOpacity;
  TIntfRef<IOrdinalValue> FOpacityValue;
  struct TPendingValues {
    std::string Caption;
    bool Editable = true;
    bool Visible = true;
    std::string MergeMode = "1";
    std::string Opacity = "50";
  } FPendingValues;
  TLayerItemList* FOwnerList = nullptr;
  bool FInFlush = false;
  TRect FDirtyRect;
  bool FDirty = false;
  bool FSelected = false;
  int32_t FPendingChangeId = 0;
  std::string FUndoCaption;
  uint8_t FPendingKind = 0;  // 0 none, 1 changed, 2 value change resolved, 3 value change
  int32_t FUpdateCount = 0;
  bool FVisible = true;
  int32_t FWidth = 0;
};

// A list of items it does not own.
class TLayerItemRefList : public TObject {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TLayerItem* Items(int index) const { return FItems.at(static_cast<size_t>(index)); }
  int IndexOf(const TLayerItem* item) const;
  bool IsMask(int index) const { return Items(index)->HasMask() != mkNone; }
  // The masks directly following a non-mask item (0 for a mask).
  int MaskCount(int index) const;
  // index + 1 when that item is a mask, else -1.
  int NextMask(int index) const;
  // The next non-mask index after the index, or -1.
  int NextMain(int index) const;
  // The index of the n-th non-mask item counted from 0, or -1.
  int MainIndex(int n) const;
  int MainCount() const;
  // From the index back to the nearest non-mask item, stopping at index 0.
  int OwnerIndex(int index) const;

protected:
  std::vector<TLayerItem*> FItems;
};

// A flat view of a tree that tells layers from groups.
class TLayerRefList : public TLayerItemRefList {
public:
  // The calculated layer at the index; nullptr for a group.
  TLayerEngine* Layers(int index) const;
  bool IsLayer(int index) const { return Layers(index) != nullptr; }
  // Advances the index past the items that are no layers; true while it is below the count.
  // Start with -1.
  bool NextLayer(int& index) const;

private:
  friend class TLayerList;
};

// Notification kinds of the lists.
constexpr int32_t lnBeginUpdate = 0;
constexpr int32_t lnEndUpdate = 1;
constexpr int32_t lnStructure = 2;
constexpr int32_t lnInsert = 3;
constexpr int32_t lnDelete = 4;
constexpr int32_t lnMove = 5;

// An owning list: the document's top list or a group's children. Every change is reported to
// Notification, which a group's list passes on to the list that holds the group.
class TLayerItemList : public TLayerItemRefList {
public:
  // The container takes the items' animated values: the document, or the group.
  TLayerItemList(TAnimationContainer* container, TLayerGroup* group = nullptr);
  ~TLayerItemList() override;
  TLayerItemList(const TLayerItemList&) = delete;
  TLayerItemList& operator=(const TLayerItemList&) = delete;

  int Add(std::unique_ptr<TLayerItem> item);
  // ELayerListError for an index out of range, or when the item's groups would nest deeper than
  // MaxLayerLevels.
  void Insert(int index, std::unique_ptr<TLayerItem> item);
  void Delete(int index);
  void Clear();
  void Move(int index, int newIndex) { MoveTo(index, *this, newIndex); }
  // A group moved into its own subtree stays where it is.
  void MoveTo(int index, TLayerItemList& target, int newIndex);

  void Enumerate(TLayerEnumerator& visitor);
  void AssignIndexes(int32_t& counter);
  // Reads count sections. An item that stays of its kind reads its section in place; else a new
  // item of the section's label is inserted there. Items beyond the count are deleted.
  void ReadFromPar(TParReader& reader, int32_t count, const TLayerReadProgress& progress,
                   ILayerLoadListener* listener);
  void WriteToPar(TParWriter& writer, uint32_t flags);

  // The first index whose item covers everything below it; -1 when none.
  int FindOpaqueBase() const;
  // The largest index above 0 holding a visible non-mask item, else 0; -1 for an empty list.
  int LastVisibleMain() const;

  void BeginUpdate() { Notification(lnBeginUpdate, nullptr, {}, 0); }
  void EndUpdate(const std::string& caption = {}) { Notification(lnEndUpdate, nullptr, caption, 0); }
  virtual void Notification(int32_t kind, TLayerItem* item, const std::string& text, int32_t index);

  // The flat index that an item inserted at the index would take.
  int32_t FlatIndexAt(int index) const;
  // The flat index after the list's last descendant.
  int32_t GetEndIndex() const { return FEndIndex; }
  TAnimationContainer* GetContainer() const { return FContainer; }
  TLayerGroup* GetGroup() const { return FGroup; }
  // The list that holds the group whose children this list holds.
  TLayerItemList* GetParentList() const;
  // 1 for a top list, one more per group around it.
  int32_t Level() const;

private:
  void UpdatePositions();
  void CheckIndex(int index, int count) const;
  // ELayerListError when the item's groups would nest too deep in this list.
  void CheckNesting(TLayerItem& item) const;

  int32_t FEndIndex = 0;
  TAnimationContainer* FContainer;
  TLayerGroup* FGroup;
};

// The document's top list with the flat list of the whole tree.
class TLayerList : public TLayerItemList {
public:
  explicit TLayerList(TAnimationContainer* container) : TLayerItemList(container) {}

  std::function<void(TLayerList* sender, const std::string& caption)> OnChange;
  std::function<void(TLayerList* sender, TLayerItem* item)> OnBeforeChange;
  std::function<void(TLayerList* sender, int32_t index)> OnDelete;
  std::function<void(TLayerList* sender, int32_t index)> OnInsert;
  std::function<void(TLayerList* sender, int32_t from, int32_t to)> OnMove;

  void Notification(int32_t kind, TLayerItem* item, const std::string& text, int32_t index) override;

  const TLayerRefList& GetFlatList() const { return FFlat; }
  int32_t GetStructureChanges() const { return FStructureChanges; }
  bool IsChanged() const { return FChanged; }

private:
  void Renumber();
  void RenumberFlat();

  TLayerRefList FFlat;
  std::string FCaption;
  bool FChanged = false;
  int32_t FUpdateCount = 0;
  bool FBatchOpen = false;  // OnBeforeChange fired for the batch
  int32_t FStructureChanges = 0;
};

// ---- enumerators

// Mode bits: skip items that are not editable, with their subtrees.
constexpr uint8_t emSkipLocked = 1;

// Items reach the visitor through their Enumerate; a false answer of VisitItem keeps it out of a
// group's children.
class TLayerEnumerator : public TObject {
public:
  explicit TLayerEnumerator(uint8_t mode = 0) : FMode(mode) {}

  virtual bool Accept(TLayerItem&) { return true; }
  // A calculated layer goes to VisitLayer and answers true; other items answer Accept.
  virtual bool VisitItem(TLayerItem& item);
  virtual void VisitLayer(TLayerEngine&) {}

  uint8_t GetMode() const { return FMode; }

private:
  uint8_t FMode;
};

class TLayerBoolQuery : public TLayerEnumerator {
public:
  TLayerBoolQuery(bool andMode, uint8_t mode = 0) : TLayerEnumerator(mode), FAndMode(andMode) {}
  // The first answer is stored, later ones are and-ed or or-ed.
  void Combine(bool answer);
  bool GetResult() const { return FResult; }
  bool IsAnswered() const { return FAnswered; }

private:
  bool FAndMode;
  bool FResult = false;
  bool FAnswered = false;
};

// Some layer is in a colour change or previews its gradient.
class TLayerQueryPreviewMode : public TLayerBoolQuery {
public:
  TLayerQueryPreviewMode() : TLayerBoolQuery(false) {}
  void VisitLayer(TLayerEngine& layer) override;
};

class TLayerResizeAction : public TLayerEnumerator {
public:
  TLayerResizeAction(int32_t width, int32_t height) : FWidth(width), FHeight(height) {}
  bool Accept(TLayerItem& item) override;
  void VisitLayer(TLayerEngine& layer) override;

private:
  int32_t FWidth;
  int32_t FHeight;
};

// Adds every visited item to a list.
class TLayerEnumAction : public TLayerEnumerator {
public:
  explicit TLayerEnumAction(std::vector<TLayerItem*>& list, uint8_t mode = 0) : TLayerEnumerator(mode), FList(list) {}
  bool Accept(TLayerItem& item) override;
  void VisitLayer(TLayerEngine& layer) override;

private:
  std::vector<TLayerItem*>& FList;
};

// Copies calculated data from a source tree to a target tree of the same shape: the n-th visited
// layer of the target takes the resume state and pixels of the n-th source item when that is a
// layer whose image has the target's size.
class TLayerCopyDataAction : public TLayerEnumerator {
public:
  explicit TLayerCopyDataAction(TLayerItem& source);
  explicit TLayerCopyDataAction(TLayerItemList& source);
  bool Accept(TLayerItem& item) override;
  void VisitLayer(TLayerEngine& layer) override;

private:
  std::vector<TLayerItem*> FSource;
  size_t FVisits = 0;
};

}  // namespace zv
