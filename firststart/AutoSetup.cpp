/*
 * Makes missing document folders again and then fills in the settings that depend on them.
 * RunAutoSetup drives one TAutoSetup through three steps, and the order counts: CheckDefaults and
 * MigratePresets look up the parameter and system folders in the settings that
 * RepairDocumentFolders has just put right. The user's answer is kept in FAnswer and shared by the
 * steps, so a No given for one folder also holds for the later ones and keeps CheckDefaults from
 * replacing the default parameter file.
 */
#include "firststart/AutoSetup.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "firststart/DefaultDocuments.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenProgram.h"
#include "foundation/ShellUtils.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "installer/SetupInstaller.h"
#include "platform/AsciiText.h"
#include "platform/SettingsStore.h"
#include "platform/UserFolders.h"

namespace zv {

// The index ties this table to OldPresetExtensions: entry 2 is "Layer" here and "pla" there.
// Reordering one table alone would copy old presets under the wrong kind.
const char* const PresetKindNames[5] = {"Fractal Formula", "Inside Coloring Algorithm", "Layer",
                                        "Outside Coloring Algorithm", "Transformation"};
const char* const OldPresetExtensions[5] = {"pfm", "pci", "pla", "pco", "pxf"};

namespace {

namespace fs = std::filesystem;

const char* const repairQuestion =
    "One or more of Zarvex Orbita's document folders is not set correctly.\rDo you want Zarvex Orbita to "
    "repair its document folders?\r\r(Click Yes if you are unsure.)";

int MajorVersion() { return ProgramInformation().GetVersion().FMajor; }

// The error_code overload makes a path that cannot be examined count as missing instead of
// throwing.
bool FolderExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_directory(path, error);
}

bool RegularFileExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

// Gives the component name asked of the installer: "Help on Formulas" becomes "HelponFormulas".
std::string WithoutBlanks(std::string name) {
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  return name;
}

// The user name of the login, from the password database; empty when it cannot be read.
std::string LoginName() {
  // getpwuid_r puts the strings of the entry into this buffer, so the name has to be copied before
  // the buffer goes out of scope.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives a return value of 0 with found still null, so both are tested.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_name == nullptr)
    return {};
  std::string name = found->pw_name;
  if (name.size() > 1024) name.resize(1024);
  return name;
}

}  // namespace

std::string DocumentFolderBaseName() { return "Zarvex Orbita " + std::to_string(MajorVersion()); }

std::string DefaultDocumentFolder(const std::string& bundleFolder, bool applicationData) {
  // Application data is the System folder of the program's data folder, where the render queue keeps
  // its files while no System folder is set.
  if (applicationData) return AddTrailingDelimiter(JoinPath3(XdgDataHome(), "zarvex-orbita", bundleFolder));
  return AddTrailingDelimiter(JoinPath3(GetMyDocumentsFolder(), DocumentFolderBaseName(), bundleFolder));
}

TAutoSetup::TAutoSetup(TConfigManager& config, TDocumentSource documents)
    : FConfig(config), FDocuments(documents ? std::move(documents) : TDocumentSource(&DefaultDocuments)) {}

bool TAutoSetup::AskRepair(const std::string& path) {
  // An empty setting leaves FAnswer alone, so such folders are made even after a No.
  if (path.empty()) return true;
  // Closing the dialog in some way other than Yes counts as No.
  if (FAnswer == anNotAsked)
    FAnswer = AdvMessageDlg(repairQuestion, mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) == mrYes ? anYes : anNo;
  return FAnswer == anYes;
}

void TAutoSetup::RepairFolder(int kind, const std::string& bundleFolder, bool applicationData) {
  TFolderConfiguration& folders = *FConfig.Folder;
  const std::string path = folders.GetFolder(kind);
  // The existence test comes first, so a user whose folders are all in place sees no question.
  if (FolderExists(path) || !AskRepair(path)) return;
  const std::string target = DefaultDocumentFolder(bundleFolder, applicationData);
  try {
    fs::create_directories(target);
    TInstaller installer(FDocuments());
    // Only what is missing is written: a file the user changed stays as it is.
    installer.SetOverwrite(false);
    installer.ExtractComponent(WithoutBlanks(bundleFolder), target, 0);
  } catch (const std::exception&) {
    // A damaged bundle leaves the folder made and set, only empty.
  }
  // Reached after a caught failure too, so the steps that follow read the default path from the
  // settings.
  folders.SetFolder(kind, target);
}

