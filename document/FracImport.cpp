/*
 * Turns the name and value pairs of a Fractint parameter entry into a document with a single
 * layer. Import sets up the layer, ImportPairs feeds each pair to HandlePair, and Finish completes
 * the job. Pairs that can act alone change the layer at once; the others wait in fields until
 * Finish, because they depend on each other or on a formula or colouring entry that must be loaded
 * first. Values that cannot be used raise EImportError, which Import passes on as the reader's own
 * error. Parameters are set by name and type, and one that the loaded entry lacks is skipped.
 */
#include "document/FracImport.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <new>

#include "compiler/CompParameters.h"
#include "document/FracMain.h"
#include "engine/FracColoring.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "engine/FracMapping.h"
#include "engine/FracTransforms.h"
#include "foundation/anim/AnimGeneral.h"
#include "foundation/bigfloat/HugeMath.h"
#include "foundation/entries/CompPersistent.h"
#include "framework/GenSetup.h"
#include "platform/AsciiText.h"

namespace zv {

namespace {

// Strips spaces only, not tabs or line ends; a text of nothing but spaces gives an empty string.
std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A whole text as a 64-bit integer (an optional sign, then digits); nullopt otherwise.
bool ParseInteger(const std::string& text, int64_t& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars accepts a minus but no plus, so a leading plus is stepped over by hand.
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  const auto [end, error] = std::from_chars(first, last, value);
  // Requiring the end refuses "12x", though value has then already become 12: callers must look at
  // the result before using it.
  return error == std::errc() && end == last;
}

// A finite number, or EImportError: texts beyond the float range are no numbers here either.
long double ParseFloat(const std::string& text) {
  if (!IsValidFloatText(text)) throw EImportError();
  long double value;
  try {
    value = TextToFloat(text);
  } catch (const Exception&) {
    // Import catches EImportError alone, so a conversion failure has to be changed into that type.
    throw EImportError();
  }
  if (!std::isfinite(value)) throw EImportError();
  return value;
}

// The parameter of that name and type among the ordinary parameters; null when there is none.
TParam* FindParam(TAbstractFormula& slot, const std::string& name, TVariableType type) {
  // A parameter of the right name but another type counts as missing, so the setters built on this
  // leave it alone.
  TParam* param = slot.Params().Find(name, nsParameters);
  return param != nullptr && param->Type() == type ? param : nullptr;
}

// A function parameter takes a Fractint function name; a name the language lacks is the reader's error.
void SetFunctionName(TParam& param, const std::string& name) {
  try {
    SetAnimatedObjectText(param.Value(), name);
  } catch (const EImportError&) {
    throw;
  } catch (const Exception&) {
    throw EImportError();
  }
}

// Names from "@" in "colors": inside the Gradient folder, never absolute, never through "..".
bool IsConfinedName(const std::string& name) {
  // The name is split at both kinds of slash and each part compared whole: "maps/a.map" and "a..b"
  // pass, "a/../b" does not. A name ending in a slash is refused as well.
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    // A zero character would end the path early where ResolvesInside passes it on as a C string.
    if (part == ".." || part.find('\0') != std::string::npos) return false;
    start = end + 1;
  }
  return name.back() != '/' && name.back() != '\\';
}

// A link inside the folder must not lead out of it. A path that does not resolve is left to the
// palette reader, which reports the file it cannot open.
bool ResolvesInside(const std::string& path, const std::string& folder) {
  // Both paths are resolved, so a Gradient folder that is itself reached through a link still
  // compares equal to its files' beginnings.
  char resolvedPath[PATH_MAX], resolvedFolder[PATH_MAX];
  if (::realpath(path.c_str(), resolvedPath) == nullptr) return true;
  if (::realpath(folder.c_str(), resolvedFolder) == nullptr) return false;
  // The added slash keeps a neighbour such as "/x/Gradient2" from passing as a part of
  // "/x/Gradient".
  const std::string inside = std::string(resolvedFolder) + "/";
  return std::string(resolvedPath).compare(0, inside.size(), inside) == 0;
}

}  // namespace

// ---- value lists

