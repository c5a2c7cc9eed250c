#pragma once
// Every user setting of the main program: one settings class per section, each stored as one key under
// the program's root key, and the manager that owns the sections, loads them at start-up, saves them at
// exit, opens serializers for window layouts and tells listeners when the options dialog changed
// something. Each section has one settings routine that names its keys with their defaults and ranges;
// the same routine reads, writes and resets the section.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/GenNetwork.h"
#include "foundation/CommonClasses.h"
#include "foundation/GenClasses.h"
#include "foundation/RegistrySerializers.h"
#include "framework/GenEditorTemplates.h"
#include "framework/GenExportFormats.h"
#include "framework/GenFileTypes.h"
#include "framework/UiFormulaHighlighter.h"

namespace zv {

// A font as the settings keep it: "<prefix>Name", "<prefix>Size", "<prefix>Style".
struct TFontSettings {
  std::string Name;
  std::int32_t Size = 0;
  std::int32_t Style = 0;  // fsBold, fsItalic, fsUnderline, fsStrikeOut
  bool operator==(const TFontSettings&) const = default;
  void Serialize(TStructuredSerializer& serializer, const std::string& prefix, const TFontSettings& defaults);
};

// Mouse action slots (modifier suffixes) and actions.
constexpr int MouseSlotCount = 6;
constexpr int maNothing = 0, maSelect = 1, maDrag = 2, maZoom = 3, maRotate = 4, maStretch = 5, maSkew = 6,
              maPopupMenu = 7;
// Shift-state bits for GetMouseAction.
constexpr unsigned ssShift = 1, ssAlt = 2, ssCtrl = 4;

// "SwitchOptions" bits.
constexpr std::int32_t soNewWindow = 1, soUseSize = 2, soUseColoring = 4, soUseGradient = 8;

class TConfigManager;
class TGeneralConfiguration;

class TFractalConfiguration : public TObject {
public:
  TFractalConfiguration();
  void Serialize(TStructuredSerializer& serializer);

  std::int32_t Animation = 1;
  std::int32_t AnimationDuration = 1000;
  bool AnimationLimitSize = true;
  std::int32_t AnimationMaxHeight = 768;
  std::int32_t AnimationMaxWidth = 1024;
  std::int32_t ArbitraryPrecision = 1;
  std::int32_t BackgroundColor = 0;
  std::int32_t ColorCyclingSpeed = 2;
  bool CompressParameters = true;
  bool CrosshairCursor = false;
  std::string DefaultComments;
  std::string DefaultCopyright = "Copyright";
  std::string DefaultEntry;
  std::string DefaultFile;
  double DefaultGamma = 2.5;
  std::int32_t DefaultHeight = 480;
  double DefaultResolution = 300;
  std::int32_t DefaultWidth = 640;
  std::int32_t FormulaLabelWidth = 0;
  std::int32_t MaxHeight = 2400;
  std::int32_t MaxThreads;  // 4 × the processor count
  std::int32_t MaxWidth = 3200;
  std::int32_t MinThreads;  // the processor count
  std::array<std::int32_t, MouseSlotCount> MouseLeft;
  std::array<std::int32_t, MouseSlotCount> MouseRight;
  std::int32_t NewAction = 0;
  double PreviewFramesPerSecond = 10;
  bool SaveWhenClosing = true;
  std::int32_t SelectMode = 0;
  bool SoundEnabled = false;
  std::string SoundFile;
  std::int32_t SwitchOptions = 15;
  bool UseParameterAspect = true;
  bool UseParameterGamma = true;
  bool UseParameterResolution = true;
  bool UseParameterSize = true;
  std::int32_t ZoomDestination = 0;
  std::int32_t ZoomFactor = 0;
  std::int32_t ZoomShiftFactor = 2;

  // Slot 4 for Ctrl+Shift, 5 Ctrl+Alt, 2 Ctrl, 1 Shift, 3 Alt, else 0; button 0 left, 1 right, others 0.
  std::int32_t GetMouseAction(int button, unsigned shift) const;
  std::int32_t GetMouseLeftAction(int slot) const { return MouseLeft.at(static_cast<std::size_t>(slot)); }
  std::int32_t GetMouseRightAction(int slot) const { return MouseRight.at(static_cast<std::size_t>(slot)); }
  void SetMouseLeftAction(int slot, std::int32_t action) { MouseLeft.at(static_cast<std::size_t>(slot)) = action; }
  void SetMouseRightAction(int slot, std::int32_t action) { MouseRight.at(static_cast<std::size_t>(slot)) = action; }
  // The notice from "DefaultCopyright" and the General "Owner".
  std::string GetCopyrightNotice() const;
  // "DefaultComments" with every "$COPYRIGHT" (any case) replaced by the notice.
  std::string GetDefaultComments() const;

