// zvdriver files-op and entries-op: the browser's file and entry operations, with the questions they
// ask answered from a list of keys. Each question prints as "ask: TEXT" (CR and LF shown as "\r" and
// "\n") when it is asked; the outcome follows as "done" or "cancelled"; an error ends with exit 1 and
// its message on standard error.
//
//   files-op copy|move SRC DST NAME... [--answers KEYS]   paste or drop of files and folders
//   files-op delete FOLDER NAME... [--answers KEYS]        the list's Delete
//   files-op rename FOLDER OLD TEXT [--answers KEYS]       an in-place rename of the list
//   files-op new-folder FOLDER | new-file FOLDER TYPE      the "&New" submenu (TYPE a file-type index)
//   entries-op copy|move SRCFILE DSTFILE NAME... [--answers KEYS]   a drop of entries
//   entries-op delete FILE NAME...                          the list's Delete in an entry view
//
// KEYS: one per question, "y" Yes, "n" No, "c" Cancel, "N" No to All, "Y" Yes to All.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/CommonUtils.h"
#include "foundation/entries/CompEntries.h"
#include "framework/GenFileTypes.h"
#include "tests/driver/Driver.h"
#include "ui/browser/core/BrowseClipboard.h"
#include "ui/browser/core/EntryOps.h"
#include "ui/browser/core/FileOps.h"

namespace zv::driver {
namespace {

std::string Visible(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\r')
      shown += "\\r";
    else if (c == '\n')
      shown += "\\n";
    else
      shown += c;
  }
  return shown;
}

bool IsFolderPath(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Prints each question as it is asked, then answers it from the keys.
class TPrintedQuestions final : public IOperationQuestions {
public:
  explicit TPrintedQuestions(const std::string& keys) : FAnswers(keys) {}
  TOverwriteAnswer AskOverwrite(const std::string& question) override {
    Print(question);
    return FAnswers.AskOverwrite(question);
  }
  bool Confirm(const std::string& question) override {
    Print(question);
    return FAnswers.Confirm(question);
  }

private:
  static void Print(const std::string& question) {
    std::printf("ask: %s\n", Visible(question).c_str());
    std::fflush(stdout);
  }
  TScriptedQuestions FAnswers;
};

// The arguments without "--answers KEYS", and the keys.
Arguments TakeAnswers(const Arguments& args, std::string& keys) {
  Arguments rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--answers") {
      if (i + 1 >= args.size()) throw UsageError{"--answers needs KEYS"};
      keys = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  return rest;
}

int Outcome(bool done) {
  std::puts(done ? "done" : "cancelled");
  return 0;
}

// copy|move SOURCE TARGET NAME...: the location check the browser runs before it offers Paste or
// accepts a drop (into the same place only when copying), then the drop.
int RunDrop(const Arguments& args, bool entries, IOperationQuestions& questions) {
  TBrowseDragData data;
  data.SourcePath = args[1];
  data.Names.assign(args.begin() + 3, args.end());
  data.Entries = entries;
  data.ReadOnly = entries && TEntrySource::IsReadOnlyContainer(args[1]);
  const bool copy = args[0] == "copy";
  if (!IsTargetAllowed(data.SourcePath, entries ? Arguments{} : data.Names, args[2], copy)) {
    std::puts("refused");
    return 0;
  }
  return Outcome(DropItems(data, args[2], copy, questions));
}

int RunFiles(const Arguments& all) {
  std::string keys;
  const Arguments args = TakeAnswers(all, keys);
  if (args.empty()) throw UsageError{};
  TPrintedQuestions questions(keys);
  const std::string& op = args[0];
  if ((op == "copy" || op == "move") && args.size() >= 4) return RunDrop(args, false, questions);
  if (op == "delete" && args.size() >= 3)
    return Outcome(DeleteFiles(args[1], Arguments(args.begin() + 2, args.end()), questions));
  if (op == "rename" && args.size() == 4) {
    const std::string name = EditedFileName(args[2], args[3], IsFolderPath(JoinPath(args[1], args[2])), questions);
    if (name.empty()) {
      std::puts("unchanged");
      return 0;
    }
    std::printf("renamed %s\n", RenameItem(args[1], args[2], name).c_str());
    return 0;
  }
  if (op == "new-folder" && args.size() == 2) {
    std::printf("created %s\n", NewFolder(args[1]).c_str());
    return 0;
  }
  if (op == "new-file" && args.size() == 3) {
    const TFileType* type = FileTypeList().FindFileType(std::stoi(args[2]));
    if (!type) throw UsageError{"no file type " + args[2]};
    const std::string name = NewFileDefaultName(type);
    if (name.empty()) throw UsageError{"the type has no new file"};
    std::printf("created %s\n", NewFile(args[1], name).c_str());
    return 0;
  }
  throw UsageError{};
}

int RunEntries(const Arguments& all) {
  std::string keys;
  const Arguments args = TakeAnswers(all, keys);
  if (args.empty()) throw UsageError{};
  TPrintedQuestions questions(keys);
  const std::string& op = args[0];
  if ((op == "copy" || op == "move") && args.size() >= 4) return RunDrop(args, true, questions);
  if (op == "delete" && args.size() >= 3) {
    const TEntryFileHandle file = FileManager().OpenFileLoaded(args[1], false);
    std::printf("deleted %d\n", DeleteEntries(*file, Arguments(args.begin() + 2, args.end())));
    return 0;
  }
  throw UsageError{};
}

Registration files("files-op",
                   "files-op copy|move SRC DST NAME... | delete FOLDER NAME... | rename FOLDER OLD TEXT | "
                   "new-folder FOLDER | new-file FOLDER TYPE  [--answers KEYS]",
                   &RunFiles);
Registration entries("entries-op", "entries-op copy|move SRCFILE DSTFILE NAME... | delete FILE NAME...  [--answers KEYS]",
                     &RunEntries);

}  // namespace
}  // namespace zv::driver
