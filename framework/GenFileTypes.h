#pragma once
// The program's table of document kinds: seventeen kinds with their names, extensions, parent kinds and
// default folders, the open-dialog filter built from them, every extension for file associations, and a
// visitor with one operation per kind, so that callers act on a kind without switching on its number.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/entries/ClipboardKinds.h"
#include "platform/Objects.h"

namespace zv {

// The document kinds, in the order of the kinds' table (TFileTypeList). What the program does with a
// kind is a trait of its row, asked through TFileType's predicates, never by a kind's number or order.
// Scoped, so that no number passes for a kind: a kind becomes its number only through KindNumber and a
// number a kind only through FileKindOf, which refuses a number of no kind.
enum class TFileTypeIndex : int {
  ftFractal,
  ftParameter,
  ftGradient,
  ftTransformation,
  ftFormula,
  ftColoring,
  ftInsideColoring,
  ftOutsideColoring,
  ftClassLibrary,
  ftGradientVariant1,
  ftGradientVariant2,
  ftRenderJob,
  ftLayerPreset,
  ftTransformationPreset,
  ftFormulaPreset,
  ftInsideColoringPreset,
  ftOutsideColoringPreset
};

// Every kind, in a switch the build holds complete (-Werror=switch): a kind added to the enumeration
// stops the build here until it is listed, and then the count grows, so the kinds' table, the visitor's
// dispatch and every table sized by the count lack its row and do not compile.
constexpr bool IsFileKind(int number) {
  using enum TFileTypeIndex;
  switch (static_cast<TFileTypeIndex>(number)) {
    case ftFractal:
    case ftParameter:
    case ftGradient:
    case ftTransformation:
    case ftFormula:
    case ftColoring:
    case ftInsideColoring:
    case ftOutsideColoring:
    case ftClassLibrary:
    case ftGradientVariant1:
    case ftGradientVariant2:
    case ftRenderJob:
    case ftLayerPreset:
    case ftTransformationPreset:
    case ftFormulaPreset:
    case ftInsideColoringPreset:
    case ftOutsideColoringPreset: return true;
  }
  return false;
}
constexpr int CountFileKinds() {
  int count = 0;
  while (IsFileKind(count)) ++count;
  return count;
}
constexpr int FileTypeCount = CountFileKinds();
// A text document of none of the kinds; no row has it. It stands beside the kinds, not among them, so
// that no switch over the kinds has to decide for it.
constexpr TFileTypeIndex ftNoType = static_cast<TFileTypeIndex>(-1);
// The kind's number: its row in the table, its place in arrays sized by FileTypeCount, and what a drag
// carries to windows that cannot link the browser. The numbers never change: a kind added goes last.
constexpr int KindNumber(TFileTypeIndex kind) { return static_cast<int>(kind); }
// The kind of a number carried outside the program's types (a drag's properties, a reader's missing
// file); none for a number of no kind, ftNoType's among them.
constexpr std::optional<TFileTypeIndex> FileKindOf(int number) {
  if (!IsFileKind(number)) return std::nullopt;
  return static_cast<TFileTypeIndex>(number);
}

// The formula slot of a layer that a kind's entries (or presets) fill. The engine maps it to the
// layer's slot (engine/FracLayerVisitor.h), Layer Properties to its pages.
enum class TKindSlot : std::uint8_t { ksNone, ksTransformation, ksFormula, ksInside, ksOutside };

// Flag bits of a kind: what the program does with it, asked through TFileType's predicates and
// TFileTypeList::KindsWith, never by comparing kinds or their order.
constexpr std::uint8_t ffInFilter = 0x01;      // listed in the open-dialog filter
constexpr std::uint8_t ffEditorText = 0x02;    // the formula editor opens its files as text
constexpr std::uint8_t ffEditorDrop = 0x04;    // a file of it dropped on the formula editor loads there
constexpr std::uint8_t ffBrowsed = 0x08;       // the browser keeps its last file in its settings
constexpr std::uint8_t ffPreviewEntry = 0x10;  // the browser previews its entries with a chosen entry
constexpr std::uint8_t ffPreset = 0x20;        // a preset file of the Presets dialog and menus

class TFileExtension : public TObject {
public:
  TFileExtension(std::string extension, std::string description, std::int32_t iconIndex, TFileTypeIndex kind)
      : FDescription(std::move(description)), FIconIndex(iconIndex), FExtension(std::move(extension)), FKind(kind) {}
  // The kind a file of this extension is found as (FindByExtension).
  TFileTypeIndex GetKind() const { return FKind; }
  // The text of the file association; empty for extensions that are only read.
  const std::string& GetDescription() const { return FDescription; }
  std::int32_t GetIconIndex() const { return FIconIndex; }
  const std::string& GetExtension() const { return FExtension; }  // with the leading "."
  std::string GetPattern() const { return "*" + FExtension; }

private:
  std::string FDescription;
  std::int32_t FIconIndex;
  std::string FExtension;
  TFileTypeIndex FKind;
};

// How a file or an entry of a kind opens: the window that shows it. koByParent: the kind has no window of
// its own and is tried as its parent kind (a file that none opens is shown as text). Each place that
// opens files (a history entry, a browsed item) decides for every opener in a switch the build holds
// complete.
enum class TKindOpener : std::uint8_t { koByParent, koFractal, koParameterSet, koGradient, koMapPalette, koRenderJob };

// What a kind of a formula slot is beside its files: the slot, the kind of the slot's presets and the
// clipboard kind of a copied slot; none for the other kinds.
struct TKindSlotTraits {
  TKindSlot Slot = TKindSlot::ksNone;
  TFileTypeIndex PresetKind = ftNoType;
  TClipboardKind Clipboard = ckNone;
};

class IFileTypeVisitor;

class TFileType : public TObject {
public:
  TFileType(TFileTypeIndex kind, std::string name, std::string entryNoun, TFileType* parent,
            std::vector<TFileExtension*> extensions, std::uint8_t defaultFolderKind, std::uint8_t flags,
            TKindOpener opener, TKindSlotTraits slot = {});