  static const char* MouseSlotName(int slot);  // "Click", "ShiftClick", ...

private:
  friend class TConfigManager;
  const TGeneralConfiguration* FGeneral = nullptr;  // for "Owner"; set by the manager
};

class TGradientConfiguration : public TObject {
public:
  TGradientConfiguration();
  void Serialize(TStructuredSerializer& serializer);

  bool CommentsBar = false;
  bool ControlBar = true;
  std::string DefaultEntry;  // empty: the built-in default gradient
  std::string DefaultFile;
  std::int32_t Height;
  bool HSLColorBar = false;
  bool OpacityBar = false;
  bool PreviewEnabled = true;
  bool RGBColorBar = true;
  std::int32_t Width;
};

// The saved render queue and its sound.
class TRenderConfiguration : public TObject {
public:
  void Serialize(TStructuredSerializer& serializer);

  // Job ids are 16-bit, so the queue holds at most this many jobs.
  static constexpr std::int32_t MaxJobCount = 65536;

  std::int32_t GetJobCount() const { return static_cast<std::int32_t>(FJobs.size()); }
  void SetJobCount(std::int32_t count);
  bool GetJobCalculating(int index) const { return FJobs.at(static_cast<std::size_t>(index)).Calculating; }
  void SetJobCalculating(int index, bool value) { FJobs.at(static_cast<std::size_t>(index)).Calculating = value; }
  std::int32_t GetJobId(int index) const { return FJobs.at(static_cast<std::size_t>(index)).Id; }
  void SetJobId(int index, std::int32_t id) { FJobs.at(static_cast<std::size_t>(index)).Id = id; }
  // A job restored from a backup waits for the user's Start, also after a restart.
  bool GetJobHeld(int index) const { return FJobs.at(static_cast<std::size_t>(index)).Held; }
  void SetJobHeld(int index, bool value) { FJobs.at(static_cast<std::size_t>(index)).Held = value; }

  bool SoundEnabled = false;
  std::string SoundFile;

private:
  struct TJob {
    bool Calculating = false;
    std::int32_t Id = 0;
    bool Held = false;
  };
  std::vector<TJob> FJobs;
};

class TEditorConfiguration : public TObject {
public:
  TEditorConfiguration();
  void Serialize(TStructuredSerializer& serializer);

  TSynZarvexOrbitaAttributes Attributes;  // stored in the subkey "Syntax"
  bool AutoIndent = true;
  std::int32_t FindLeft = -1;
  std::int32_t FindTop = -1;
  TFontSettings Font;
  bool LineNumbers = false;
  std::int32_t ReplaceLeft = -1;
  std::int32_t ReplaceTop = -1;
  bool SmartHome = false;
  bool SmartTab = true;
  bool TabCharacters = false;
  std::int32_t TabSize = 2;
  TEditorTemplateList Templates;
};

class TBrowserConfiguration : public TObject {
public:
  TBrowserConfiguration();
  void Serialize(TStructuredSerializer& serializer);

  // The kinds whose last file the section keeps (ffBrowsed) and those with a preview entry
  // (ffPreviewEntry), in table order; a position outside gives nullptr.
  static int BrowseTypeCount();
  static int PreviewTypeCount();
  static TFileType* GetBrowseType(int position);
  static TFileType* GetPreviewType(int position);

  // Each takes a kind and uses its root kind.
  std::string GetLastFileName(TFileType* type) const;
  void SetLastFileName(TFileType* type, const std::string& fileName);
  std::string GetPreviewEntry(TFileType* type) const;
  void SetPreviewEntry(TFileType* type, const std::string& entry);
  std::string GetPreviewFileName(TFileType* type) const;
  void SetPreviewFileName(TFileType* type, const std::string& fileName);