void TAutoSetup::RepairDocumentFolders() {
  RepairFolder(fkFractal, "Fractals", false);
  RepairFolder(fkParameter, "Parameters", false);
  RepairFolder(fkGradient, "Gradients", false);
  RepairFolder(fkFormula, "Formulas", false);
  RepairFolder(fkFormulaHelp, "Help on Formulas", false);
  RepairFolder(fkImage, "Images", false);

  // Read only after the repairs above, which may have moved the formula folder.
  TFolderConfiguration& folders = *FConfig.Folder;
  const std::string formula = folders.GetFolder(fkFormula);
  const std::string publicFolder = folders.GetFolder(fkFormulaPublic);
  // Without a formula folder (a declined repair) there is nothing to put the public folder below.
  if (FolderExists(formula)) {
    // Below means longer than the formula folder and starting with it: with "/d/Formulas/",
    // "/d/Formulas/Public/" counts and "/d/Formulas/" itself does not.
    const bool below = publicFolder.size() > formula.size() &&
                       (publicFolder.compare(0, formula.size(), formula) == 0 || StartsWithAscii(publicFolder, formula));
    // A public folder outside the formula folder is set anew without a question, even when it
    // exists; its files stay where they are. One that is below but missing goes through AskRepair.
    if (!(below && (FolderExists(publicFolder) || !AskRepair(publicFolder)))) {
      const std::string target = AddTrailingDelimiter(JoinPath(formula, "Public"));
      std::error_code error;
      fs::create_directory(target, error);
      folders.SetFolder(fkFormulaPublic, target);
    }
  }

  RepairFolder(fkSystem, "System", true);
}

void TAutoSetup::CheckDefaults() {
  TFractalConfiguration& fractal = *FConfig.Fractal;
  // anNotAsked passes as well, so new settings with no default file get one although no question
  // was put.
  if (FAnswer != anNo && !RegularFileExists(fractal.DefaultFile)) {
    fractal.DefaultFile = JoinPath(FConfig.Folder->GetFolder(fkParameter), "Examples.zpr");
    fractal.DefaultEntry = "Default";
  }
  TGeneralConfiguration& general = *FConfig.General;
  // The value 4 does not survive this block, so the presets are taken over once. The file tested
  // for 3 or 0 may be the one filled in just above.
  if (general.StartupAction == 4) {
    MigratePresets();
    general.StartupAction = RegularFileExists(fractal.DefaultFile) ? 3 : 0;
  }
}

void TAutoSetup::MigratePresets() {
  const std::string system = FConfig.Folder->GetFolder(fkSystem);
  if (!FolderExists(system)) return;
  // Goes from the newest older version down to 3; major version 5 tries 4, then 3. The first one
  // whose System folder still exists ends the search, whether or not its files could be copied.
  for (int version = MajorVersion() - 1; version >= 3; --version) {
    std::string old;
    try {
      const auto value = TSettingsStore::Default().ReadString(
          "Software\\Zarvex Orbita\\" + std::to_string(version) + ".0\\Folder", "System");
      if (value) old = *value;
    } catch (const std::exception&) {
    }
    if (!FolderExists(old)) continue;
    for (int i = 0; i < 5; ++i) {
      const std::string name = std::string(PresetKindNames[i]) + " Presets.zps";
      // For version 4 and index 0 the old name is "Zv4.pfm"; versions above 4 already use the
      // present names.
      const std::string oldName =
          version > 4 ? name : "Zv" + std::to_string(version) + "." + OldPresetExtensions[i];
      std::error_code error;
      // Overwriting lets the user's old presets replace those the repair may just have unpacked. A
      // missing old file only sets error, and the present file stays.
      fs::copy_file(JoinPath(old, oldName), JoinPath(system, name), fs::copy_options::overwrite_existing, error);
    }
    return;
  }
}

void TAutoSetup::SetDefaultOwner() {
  TGeneralConfiguration& general = *FConfig.General;
  if (general.Owner.empty()) general.Owner = LoginName();
}

void RunAutoSetup() {
  try {
    TAutoSetup setup(ConfigManager());
    setup.RepairDocumentFolders();
    setup.CheckDefaults();
    setup.SetDefaultOwner();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Zv5: the document folders could not be checked: %s\n", error.what());
  }
}

}  // namespace zv