void TStringValues::Parse(const std::string& text) {
  // Splits at "/" and trims each part: "1/ 2" gives "1" and "2", and "1//2" has an empty string in
  // the middle. An empty text still counts as one empty value. Parts beyond MaxImportValues are
  // dropped.
  FCount = 0;
  size_t start = 0;
  while (FCount < MaxImportValues) {
    const size_t slash = text.find('/', start);
    FValues[static_cast<size_t>(FCount++)] =
        TrimBlanks(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
}

void TFloatValues::Parse(const std::string& text) {
  TStringValues strings;
  strings.Parse(text);
  FCount = 0;
  for (int32_t i = 0; i < strings.Count(); ++i) {
    // Called for its check alone. The text itself is stored, so the digits of a deep location do
    // not have to pass through a long double.
    ParseFloat(strings.Get(i));
    FValues[static_cast<size_t>(i)].SetText(strings.Get(i));
    // The count grows only after a value is stored, so when a later one raises, it covers just the
    // good ones.
    FCount = i + 1;
  }
}

// Parentheses become brackets to form the name looked up in the formula file: "julia(fn||fn)" is
// sought as "julia[fn||fn]".
std::string TypeToEntryName(std::string type) {
  std::replace(type.begin(), type.end(), '(', '[');
  std::replace(type.begin(), type.end(), ')', ']');
  return type;
}

// ---- palettes

int32_t DecodeColorDigit(char digit) {
  // The four ranges together cover 0 to 63 without a gap: ten digits, 26 capitals, the two signs,
  // then 26 small letters.
  int32_t value;
  if (digit >= '0' && digit <= '9')
    value = digit - '0';
  else if (digit >= 'A' && digit <= 'Z')
    value = digit - 'A' + 10;
  else if (digit == '_')
    value = 36;
  else if (digit == '`')
    value = 37;
  else if (digit >= 'a' && digit <= 'z')
    value = digit - 'a' + 38;
  else
    throw EImportError();
  // Spreads 0 to 63 over 0 to 255, rounding down: "A" is 10 and gives 40, "z" is 63 and gives 255.
  return value * 255 / 63;
}

// Each colour is three digits for red, green and blue. "<n>" stands for n entries between the
// colour before it and the one after it; they are left open until the second is known. Entries the
// text does not reach stay zero and come out as opaque black.
void DecodePalette(const std::string& text, TPackedColor (&palette)[256]) {
  int32_t channels[256][3] = {};
  int64_t n = 0, pending = 0;
  size_t at = 0;
  while (at < text.size()) {
    // Anything that follows the 256th entry, even another run, makes the text invalid.
    if (n >= 256) throw EImportError();
    if (text[at] == '<') {
      const size_t close = text.find('>', at + 1);
      int64_t count = 0;
      // A run needs a colour before it to blend from, so it cannot open the palette.
      if (n == 0 || close == std::string::npos || !ParseInteger(text.substr(at + 1, close - at - 1), count))
        throw EImportError();
      // A run must stay inside the palette: a negative or oversized count would write outside it.
      if (count < 0 || count > 256 - n) throw EImportError();
      pending = count;
      n += count;
      at = close + 1;
      continue;
    }
    if (text.size() - at < 3) throw EImportError();
    int32_t* entry = channels[n];
    for (int c = 0; c < 3; ++c) entry[c] = DecodeColorDigit(text[at + static_cast<size_t>(c)]);
    at += 3;
    if (pending > 0) {
      // n already counts the open entries, so the colour before the run lies pending + 1 places
      // back. In "000<3>zzz" the last colour is entry 4 and the first entry 0; the three between
      // get 255 / 4, 510 / 4 and 765 / 4, that is 63, 127 and 191.
      const int32_t* prev = channels[n - pending - 1];
      for (int64_t i = 0; i < pending; ++i)
        for (int c = 0; c < 3; ++c)
          channels[n - pending + i][c] =
              prev[c] + static_cast<int32_t>((i + 1) * (entry[c] - prev[c]) / (pending + 1));
      pending = 0;
    }
    ++n;
  }
  for (int i = 0; i < 256; ++i)
    palette[i] = 0xFF000000u | static_cast<uint32_t>(channels[i][0]) << 16 |
                 static_cast<uint32_t>(channels[i][1]) << 8 | static_cast<uint32_t>(channels[i][2]);
}

// ---- the import

void TFractintImporter::Import(TParReader& reader, const std::string& firstName) {
  // Kept because Finish and the methods for transforms and colourings load their entries through
  // it.
  FReader = &reader;
  FDocument.ClearLayers();
  FLayer = FDocument.NewLayer("Background");
  // Pairs BeginUpdate with EndUpdate however the import ends, also when an exception leaves it.
  struct TItemUpdate {
    TLayer* Layer;
    explicit TItemUpdate(TLayer* layer) : Layer(layer) { Layer->BeginUpdate(); }
    ~TItemUpdate() { Layer->EndUpdate(); }
  } update(FLayer);
  try {
    TInsideColoring& inside = FLayer->GetInside();
    // Loaded ahead of the pairs because "inside" sets this entry's parameters as soon as it is
    // read. The outside colouring can wait for Finish, which first has to choose its entry.
    inside.LoadEntry(reader, FractintColoringFile, "inside", nullptr, false);
    inside.Transfer().SetValue(1);
    TMapping& mapping = FLayer->GetMapping();
    std::unique_ptr<TTransform> view = mapping.CreateTransform();
    view->LoadEntry(reader, FractintTransformFile, "ViewWindow", nullptr, false);
    // Must be in place at index 0 before the pairs are read: ApplyViewWindows writes its ratio
    // into the first transform.
    mapping.Transforms().Insert(0, std::move(view));
    ImportPairs(reader, firstName);
    Finish();
  } catch (const EImportError&) {
    // Only EImportError takes this way; other exceptions pass through unchanged.
    reader.Error();
  }
}

// The caller has already read the first name, and an empty name ends the entry.
void TFractintImporter::ImportPairs(TParReader& reader, const std::string& firstName) {
  for (std::string name = firstName; !name.empty(); reader.ReadToken(name)) {
    HandlePair(reader, name);
    // A user formula needs both type=formula and a formulaname, in either order, and is loaded by
    // the pair that completes them. A formulafile has to come before that pair, or the default
    // file is used.
    if (FUserFormula && !FFormulaName.empty()) {
      FLayer->GetFormula().LoadEntry(reader, FFormulaFile.empty() ? std::string(FractintFormulaFile) : FFormulaFile,
                                     FFormulaName, nullptr, false);
      // Cleared so that the following pairs do not load the same formula again.
      FFormulaFile.clear();
      FFormulaName.clear();
    }
  }
}

// Handles one pair. When a name occurs twice, the later value generally replaces the earlier one,
// and a name without a branch here is passed over without error.
void TFractintImporter::HandlePair(TParReader& reader, const std::string& name) {
  if (name == "passes") {
    const std::string text = reader.ValueAsLowerText();
    // "g", alone or with one more character as in "g1", selects 0, "2" and "3" select 1, and any
    // other text, such as "1", keeps 2.
    int32_t method = 2;
    if (text == "g" || (text.size() == 2 && text[0] == 'g'))
      method = 0;
    else if (text == "2" || text == "3")
      method = 1;
    FLayer->DrawingMethod().SetValue(method);
  } else if (name == "type") {
    const std::string text = reader.ValueAsLowerText();
    if (text == "formula")
      FUserFormula = true;
    else {
      // Remembered beyond the load, because Finish recognises the basin types by this name and
      // takes their colouring entry from it.
      FTypeEntry = TypeToEntryName(text);
      FLayer->GetFormula().LoadEntry(reader, FractintFormulaFile, FTypeEntry, nullptr, false);
    }
  } else if (name == "params") {
    // Only stored here: the values can be handed out once the formula's parameter list is known,
    // so params may stand before type.
    FParams.Parse(reader.ValueAsLowerText());
  } else if (name == "function") {
    FFunctions.Parse(reader.ValueAsLowerText());
  } else if (name == "formulaname") {
    FFormulaName = reader.GetValue();
  } else if (name == "maxiter") {
    // In 64 bits: the lowest integer less one must not wrap round.
    const int64_t value = static_cast<int64_t>(reader.ValueAsInteger()) - 1;
    // One less than the given number is stored, and at least 1: 256 gives 255, while 1, 0 and
    // negative numbers give 1.
    FMaxIter = static_cast<int32_t>(std::clamp<int64_t>(value, 1, 2147483647));
  } else if (name == "corners") {
    TFloatValues values;
    values.Parse(reader.ValueAsLowerText());
    ApplyCorners(values);
  } else if (name == "center-mag") {
    TFloatValues values;
    values.Parse(reader.ValueAsLowerText());
    ApplyCenterMag(values);
  } else if (name == "viewwindows") {
    TStringValues strings;
    strings.Parse(reader.ValueAsLowerText());
    ApplyViewWindows(strings);
  } else if (name == "bailout") {
    FBailout = reader.ValueAsFloat();
  } else if (name == "bailoutest") {
    // The position in this table is the value given to the formula's "test" parameter; an unknown
    // text keeps the earlier choice.
    static const char* const tests[] = {"mod", "real", "imag", "or", "and", "manh", "manr"};
    const std::string text = reader.ValueAsLowerText();
    for (int32_t i = 0; i < 7; ++i)
      if (text == tests[i]) FBailoutTest = i;
  } else if (name == "periodicity") {
    const std::string text = reader.ValueAsLowerText();
    int64_t value = 0;
    // "no" selects 0, an integer from 2 up selects 1, and any other text stays at 2.
    int32_t mode = 2;
    if (text == "no")
      mode = 0;
    else if (ParseInteger(text, value) && value >= 2)
      mode = 1;
    FLayer->GetFormula().Periodicity().SetValue(mode);
  } else if (name == "inside") {
    ApplyInside(reader.ValueAsLowerText());
  } else if (name == "outside") {
    ParseOutside(reader.ValueAsLowerText());
  } else if (name == "colors") {
    ApplyColors(reader.GetValue());
  } else if (name == "logmap") {
    const std::string text = reader.ValueAsLowerText();
    // Words and numbers share one field: "yes" is 1, "old" is -1, an integer is limited to 32
    // bits, and any other text is 0.
    int64_t value = 0;
    if (text == "yes")
      FLogMap = 1;
    else if (text == "old")
      FLogMap = -1;
    else
      FLogMap = ParseInteger(text, value) ? static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)) : 0;
  } else if (name == "decomp") {
    // Taking the maximum lets potential, with 5, win over decomp, with 3, whichever of them is
    // read first.
    FColoringMode = std::max(FColoringMode, 3);
    FDecomp = reader.ValueAsInteger();
  } else if (name == "biomorph") {
    FBiomorph = reader.ValueAsInteger();
  } else if (name == "potential") {
    TFloatValues values;
    values.Parse(reader.ValueAsLowerText());
    FColoringMode = std::max(FColoringMode, 5);
    if (values.Count() >= 1) {
      // Rounded and limited while still a long double, because converting a number outside the
      // int32 range would be undefined.
      const long double color = std::nearbyint(values.Items(0).GetValue());
      FPotentialMaxColor = static_cast<int32_t>(std::clamp<long double>(color, INT32_MIN, INT32_MAX));
    }
    if (values.Count() >= 2) FPotentialSlope = values.Items(1).GetText();
    if (values.Count() >= 3) FPotentialBailout = values.Items(2).GetValue();
  } else if (name == "invert") {
    TFloatValues values;
    values.Parse(reader.ValueAsLowerText());
    ApplyInvert(values);
  } else if (name == "formulafile") {
    FFormulaFile = reader.GetValue();
  }
}

