#pragma once
// The gradient of a layer: colour and opacity nodes, the lookup table of 52,231 packed colours that
// turns a layer's colour codes into colours, its own undo history of 64 states, interactive edits
// with cancel, and its text form, which layers, gradient files and undo states store.
//
// The table is immutable once published. A change builds the new table in a new buffer and
// publishes it by swapping one pointer; a calculation thread takes a counted reference to the
// table once per row and keeps it while it works, so it never sees a half-written table, and a
// table is freed only when its last reader lets it go.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/FracGradientItems.h"
#include "engine/FracHistory.h"
#include "foundation/GenClasses.h"
#include "foundation/entries/CompPersistent.h"

namespace zv {

using TGradientTableRef = std::shared_ptr<const TGradientTable>;

// Pending change kinds.
constexpr uint8_t gpNone = 0;
constexpr uint8_t gpPlain = 1;
constexpr uint8_t gpMerged = 2;  // joins the current undo step
constexpr uint8_t gpUndoable = 3;

// Merge kinds: consecutive changes of one kind other than 0 form one undo step.
constexpr uint8_t gmNone = 0;
constexpr uint8_t gmNodeAdjustment = 1;
constexpr uint8_t gmRotation = 2;
constexpr uint8_t gmComments = 3;

// Table flags of a change.
constexpr uint8_t gtColor = 1;
constexpr uint8_t gtOpacity = 2;

// Flags of WriteToPar.
constexpr uint32_t gwColor = 0x01;
constexpr uint32_t gwOpacity = 0x02;
constexpr uint32_t gwActive = 0x04;
constexpr uint32_t gwTitle = 0x08;
constexpr uint32_t gwCommentLines = 0x10;
constexpr uint32_t gwMarkUnmodified = 0x20;
constexpr uint32_t gwSelected = 0x40;
// Flags of ReadFromPar.
constexpr uint32_t grEntryComments = 0x01;
constexpr uint32_t grClearHistory = 0x02;
constexpr uint32_t grMarkUnmodified = 0x04;
constexpr uint32_t grResetOpacity = 0x08;
// The text is a state kept of the gradient elsewhere, as a document's undo states keep it: when the
// gradient then equals one of its own history's states, that state becomes the current one and no step
// is recorded (nor cleared with grClearHistory), so the history outlives the document's undo and redo.
constexpr uint32_t grFollowHistory = 0x10;

// Modes of EndEdit.
constexpr int geApply = 0;
constexpr int geCancel = 1;

constexpr int32_t GradientHistoryCapacity = 64;

class TGradient : public TAnimationPersistentContainer {
public:
  using TTableChangedEvent = std::function<void(TGradient* sender, int phase)>;

  // A default gradient; without an owner it keeps time with the dummy controller.
  explicit TGradient(TAnimationContainer* owner = nullptr);
  ~TGradient() override;

  TGradientColorItems& ColorNodes() { return *FColorNodes; }
  TGradientOpacityItems& OpacityNodes() { return *FOpacityNodes; }
  const TGradientColorItems& ColorNodes() const { return *FColorNodes; }
  const TGradientOpacityItems& OpacityNodes() const { return *FOpacityNodes; }
  // The list of a table flag's channel.
  uint8_t TableFlagOf(const TGradientItems* list) const;

  const std::string& GetTitle() const { return FTitle; }
  void SetTitle(const std::string& title);
  const std::string& GetComments() const { return FComments; }
  // Undo caption "Comments"; consecutive edits join one step.
  void SetComments(const std::string& comments);
  bool IsLinked() const { return FLinked; }
  void SetLinked(bool on);
  bool IsModified() const { return FModified; }
  void SetModified(bool on) { FModified = on; }
  bool HasTransparency() const { return FHasTransparency; }
  THistoryList& History() { return *FHistory; }

  // ---- changes
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate(const TCaption& caption = std::nullopt);
  bool IsUpdating() const { return FUpdateCount > 0; }
  void NotifyChange(const TGradientItems* list);
  void NotifyUndoableChange(const TGradientItems* list, const TGradientNode* node, const std::string& caption,
                            uint8_t mergeKind);
  void MergeIntoCurrentStep();
  void CloseUndoStep() { FLastMergeKind = gmNone; }
  // A value moved by a frame change of the animation: the table follows, no undo step is made.
  void NotifyFrameChange(const TGradientItems* list);
  // A node goes away: a pending change forgets it.
  void NodeDestroyed(const TGradientNode* node);

