#pragma once
// The repair of the document folders at every interactive start: folders named in the settings
// that are missing are made again from the default documents the program carries, the public
// formula folder is kept below the formula folder, the default parameter set is filled in, the
// presets of an older version are taken over on the first start, and the user becomes the owner.
#include <functional>
#include <string>

#include "installer/SetupImage.h"

namespace zv {

class TConfigManager;

class TAutoSetup {
public:
  enum TAnswer { anNotAsked, anYes, anNo };
  using TDocumentSource = std::function<TDataSource()>;

  // The documents come from the source given (the program's own when none is).
  explicit TAutoSetup(TConfigManager& config, TDocumentSource documents = {});

  void RepairDocumentFolders();
  void CheckDefaults();
  void SetDefaultOwner();

  // Whether to repair the folder: an empty setting is repaired without asking; otherwise the user
  // is asked once per run and later calls get the same answer.
  bool AskRepair(const std::string& path);
  TAnswer Answer() const { return FAnswer; }

private:
  void RepairFolder(int kind, const std::string& bundleFolder, bool applicationData);
  void MigratePresets();

  TConfigManager& FConfig;
  TDocumentSource FDocuments;
  TAnswer FAnswer = anNotAsked;
};

// The repair at start-up with the program's settings; every problem is absorbed.
void RunAutoSetup();

// "Zarvex Orbita 5": the name of the program's folders for this major version.
std::string DocumentFolderBaseName();
// Where the repair puts a folder: documents/"Zarvex Orbita 5"/name, and for application data the
// program's data folder/name; with a trailing delimiter.
std::string DefaultDocumentFolder(const std::string& bundleFolder, bool applicationData);

// The five preset files of the System folder.
extern const char* const PresetKindNames[5];
extern const char* const OldPresetExtensions[5];

}  // namespace zv