// Runs after the last pair, when everything that depends on several pairs is known. The
// potential's bailout must replace the ordinary one before SetTypeParams writes it, and the
// colouring entry must be loaded before its parameters are set.
void TFractintImporter::Finish() {
  // center-mag gives one factor and viewwindows the other; multiplying them only here makes their
  // order in the entry irrelevant.
  AddSkewStretch(FXMagnification * FViewWindowFactor, FSkew);
  TFormula& formula = FLayer->GetFormula();
  formula.MaxIter().SetValue(FMaxIter);
  // User formulas take their values by parameter name, the others by position in the parameter
  // list.
  if (FUserFormula) {
    SetUserFormulaParams();
  } else {
    if (FColoringMode == 5) FBailout = FPotentialBailout;
    SetTypeParams();
  }
  if (FColoringMode == 3)
    UseDecompColoring();
  else if (FColoringMode == 5)
    UsePotentialColoring();
  else if (!FUserFormula && (FTypeEntry == "newtbasin" || FTypeEntry == "complexbasin"))
    UseBasinColoring();
  else
    UseOutsideColoring();
  // Comes last because the colouring chosen above has just been loaded; an entry without a
  // "smooth" parameter is left as it is.
  SetBooleanParam(FLayer->GetInside(), "smooth", true);
  SetBooleanParam(FLayer->GetOutside(), "smooth", true);
}

