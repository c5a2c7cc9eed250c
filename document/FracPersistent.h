#pragma once
// The document of a fractal window: an undo history of up to 50 states, a modified mark, and
// loading and saving fractal files. Each state holds the document's full parameter text and, per
// item of the flat list, the layer's resume state and image, so that undo shows an earlier image at
// once. A state's image streams refer to the previous state's until that layer changes, so
// unchanged images are shared. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

#include "document/FracMain.h"
#include "engine/FracHistory.h"
#include "foundation/entries/CompEntries.h"

namespace zv {

constexpr int32_t FractalHistoryCapacity = 50;

class TPersistentFractal : public TFractal {
public:
  TPersistentFractal();
  ~TPersistentFractal() override;

  // ---- overrides of the document
  // Stores the layer images in the history before the size changes them.
  void SetSize(int32_t width, int32_t height) override;
  void BeginHistoryStep(uint8_t level, TLayerItem* item) override;
  void EndHistoryStep(uint8_t level, const std::string& caption) override;
  bool IsRestoringHistory() override { return FRestoring; }
  int32_t HistoryMark() const override;
  void RevertToHistoryMark(int32_t mark) override;
  // Every change marks the document modified, also those without an undo step.
  void Changed(uint8_t level, const std::string& caption = {}) override;
  // Writing the parameter text with sfSaved (saving a parameter file) clears the modified mark.
  void ClearModified(TParWriter& writer, uint8_t saveFlags) override;

  // ---- files
  // Opening a file is one undo step "Open Fractal"; the title becomes the file's base name and the
  // mark is cleared. Errors are those of the fractal file reader.
  void LoadFromFile(const std::string& fileName);
  // The old file stays when the save fails.
  void SaveToFile(const std::string& fileName);

  // ---- the history
  // Keeps only the current state (a notification without undo step, which sets the mark).
  void ClearHistory();
  // Saves every layer's image into the state being left: before the image size changes and after
  // an animated view transition.
  void StoreLayerImages();
  // Called by the owner of the display when an animated view transition has finished.
  void TransitionFinished();

  // Steps of the history; the document applies the new current state itself.
  void Undo();
  void Redo();
  void GoToHistoryState(int32_t index);
  bool CanUndo() const;
  bool CanRedo() const;
  // Number of states held, the current one's index (-1 without states) and its caption.
  int32_t GetHistoryCount() const;
  int32_t GetHistoryIndex() const;
  std::string GetHistoryCaption(int32_t index) const;
  std::string GetCurrentCaption() const;
  THistoryList& GetHistory() { return *FHistory; }

  // ---- the modified mark
  bool IsModified() const { return FModified; }
  void SetModified(bool modified);
  // The mark changed (set or cleared).
  std::function<void(TObject* sender)> OnModifiedChange;

private:
  void PushState();
  // Saves the item's resume state and image into the stream of the state being left that the
  // current state's stream at the index refers to; false when there is no such reference.
  bool SaveIntoPreviousState(TLayerItem& item, int32_t index);
  void RecordTimeAndPreview(THistoryItem& state);
  void RestoreHistoryState(TObject*);
  void LayerDeleted(TLayerList*, int32_t index);
  void LayerInserted(TLayerList*, int32_t index);
  void LayerMoved(TLayerList*, int32_t from, int32_t to);
  bool IsStored(TLayerItem* item) const { return FStoredItems.count(item) != 0; }

  THistoryItem* FCurrentState = nullptr;
  std::unique_ptr<THistoryList> FHistory;
  bool FRestoring = false;
  bool FPushed = false;
  bool FModified = false;
  // The only state is that of a document without a size (as created).
  bool FFirstStateBlank = false;
  // Layers whose current image has been saved into the history for the current step.
  std::unordered_set<TLayerItem*> FStoredItems;
};

// Saves the document as a fractal file.
void WriteFractalFile(TCustomFractal& fractal, const std::string& fileName);

// Copies the formulas a document uses into an entry collection; formulas of the "Standard" file
// are never embedded. Entries are named by MakeEmbeddedEntryName (FracParReaders).
class TEmbeddedParEntryWriter : public TEmbeddedEntryWriter {
public:
  using TEmbeddedEntryWriter::TEmbeddedEntryWriter;
  bool AcceptsEntry(const std::string& fileName, const std::string& entryName) override;
  std::string MakeEmbeddedName(const std::string& fileName, const std::string& entryName, bool isClass) override;
};

// Every layer's transformations in list order, formula, inside and outside colouring, embedded
// into the collection.
void SaveFractalFormulas(TCustomFractal& fractal, TEntryCollection& collection, bool compress);

}  // namespace zv
