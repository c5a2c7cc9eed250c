// The formula collection update without its dialog.
// formula-download BASE MODE OUT [NAME] [--cafile F] [--deadline GRACE,RATE]: fetches the index text under
//   the base address and the download of the mode (0 full, 1 monthly, 2 weekly, 3 the file NAME) into OUT;
//   prints "done\tSIZE". The deadline of each transfer: GRACE seconds plus one for every RATE bytes.
// formula-install ARCHIVE TREE [--single NAME] [--answers LETTERS]: installs an archive (or the single file
//   NAME) into the formula folder TREE, whose public folder is TREE/Public; each question is answered by the
//   next letter (y yes, n no, Y yes to all, N no to all; none left: as Escape). Prints every message box as
//   "box\tTEXT" (line breaks as "|"), then "replaced\tN", "added\tN", "skipped\tN".
// formula-update BASE MODE TREE [NAME] [--cafile F] [--answers LETTERS]: the whole update as the dialog
//   runs it, with the settings of XDG_CONFIG_HOME; saves them and prints "LastFormulaUpdate\tVALUE".
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "foundation/CommonUtils.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "platform/FilePaths.h"
#include "tests/driver/Driver.h"
#include "update/FormulaDownload.h"
#include "update/FormulaInstaller.h"
#include "update/FormulaUpdate.h"

namespace zv::driver {
namespace {

struct TOptions {
  std::vector<std::string> Positional;
  std::string CaFile;
  std::string Answers;
  std::string Single;
  std::string Deadline;
};

TOptions ParseOptions(const Arguments& args) {
  TOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--cafile" || arg == "--answers" || arg == "--single" || arg == "--deadline") {
      if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
      (arg == "--cafile"    ? options.CaFile
       : arg == "--answers" ? options.Answers
       : arg == "--single"  ? options.Single
                            : options.Deadline) = args[++i];
    } else {
      options.Positional.push_back(arg);
    }
  }
  return options;
}

int ParseMode(const std::string& text) {
  if (text.size() != 1 || text[0] < '0' || text[0] > '3') throw UsageError{"MODE is 0, 1, 2 or 3"};
  return text[0] - '0';
}

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = '|';
  return text;
}

// Runs the thread to its end; the download on success, else the dialog's message raised.
std::unique_ptr<TPrivateTempFile> Download(const std::string& base, int mode, const std::string& name,
                                           const std::string& tempFolder, const TOptions& options) {
  TThreadPtr<TDownloadFormulasThread> thread = MakeThread<TDownloadFormulasThread>(base, mode, name, tempFolder);
  thread->SetCaFile(options.CaFile);
  if (!options.Deadline.empty()) {
    double grace = 0, rate = 0;
    char end = 0;
    if (std::sscanf(options.Deadline.c_str(), "%lf,%lf%c", &grace, &rate, &end) != 2 || grace < 0 || rate <= 0)
      throw UsageError{"--deadline needs GRACE,RATE"};
    thread->SetDeadline(grace, rate);
  }
  thread->Start();
  thread->WaitFor();
  switch (thread->State()) {
    case dsDone:
      return thread->TakeDownload();
    case dsFileNotFound:
      throw Exception("The file '" + name + "' does not exist in the online formula library.");
    default:
      throw Exception(OneLine("An error occurred while updating the formulas.\rPlease try again later.\r\r" +
                              thread->ErrorMessage()));
  }
}

// Answers questions from the letters and prints every box.
class TAnsweringHook {
public:
  explicit TAnsweringHook(const std::string& answers) {
    for (const char c : answers)
      FHook.QueueAnswer(c == 'y' ? mrYes : c == 'n' ? mrNo : c == 'Y' ? mrYesToAll : c == 'N' ? mrNoToAll : mrCancel);
  }
  void Print() const {
    for (const auto& call : FHook.Calls()) std::printf("box\t%s\n", OneLine(call.text).c_str());
  }

private:
  TRecordingMessageHook FHook;
};

int RunDownload(const Arguments& args) {
  const TOptions options = ParseOptions(args);
  const auto& p = options.Positional;
  if (p.size() < 3 || p.size() > 4) throw UsageError{"BASE MODE OUT [NAME] expected"};
  const int mode = ParseMode(p[1]);
  auto file = Download(p[0], mode, p.size() > 3 ? p[3] : std::string(), FolderOf(p[2]), options);
  struct stat info{};
  ::stat(file->GetFileName().c_str(), &info);
  file->Keep(p[2]);
  std::printf("done\t%lld\n", static_cast<long long>(info.st_size));
  return 0;
}

int RunInstall(const Arguments& args) {
  const TOptions options = ParseOptions(args);
  const auto& p = options.Positional;
  if (p.size() != 2) throw UsageError{"ARCHIVE TREE expected"};
  TAnsweringHook hook(options.Answers);
  TFormulaInstaller installer(p[1], JoinPath(p[1], "Public"));
  try {
    if (options.Single.empty())
      installer.InstallArchive(p[0]);
    else
      installer.InstallSingleFile(p[0], options.Single);
  } catch (...) {
    hook.Print();
    throw;
  }
  hook.Print();
  std::printf("replaced\t%d\nadded\t%d\nskipped\t%d\n", installer.GetReplaced(), installer.GetAdded(),
              installer.GetSkipped());
  return 0;
}

int RunUpdate(const Arguments& args) {
  const TOptions options = ParseOptions(args);
  const auto& p = options.Positional;
  if (p.size() < 3 || p.size() > 4) throw UsageError{"BASE MODE TREE [NAME] expected"};
  const int mode = ParseMode(p[1]);
  const std::string name = p.size() > 3 ? p[3] : std::string();
  TConfigManager& config = ConfigManager();
  config.Folder->SetFolder(fkFormula, p[2]);
  config.Folder->SetFolder(fkFormulaPublic, JoinPath(p[2], "Public"));
  config.General->FormulaServer = p[0];
  TAnsweringHook hook(options.Answers);
  auto file = Download(config.General->FormulaServer, mode, name, FormulaDownloadFolder(), options);
  TFormulaInstaller installer;
  try {
    InstallFormulaDownload(installer, mode, file->GetFileName(), name);
  } catch (...) {
    hook.Print();
    throw;
  }
  hook.Print();
  config.SaveAll();
  std::printf("LastFormulaUpdate\t%s\n", FloatToRoundTripText(config.General->LastFormulaUpdate).c_str());
  return 0;
}

Registration download("formula-download", "formula-download BASE MODE OUT [NAME] [--cafile F] [--deadline GRACE,RATE]",
                      &RunDownload);
Registration install("formula-install", "formula-install ARCHIVE TREE [--single NAME] [--answers LETTERS]",
                     &RunInstall);
Registration update("formula-update", "formula-update BASE MODE TREE [NAME] [--cafile F] [--answers LETTERS]",
                    &RunUpdate);

}  // namespace
}  // namespace zv::driver
