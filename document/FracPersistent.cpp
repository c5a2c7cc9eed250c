/*
 * Keeps a document's undo history in step with its changes and loads, saves and embeds its data. A
 * history state pairs the parameter text with one stream per item of the flat layer list, so the
 * list callbacks insert, delete and move streams along with the layers. A change first opens a
 * state through PushState and writes outgoing images into the state before it; EndHistoryStep then
 * fills in text and caption. Undo runs the other way: RestoreHistoryState saves the state being
 * left, reloads the text and hands each layer its stream. FPushed, FStoredItems and FRestoring
 * keep these paths from recording twice or recording a restore.
 */
#include "document/FracPersistent.h"

#include "document/FracFile.h"
#include "document/FracParReaders.h"
#include "engine/FracColoring.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "engine/FracMapping.h"
#include "engine/FracSlots.h"
#include "engine/FracTransforms.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "platform/AsciiText.h"

namespace zv {
namespace {

// Every item of the flat list that holds an image, with its flat index.
template <typename F>
void ForEachFlatLayer(TCustomFractal& fractal, F&& visit) {
  // The index passed on counts the items that are skipped too, because streams are numbered by
  // flat position. With a non-image item at 0 and layers at 1 and 2, the visitor gets 1 and 2, not
  // 0 and 1.
  const TLayerRefList& flat = fractal.GetFlatList();
  for (int i = -1; flat.NextLayer(i);)
    if (auto* layer = dynamic_cast<TLayer*>(flat.Layers(i))) visit(*layer, i);
}

// Replaces the stream's content by the layer's resume state and image. The earlier states that read
// through the stream keep doing so (emptying it by Clear would cut them off).
void WriteLayerInto(TLayer& layer, THistoryDataStream& stream) {
  stream.SetSize(0);
  // The position may still stand where an earlier read ended; SaveState has to write from the
  // start.
  stream.SetPosition(0);
  layer.SaveState(stream);
}

}  // namespace

// ---- construction

TPersistentFractal::TPersistentFractal() : TFractal(fpWindow) {
  FHistory = std::make_unique<THistoryList>(FractalHistoryCapacity, true);
  FHistory->OnChange = [this](TObject* sender) { RestoreHistoryState(sender); };
  GetLayers().OnDelete = [this](TLayerList* list, int32_t index) { LayerDeleted(list, index); };
  GetLayers().OnInsert = [this](TLayerList* list, int32_t index) { LayerInserted(list, index); };
  GetLayers().OnMove = [this](TLayerList* list, int32_t from, int32_t to) { LayerMoved(list, from, to); };
  // Makes the initial state, so that later changes have a state to save their outgoing images
  // into.
  EndHistoryStep(clNewStep, {});
  // The first layer existed before the history.
  FHistory->Items(FHistory->Current()).Data->InsertStream(0);
}

// The callbacks are cut first, so that layers removed during Shutdown no longer reach the history.
// FCurrentState points into the history and is dropped before it.
TPersistentFractal::~TPersistentFractal() {
  GetLayers().OnDelete = {};
  GetLayers().OnInsert = {};
  GetLayers().OnMove = {};
  FHistory->OnChange = {};
  // The document goes first: its layers may still be calculating into what the history shares.
  Shutdown();
  FCurrentState = nullptr;
  FHistory.reset();
}

// ---- the modified mark

void TPersistentFractal::SetModified(bool modified) {
  // Listeners hear of real transitions only, so repeated changes to a modified document stay
  // silent.
  if (FModified == modified) return;
  FModified = modified;
  if (OnModifiedChange) OnModifiedChange(this);
}

void TPersistentFractal::Changed(uint8_t level, const std::string& caption) {
  SetModified(true);
  TFractal::Changed(level, caption);
}

void TPersistentFractal::ClearModified(TParWriter&, uint8_t saveFlags) {
  if (saveFlags & sfSaved) SetModified(false);
}

// ---- steps

void TPersistentFractal::RecordTimeAndPreview(THistoryItem& state) {
  // Time and preview belong to the state being left, so this runs just before another state
  // becomes current. Without an update manager the stored picture stays as it was.
  if (!state.Data) return;
  state.Data->Time = GetTimer().Elapsed();
  if (TUpdateManager* updates = GetUpdateManager()) {
    std::vector<TPackedColor> pixels;
    int32_t width = 0, height = 0;
    updates->CopyPreviewTo(pixels, width, height);
    state.Data->Picture.Width = width;
    state.Data->Picture.Height = height;
    state.Data->Picture.Pixels.assign(pixels.begin(), pixels.end());
  }
}

// Opens the state of the step in progress, at most once per step. Several callbacks of one step
// may call it; the first adds the state and the rest find FPushed set until EndHistoryStep clears
// it.
void TPersistentFractal::PushState() {
  if (FPushed) return;
  if (FHistory->Count() > 0) RecordTimeAndPreview(FHistory->Items(FHistory->Current()));
  FHistory->Add({}, {});
  FPushed = true;
}

// Writes the image into the stream that the current state's stream reads through, which belongs to
// an earlier state. Returns false without writing when there is no such source, the index has no
// stream, or the item is not a TLayer.
bool TPersistentFractal::SaveIntoPreviousState(TLayerItem& item, int32_t index) {
  if (FHistory->Count() == 0) return false;
  THistoryDataList& data = *FHistory->Items(FHistory->Current()).Data;
  if (index < 0 || index >= data.Count()) return false;
  THistoryDataStream* previous = data.GetStream(index).GetSource();
  auto* layer = dynamic_cast<TLayer*>(&item);
  if (previous == nullptr || layer == nullptr) return false;
  WriteLayerInto(*layer, *previous);
  return true;
}

void TPersistentFractal::BeginHistoryStep(uint8_t level, TLayerItem* item) {
  if (FHistory->Count() == 0 || FRestoring || item == nullptr) return;
  if (level == clNewStep) PushState();
  const int32_t index = item->GetFlatIndex();
  // The old image must reach the earlier state before the stream below is cleared. An item already
  // in FStoredItems was handled earlier in this step and is not written again.
  if (!IsStored(item)) SaveIntoPreviousState(*item, index);
  THistoryDataList& data = *FHistory->Items(FHistory->Current()).Data;
  // The stream takes the changed image later.
  if (index >= 0 && index < data.Count()) data.GetStream(index).Clear();
}

void TPersistentFractal::EndHistoryStep(uint8_t level, const std::string& caption) {
  if (!FHistory) return;
  if (!FRestoring) {
    TParWriter writer;
    SaveToParWriter(writer, sfFullState);
    // Extending rewrites the text of the current state instead of adding one: with states 0 to 4
    // and state 2 current, 3 and 4 are deleted and 2 gets the new text. Its caption stays.
    if (FHistory->Count() > 0 && level == clExtend) {
      FHistory->DeleteRedoItems();
    } else {
      PushState();
      FPushed = false;
      FHistory->Items(FHistory->Current()).Caption = caption;
      // The state of a document that was never given a size cannot be loaded again: the first real
      // step takes its place.
      if (FFirstStateBlank && FHistory->Count() == 2 && FHistory->Current() == 1) FHistory->KeepCurrentOnly();
    }
    FHistory->Items(FHistory->Current()).Text = writer.ToString();
    // Evaluated again after the blank state was dropped, since the count is then back to 1 and the
    // remaining state may have a size.
    if (FHistory->Count() == 1) FFirstStateBlank = GetWidth() <= 0 || GetHeight() <= 0;
    FStoredItems.clear();
  }
  // Adding or deleting states can leave the old pointer stale, so it is taken anew even during a
  // restore.
  FCurrentState = FHistory->Count() > 0 ? &FHistory->Items(FHistory->Current()) : nullptr;
}

// Saves the images before something replaces them as a whole. A layer is written only if it has
// pixels not yet saved or its source stream is still empty, and is then marked as stored, so a
// second call in the same step skips it.
void TPersistentFractal::StoreLayerImages() {
  if (FRestoring) return;
  PushState();
  THistoryDataList& data = *FHistory->Items(FHistory->Current()).Data;
  ForEachFlatLayer(*this, [&](TLayer& layer, int32_t index) {
    if (IsStored(&layer)) return;
    if (index < data.Count()) {
      THistoryDataStream* previous = data.GetStream(index).GetSource();
      if (previous && (layer.HasUnsavedPixels() || !previous->IsWritten())) WriteLayerInto(layer, *previous);
    }
    FStoredItems.insert(&layer);
  });
}

void TPersistentFractal::TransitionFinished() {
  if (!IsMergingChange()) StoreLayerImages();
}

void TPersistentFractal::SetSize(int32_t width, int32_t height) {
  // Has to come before the resize, while the layers still hold their images at the old size.
  if (width != GetWidth() || height != GetHeight()) StoreLayerImages();
  TFractal::SetSize(width, height);
}

// ---- the layer list

void TPersistentFractal::LayerDeleted(TLayerList*, int32_t index) {
  if (FRestoring || FHistory->Count() == 0) return;
  // The new state must exist before its stream is deleted; otherwise the earlier state would lose
  // the image that undo needs.
  PushState();
  THistoryDataList& data = *FHistory->Items(FHistory->Current()).Data;
  if (index < 0 || index >= data.Count()) return;
  const TLayerRefList& flat = GetFlatList();
  TLayerItem* item = index < flat.Count() ? flat.Items(index) : nullptr;
  if (auto* layer = dynamic_cast<TLayer*>(item)) {
    THistoryDataStream* previous = data.GetStream(index).GetSource();
    if (previous && (layer->HasUnsavedPixels() || !previous->IsWritten())) {
      // Calculation is halted first, so the image does not change while it is being written.
      layer->Stop();
      WriteLayerInto(*layer, *previous);
    }
  }
  // The set holds bare pointers. A later item allocated at the same address would otherwise count
  // as stored already.
  FStoredItems.erase(item);
  data.DeleteStream(index);
}

void TPersistentFractal::LayerInserted(TLayerList*, int32_t index) {
  if (FRestoring || FHistory->Count() == 0) return;
  PushState();
  THistoryDataList& data = *FHistory->Items(FHistory->Current()).Data;
  // An index equal to the count is valid and appends: with 3 streams, index 3 adds a fourth.
  // Moving and deleting need an index below the count.
  if (index >= 0 && index <= data.Count()) data.InsertStream(index);
}

void TPersistentFractal::LayerMoved(TLayerList*, int32_t from, int32_t to) {
  if (FRestoring || FHistory->Count() == 0) return;
  PushState();
  THistoryDataList& data = *FHistory->Items(FHistory->Current()).Data;
  if (from >= 0 && from < data.Count() && to >= 0 && to < data.Count()) data.MoveStream(from, to);
}

// ---- undo and redo

void TPersistentFractal::RestoreHistoryState(TObject*) {
  TWaitCursor wait;
  // While this is set, the layer callbacks and the step methods record nothing, although loading
  // the text rebuilds the layers.
  FRestoring = true;
  BeginUpdate();
  StopLayers();
  const auto finish = [&] {
    ResumeLayers();
    EndUpdate();
    // Cleared only after EndUpdate, so a step that ends there is still taken as part of the
    // restore.
    FRestoring = false;
    FCurrentState = FHistory->Count() > 0 ? &FHistory->Items(FHistory->Current()) : nullptr;
  };
  try {
    THistoryItem& next = FHistory->Items(FHistory->Current());
    // The history has already moved on, but FCurrentState still names the state being left. Its
    // images are saved now, because the load below replaces the layers.
    if (THistoryItem* left = FCurrentState; left != nullptr && left != &next && left->Data) {
      RecordTimeAndPreview(*left);
      THistoryDataList& data = *left->Data;
      ForEachFlatLayer(*this, [&](TLayer& layer, int32_t index) {
        if (index >= data.Count()) return;
        THistoryDataStream& stream = data.GetStream(index);
        if (layer.HasUnsavedPixels() || !stream.IsWritten()) WriteLayerInto(layer, stream);
      });
    }
    // The state holds the body of the parameter text, without an entry around it.
    auto reader = TParReader::CreateFromBuffer(next.Text.data(), static_cast<int64_t>(next.Text.size()));
    LoadFromParReader(*reader, lfImageSize | lfResolution | lfGamma);
    THistoryDataList& data = *next.Data;
    ForEachFlatLayer(*this, [&](TLayer& layer, int32_t index) {
      try {
        // A layer without a stream takes the same path as one whose stream ends too early: it is
        // calculated again, and the other layers still load.
        if (index >= data.Count()) throw EReadError();
        THistoryDataStream& stream = data.GetStream(index);
        stream.SetPosition(0);
        layer.LoadState(stream);
      } catch (const EReadError&) {
        layer.ScheduleRecalculation();
      } catch (const EHistoryError&) {
        // A stream that never received an image: the layer calculates it again.
        layer.ScheduleRecalculation();
      }
    });
    GetTimer().SetElapsed(data.Time);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// Gives -1 when there is nothing to return to, including during a restore; RevertToHistoryMark
// ignores negative marks.
int32_t TPersistentFractal::HistoryMark() const {
  return FHistory && FHistory->Count() > 0 && !FRestoring ? FHistory->Current() : -1;
}

// Drops the steps made since the mark: with mark 3 and state 5 current, it goes back to 3 and
// deletes 4 and 5. At or before the mark nothing happens.
void TPersistentFractal::RevertToHistoryMark(int32_t mark) {
  if (mark < 0 || !FHistory || FHistory->Count() == 0 || FHistory->Current() <= mark) return;
  FHistory->GoTo(mark);
  FHistory->DeleteRedoItems();
}

void TPersistentFractal::Undo() { FHistory->Undo(); }

void TPersistentFractal::Redo() { FHistory->Redo(); }

void TPersistentFractal::GoToHistoryState(int32_t index) { FHistory->GoTo(index); }

bool TPersistentFractal::CanUndo() const { return FHistory->Count() > 0 && FHistory->CanUndo(); }

bool TPersistentFractal::CanRedo() const { return FHistory->Count() > 0 && FHistory->CanRedo(); }

int32_t TPersistentFractal::GetHistoryCount() const { return FHistory->Count(); }

int32_t TPersistentFractal::GetHistoryIndex() const { return FHistory->Count() > 0 ? FHistory->Current() : -1; }

std::string TPersistentFractal::GetHistoryCaption(int32_t index) const { return FHistory->Items(index).Caption; }

std::string TPersistentFractal::GetCurrentCaption() const {
  return FHistory->Count() > 0 ? FHistory->Items(FHistory->Current()).Caption : std::string();
}

void TPersistentFractal::ClearHistory() {
  FHistory->KeepCurrentOnly();
  // Inside an update the one remaining state counts as already opened, so the step that ends the
  // update fills it instead of adding another.
  FPushed = IsUpdating();
  Changed(clNone);
}

// ---- files

void TPersistentFractal::LoadFromFile(const std::string& fileName) {
  if (FHistory->Count() > 0 && !FRestoring) {
    PushState();
    THistoryDataList& data = *FHistory->Items(FHistory->Current()).Data;
    ForEachFlatLayer(*this, [&](TLayer& layer, int32_t index) {
      if (!IsStored(&layer)) SaveIntoPreviousState(layer, index);
    });
    // The images now belong to the earlier state; the new state's streams are emptied because the
    // file brings different layers.
    for (int32_t i = 0; i < data.Count(); ++i) data.GetStream(i).Clear();
  }
  TFractalReader reader(*this, fileName);
  reader.Execute();
  SetTitle(ExtractBaseName(fileName));
  // Comes last because changes reported during the load set the mark through Changed.
  SetModified(false);
}

// Title and mark change only after the write has returned, so an exception leaves the document
// marked as modified.
void TPersistentFractal::SaveToFile(const std::string& fileName) {
  WriteFractalFile(*this, fileName);
  SetTitle(ExtractBaseName(fileName));
  SetModified(false);
}

void WriteFractalFile(TCustomFractal& fractal, const std::string& fileName) {
  TFractalWriter writer(fractal, fileName);
  writer.Execute();
}

// ---- embedded formulas

bool TEmbeddedParEntryWriter::AcceptsEntry(const std::string& fileName, const std::string& entryName) {
  // References without a file or entry name cannot be embedded, and entries of a file with the
  // base name Standard are left out.
  return !fileName.empty() && !entryName.empty() && !SameTextAscii(ExtractBaseName(fileName), "Standard");
}

std::string TEmbeddedParEntryWriter::MakeEmbeddedName(const std::string& fileName, const std::string& entryName,
                                                      bool isClass) {
  return MakeEmbeddedEntryName(fileName, entryName, isClass);
}

namespace {

// Embeds the entries of every layer's slots, in the order the collection lists them.
class TSaveFormulasAction : public TLayerEnumerator {
public:
  // Keeps a reference only, so the writer must outlive the action.
  explicit TSaveFormulasAction(TEmbeddedEntryWriter& writer) : FWriter(writer) {}
  void VisitLayer(TLayerEngine& layer) override {
    TTransformList& transforms = layer.GetMapping().Transforms();
    for (int32_t i = 0; i < transforms.Count(); ++i) transforms.Items(i)->WriteEmbedded(FWriter);
    layer.GetFormula().WriteEmbedded(FWriter);
    layer.GetInside().WriteEmbedded(FWriter);
    layer.GetOutside().WriteEmbedded(FWriter);
  }

private:
  TEmbeddedEntryWriter& FWriter;
};

}  // namespace

// Adds the referenced entries to the caller's collection; the writer's AcceptsEntry decides which
// references qualify.
void SaveFractalFormulas(TCustomFractal& fractal, TEntryCollection& collection, bool compress) {
  TEmbeddedParEntryWriter writer(collection, compress ? ecCompressed : ecPlain);
  TSaveFormulasAction action(writer);
  fractal.GetLayers().Enumerate(action);
}

}  // namespace zv
