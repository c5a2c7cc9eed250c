#include "engine/FracGradient.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "foundation/CommonClasses.h"
#include "framework/GenSetup.h"

namespace zv {

namespace {

// The node entries of the built-in default gradient, kept from the first gradient that fills them:
// every layer starts with it, and filling them is most of what making a small document costs. The
// interpreters that fill them depend on nothing but the nodes.
class TBuiltInDefaultEntries {
public:
  // Copies the kept entries into table; false before any are kept.
  bool CopyTo(TGradientTable& table) {
    std::lock_guard<std::mutex> guard(FLock);
    if (!FEntries) return false;
    std::memcpy(table.Entries, FEntries->data(), sizeof(TPackedColor) * GradientEntryCount);
    return true;
  }
  void Keep(const TGradientTable& table) {
    std::lock_guard<std::mutex> guard(FLock);
    if (FEntries) return;
    FEntries = std::make_unique<std::array<TPackedColor, GradientEntryCount>>();
    std::memcpy(FEntries->data(), table.Entries, sizeof(TPackedColor) * GradientEntryCount);
  }

private:
  std::mutex FLock;
  std::unique_ptr<std::array<TPackedColor, GradientEntryCount>> FEntries;
};

TBuiltInDefaultEntries& BuiltInDefaultEntries() {
  static TBuiltInDefaultEntries entries;
  return entries;
}

}  // namespace

TGradient::TGradient(TAnimationContainer* owner)
    : TAnimationPersistentContainer(owner ? owner->GetController() : DummyAnimationController()) {
  SetParent(owner);
  // Value-initialised: every entry, the special colours too, starts as 0.
  FTable = std::make_shared<const TGradientTable>();
  FColorNodes = std::make_unique<TGradientColorItems>(*this);
  FOpacityNodes = std::make_unique<TGradientOpacityItems>(*this);
  FHistory = std::make_unique<THistoryList>(GradientHistoryCapacity, false);
  FHistory->OnChange = [this](TObject* sender) { LoadHistoryState(sender); };
  LoadDefault();
  FColorNodes->FActive = true;
  FOpacityNodes->FActive = false;
  // The first state is the gradient as made, with the colour list active: an undo back to it, or a
  // document's undo state of it, finds it there.
  FHistory->Items(FHistory->Current()).Text = SaveToText("Default");
  FModified = false;
}

TGradient::~TGradient() {
  DestroyObservers.Notify();
  FHistory->OnChange = {};
  // The lists go first, while the pending change their nodes report to still exists.
  FOpacityNodes->FPartner = nullptr;
  FOpacityNodes->FPositionSource = nullptr;
  FColorNodes->FPartner = nullptr;
  FOpacityNodes.reset();
  FColorNodes.reset();
}

uint8_t TGradient::TableFlagOf(const TGradientItems* list) const {
  if (!list) return 0;
  return list == FColorNodes.get() ? gtColor : gtOpacity;
}

// ---- changes

void TGradient::EndUpdate(const TCaption& caption) {
  if (FUpdateCount <= 0) return;
  if (caption) FPending.Caption = *caption;
  if (--FUpdateCount == 0) ApplyPendingChange();
}

void TGradient::NotifyChange(const TGradientItems* list) {
  FPending.BuiltInDefault = false;
  if (FPending.Kind < gpPlain) FPending.Kind = gpPlain;
  FPending.TableFlags |= TableFlagOf(list);
  if (FUpdateCount == 0) ApplyPendingChange();
}

void TGradient::NotifyUndoableChange(const TGradientItems* list, const TGradientNode* node, const std::string& caption,
                                     uint8_t mergeKind) {
  if (FPending.Kind == gpUndoable) {
    if (mergeKind != FPending.MergeKind) FPending.MergeKind = gmNone;
  } else {
    FPending.Kind = gpUndoable;
    FPending.MergeKind = mergeKind;
  }
  if (const uint8_t flag = TableFlagOf(list)) {
    // The table is refilled only around a node when every change of the list since the last
    // refill concerned that node.
    const TGradientNode*& pendingNode = flag == gtColor ? FPending.ColorNode : FPending.OpacityNode;
    if (!(FPending.TableFlags & flag))
      pendingNode = node;
    else if (pendingNode != node)
      pendingNode = nullptr;
  }
  FPending.Caption = caption;
  NotifyChange(list);
}

void TGradient::NotifyFrameChange(const TGradientItems* list) {
  if (FPending.Kind < gpMerged) FPending.Kind = gpMerged;
  if (TableFlagOf(list) == gtColor) FPending.ColorNode = nullptr;
  if (TableFlagOf(list) == gtOpacity) FPending.OpacityNode = nullptr;
  NotifyChange(list);
}

void TGradient::MergeIntoCurrentStep() {
  if (FPending.Kind == gpUndoable) FPending.Kind = gpMerged;
}

void TGradient::NodeDestroyed(const TGradientNode* node) {
  if (FPending.ColorNode == node) FPending.ColorNode = nullptr;
  if (FPending.OpacityNode == node) FPending.OpacityNode = nullptr;
}

void TGradient::ApplyPendingChange() {
  if (FPending.Kind == gpNone) return;
  const TPendingChange pending = std::move(FPending);
  FPending = TPendingChange();
  if (FHistory->GetEnabled() && !FRestoring) {
    const std::string text = SaveToText("Default");
    if (!pending.FollowsHistory || !FollowHistory(text)) {
      if ((pending.Kind == gpUndoable && (pending.MergeKind == gmNone || pending.MergeKind != FLastMergeKind)) ||
          FHistory->Count() == 0)
        FHistory->Add(pending.Caption, text);
      else
        FHistory->Items(FHistory->Current()).Text = text;
      if (pending.ClearsHistory) FHistory->KeepCurrentOnly();
    }
  } else if (pending.ClearsHistory) {
    FHistory->KeepCurrentOnly();
  }
  if (pending.Kind != gpPlain) {
    if (pending.Kind == gpUndoable && FHistory->GetEnabled() && OnTableChanged) OnTableChanged(this, 1);
    if (pending.TableFlags) {
      PublishTable(BuildTable(pending));
      if (OnTableChanged) OnTableChanged(this, 0);
    }
    if (pending.TableFlags & gtOpacity) UpdateTransparency();
    FLastMergeKind = pending.MergeKind;
    FModified = true;
  }
  if (OnChange) OnChange(this);
  ChangeObservers.Notify();
}

std::unique_ptr<TGradientTable> TGradient::BuildTable(const TPendingChange& change) const {
  const TGradientTableRef current = Table();
  // Left uninitialised: every byte is either copied or written below. A list filled without a node
  // writes its channels in every entry, since its segments cover the circle exactly once.
  std::unique_ptr<TGradientTable> table(new TGradientTable);
  const bool colorsAnew = (change.TableFlags & gtColor) && !change.ColorNode;
  const bool opacityAnew = (change.TableFlags & gtOpacity) && !change.OpacityNode;
  const int32_t first = colorsAnew && opacityAnew ? GradientEntryCount : 0;
  std::memcpy(&table->Entries[first], &current->Entries[first],
              static_cast<size_t>(GradientTableSize - first) * sizeof(TPackedColor));
  const bool builtInDefault = change.BuiltInDefault && colorsAnew && opacityAnew;
  if (builtInDefault && BuiltInDefaultEntries().CopyTo(*table)) return table;
  if (change.TableFlags & gtColor) FColorNodes->UpdateTable(*table, change.ColorNode);
  if (change.TableFlags & gtOpacity) FOpacityNodes->UpdateTable(*table, change.OpacityNode);
  if (builtInDefault) BuiltInDefaultEntries().Keep(*table);
  return table;
}

void TGradient::LoadHistoryState(TObject*) {
  {
    const TRestoreValue restoring(FRestoring, true);
    LoadFromText(FHistory->Items(FHistory->Current()).Text);
  }
  FLastMergeKind = gmNone;
}

bool TGradient::FollowHistory(const std::string& text) {
  const int32_t count = FHistory->Count();
  if (count == 0) return false;
  const int32_t current = FHistory->Current();
  for (int32_t distance = 0; distance < count; ++distance)
    for (const int32_t index : {current - distance, current + distance}) {
      if (index < 0 || index >= count || FHistory->Items(index).Text != text) continue;
      if (index != current) {
        // The gradient holds that state already: nothing is loaded.
        auto load = std::exchange(FHistory->OnChange, nullptr);
        FHistory->GoTo(index);
        FHistory->OnChange = std::move(load);
      }
      return true;
    }
  return false;
}

void TGradient::UpdateTransparency() {
  bool transparent = false;
  for (int i = 0; i < FOpacityNodes->Count() && !transparent; ++i)
    transparent = FOpacityNodes->OpacityNodes(i)->GetOpacity() <= 254;
  if (transparent == FHasTransparency) return;
  FHasTransparency = transparent;
  if (OnTransparencyChanged) OnTransparencyChanged(this);
}

// ---- properties

void TGradient::SetTitle(const std::string& title) {
  if (title == FTitle) return;
  FTitle = title;
  NotifyChange(nullptr);
}

void TGradient::SetComments(const std::string& comments) {
  if (comments == FComments) return;
  FComments = comments;
  NotifyUndoableChange(nullptr, nullptr, "Comments", gmComments);
}

void TGradient::SetLinked(bool on) {
  if (on == FLinked) return;
  FOpacityNodes->LinkTo(on ? FColorNodes.get() : nullptr);
}

// ---- interactive edits

void TGradient::BeginEdit() {
  if (FEditNesting++ > 0) return;
  FHistory->SetEnabled(false);
  FSavedState = SaveToText("Default");
}

void TGradient::EndEdit(int mode, const std::string& caption) {
  if (FEditNesting <= 0 || --FEditNesting > 0) return;
  if (mode == geCancel) LoadFromText(FSavedState);
  FHistory->SetEnabled(true);
  if (mode == geApply) NotifyUndoableChange(nullptr, nullptr, caption, gmNone);
}

void TGradient::RevertToSaved() {
  if (!FSavedState.empty()) LoadFromText(FSavedState);
}

void TGradient::ConvertOpacityToGray() {
  InsideUpdate(*this, [&] {
    SetLinked(false);
    struct TGrayNode {
      std::string Position;
      int32_t Level;
    };
    std::vector<TGrayNode> grays;
    for (int i = 0; i < FOpacityNodes->Count(); ++i)
      grays.push_back({FOpacityNodes->Nodes(i)->GetPositionValue()->GetText(),
                       FOpacityNodes->OpacityNodes(i)->GetOpacity()});
    FColorNodes->RemoveAllNodes();
    for (const TGrayNode& gray : grays) {
      TGradientColorNode& node = static_cast<TGradientColorNode&>(FColorNodes->InsertNodeAt(FColorNodes->Count(), 0));
      SetAnimatedObjectText(node.GetPositionValue(), gray.Position);
      node.SetColor(PackGray(static_cast<uint8_t>(gray.Level), 255));
    }
    FColorNodes->SortNodes(nullptr);
    FOpacityNodes->RemoveAllNodes();
    FColorNodes->RecordChange(std::string(), gmNone);
    FOpacityNodes->RecordChange(std::string(), gmNone);
  });
}

void TGradient::LoadDefault() {
  TAnimationSuspension suspension(GetController());
  InsideUpdate(*this, [&] {
    SetLinked(false);
    FColorNodes->SetDefaultNodes();
    FOpacityNodes->SetDefaultNodes();
    FPending.BuiltInDefault = true;
    const TGradientConfiguration& configuration = *ConfigManager().Gradient;
    if (configuration.DefaultFile.empty() || configuration.DefaultEntry.empty()) return;
    try {
      auto reader = TParReader::CreateFromFileEntry(configuration.DefaultFile, configuration.DefaultEntry);
      ReadFromPar(*reader, grEntryComments | grClearHistory);
    } catch (const std::exception&) {
      // A missing or broken default gradient leaves the built-in one.
    }
  });
}

// ---- the table

TPackedColor TGradient::TableEntry(int32_t index) const {
  if (index < 0 || index >= GradientTableSize) return 0;
  return Table()->Entries[index];
}

TGradientTableRef TGradient::Table() const {
  std::lock_guard<std::mutex> guard(FTableLock);
  return FTable;
}

void TGradient::PublishTable(std::unique_ptr<TGradientTable> table) {
  TGradientTableRef previous(std::move(table));
  {
    std::lock_guard<std::mutex> guard(FTableLock);
    FTable.swap(previous);
  }
  // The previous table is released here, outside the lock; a reader may still hold it.
}

void TGradient::SetSpecialColors(int32_t first, const TPackedColor* colors, int32_t count) {
  if (first < GradientEntryCount || count <= 0 || first > GradientTableSize - count) return;
  // Every calculation sets them again: an unchanged table is kept rather than copied whole.
  const TGradientTableRef current = Table();
  if (std::equal(colors, colors + count, &current->Entries[first])) return;
  auto table = std::make_unique<TGradientTable>(*current);
  std::memcpy(&table->Entries[first], colors, static_cast<size_t>(count) * sizeof(TPackedColor));
  PublishTable(std::move(table));
}

}  // namespace zv