  TFontSettings EntryFont;
  std::string LastLocation;
  std::int32_t PreviewCacheSize = 1024;
  std::int32_t PreviewCacheUsage = 0;
  std::int32_t PreviewHeight = 90;
  std::int32_t PreviewWidth = 120;

private:
  std::array<std::string, FileTypeCount> FLastFileNames;  // by kind index
  std::array<std::string, FileTypeCount> FPreviewEntries;
  std::array<std::string, FileTypeCount> FPreviewFileNames;
};

// The formula collection's server, where the formula update looks for its index text.
constexpr const char* DefaultFormulaServer = "https://formulas.zarvex-orbita.net/";

class TGeneralConfiguration : public TObject {
public:
  void Serialize(TStructuredSerializer& serializer);

  TFontSettings UIFont;
  std::int32_t CheckAssocAtStartup = 2;
  std::int32_t ExportFormat = ExportFormatIndex(DefaultExportFormat);
  bool ExportLayers = false;
  std::int32_t ExportQuality = 90;
  bool ExportTransparency = false;
  std::int32_t FileHistorySize = 9;
  std::string FormulaServer = DefaultFormulaServer;
  bool GenerateSSE2Code = false;
  bool GenerateWarnings = true;
  bool HideMsgUponSuccess = true;
  double LastFormulaUpdate = 0;  // date and time of the last formula collection update
  std::int32_t OpenFormat = 0;
  std::string Owner;
  std::int32_t RunTimeMessageCount = 100;
  bool RunTimeMessagePosition = true;
  bool ShowAnimationBar = true;
  bool ShowHints = true;
  bool ShowToolbar = true;
  bool ShowStatusBar = true;
  std::int32_t StartupAction = 4;
  bool StartupWelcome = true;
  std::int32_t ToolInputDelay = 500;
  std::int32_t WallpaperColors = 0;
  std::int32_t WallpaperMode = 0;
  std::string WallpaperFile;
  bool WindowBar = true;
};

// Folder kinds.
constexpr int fkOpen = 0, fkFractal = 1, fkExport = 2, fkSystem = 3, fkParameter = 4, fkGradient = 5,
              fkFormula = 6, fkFormulaPublic = 7, fkFormulaHelp = 8, fkImage = 9;
constexpr int FolderKindCount = 10;

class TFolderConfiguration : public TObject {
public:
  TFolderConfiguration();
  void Serialize(TStructuredSerializer& serializer);

  static const char* FolderKey(int kind);  // "Open", "Fractal", ...

  // Folders carry a trailing delimiter; an empty folder stays empty.
  std::string GetFolder(int kind) const { return FFolders.at(static_cast<std::size_t>(kind)); }
  void SetFolder(int kind, const std::string& path);
  // Pieces separated by ";", trimmed; relative ones are taken from the program folder.
  void SetSearchPathsText(const std::string& text);
  std::string GetSearchPathsText() const;  // joined with "; "
  const std::vector<std::string>& GetSearchPaths() const { return FSearchPaths; }
  // The formula folder (even when empty), then the search paths: what the entry-file cache searches.
  const std::vector<std::string>& GetSearchList() const { return FSearchList; }
  void RebuildSearchList();

  bool RememberExportFolder = true;
  bool RememberFractalFolder = true;
  bool RememberOpenFolder = true;

private:
  std::array<std::string, FolderKindCount> FFolders;
  std::vector<std::string> FSearchPaths;
  std::vector<std::string> FSearchList;
};

// Locked: the server's connection threads read it.
class TServerConfiguration : public TLockedObject {
public:
  TServerConfiguration();
  void Serialize(TStructuredSerializer& serializer);

  static constexpr std::int32_t DefaultPort = 8691;

