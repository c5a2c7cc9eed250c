/*
 * Loads, range-checks and saves the program's settings, grouped into sections that TConfigManager
 * owns. A section's Serialize serves both directions: it hands the current field and a default to
 * the serializer and assigns the result back, so loading and saving use the same keys. LoadAll
 * reads the sections and then keeps an image of each; SaveAll compares with those images, writes
 * inside one batch and replaces the images only after the commit. ConfigManager() gives the shared
 * manager, loaded on first use. Window and dock bar layouts go through an installable hook that
 * does nothing by default.
 */
#include "framework/GenSetup.h"

#include "platform/AsciiText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "foundation/CommonUtils.h"
#include "foundation/GenProgram.h"
#include "foundation/GenUtils.h"
#include "foundation/ShellUtils.h"
#include "platform/Hook.h"
#include "platform/UserFolders.h"

namespace zv {

namespace {

// Indexed by the slot numbers GetMouseAction computes, and appended to MouseLeft and MouseRight to
// form setting names such as MouseLeftShiftClick. Reordering the names would attach stored actions
// to other clicks.
constexpr const char* kMouseSlotNames[MouseSlotCount] = {"Click",     "ShiftClick",     "CtrlClick",
                                                        "AltClick",  "ShiftCtrlClick", "CtrlAltClick"};
constexpr std::array<std::int32_t, MouseSlotCount> kMouseLeftDefaults = {maSelect, maZoom,    maDrag,
                                                                        maRotate, maStretch, maSkew};
// Only the plain right click has an action by default; the other slots hold 0, the value
// GetMouseAction also returns for buttons other than 0 and 1.
constexpr std::array<std::int32_t, MouseSlotCount> kMouseRightDefaults = {maPopupMenu, 0, 0, 0, 0, 0};

// Indexed by the fk constants, so the order must follow theirs. The names are also the setting
// names in the store, and an entry left out at the end would be a null pointer.
constexpr const char* kFolderKeys[FolderKindCount] = {"Open",      "Fractal",  "Export",        "System",
                                                      "Parameter", "Gradient", "Formula",       "FormulaPublic",
                                                      "FormulaHelp", "Image"};

// Window sizes and positions, in pixels, beyond any screen.
constexpr std::int32_t kMaxWindowExtent = 32767;
// The open dialog's filter index counts from 1 over the file types' filters.
constexpr std::int32_t kMaxFilterIndex = 64;
// Font sizes in points (0: the default size), and the style bits (bold, italic, underline, strike-out).
constexpr std::int32_t kMaxFontSize = 200;
// Four flags, 1 + 2 + 4 + 8, so the range 0 to 15 admits every combination.
constexpr std::int32_t kFontStyleBits = 15;

// The thread counts are bounded so that a damaged store cannot start millions of threads.
constexpr std::int32_t kThreadsPerProcessorLimit = 64;

// At least 1 whatever the count says, which keeps the thread defaults and the thread limit from
// falling below the allowed minimum of 1.
std::int32_t Processors() { return std::max(1, ProcessorCount()); }

// Every whole number read from the settings carries the range its key allows (the range of its control in
// the Options dialog where it has one): a damaged or hand-edited store cannot ask for more.
std::int32_t IntRange(TStructuredSerializer& s, const std::string& name, std::int32_t value, std::int32_t defaultValue,
                      std::int32_t min, std::int32_t max) {
  // An out-of-range number moves to the nearest limit, not to the default: a stored TabSize of 40
  // becomes 16, not 2.
  return ClampInt(s.SerializeIntegerValue(name, value, defaultValue), min, max);
}

bool Bool(TStructuredSerializer& s, const std::string& name, bool value, bool defaultValue) {
  return SerializeBooleanDefault(s, name, value, defaultValue);
}

std::string Text(TStructuredSerializer& s, const std::string& name, const std::string& value,
                 const std::string& defaultValue) {
  // The result goes into a local string, so value may refer to the very field the caller then
  // assigns.
  std::string result;
  s.SerializeStringValue(name, value, defaultValue, result);
  return result;
}

double FloatRange(TStructuredSerializer& s, const char* name, double value, double defaultValue, double min,
                  double max) {
  return ClampFloat(s.SerializeFloatValue(name, value, defaultValue), min, max);
}

// The user-interface font as it is now: the default of the stored font settings.
TFontSettings CurrentUiFont() {
  // Style is not taken from the live font and keeps the initial value of TFontSettings.
  TFontSettings font;
  font.Name = UiFont().Name;
  font.Size = UiFont().Size;
  return font;
}

// The program folder is read-only here, so files the program writes live in the program data folder.
std::string ProgramDataFolder() { return JoinPath(XdgDataHome(), "zarvex-orbita"); }

// Text of nothing but white space gives an empty string, which SetSearchPathsText relies on to
// drop blank entries.
std::string TrimWhiteSpace(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string FormatCopyrightNotice(const std::string& word, const std::string& owner) {
  std::time_t now = std::time(nullptr);
  // localtime_r fills this local struct, whereas localtime would use a static buffer shared
  // between threads.
  std::tm parts {};
  ::localtime_r(&now, &parts);
  // tm_year counts from 1900, so a value of 100 gives 2000.
  return word + " \xA9 " + std::to_string(parts.tm_year + 1900) + " by " + owner + ".";
}

// The prefix lets several fonts live in one store: with "UIFont" the settings are UIFontName,
// UIFontSize and UIFontStyle.
void TFontSettings::Serialize(TStructuredSerializer& serializer, const std::string& prefix,
                              const TFontSettings& defaults) {
  serializer.SerializeStringValue(prefix + "Name", Name, defaults.Name, Name);
  Size = IntRange(serializer, prefix + "Size", Size, defaults.Size, 0, kMaxFontSize);
  Style = IntRange(serializer, prefix + "Style", Style, defaults.Style, 0, kFontStyleBits);
}

// ---- Fractal

TFractalConfiguration::TFractalConfiguration()
    : MaxThreads(4 * Processors()),
      MinThreads(Processors()),
      MouseLeft(kMouseLeftDefaults),
      MouseRight(kMouseRightDefaults) {}

// A slot out of range gives an empty string and not a null pointer, so the result can be used as
// text without a check.
const char* TFractalConfiguration::MouseSlotName(int slot) {
  return slot >= 0 && slot < MouseSlotCount ? kMouseSlotNames[slot] : "";
}

void TFractalConfiguration::Serialize(TStructuredSerializer& s) {
  const std::int32_t processors = Processors();
  // The limit follows the processors found now, so a store copied from a larger machine is cut
  // down to fit. With 8 processors it is 64 * 8 = 512 threads, while the defaults are 32 for
  // MaxThreads and 8 for MinThreads.
  const std::int32_t threadLimit = kThreadsPerProcessorLimit * processors;
  Animation = IntRange(s, "Animation", Animation, 1, 0, 2);
  AnimationDuration = IntRange(s, "AnimationDuration", AnimationDuration, 1000, 100, 10000);
  AnimationLimitSize = Bool(s, "AnimationLimitSize", AnimationLimitSize, true);
  AnimationMaxHeight = IntRange(s, "AnimationMaxHeight", AnimationMaxHeight, 768, 120, INT32_MAX);
  AnimationMaxWidth = IntRange(s, "AnimationMaxWidth", AnimationMaxWidth, 1024, 160, INT32_MAX);
  ArbitraryPrecision = IntRange(s, "ArbitraryPrecision", ArbitraryPrecision, 1, 0, 2);
  // The whole 32-bit range is accepted and the mask then keeps the low 24 bits: -1 becomes
  // 0xFFFFFF and 0x01000000 becomes 0.
  BackgroundColor = IntRange(s, "BackgroundColor", BackgroundColor, 0, INT32_MIN, INT32_MAX) & 0xFFFFFF;
  ColorCyclingSpeed = IntRange(s, "ColorCyclingSpeed", ColorCyclingSpeed, 2, 1, 400);
  CompressParameters = Bool(s, "CompressParameters", CompressParameters, true);
  CrosshairCursor = Bool(s, "CrosshairCursor", CrosshairCursor, false);
  DefaultComments = Text(s, "DefaultComments", DefaultComments, "");
  DefaultCopyright = Text(s, "DefaultCopyright", DefaultCopyright, "Copyright");
  DefaultEntry = Text(s, "DefaultEntry", DefaultEntry, "");
  DefaultFile = Text(s, "DefaultFile", DefaultFile, "");
  DefaultGamma = FloatRange(s, "DefaultGamma", DefaultGamma, 2.5, 0.1, 10);
  DefaultHeight = IntRange(s, "DefaultHeight", DefaultHeight, 480, 30, INT32_MAX);
  DefaultResolution = FloatRange(s, "DefaultResolution", DefaultResolution, 300, 1, 10000);
  DefaultWidth = IntRange(s, "DefaultWidth", DefaultWidth, 640, 40, INT32_MAX);
  FormulaLabelWidth = IntRange(s, "FormulaLabelWidth", FormulaLabelWidth, 0, 0, kMaxWindowExtent);
  MaxHeight = IntRange(s, "MaxHeight", MaxHeight, 2400, 120, INT32_MAX);
  MaxThreads = IntRange(s, "MaxThreads", MaxThreads, 4 * processors, 1, threadLimit);
  MaxWidth = IntRange(s, "MaxWidth", MaxWidth, 3200, 160, INT32_MAX);
  MinThreads = IntRange(s, "MinThreads", MinThreads, processors, 1, threadLimit);
  // Two settings per slot, one for each button, each with the default of its own slot.
  for (int slot = 0; slot < MouseSlotCount; ++slot) {
    auto i = static_cast<std::size_t>(slot);
    MouseLeft[i] = IntRange(s, std::string("MouseLeft") + kMouseSlotNames[slot], MouseLeft[i], kMouseLeftDefaults[i], 0, 7);
    MouseRight[i] =
        IntRange(s, std::string("MouseRight") + kMouseSlotNames[slot], MouseRight[i], kMouseRightDefaults[i], 0, 7);
  }
  NewAction = IntRange(s, "NewAction", NewAction, 0, 0, 1);
  PreviewFramesPerSecond = FloatRange(s, "PreviewFramesPerSecond", PreviewFramesPerSecond, 10, 1, 50);
  SaveWhenClosing = Bool(s, "SaveWhenClosing", SaveWhenClosing, true);
  SelectMode = IntRange(s, "SelectMode", SelectMode, 0, 0, 1);
  SoundEnabled = Bool(s, "SoundEnabled", SoundEnabled, false);
  SoundFile = Text(s, "SoundFile", SoundFile, "");
  SwitchOptions = IntRange(s, "SwitchOptions", SwitchOptions, 15, 0, 15);
  UseParameterAspect = Bool(s, "UseParameterAspect", UseParameterAspect, true);
  UseParameterGamma = Bool(s, "UseParameterGamma", UseParameterGamma, true);
  UseParameterResolution = Bool(s, "UseParameterResolution", UseParameterResolution, true);
  UseParameterSize = Bool(s, "UseParameterSize", UseParameterSize, true);
  ZoomDestination = IntRange(s, "ZoomDestination", ZoomDestination, 0, 0, 1);
  ZoomFactor = IntRange(s, "ZoomFactor", ZoomFactor, 0, 0, 4);
  ZoomShiftFactor = IntRange(s, "ZoomShiftFactor", ZoomShiftFactor, 2, 0, 4);
}

std::int32_t TFractalConfiguration::GetMouseAction(int button, unsigned shift) const {
  const bool ctrl = shift & ssCtrl, alt = shift & ssAlt, shiftDown = shift & ssShift;
  int slot = 0;
  // Pairs are tested before single keys, or Ctrl+Shift would be taken for Ctrl alone. Combinations
  // without a slot of their own go to the first test that matches: Shift+Alt gives slot 1 and
  // Ctrl+Shift+Alt gives slot 4.
  if (ctrl && shiftDown)
    slot = 4;
  else if (ctrl && alt)
    slot = 5;
  else if (ctrl)
    slot = 2;
  else if (shiftDown)
    slot = 1;
  else if (alt)
    slot = 3;
  if (button == 0) return GetMouseLeftAction(slot);
  if (button == 1) return GetMouseRightAction(slot);
  return 0;
}

std::string TFractalConfiguration::GetCopyrightNotice() const {
  // FGeneral is set by the TConfigManager constructor and not owned here. Without it the owner's
  // part of the notice is empty.
  return FormatCopyrightNotice(DefaultCopyright, FGeneral ? FGeneral->Owner : std::string());
}

std::string TFractalConfiguration::GetDefaultComments() const {
  static const std::string placeholder = "$copyright";
  const std::string notice = GetCopyrightNotice();
  // The search runs on the folded copy while the pieces are cut from DefaultComments, so the
  // offsets must agree in both. Folding ASCII letters only swaps single bytes and keeps them
  // aligned.
  const std::string folded = LowerAscii(DefaultComments);
  std::string result;
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = folded.find(placeholder, pos);
    if (hit == std::string::npos) break;
    result += DefaultComments.substr(pos, hit - pos) + notice;
    // pos advances in the source text, not in the result, so a notice that itself contains the
    // placeholder is not expanded again and the loop ends.
    pos = hit + placeholder.size();
  }
  return result + DefaultComments.substr(pos);
}

// ---- Gradient

TGradientConfiguration::TGradientConfiguration() : Height(ScaleForDpi(367)), Width(ScaleForDpi(446)) {}

void TGradientConfiguration::Serialize(TStructuredSerializer& s) {
  CommentsBar = Bool(s, "CommentsBar", CommentsBar, false);
  ControlBar = Bool(s, "ControlBar", ControlBar, true);
  DefaultEntry = Text(s, "DefaultEntry", DefaultEntry, "");
  DefaultFile = Text(s, "DefaultFile", DefaultFile, "");
  // The scaled 367 here and 446 for Width repeat the constructor's values, so a missing key gives
  // the size a new object starts with. Change both places together.
  Height = IntRange(s, "Height", Height, ScaleForDpi(367), 1, kMaxWindowExtent);
  HSLColorBar = Bool(s, "HSLColorBar", HSLColorBar, false);
  OpacityBar = Bool(s, "OpacityBar", OpacityBar, false);
  PreviewEnabled = Bool(s, "PreviewEnabled", PreviewEnabled, true);
  RGBColorBar = Bool(s, "RGBColorBar", RGBColorBar, true);
  Width = IntRange(s, "Width", Width, ScaleForDpi(446), 1, kMaxWindowExtent);
}

// ---- Render

void TRenderConfiguration::SetJobCount(std::int32_t count) {
  // Clamping before the resize keeps a negative count from turning into a huge size_t. A smaller
  // count drops the jobs at the end.
  FJobs.resize(static_cast<std::size_t>(ClampInt(count, 0, MaxJobCount)));
}

void TRenderConfiguration::Serialize(TStructuredSerializer& s) {
  // The count comes first because it sizes FJobs for the loop. With a JobCount of 2 the loop
  // handles JobCalculating0, JobId0 and JobHeld0, then the same three names ending in 1.
  SetJobCount(IntRange(s, "JobCount", GetJobCount(), 0, 0, MaxJobCount));
  for (std::size_t i = 0; i < FJobs.size(); ++i) {
    const std::string index = std::to_string(i);
    FJobs[i].Calculating = Bool(s, "JobCalculating" + index, FJobs[i].Calculating, false);
    FJobs[i].Id = IntRange(s, "JobId" + index, FJobs[i].Id, 0, 0, 65535);
    FJobs[i].Held = Bool(s, "JobHeld" + index, FJobs[i].Held, false);
  }
  SoundEnabled = Bool(s, "SoundEnabled", SoundEnabled, false);
  SoundFile = Text(s, "SoundFile", SoundFile, "");
}

// ---- Editor

namespace {
// Used by the constructor and by Serialize, so a new object and an empty store get the same font.
const TFontSettings kEditorFont{"Courier New", 10, 0};
}

TEditorConfiguration::TEditorConfiguration() : Font(kEditorFont) { Templates.SetDefaults(); }

void TEditorConfiguration::Serialize(TStructuredSerializer& s) {
  // The syntax attributes sit in a nested list of their own, so their setting names cannot clash
  // with the editor's.
  SerializeObjectList(s, "Syntax", [this](TStructuredSerializer& item) { Attributes.Serialize(item); });
  AutoIndent = Bool(s, "AutoIndent", AutoIndent, true);
  // Negative positions are allowed, since a monitor left of or above the primary one has negative
  // coordinates.
  FindLeft = IntRange(s, "FindLeft", FindLeft, -1, -kMaxWindowExtent, kMaxWindowExtent);
  FindTop = IntRange(s, "FindTop", FindTop, -1, -kMaxWindowExtent, kMaxWindowExtent);
  Font.Serialize(s, "Font", kEditorFont);
  LineNumbers = Bool(s, "LineNumbers", LineNumbers, false);
  ReplaceLeft = IntRange(s, "ReplaceLeft", ReplaceLeft, -1, -kMaxWindowExtent, kMaxWindowExtent);
  ReplaceTop = IntRange(s, "ReplaceTop", ReplaceTop, -1, -kMaxWindowExtent, kMaxWindowExtent);
  SmartHome = Bool(s, "SmartHome", SmartHome, false);
  SmartTab = Bool(s, "SmartTab", SmartTab, true);
  TabCharacters = Bool(s, "TabCharacters", TabCharacters, false);
  TabSize = IntRange(s, "TabSize", TabSize, 2, 1, 16);
  Templates.Serialize(s);
  // A store without templates ends up with the default ones, so an empty template list does not
  // survive a load.
  if (Templates.Count() == 0) Templates.SetDefaults();
}

// ---- Browser

TBrowserConfiguration::TBrowserConfiguration() : EntryFont(CurrentUiFont()) {}

namespace {

// A kind's place in the arrays by kind.
std::size_t KindPlace(const TFileType* type) { return static_cast<std::size_t>(KindNumber(type->GetKind())); }

// position counts only the kinds that carry the flag, in the order KindsWith lists them, and is
// not a kind number. A position out of range gives nullptr.
TFileType* KindAt(std::uint8_t flag, int position) {
  const std::vector<TFileType*> kinds = FileTypeList().KindsWith(flag);
  return position >= 0 && position < static_cast<int>(kinds.size()) ? kinds[static_cast<std::size_t>(position)]
                                                                     : nullptr;
}

}  // namespace

// Valid positions for GetBrowseType run from 0 to this count less one; GetPreviewType pairs with
// PreviewTypeCount in the same way.
int TBrowserConfiguration::BrowseTypeCount() { return static_cast<int>(FileTypeList().KindsWith(ffBrowsed).size()); }
int TBrowserConfiguration::PreviewTypeCount() {
  return static_cast<int>(FileTypeList().KindsWith(ffPreviewEntry).size());
}
TFileType* TBrowserConfiguration::GetBrowseType(int position) { return KindAt(ffBrowsed, position); }
TFileType* TBrowserConfiguration::GetPreviewType(int position) { return KindAt(ffPreviewEntry, position); }

// This and the following accessors go to the root type first, so types with a common root share
// one remembered value. The at() call throws std::out_of_range for a kind without a place in the
// array.
std::string TBrowserConfiguration::GetLastFileName(TFileType* type) const {
  return FLastFileNames.at(KindPlace(type->RootType()));
}
void TBrowserConfiguration::SetLastFileName(TFileType* type, const std::string& fileName) {
  FLastFileNames.at(KindPlace(type->RootType())) = fileName;
}
std::string TBrowserConfiguration::GetPreviewEntry(TFileType* type) const {
  return FPreviewEntries.at(KindPlace(type->RootType()));
}
void TBrowserConfiguration::SetPreviewEntry(TFileType* type, const std::string& entry) {
  FPreviewEntries.at(KindPlace(type->RootType())) = entry;
}
std::string TBrowserConfiguration::GetPreviewFileName(TFileType* type) const {
  return FPreviewFileNames.at(KindPlace(type->RootType()));
}
void TBrowserConfiguration::SetPreviewFileName(TFileType* type, const std::string& fileName) {
  FPreviewFileNames.at(KindPlace(type->RootType())) = fileName;
}

void TBrowserConfiguration::Serialize(TStructuredSerializer& s) {
  // The default is the user-interface font in force now, not the one the constructor saw;
  // General's Serialize may have changed it in between.
  TFontSettings fontDefault = CurrentUiFont();
  EntryFont.Serialize(s, "EntryFont", fontDefault);
  // The setting name contains the type's name, so renaming a type loses its remembered file. A
  // type named Gradient would use LastGradientFileName.
  for (TFileType* type : FileTypeList().KindsWith(ffBrowsed)) {
    std::string& field = FLastFileNames.at(KindPlace(type));
    field = Text(s, "Last" + type->GetName() + "FileName", field, "");
  }
  LastLocation = Text(s, "LastLocation", LastLocation, "");
  // Here the type's name comes first, and each type has two settings, such as GradientPreviewEntry
  // and GradientPreviewFileName for a type named Gradient.
  for (TFileType* type : FileTypeList().KindsWith(ffPreviewEntry)) {
    std::string& entry = FPreviewEntries.at(KindPlace(type));
    entry = Text(s, type->GetName() + "PreviewEntry", entry, "");
    std::string& file = FPreviewFileNames.at(KindPlace(type));
    file = Text(s, type->GetName() + "PreviewFileName", file, "");
  }
  PreviewCacheSize = IntRange(s, "PreviewCacheSize", PreviewCacheSize, 1024, 0, 1000000);
  // The current value is its own default, so a missing key leaves the field as it was.
  PreviewCacheUsage = IntRange(s, "PreviewCacheUsage", PreviewCacheUsage, PreviewCacheUsage, 0, 1);
  PreviewHeight = IntRange(s, "PreviewHeight", PreviewHeight, 90, 1, 480);
  PreviewWidth = IntRange(s, "PreviewWidth", PreviewWidth, 120, 1, 640);
}

// ---- General

void TGeneralConfiguration::Serialize(TStructuredSerializer& s) {
  // Taken before UIFont is applied, so it describes the font in force on entry and can be compared
  // with the result below.
  TFontSettings fontDefault = CurrentUiFont();
  // A configuration that has no font yet starts from the current one, so that saving does not
  // store an empty name.
  if (UIFont.Name.empty()) UIFont = fontDefault;
  UIFont.Serialize(s, "UIFont", fontDefault);
  // A side effect of Serialize: a font that differs from the one in force becomes the program's
  // font at once, whether settings are being read or written. Only the name and the size are
  // passed on, not the style.
  if (!(UIFont == fontDefault)) SetUiFont(TFontSpec{UIFont.Name, UIFont.Size});
  CheckAssocAtStartup = IntRange(s, "CheckAssocAtStartup", CheckAssocAtStartup, 2, 0, 2);
  // The store holds an index into the export formats, so the upper limit is the count less one.
  // Reordering the formats would change what stored numbers mean.
  ExportFormat =
      IntRange(s, "ExportFormat", ExportFormat, ExportFormatIndex(DefaultExportFormat), 0, ExportFormatCount - 1);
  ExportLayers = Bool(s, "ExportLayers", ExportLayers, false);
  ExportQuality = IntRange(s, "ExportQuality", ExportQuality, 90, 1, 100);
  ExportTransparency = Bool(s, "ExportTransparency", ExportTransparency, false);
  FileHistorySize = IntRange(s, "FileHistorySize", FileHistorySize, 9, 0, 9);
  FormulaServer = Text(s, "FormulaServer", FormulaServer, DefaultFormulaServer);
  GenerateSSE2Code = Bool(s, "GenerateSSE2Code", GenerateSSE2Code, false);
  GenerateWarnings = Bool(s, "GenerateWarnings", GenerateWarnings, true);
  HideMsgUponSuccess = Bool(s, "HideMsgUponSuccess", HideMsgUponSuccess, true);
  // Not clamped, and the current value is the default, so a store without this key leaves the
  // field alone.
  LastFormulaUpdate = s.SerializeFloatValue("LastFormulaUpdate", LastFormulaUpdate, LastFormulaUpdate);
  OpenFormat = IntRange(s, "OpenFormat", OpenFormat, 0, 0, kMaxFilterIndex);
  Owner = Text(s, "Owner", Owner, "");
  RunTimeMessageCount = IntRange(s, "RunTimeMessageCount", RunTimeMessageCount, 100, 10, 1000000);
  RunTimeMessagePosition = Bool(s, "RunTimeMessagePosition", RunTimeMessagePosition, true);
  ShowAnimationBar = Bool(s, "ShowAnimationBar", ShowAnimationBar, true);
  ShowHints = Bool(s, "ShowHints", ShowHints, true);
  ShowToolbar = Bool(s, "ShowToolbar", ShowToolbar, true);
  ShowStatusBar = Bool(s, "ShowStatusBar", ShowStatusBar, true);
  StartupAction = IntRange(s, "StartupAction", StartupAction, 4, 0, 4);
  StartupWelcome = Bool(s, "StartupWelcome", StartupWelcome, true);
  ToolInputDelay = IntRange(s, "ToolInputDelay", ToolInputDelay, 500, -1, 5000);
  WallpaperColors = IntRange(s, "WallpaperColors", WallpaperColors, 0, 0, 1);
  WallpaperMode = IntRange(s, "WallpaperMode", WallpaperMode, 0, 0, 2);
  WallpaperFile = Text(s, "WallpaperFile", WallpaperFile, "");
  WindowBar = Bool(s, "WindowBar", WindowBar, true);
}

// ---- Folder

TFolderConfiguration::TFolderConfiguration() {
  // Open and Export start in the documents folder and the other kinds start empty; Serialize
  // repeats these defaults for missing keys.
  FFolders[fkOpen] = AddTrailingDelimiter(GetMyDocumentsFolder());
  FFolders[fkExport] = FFolders[fkOpen];
  RebuildSearchList();
}

const char* TFolderConfiguration::FolderKey(int kind) {
  return kind >= 0 && kind < FolderKindCount ? kFolderKeys[kind] : "";
}

// An invalid kind throws std::out_of_range, a negative one too, as it converts to a huge index.
// The search list is rebuilt because the formula folder is its first entry.
void TFolderConfiguration::SetFolder(int kind, const std::string& path) {
  FFolders.at(static_cast<std::size_t>(kind)) = AddTrailingDelimiter(path);
  RebuildSearchList();
}

// Replaces the search paths by the pieces between the ';' signs, trimmed and without blank ones.
// "fmt; ;/data" gives two paths: fmt below the program folder, and /data.
void TFolderConfiguration::SetSearchPathsText(const std::string& text) {
  FSearchPaths.clear();
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(';', start);
    std::string piece = TrimWhiteSpace(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!piece.empty()) {
      piece = AddTrailingDelimiter(piece);
      // Relative entries are tied to the program folder here, so the current directory plays no
      // part later. GetSearchPathsText therefore returns the full paths, and these are what a save
      // stores.
      if (IsRelativePath(piece)) piece = GetProgramFolder() + piece;
      FSearchPaths.push_back(piece);
    }
    // Tested after the piece is handled, so the text behind the last ';' counts as an entry too.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  RebuildSearchList();
}

// The blank after each ';' is trimmed again by SetSearchPathsText, so the text parses back into
// the same paths. A path must not itself contain a ';'.
std::string TFolderConfiguration::GetSearchPathsText() const {
  std::string result;
  for (std::size_t i = 0; i < FSearchPaths.size(); ++i) {
    if (i > 0) result += "; ";
    result += FSearchPaths[i];
  }
  return result;
}

// The formula folder comes ahead of the configured paths and keeps its place even when empty.
// FSearchList is a separate copy, so a change to either source has to be followed by this call.
void TFolderConfiguration::RebuildSearchList() {
  FSearchList.clear();
  FSearchList.push_back(FFolders[fkFormula]);
  FSearchList.insert(FSearchList.end(), FSearchPaths.begin(), FSearchPaths.end());
}

void TFolderConfiguration::Serialize(TStructuredSerializer& s) {
  const std::string documents = AddTrailingDelimiter(GetMyDocumentsFolder());
  for (int kind = 0; kind < FolderKindCount; ++kind) {
    const std::string defaultValue = kind == fkOpen || kind == fkExport ? documents : std::string();
    // Assigned directly and not through SetFolder, which would rebuild the search list once per
    // folder; the rebuild at the end of Serialize covers them all.
    std::string& folder = FFolders[static_cast<std::size_t>(kind)];
    folder = AddTrailingDelimiter(Text(s, kFolderKeys[kind], folder, defaultValue));
  }
  // The current paths are their own default, so a missing key keeps them.
  const std::string searchPaths = GetSearchPathsText();
  SetSearchPathsText(Text(s, "SearchPaths", searchPaths, searchPaths));
  RememberExportFolder = Bool(s, "RememberExportFolder", RememberExportFolder, true);
  RememberFractalFolder = Bool(s, "RememberFractalFolder", RememberFractalFolder, true);
  RememberOpenFolder = Bool(s, "RememberOpenFolder", RememberOpenFolder, true);
  RebuildSearchList();
}

// ---- Server

namespace {
std::string DefaultLogFileName() { return JoinPath(ProgramDataFolder(), "Server.log"); }
}  // namespace

TServerConfiguration::TServerConfiguration() : LogFileName(DefaultLogFileName()) {}

void TServerConfiguration::Serialize(TStructuredSerializer& s) {
  // Held for the whole pass, so a thread that takes the same lock cannot see half-updated
  // settings, such as a new LogFileName with the old LogEnabled.
  TLocker<TServerConfiguration> lock(*this);
  FilterEnabled = Bool(s, "FilterEnabled", FilterEnabled, false);
  LogEnabled = Bool(s, "LogEnabled", LogEnabled, true);
  LogFileName = Text(s, "LogFileName", LogFileName, DefaultLogFileName());
  Password = Text(s, "Password", Password, "");
  PasswordRequired = Bool(s, "PasswordRequired", PasswordRequired, false);
  Port = s.SerializeIntegerValue("Port", Port, DefaultPort);
  // Unlike the clamped settings, a port outside 1 to 65535 falls back to the default: 70000 gives
  // DefaultPort, not 65535.
  if (Port < 1 || Port > 65535) Port = DefaultPort;
  Priority = IntRange(s, "Priority", Priority, 2, 0, 3);
  Filters.Serialize(s);
}

// ---- the manager

TConfigManager::TConfigManager(TSettingsStore* store) : FStore(store) {
  // The longest result is 23 characters of fixed text, two numbers of up to 11 characters, a point
  // and a backslash, 47 in all, so it is not cut off.
  char root[64];
  const TProgramVersion& version = ProgramInformation().GetVersion();
  std::snprintf(root, sizeof root, "Software\\Zarvex Orbita\\%d.%d\\", static_cast<int>(version.FMajor),
                static_cast<int>(version.FMinor));
  // Each pair of major and minor version has its own settings: version 5.3 gives a key ending in
  // "5.3\". The closing backslash lets OpenReader and OpenWriter append a subkey directly.
  FRootKey = root;
  Fractal = std::make_unique<TFractalConfiguration>();
  Gradient = std::make_unique<TGradientConfiguration>();
  Editor = std::make_unique<TEditorConfiguration>();
  Browser = std::make_unique<TBrowserConfiguration>();
  Render = std::make_unique<TRenderConfiguration>();
  General = std::make_unique<TGeneralConfiguration>();
  Folder = std::make_unique<TFolderConfiguration>();
  Server = std::make_unique<TServerConfiguration>();
  Fractal->FGeneral = General.get();
}

TConfigManager::~TConfigManager() {
  Server.reset();
  Folder.reset();
  General.reset();
  Render.reset();
  Browser.reset();
  Editor.reset();
  Gradient.reset();
  Fractal.reset();
}

// This is also the order of loading. General must stay ahead of Browser, because it can change the
// user-interface font that Browser takes as the default of its entry font.
const std::vector<std::string>& TConfigManager::SectionNames() {
  static const std::vector<std::string> names = {"General", "Fractal", "Gradient", "Render",
                                                 "Editor",  "Browser", "Folder",   "Server"};
  return names;
}

// Matches the section name without regard to ASCII case and runs that section's Serialize inside a
// list of its own. The list gets the spelling used below, not the caller's. An unknown name
// touches nothing and returns false.
bool TConfigManager::SerializeSection(TStructuredSerializer& serializer, const std::string& section) {
  const std::string wanted = LowerAscii(section);
  // The generic parameter lets one lambda serve all section types; they need a Serialize method
  // but no common base class.
  auto run = [&](const char* name, auto& object) {
    SerializeObjectList(serializer, name, [&object](TStructuredSerializer& item) { object.Serialize(item); });
  };
  if (wanted == "general") run("General", *General);
  else if (wanted == "fractal") run("Fractal", *Fractal);
  else if (wanted == "gradient") run("Gradient", *Gradient);
  else if (wanted == "render") run("Render", *Render);
  else if (wanted == "editor") run("Editor", *Editor);
  else if (wanted == "browser") run("Browser", *Browser);
  else if (wanted == "folder") run("Folder", *Folder);
  else if (wanted == "server") run("Server", *Server);
  else return false;
  return true;
}

// Server is left out because it is handled apart: LoadAll adds it through SerializeServer, and
// SaveAll selects it by the mode.
void TConfigManager::SerializeSections(TStructuredSerializer& serializer) {
  for (const std::string& name : SectionNames())
    if (name != "Server") SerializeSection(serializer, name);
}

void TConfigManager::SerializeServer(TStructuredSerializer& serializer) { SerializeSection(serializer, "Server"); }

// A store given to the constructor is borrowed and not deleted here; without one the default store
// is used.
TSettingsStore& TConfigManager::Store() const { return FStore ? *FStore : TSettingsStore::Default(); }

// Runs the section's ordinary Serialize against a capturing writer, so the image covers the same
// settings as a save. The side effects of Serialize, such as assigning clamped values, happen here
// too.
std::unique_ptr<TSettingsImage> TConfigManager::ImageOf(const std::string& section) {
  auto image = std::make_unique<TSettingsImage>();
  image->Capture([&](TStructuredSerializer& writer) { SerializeSection(writer, section); });
  return image;
}

void TConfigManager::LoadAll() {
  TSerializerRef reader = OpenReader();
  SerializeSections(*reader);
  SerializeServer(*reader);
  // The images hold the values after defaults and ranges were applied and are the state SaveAll
  // compares with. The lower-case keys must match its lookup.
  for (const std::string& name : SectionNames()) FSaved[LowerAscii(name)] = ImageOf(name);
}

void TConfigManager::SaveAll() { SaveAll(ProgramInformation().IsServerMode()); }

void TConfigManager::SaveAll(bool serverMode) {
  TSettingsStore& store = Store();
  // New images wait here until the commit has succeeded. If Commit throws, FSaved still describes
  // the last saved state, so the next SaveAll finds the same differences again.
  std::vector<std::pair<std::string, std::unique_ptr<TSettingsImage>>> saved;
  TUpdateBatch batch(store);
  for (const std::string& name : SectionNames()) {
    // Server mode saves the Server section alone, the normal mode all the others. With serverMode
    // false, General compares false with false and is saved, while Server compares true with false
    // and is skipped.
    if ((name == "Server") != serverMode) continue;
    const auto routine = [&](TStructuredSerializer& serializer) { SerializeSection(serializer, name); };
    const auto before = FSaved.find(LowerAscii(name));
    if (before != FSaved.end())
      SaveChangedSettings(store, FRootKey, *before->second, routine);
    else
      routine(*OpenWriter());  // nothing loaded to compare with: the whole section
    saved.emplace_back(LowerAscii(name), ImageOf(name));
  }
  batch.Commit();  // the one commit; raises when it fails
  for (auto& [name, image] : saved) FSaved[name] = std::move(image);
}

// Turns a failure of the settings store into a report and a false result. Other exceptions still
// reach the caller.
bool TConfigManager::SaveAllAtExit() {
  try {
    SaveAll();
    return true;
  } catch (const ESettingsStoreError& error) {
    TSettingsStore::ReportProblem(error.Message());
    return false;
  }
}

// subKey is appended to the root key as it is, so it must not begin with a backslash. LoadAll
// passes none and reads the sections from the root key itself.
TSerializerRef TConfigManager::OpenReader(const std::string& subKey) {
  return CreateRegistryReader(FRootKey + subKey, FStore);
}

TSerializerRef TConfigManager::OpenWriter(const std::string& subKey) {
  return CreateRegistryWriter(FRootKey + subKey, FStore);
}

// Each form has its own subkey: a form named Main is kept under Forms\Main.
std::string TConfigManager::GetFormKey(const std::string& formName) { return "Forms\\" + formName; }

// The adapter lives only for this call. When the hook returns none, as the default hook does,
// nothing is read and the form stays as it is.
void TConfigManager::LoadFormPlacement(void* form) {
  IFormLayoutHook& hook = FormLayoutHook();
  if (std::unique_ptr<IFormLayoutAdapter> adapter = hook.CreateFormAdapter(form))
    adapter->Load(*OpenFormReader(hook.FormName(form)));
}

void TConfigManager::SaveFormPlacement(void* form) {
  IFormLayoutHook& hook = FormLayoutHook();
  if (std::unique_ptr<IFormLayoutAdapter> adapter = hook.CreateFormAdapter(form))
    adapter->Save(*OpenFormWriter(hook.FormName(form)));
}

// Unlike forms, dock bars have no key by name: the fixed ToolsKey serves whichever bar is passed.
void TConfigManager::LoadDockBar(void* dockBar) {
  if (std::unique_ptr<IFormLayoutAdapter> adapter = FormLayoutHook().CreateDockBarAdapter(dockBar))
    adapter->Load(*OpenReader(ToolsKey));
}

void TConfigManager::SaveDockBar(void* dockBar) {
  if (std::unique_ptr<IFormLayoutAdapter> adapter = FormLayoutHook().CreateDockBarAdapter(dockBar))
    adapter->Save(*OpenWriter(ToolsKey));
}

namespace {

// Without a GUI there are no windows to lay out.
class TNoFormLayoutHook final : public IFormLayoutHook {
public:
  // Not reached from LoadFormPlacement or SaveFormPlacement while this hook is in use, because the
  // null adapter ends them first.
  std::string FormName(void*) override { return {}; }
  std::unique_ptr<IFormLayoutAdapter> CreateFormAdapter(void*) override { return nullptr; }
  std::unique_ptr<IFormLayoutAdapter> CreateDockBarAdapter(void*) override { return nullptr; }
};

IFormLayoutHook& NoFormLayoutHook() {
  static TNoFormLayoutHook none;
  return none;
}

// constinit makes the compiler reject an initializer that would need to run at start-up, so static
// initializers in other files can use the hook whatever their order.
constinit THook<IFormLayoutHook> formLayoutHook{&NoFormLayoutHook};

}  // namespace

IFormLayoutHook& FormLayoutHook() { return formLayoutHook.Get(); }

IFormLayoutHook* InstallFormLayoutHook(IFormLayoutHook* hook) { return formLayoutHook.Install(hook); }

TConfigManager& ConfigManager() {
  static TConfigManager manager;
  // The constructor only creates the sections with their defaults; this second static runs LoadAll
  // once, even when several threads call at the same time. If LoadAll throws, it stays
  // uninitialized and the next call loads again. Nothing that LoadAll reaches may call
  // ConfigManager(), as that would re-enter this initialization.
  static const bool loaded = (manager.LoadAll(), true);
  (void)loaded;
  return manager;
}

}  // namespace zv