  // ---- interactive edits
  void BeginEdit();
  void EndEdit(int mode, const std::string& caption);
  bool IsEditing() const { return FEditNesting > 0; }
  void RevertToSaved();

  void ConvertOpacityToGray();
  // The default nodes, then the configured default gradient when there is one.
  void LoadDefault();

  // ---- the table
  // The published table; any thread.
  TGradientTableRef Table() const;
  TPackedColor TableEntry(int32_t index) const;
  // The layer's colours after the node entries (inside, outside, uncalculated, transformations).
  void SetSpecialColors(int32_t first, const TPackedColor* colors, int32_t count);
  void SetSpecialColor(int32_t index, TPackedColor color) { SetSpecialColors(index, &color, 1); }

  // ---- text
  void WriteToPar(TParWriter& writer, uint32_t flags, const std::string* title = nullptr);
  // A reader error leaves the gradient as it was and raises EInvalidParFile.
  void ReadFromPar(TParReader& reader, uint32_t flags);
  void LoadFromPar(TParReader& reader) override { ReadFromPar(reader, 0); }
  void SaveToPar(TParWriter& writer) override {
    WriteToPar(writer, gwColor | gwOpacity | gwActive | gwSelected);
  }
  // "Could not open MAP palette file '%s'" or "Error reading MAP palette file"; a failed import
  // changes nothing.
  void LoadMapPalette(const std::string& fileName);
  // Linear colour nodes that follow the 256 colours, default opacity; a non-empty title replaces the
  // gradient's.
  void ImportPalette(const TPackedColor (&colors)[256], const std::string& title);

  std::function<void(TObject* sender)> OnChange;
  // Told after OnChange (whose one slot the owning layer takes): the windows that show the gradient.
  TNotificationManager ChangeObservers;
  // Told as the gradient is freed, while it is still whole: each window that shows it lets it go, and one
  // that stopped showing it has removed itself.
  TNotificationManager DestroyObservers;
  std::function<void(TObject* sender)> OnTransparencyChanged;
  // Phase 1 before an undoable change reaches the table, phase 0 after the new table is published.
  TTableChangedEvent OnTableChanged;

private:
  friend class TGradientOpacityItems;
  struct TPendingChange {
    uint8_t Kind = gpNone;
    uint8_t TableFlags = 0;
    uint8_t MergeKind = gmNone;
    const TGradientNode* ColorNode = nullptr;
    const TGradientNode* OpacityNode = nullptr;
    // Both lists hold the built-in default nodes, set by LoadDefault and not changed since.
    bool BuiltInDefault = false;
    // Set by a reading with grFollowHistory, and with grClearHistory.
    bool FollowsHistory = false;
    bool ClearsHistory = false;
    std::string Caption;
  };

  void ApplyPendingChange();
  // The table after a change: the entries it touches filled anew, the others copied.
  std::unique_ptr<TGradientTable> BuildTable(const TPendingChange& change) const;
  void LoadHistoryState(TObject* sender);
  // Makes the state of the history whose text is the gradient's the current one, the nearest first;
  // false when none is.
  bool FollowHistory(const std::string& text);
  void UpdateTransparency();
  void PublishTable(std::unique_ptr<TGradientTable> table);
  // The whole state as text: both sections with title, comments, flags and selection.
  std::string StateText();
  void ReadSections(TParReader& reader, uint32_t flags);
  void RestoreState(const std::string& text);

  std::unique_ptr<TGradientColorItems> FColorNodes;
  std::unique_ptr<TGradientOpacityItems> FOpacityNodes;
  std::string FTitle;
  std::string FComments;
  std::unique_ptr<THistoryList> FHistory;
  bool FRestoring = false;
  uint8_t FLastMergeKind = gmNone;
  bool FLinked = false;
  bool FModified = false;
  int32_t FEditNesting = 0;
  std::string FSavedState;
  // Swapped by the main thread, read by any thread; FTableLock guards only the pointer, never the
  // table's contents, which nobody writes once published. (The standard library's atomic shared
  // pointer of this compiler releases its lock bit too weakly for a sound load.)
  mutable std::mutex FTableLock;
  TGradientTableRef FTable;
  bool FHasTransparency = false;
  TPendingChange FPending;
  int32_t FUpdateCount = 0;
};

}  // namespace zv