// ---- location

void TFractintImporter::ApplyCorners(TFloatValues& values) {
  // The first four values are left, right, bottom and top: "-2/1/-1.2/1.2" puts the left top
  // corner at -2, 1.2 and the right bottom one at 1, -1.2. With fewer than four the pair has no
  // effect.
  if (values.Count() < 4) return;
  TMapping& mapping = FLayer->GetMapping();
  mapping.UpdateCornersIfStale();
  TComplexValue& leftTop = mapping.Corner(0);
  TComplexValue& rightTop = mapping.Corner(1);
  TComplexValue& rightBottom = mapping.Corner(2);
  leftTop.SetRealText(values.Items(0).GetText());
  rightBottom.SetRealText(values.Items(1).GetText());
  rightBottom.SetImagText(values.Items(2).GetText());
  leftTop.SetImagText(values.Items(3).GetText());
  if (values.Count() < 6) {
    // Without a third corner the area is upright, so right and top are simply combined.
    rightTop.SetTexts(values.Items(1).GetText(), values.Items(3).GetText());
    return;
  }
  // Values 5 and 6 are the bottom left corner: the right top one follows from it at a precision that
  // tells the two corners apart, however deep the zoom.
  int32_t digits = 40;
  for (;;) {
    THugeFloatMath real(digits), imag(digits), other(digits);
    real.Parse(leftTop.GetRealText());
    other.Parse(rightBottom.GetRealText());
    real.Subtract(other);
    imag.Parse(leftTop.GetImagText());
    other.Parse(rightBottom.GetImagText());
    imag.Subtract(other);
    const bool zero = real.IsZero() && imag.IsZero();
    // Doubled even when the corners were just told apart, which leaves digits in reserve for the
    // sums below: a difference seen at 40 digits is worked out at 80. Two identical corners would
    // never differ, so the limit ends the loop.
    digits *= 2;
    if (!zero || digits >= 16384) break;
  }
  // Opposite sides are equal, so the right top corner is right bottom plus left top minus left
  // bottom. With real parts 1, -2 and -2 this gives 1.
  auto corner = [&](const std::string& base, const std::string& top, const std::string& bottom) {
    THugeFloatMath value(digits), part(digits);
    value.Parse(top);
    part.Parse(bottom);
    value.Subtract(part);
    part.Parse(base);
    value.Add(part);
    return value.ToString();
  };
  rightTop.SetTexts(corner(rightBottom.GetRealText(), leftTop.GetRealText(), values.Items(4).GetText()),
                    corner(rightBottom.GetImagText(), leftTop.GetImagText(), values.Items(5).GetText()));
}