  bool FilterEnabled = false;
  bool LogEnabled = true;
  std::string LogFileName;  // "Server.log" in the program data folder
  // Kept only in the private settings store; never logged or shown.
  std::string Password;
  bool PasswordRequired = false;
  std::int32_t Port = DefaultPort;
  std::int32_t Priority = 2;
  // The addresses the server accepts when FilterEnabled is set; stored as the "Filter" list.
  TNetworkAddressFilterList Filters;
};

// ---- window layouts

// Loads and saves the layout of one window or dock bar; both run the same settings routine, so reading
// and writing name the same keys.
class IFormLayoutAdapter {
public:
  virtual ~IFormLayoutAdapter() = default;
  virtual void Load(TStructuredSerializer& serializer) = 0;
  virtual void Save(TStructuredSerializer& serializer) = 0;
};

// What the configuration asks of the GUI to keep window layouts. Windows and dock bars travel as opaque
// pointers; the GUI installs its hook at start-up, and without one nothing is loaded or saved.
class IFormLayoutHook {
public:
  virtual ~IFormLayoutHook() = default;
  // The form's component name, which names its key "Forms\<name>".
  virtual std::string FormName(void* form) = 0;
  // A new adapter for the form or the dock bar, or none.
  virtual std::unique_ptr<IFormLayoutAdapter> CreateFormAdapter(void* form) = 0;
  virtual std::unique_ptr<IFormLayoutAdapter> CreateDockBarAdapter(void* dockBar) = 0;
};

// The installed hook, else one without a GUI. InstallFormLayoutHook returns the hook it replaces; the
// installer keeps the hook alive until it is replaced. Main thread only.
IFormLayoutHook& FormLayoutHook();
IFormLayoutHook* InstallFormLayoutHook(IFormLayoutHook* hook);

class TConfigManager : public TLockedNotificationManager {
public:
  // No store means the process-wide one.
  explicit TConfigManager(TSettingsStore* store = nullptr);
  ~TConfigManager() override;

  // Created in this order, freed in reverse.
  std::unique_ptr<TFractalConfiguration> Fractal;
  std::unique_ptr<TGradientConfiguration> Gradient;
  std::unique_ptr<TEditorConfiguration> Editor;
  std::unique_ptr<TBrowserConfiguration> Browser;
  std::unique_ptr<TRenderConfiguration> Render;
  std::unique_ptr<TGeneralConfiguration> General;
  std::unique_ptr<TFolderConfiguration> Folder;
  std::unique_ptr<TServerConfiguration> Server;

  // "Software\Zarvex Orbita\<major>.<minor>\": each minor version has its own settings.
  const std::string& GetRootKey() const { return FRootKey; }

  // Reads every section; missing keys give the defaults. Reading never writes the store.
  void LoadAll();
  // Writes the sections, or in server mode only "Server"; raises ESettingsStoreError when the save fails.
  // After a load, only the values and lists changed since it are written.
  void SaveAll();
  void SaveAll(bool serverMode);
  // SaveAll for the end of the program, when no window is left: a failure is reported once through
  // the settings store's report (standard error by default) and the result is false.
  bool SaveAllAtExit();
  void SerializeSections(TStructuredSerializer& serializer);
  void SerializeServer(TStructuredSerializer& serializer);
  // One section by its key name (without case); false when there is no such section.
  bool SerializeSection(TStructuredSerializer& serializer, const std::string& section);
  // The section key names in their serialization order: General ... Folder, then Server.
  static const std::vector<std::string>& SectionNames();

  // A reader or writer on the root key + subKey; an empty name gives the root key itself.
  TSerializerRef OpenReader(const std::string& subKey = std::string());
  TSerializerRef OpenWriter(const std::string& subKey = std::string());
  // "Forms\<form name>".
  static std::string GetFormKey(const std::string& formName);
  TSerializerRef OpenFormReader(const std::string& formName) { return OpenReader(GetFormKey(formName)); }
  TSerializerRef OpenFormWriter(const std::string& formName) { return OpenWriter(GetFormKey(formName)); }
  // Window layouts through the installed layout hook: a form's placement under "Forms\<name>", the
  // arrangement of a dock bar's tool panels under "Tools". A failed save is reported by the store.
  void LoadFormPlacement(void* form);
  void SaveFormPlacement(void* form);
  void LoadDockBar(void* dockBar);
  void SaveDockBar(void* dockBar);
  static constexpr const char* ToolsKey = "Tools";

  void NotifyChanged() { Notify(); }

private:
  TSettingsStore& Store() const;
  // The section as its routine gives it now.
  std::unique_ptr<TSettingsImage> ImageOf(const std::string& section);

  TSettingsStore* FStore;  // not owned
  std::string FRootKey;
  // What each section held when this manager last loaded or saved it, by folded section name: a save
  // writes only what changed since, so what another process changed meanwhile survives. Main thread only.
  std::map<std::string, std::unique_ptr<TSettingsImage>> FSaved;
};

// The process-wide manager, created and loaded on first use.
TConfigManager& ConfigManager();

// "%s © %d by %s." of the word, the current year and the owner; © is the byte 0xA9.
std::string FormatCopyrightNotice(const std::string& word, const std::string& owner);

}  // namespace zv
