#pragma once
// The program's table of document kinds: seventeen kinds with their names, extensions, parent kinds and
// default folders, the open-dialog filter built from them, every extension for file associations, and a
// visitor with one operation per kind, so that callers act on a kind without switching on its number.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Objects.h"

namespace zv {

// Kind indexes.
enum TFileTypeIndex : int {
  ftFractal = 0,
  ftParameter = 1,
  ftGradient = 2,
  ftTransformation = 3,
  ftFormula = 4,
  ftColoring = 5,
  ftInsideColoring = 6,
  ftOutsideColoring = 7,
  ftClassLibrary = 8,
  ftGradientVariant1 = 9,
  ftGradientVariant2 = 10,
  ftRenderJob = 11,
  ftLayerPreset = 12,
  ftTransformationPreset = 13,
  ftFormulaPreset = 14,
  ftInsideColoringPreset = 15,
  ftOutsideColoringPreset = 16
};
constexpr int FileTypeCount = 17;
// A text document of none of the kinds.
constexpr TFileTypeIndex ftNoType = static_cast<TFileTypeIndex>(-1);

// Flag bits of a kind.
constexpr std::uint8_t ffInFilter = 0x01;  // listed in the open-dialog filter

class TFileExtension : public TObject {
public:
  TFileExtension(std::string extension, std::string description, std::int32_t iconIndex)
      : FDescription(std::move(description)), FIconIndex(iconIndex), FExtension(std::move(extension)) {}
  // The text of the file association; empty for extensions that are only read.
  const std::string& GetDescription() const { return FDescription; }
  std::int32_t GetIconIndex() const { return FIconIndex; }
  const std::string& GetExtension() const { return FExtension; }  // with the leading "."
  std::string GetPattern() const { return "*" + FExtension; }

private:
  std::string FDescription;
  std::int32_t FIconIndex;
  std::string FExtension;
};

class IFileTypeVisitor;

class TFileType : public TObject {
public:
  TFileType(std::uint8_t index, std::string name, std::string entryNoun, TFileType* parent,
            std::vector<TFileExtension*> extensions, std::uint8_t defaultFolderKind, std::uint8_t flags);

  std::uint8_t GetIndex() const { return FIndex; }
  const std::string& GetName() const { return FName; }
  // The word for one entry of such a file; the name when none is given.
  const std::string& GetEntryNoun() const { return FEntryNoun.empty() ? FName : FEntryNoun; }
  std::uint8_t GetDefaultFolderKind() const { return FDefaultFolderKind; }
  TFileType* GetParent() const { return FParent; }
  std::uint8_t GetFlags() const { return FFlags; }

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
  std::uint8_t FIndex;
  std::uint8_t FFlags;
};

// Read-only after it is built; any thread may read it.
class TFileTypeList : public TObject {
public:
  TFileTypeList();
  ~TFileTypeList() override;

  TFileType* GetFileType(int index) const { return FTypes.at(static_cast<std::size_t>(index)).get(); }
  // The kind with the highest index that has the extension (without case), or nullptr. A file name
  // may be passed as well: its extension counts.
  TFileType* FindByExtension(const std::string& extension) const;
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