// The values are centre, magnification, horizontal magnification, rotation and skew. The centre is
// set only together with a magnification, from three values on; horizontal magnification and skew
// wait for Finish.
void TFractintImporter::ApplyCenterMag(TFloatValues& values) {
  TMapping& mapping = FLayer->GetMapping();
  if (values.Count() >= 3) {
    mapping.Center().SetTexts(values.Items(0).GetText(), values.Items(1).GetText());
    const long double magnification = ParseFloat(values.Items(2).GetText()) * 1.5L;
    // Checked again after the multiplication, since a finite number near the limit can overflow
    // there.
    if (!std::isfinite(magnification) || magnification <= 0) throw EImportError();
    mapping.Magnification().SetValue(magnification);
  }
  if (values.Count() >= 5) {
    // fmod, not repeated additions: a rotation of 1e17 must end.
    long double angle = -ParseFloat(values.Items(4).GetText());
    if (angle < 0) {
      angle = std::fmod(angle, 360.0L);
      // fmod keeps the sign of its first operand, so the remainder still has to be lifted: a
      // rotation of 30 becomes -30 and then 330.
      if (angle < 0) angle += 360;
    }
    mapping.Angle().SetValue(angle);
  }
  // The defaults 1 and 0 mean no stretch and no skew, for which AddSkewStretch adds nothing by
  // itself.
  FXMagnification = values.Count() >= 4 ? ParseFloat(values.Items(3).GetText()) : 1.0L;
  FSkew = values.Count() >= 6 ? ParseFloat(values.Items(5).GetText()) : 0.0L;
}