  TFileTypeIndex GetKind() const { return FKind; }
  const std::string& GetName() const { return FName; }
  // The word for one entry of such a file; the name when none is given.
  const std::string& GetEntryNoun() const { return FEntryNoun.empty() ? FName : FEntryNoun; }
  std::uint8_t GetDefaultFolderKind() const { return FDefaultFolderKind; }
  TFileType* GetParent() const { return FParent; }
  std::uint8_t GetFlags() const { return FFlags; }

  // ---- traits; a side or variant of a kind answers as its root kind
  // The formula editor opens its files (parameter, gradient, formula entry and class library files).
  bool EditorOpens() const { return Root()->FFlags & ffEditorText; }
  // A file of it dropped on the formula editor loads there (the editor's kinds but class libraries).
  bool EditorTakesDrop() const { return Root()->FFlags & ffEditorDrop; }
  // A preset file of a layer or of a formula slot.
  bool IsPreset() const { return FFlags & ffPreset; }
  // Whether the kind's root kind is `kind` (a colouring side is a colouring, a variant a gradient).
  bool RootIs(TFileTypeIndex kind) const { return Root()->FKind == kind; }
  // The window a file or an entry of it opens in (koByParent: as its parent kind).
  TKindOpener Opener() const { return FOpener; }
  // The layer's formula slot its entries or presets fill (ksNone for the other kinds).
  TKindSlot Slot() const { return FSlot.Slot; }
  // A kind of a slot's entries (not its presets): Layer Properties edits it on the slot's page.
  bool IsSlotEntryKind() const { return FSlot.Slot != TKindSlot::ksNone && !IsPreset(); }
  // The kind of the presets of a slot entry kind; ftNoType for the others.
  TFileTypeIndex PresetKind() const { return FSlot.PresetKind; }
  // The clipboard kind of a copied slot of a slot entry kind; ckNone for the others.
  TClipboardKind SlotClipboard() const { return FSlot.Clipboard; }

  int ExtensionCount() const { return static_cast<int>(FExtensions.size()); }
  TFileExtension* GetExtension(int index) const { return FExtensions.at(static_cast<std::size_t>(index)); }
  TFileExtension* DefaultExtension() const { return FExtensions.front(); }
  bool HasExtension(const std::string& extension) const;  // without case
  // Follows the parent links to a kind without parent.
  TFileType* RootType();
  // This kind, or a kind whose direct parent is this kind.
  bool Includes(const TFileType* other) const;
  std::string JoinPatterns(const std::string& separator) const;
  std::string GetPatterns() const { return JoinPatterns(";"); }
  std::string GetFilterText() const;  // "Gradient files (*.zgr; *.zal; *.map)"
  // Calls the visitor's operation for this kind, holding a reference to it meanwhile.
  void Accept(IFileTypeVisitor* visitor);

private:
  std::string FName;
  std::uint8_t FDefaultFolderKind;
  std::string FEntryNoun;
  std::vector<TFileExtension*> FExtensions;  // not owned; the first is the default
  TFileType* FParent;
  TFileTypeIndex FKind;
  std::uint8_t FFlags;
  TKindOpener FOpener;
  TKindSlotTraits FSlot;

