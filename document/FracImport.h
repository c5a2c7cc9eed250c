#pragma once
// Fractint parameter entries (blank-separated name=value pairs) become a document of one layer. The
// program's own compatibility libraries express Fractint's fractal types, colouring modes and view
// options: "Fractint.zfm" (one formula per type), "Fractint.zcl" (inside, outside, decomp and potential
// colourings) and "Fractint.zxf" (view window, skew and stretch, inversion).
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/GenColor.h"
#include "foundation/anim/GenValues.h"
#include "platform/Exception.h"

namespace zv {

class TAbstractFormula;
class TCustomFractal;
class TLayer;
class TParReader;

inline constexpr const char FractintFormulaFile[] = "Fractint.zfm";
inline constexpr const char FractintColoringFile[] = "Fractint.zcl";
inline constexpr const char FractintTransformFile[] = "Fractint.zxf";

// Raised inside the importer only; the import turns it into the reader's error at its position.
class EImportError : public Exception {
public:
  EImportError() : Exception("Fractint import") {}
};

constexpr int32_t MaxImportValues = 32;

// Up to 32 values separated by "/", each trimmed of blanks.
class TStringValues {
public:
  void Parse(const std::string& text);
  int32_t Count() const { return FCount; }
  const std::string& Get(int32_t index) const { return FValues.at(static_cast<size_t>(index)); }

private:
  int32_t FCount = 0;
  std::array<std::string, MaxImportValues> FValues;
};

// The same, each a number that keeps its text exactly; a text that is no number raises EImportError.
class TFloatValues {
public:
  void Parse(const std::string& text);
  int32_t Count() const { return FCount; }
  TFloatValue& Items(int32_t index) { return FValues.at(static_cast<size_t>(index)); }

private:
  int32_t FCount = 0;
  std::array<TFloatValue, MaxImportValues> FValues;
};

// "(" and ")" of a Fractint type name become "[" and "]": the name of its entry in "Fractint.zfm".
std::string TypeToEntryName(std::string type);

// A "colors=" text: three digits per colour (red, green, blue; "0"-"9", "A"-"Z", "_", "`", "a"-"z" for
// 0 to 63), "<n>" skipping n entries that are then interpolated up to the next colour. Entries keep
// the packed colour order, opaque.
void DecodePalette(const std::string& text, TPackedColor (&palette)[256]);
// One digit's channel value, 0 to 255.
int32_t DecodeColorDigit(char digit);

class TFractintImporter {
public:
  explicit TFractintImporter(TCustomFractal& document) : FDocument(document) {}

  // Only with it does "viewwindows" change the document's size.
  void SetImageSizeFlag(bool on) { FImageSize = on; }

  // The reader stands behind the entry's first name=value token, whose name is given.
  void Import(TParReader& reader, const std::string& firstName);

private:
  void ImportPairs(TParReader& reader, const std::string& firstName);
  void HandlePair(TParReader& reader, const std::string& name);
  void Finish();

  void ApplyCorners(TFloatValues& values);
  void ApplyCenterMag(TFloatValues& values);
  void ApplyViewWindows(const TStringValues& strings);
  void ApplyInvert(TFloatValues& values);
  void ApplyInside(const std::string& text);
  void ParseOutside(const std::string& text);
  void ApplyColors(const std::string& text);
  void AddSkewStretch(long double xMagnification, long double skew);

  void SetTypeParams();
  // The parameter values in the slot's declared order, as a built-in type takes them.
  void SetValuesInOrder(TAbstractFormula& slot);
  void SetUserFormulaParams();
  // The basins of the Newton types: the colouring of the type's name, with the type's values.
  void UseBasinColoring();
  void UseDecompColoring();
  void UsePotentialColoring();
  void UseOutsideColoring();

  static void SetIntegerParam(TAbstractFormula& slot, const std::string& name, int32_t value);
  static void SetFloatParam(TAbstractFormula& slot, const std::string& name, const std::string& text);
  static void SetBooleanParam(TAbstractFormula& slot, const std::string& name, bool value);

  TCustomFractal& FDocument;
  bool FImageSize = false;
  TLayer* FLayer = nullptr;
  TParReader* FReader = nullptr;

  int32_t FMaxIter = 149;
  long double FBailout = -1;
  int32_t FBailoutTest = 0;
  int32_t FOutsideKind = 1;
  int32_t FOutsideIndex = 1;
  int32_t FLogMap = 0;
  int32_t FBiomorph = -1;
  int32_t FColoringMode = 0;
  int32_t FDecomp = 0;
  int32_t FPotentialMaxColor = 0;
  std::string FPotentialSlope = "0";
  long double FPotentialBailout = 0;
  long double FXMagnification = 1;
  long double FSkew = 0;
  long double FViewWindowFactor = 1;
  bool FUserFormula = false;
  std::string FTypeEntry;  // the entry the last "type" loaded
  std::string FFormulaFile;
  std::string FFormulaName;
  TFloatValues FParams;
  TStringValues FFunctions;
};

}  // namespace zv