// Uses the second value as the ratio of height to width and the fourth and fifth as the size; the
// first and third are not looked at. A single value has no effect.
void TFractintImporter::ApplyViewWindows(const TStringValues& strings) {
  if (strings.Count() < 2) return;
  std::string ratioText = strings.Get(1);
  long double ratio = ParseFloat(ratioText);
  int64_t width = 0, height = 0;
  if (strings.Count() >= 4 && !ParseInteger(strings.Get(3), width)) throw EImportError();
  if (strings.Count() >= 5 && !ParseInteger(strings.Get(4), height)) throw EImportError();
  // A ratio outside 0.1 to 10 is replaced, in number and text alike, since the number gives the
  // size and the text goes to the transform.
  if (ratio < 0.1L || ratio > 10) {
    ratio = 0.75L;
    ratioText = "0.75";
  }
  if (width == 0) {
    const TFractalConfiguration& configuration = *ConfigManager().Fractal;
    const int64_t defaultWidth = configuration.DefaultWidth, defaultHeight = configuration.DefaultHeight;
    // Fits the ratio into the configured default size. For 640 by 480, a ratio of 1 would need 640
    // rows and so gives 480 by 480, while 0.5 gives 640 by 320. A height given along with width 0
    // is replaced too.
    if (defaultHeight < std::llround(static_cast<double>(defaultWidth * ratio))) {
      height = defaultHeight;
      width = std::llround(static_cast<double>(defaultHeight / ratio));
    } else {
      width = defaultWidth;
      height = std::llround(static_cast<double>(defaultWidth * ratio));
    }
  } else if (height == 0) {
    height = std::llround(static_cast<double>(width * ratio));
  }
  if (FImageSize) {
    // Each side is limited before the product is formed, so the multiplication cannot overflow.
    if (width < 1 || height < 1 || width > MaxDocumentSide || height > MaxDocumentSide ||
        width * height > MaxDocumentPixels)
      throw EImportError();
    // Done before either side changes, so that a size beyond the memory is met before the images
    // are resized.
    FDocument.CheckImageMemory(width, height, FDocument.GetLayerCount());
    try {
      FDocument.SetWidth(static_cast<int32_t>(width));
      FDocument.SetHeight(static_cast<int32_t>(height));
    } catch (const std::bad_alloc&) {
      throw EImportError();
    }
  }
  TTransformList& transforms = FLayer->GetMapping().Transforms();
  // Outside the FImageSize block on purpose of effect: the ratio shapes the view even when the
  // document keeps its own size.
  if (transforms.Count() > 0) SetFloatParam(*transforms.Items(0), "ar", ratioText);
  // A ratio of 0.75 gives 1 and thus no extra stretch; 1.5 gives 0.5.
  FViewWindowFactor = 0.75L / ratio;
}

void TFractintImporter::AddSkewStretch(long double xMagnification, long double skew) {
  // Differences this small are taken as none: with no skew, a magnification of 1.005 adds no
  // transform, while 1.02 does.
  if (std::fabs(skew) + std::fabs(xMagnification - 1) <= 0.01L) return;
  TMapping& mapping = FLayer->GetMapping();
  std::unique_ptr<TTransform> transform = mapping.CreateTransform();
  transform->LoadEntry(*FReader, FractintTransformFile, "SkewStretch", nullptr, false);
  SetFloatParam(*transform, "skew", FormatFloatGeneral(skew, 19));
  SetFloatParam(*transform, "xmag", FormatFloatGeneral(xMagnification, 19));
  TTransformList& transforms = mapping.Transforms();
  // The place is directly behind ViewWindow, ahead of an inversion that ApplyInvert has already
  // appended.
  const bool afterView = transforms.Count() > 0 && SameTextAscii(transforms.Items(0)->EntryName(), "ViewWindow");
  transforms.Insert(afterView ? 1 : 0, std::move(transform));
}

void TFractintImporter::ApplyInvert(TFloatValues& values) {
  // No value or a radius of 0 means no inversion.
  if (values.Count() < 1 || values.Items(0).GetValue() == 0) return;
  TMapping& mapping = FLayer->GetMapping();
  std::unique_ptr<TTransform> transform = mapping.CreateTransform();
  transform->LoadEntry(*FReader, FractintTransformFile, "Inverse", nullptr, false);
  SetFloatParam(*transform, "radius", values.Items(0).GetText());
  if (TParam* center = FindParam(*transform, "center", tyComplex)) {
    // With fewer than three values the mapping's centre is taken as it stands at this moment, so a
    // center-mag read later does not change it.
    const std::string real = values.Count() >= 3 ? values.Items(1).GetText() : mapping.Center().GetRealText();
    const std::string imag = values.Count() >= 3 ? values.Items(2).GetText() : mapping.Center().GetImagText();
    if (auto* value = QueryIntf<IComplexValue>(center->Value()).Get()) value->SetTexts(real, imag);
  }
  TTransformList& transforms = mapping.Transforms();
  transforms.Insert(transforms.Count(), std::move(transform));
}

// ---- colouring