  const TFileType* Root() const;
};

// Read-only after it is built; any thread may read it.
class TFileTypeList : public TObject {
public:
  TFileTypeList();
  ~TFileTypeList() override;

  // The row of a kind; ftNoType has none (std::out_of_range).
  TFileType* GetFileType(TFileTypeIndex kind) const {
    return FTypes.at(static_cast<std::size_t>(KindNumber(kind))).get();
  }
  // The row of a kind's number (FileKindOf); null for a number of no kind, ftNoType's among them.
  TFileType* FindFileType(int number) const {
    const std::optional<TFileTypeIndex> kind = FileKindOf(number);
    return kind ? GetFileType(*kind) : nullptr;
  }
  // The row of a kind; null for ftNoType.
  TFileType* FindFileType(TFileTypeIndex kind) const { return FindFileType(KindNumber(kind)); }
  // Every kind, in table order.
  std::vector<TFileType*> Kinds() const;
  // The kind of a layer's slot whose entries fill it (not its presets); null for ksNone.
  TFileType* SlotEntryKind(TKindSlot slot) const;
  // The kind of an extension (without case), or nullptr; a file name may be passed as well: its
  // extension counts. An extension several kinds share (".zcl", ".zps", ".zal", ".map") finds the kind
  // its own row names, by the rule written beside the extensions' rows, whatever order the kinds' rows
  // stand in; callers that want the file's own kind take its root (RootType).
  TFileType* FindByExtension(const std::string& extension) const;
  // The kinds with a flag (ffBrowsed, ffPreviewEntry, ffPreset), in table order.
  std::vector<TFileType*> KindsWith(std::uint8_t flag) const;
  int ExtensionCount() const { return static_cast<int>(FExtensions.size()); }
  TFileExtension* GetExtension(int index) const { return FExtensions.at(static_cast<std::size_t>(index)).get(); }
  // The open-dialog filter: "Fractal files (*.zfr)|*.zfr|...|All files (*.*)|*.*".
  const std::string& GetFilter() const { return FFilter; }

private:
  std::vector<std::unique_ptr<TFileExtension>> FExtensions;
  std::vector<std::unique_ptr<TFileType>> FTypes;
  std::string FFilter;
};

TFileTypeList& FileTypeList();

// One operation per kind, in kind order, and no fallback: a kind added to the table makes every visitor
// that does not decide for it abstract, and the compiler names the operation it lacks.
class IFileTypeVisitor : public IInterface {
public:
  static constexpr TGuid IID{0x0DB42E20, 0x0630, 0x4E78, {0xAD, 0x16, 0x1E, 0xA2, 0xAB, 0x97, 0x41, 0x68}};
  virtual void VisitFractal(TFileType* fileType) = 0;
  virtual void VisitParameter(TFileType* fileType) = 0;
  virtual void VisitGradient(TFileType* fileType) = 0;
  virtual void VisitTransformation(TFileType* fileType) = 0;
  virtual void VisitFormula(TFileType* fileType) = 0;
  virtual void VisitColoring(TFileType* fileType) = 0;
  virtual void VisitInsideColoring(TFileType* fileType) = 0;
  virtual void VisitOutsideColoring(TFileType* fileType) = 0;
  virtual void VisitClassLibrary(TFileType* fileType) = 0;
  virtual void VisitGradientVariant1(TFileType* fileType) = 0;
  virtual void VisitGradientVariant2(TFileType* fileType) = 0;
  virtual void VisitRenderJob(TFileType* fileType) = 0;
  virtual void VisitLayerPreset(TFileType* fileType) = 0;
  virtual void VisitTransformationPreset(TFileType* fileType) = 0;
  virtual void VisitFormulaPreset(TFileType* fileType) = 0;
  virtual void VisitInsideColoringPreset(TFileType* fileType) = 0;
  virtual void VisitOutsideColoringPreset(TFileType* fileType) = 0;

protected:
  ~IFileTypeVisitor() = default;
};

// The reference-counted base of a visitor; it answers no kind itself. A visitor with nothing to do for a
// kind says so in that kind's operation (an empty body under a comment naming why). Create visitors
// with new: the reference count frees them.
class TFileTypeVisitor : public TWithInterfaces<TInterfacedObject, IFileTypeVisitor> {
protected:
  void* FindInterface(const TGuid& iid) override {
    if (iid == IFileTypeVisitor::IID) return static_cast<IFileTypeVisitor*>(this);
    return TInterfacedObject::FindInterface(iid);
  }
};

}  // namespace zv
