#pragma once
// The program as the desktop's default application for its document types: a shared-mime-info
// package with one type per document extension, a desktop entry that opens a file of those types,
// and the defaults in mimeapps.list. The check compares the files with what registration writes.
#include <functional>
#include <string>
#include <vector>

namespace zv {

class TGeneralConfiguration;

struct TAssociatedType {
  std::string Extension;  // ".zfr"
  std::string Description;
  std::string MimeType;   // "application/x-zarvex-orbita-zfr"
};

class TFileAssociations {
public:
  // The program and the XDG data and configuration folders the files go to; the check also reads the
  // machine's folders after them (XDG_DATA_DIRS, XDG_CONFIG_DIRS), as the desktop does.
  TFileAssociations(std::string programPath, std::string dataHome, std::string configHome,
                    std::vector<std::string> dataDirs = {}, std::vector<std::string> configDirs = {});

  // The extensions of the document type list that have a description, in list order.
  static std::vector<TAssociatedType> AssociatedTypes();
  static constexpr const char* DesktopFileId = "zarvex-orbita.desktop";

  // Writes the package, the desktop entry and the defaults, and updates the MIME database. Never
  // reports an error; a program path holding a line break or another control character writes nothing.
  void RegisterAssociations();
  // True when the desktop, reading the user's folders and then the machine's, opens every type with
  // this program: the first package and desktop entry it finds are ours, each type's database entry
  // exists, and the first list that names a default for a type names our entry.
  bool AreAssociationsSet() const;
  // Takes back what registration wrote, when the desktop entry still opens files with this program
  // (another installation's registration stays): the desktop entry, the package with the MIME
  // database it made, and our defaults in mimeapps.list; every other line and program's file stays.
  void UnregisterAssociations();
  // Brings the desktop's cache of which entry opens which type up to date, when there is one, after
  // entries went; a cache that then lists nothing goes.
  void RefreshDesktopCache() const;

  std::string PackageFileName() const;
  std::string DesktopFileName() const;
  std::string MimeAppsFileName() const;
  std::string PackageText() const;
  std::string DesktopEntry() const;
  // The mimeapps.list text with our defaults set in the text given; every other line is kept.
  static std::string MergeDefaults(const std::string& text, const std::vector<TAssociatedType>& types);
  // The mimeapps.list text without our desktop entry in the defaults of our types; a defaults
  // section this leaves empty goes with the blank lines before it.
  static std::string RemoveDefaults(const std::string& text, const std::vector<TAssociatedType>& types);

private:
  std::string FProgramPath;
  std::string FDataHome;
  std::string FConfigHome;
  std::vector<std::string> FDataDirs;
  std::vector<std::string> FConfigDirs;
};

// The shared object for the running program and the user's folders, made on first use.
TFileAssociations& FileAssociations();

// The start-up decision by the General setting "CheckAssocAtStartup": 0 nothing; 1 check, and when
// not set ask (the asker returns whether to make the program the default, and sets dontAsk); 2
// register without asking, then the setting becomes 1.
using TAssociationAsker = std::function<bool(bool& dontAsk)>;
void CheckAssociations(TGeneralConfiguration& general, TFileAssociations& associations, const TAssociationAsker& ask);

// Installs the removal of the associations as the uninstaller's desktop registration (Setup's start-up).
void InstallAssociationRemoval();

}  // namespace zv