void TFractintImporter::ApplyInside(const std::string& text) {
  TInsideColoring& inside = FLayer->GetInside();
  int64_t value = 0;
  // An integer from -1 to 255 is a fixed colour index, stored in "n" with kind 0. Names select
  // kinds 1 to 5, and any other text, such as "300", gives kind 0 without touching "n".
  if (ParseInteger(text, value) && value >= -1 && value <= 255) {
    SetIntegerParam(inside, "n", static_cast<int32_t>(value));
    SetIntegerParam(inside, "inside", 0);
    return;
  }
  int32_t kind = 0;
  if (text == "zmag")
    kind = 1;
  else if (text == "bof60")
    kind = 2;
  else if (text == "bof61")
    kind = 3;
  else if (text == "epscross" || text == "epsiloncross")
    kind = 4;
  else if (text == "period")
    kind = 5;
  SetIntegerParam(inside, "inside", kind);
}

// Only records the choice, because the outside entry is not loaded until UseOutsideColoring. An
// integer from 0 to 255 is kind 0 with that index, the names in the table are kinds 2 to 6, and
// any other text is kind 1.
void TFractintImporter::ParseOutside(const std::string& text) {
  int64_t value = 0;
  if (ParseInteger(text, value) && value >= 0 && value <= 255) {
    FOutsideKind = 0;
    FOutsideIndex = static_cast<int32_t>(value);
    return;
  }
  static const char* const names[] = {"real", "imag", "mult", "summ", "atan"};
  FOutsideKind = 1;
  for (int32_t i = 0; i < 5; ++i)
    if (text == names[i]) FOutsideKind = i + 2;
}

void TFractintImporter::ApplyColors(const std::string& text) {
  TGradient& gradient = FLayer->GetGradient();
  // A text starting with "@" names a palette file, anything else holds the colours themselves. A
  // lone "@" goes to DecodePalette, which refuses it.
  if (text.size() > 1 && text[0] == '@') {
    const std::string name = text.substr(1);
    const std::string folder = ConfigManager().Folder->GetFolder(fkGradient);
    // Without a Gradient folder the name would be taken from the working folder.
    if (folder.empty() || !IsConfinedName(name)) throw EImportError();
    // Joined without a separator, so the configured folder must end in one.
    const std::string path = folder + name;
    if (!ResolvesInside(path, folder)) throw EImportError();
    gradient.LoadMapPalette(path);
    return;
  }
  TPackedColor palette[256];
  // Decoded in full before the gradient is touched, so a bad text leaves the gradient as it was.
  DecodePalette(text, palette);
  gradient.ImportPalette(palette, std::string());
}

void TFractintImporter::UseOutsideColoring() {
  TOutsideColoring& outside = FLayer->GetOutside();
  // Comes first because the setters below look their parameters up in the loaded entry.
  outside.LoadEntry(*FReader, FractintColoringFile, "outside", nullptr, false);
  SetIntegerParam(outside, "outside", FOutsideKind);
  SetIntegerParam(outside, "n", FOutsideIndex);
  SetIntegerParam(outside, "logmap", FLogMap);
  SetIntegerParam(outside, "biomorph", FBiomorph);
}

void TFractintImporter::UseDecompColoring() {
  TOutsideColoring& outside = FLayer->GetOutside();
  outside.LoadEntry(*FReader, FractintColoringFile, "decomp", nullptr, false);
  int32_t halvings = 0;
  // Counts how often the value can be halved before it reaches 2: 2 gives 0, 4 gives 1 and 256
  // gives 7. The count stops at 8 for larger values.
  for (int32_t value = FDecomp; value > 2 && halvings < 8; value /= 2) ++halvings;
  SetIntegerParam(outside, "decomp", halvings);
  SetIntegerParam(outside, "logmap", FLogMap);
}

void TFractintImporter::UsePotentialColoring() {
  TOutsideColoring& outside = FLayer->GetOutside();
  outside.LoadEntry(*FReader, FractintColoringFile, "potential", nullptr, false);
  // The third potential value is not set here: Finish has already passed it to the formula as its
  // bailout.
  SetIntegerParam(outside, "maxcol", FPotentialMaxColor);
  SetFloatParam(outside, "slope", FPotentialSlope);
  SetIntegerParam(outside, "logmap", FLogMap);
}

void TFractintImporter::UseBasinColoring() {
  TOutsideColoring& outside = FLayer->GetOutside();
  outside.LoadEntry(*FReader, FractintColoringFile, FTypeEntry, nullptr, false);
  // The colouring receives the same params, in the same order, that SetTypeParams gave the
  // formula.
  SetValuesInOrder(outside);
}

// ---- formula parameters

void TFractintImporter::SetTypeParams() {
  TFormula& formula = FLayer->GetFormula();
  // A negative bailout leaves the value that came with the formula entry.
  if (FBailout >= 0) SetFloatParam(formula, "bailout", FormatFloatGeneral(FBailout, 19));
  SetIntegerParam(formula, "test", FBailoutTest);
  SetValuesInOrder(formula);
  TParamList& list = formula.Params();
  // Counts the names used, apart from i: parameters of other types are stepped over without using
  // up a name.
  int32_t name = 0;
  for (int32_t i = 0; i < list.Count() && name < FFunctions.Count(); ++i) {
    TParam* param = list.GetParam(i);
    if (param->Type() == tyFunction) SetFunctionName(*param, FFunctions.Get(name++));
  }
}

// Deals the params out along the parameter list until either runs out; parameters not reached keep
// their values. For a complex parameter followed by a float one, "1/2/3" gives 1 + 2i and then 3.
void TFractintImporter::SetValuesInOrder(TAbstractFormula& slot) {
  TParamList& list = slot.Params();
  int32_t next = 0;
  for (int32_t i = 0; i < list.Count() && next < FParams.Count(); ++i) {
    TParam* param = list.GetParam(i);
    switch (param->Type()) {
      case tyComplex: {
        const std::string real = FParams.Items(next++).GetText();
        // When the values end after a real part, the imaginary part becomes 0.
        const std::string imag = next < FParams.Count() ? FParams.Items(next++).GetText() : std::string("0");
        if (auto* value = QueryIntf<IComplexValue>(param->Value()).Get()) value->SetTexts(real, imag);
        break;
      }
      case tyFloat:
        if (auto* value = QueryIntf<IFloatValue>(param->Value()).Get()) value->SetText(FParams.Items(next).GetText());
        ++next;
        break;
      case tyInt: {
        // Integers are rounded to the nearest and kept within the parameter range before the
        // conversion: 2.7 is stored as 3.
        const long double rounded = std::nearbyint(FParams.Items(next++).GetValue());
        if (auto* value = QueryIntf<IOrdinalValue>(param->Value()).Get())
          value->SetValue(static_cast<int32_t>(std::clamp<long double>(rounded, MinIntParam, MaxIntParam)));
        break;
      }
      default:
        // A parameter of another type still uses up its value, so the ones after it keep their
        // positions.
        ++next;
        break;
    }
  }
}

void TFractintImporter::SetUserFormulaParams() {
  TFormula& formula = FLayer->GetFormula();
  // Values go in pairs to p1, p2 and so on: p2 takes the third and fourth. A last value without a
  // partner is not used.
  for (int32_t k = 1; k <= FParams.Count() / 2; ++k) {
    if (TParam* param = FindParam(formula, "p" + std::to_string(k), tyComplex))
      if (auto* value = QueryIntf<IComplexValue>(param->Value()).Get())
        value->SetTexts(FParams.Items(2 * k - 2).GetText(), FParams.Items(2 * k - 1).GetText());
  }
  for (int32_t i = 1; i <= FFunctions.Count(); ++i) {
    // Function parameters have a name space of their own, which FindParam does not search; fn1
    // takes the first name.
    TParam* param = formula.Params().Find("fn" + std::to_string(i), nsFunctions);
    if (param != nullptr && param->Type() == tyFunction)
      SetFunctionName(*param, FFunctions.Get(i - 1));
  }
}

// Does nothing when the entry has no integer parameter of that name, so callers can set values
// that only some entries know.
void TFractintImporter::SetIntegerParam(TAbstractFormula& slot, const std::string& name, int32_t value) {
  if (TParam* param = FindParam(slot, name, tyInt))
    if (auto* ordinal = QueryIntf<IOrdinalValue>(param->Value()).Get()) ordinal->SetValue(value);
}

// Takes the value as text, so that digits from the parameter entry reach the parameter without a
// conversion here.
void TFractintImporter::SetFloatParam(TAbstractFormula& slot, const std::string& name, const std::string& text) {
  if (TParam* param = FindParam(slot, name, tyFloat))
    if (auto* value = QueryIntf<IFloatValue>(param->Value()).Get()) value->SetText(text);
}

void TFractintImporter::SetBooleanParam(TAbstractFormula& slot, const std::string& name, bool value) {
  // Booleans are written through the same ordinal interface as integers, as 1 or 0.
  if (TParam* param = FindParam(slot, name, tyBool))
    if (auto* ordinal = QueryIntf<IOrdinalValue>(param->Value()).Get()) ordinal->SetValue(value ? 1 : 0);
}

}  // namespace zv
