// browse-save-check parameter|gradient CURRENT FILEBOX TITLE [--answers KEYS] [--formulas] [--no-color]
// [--no-opacity]: presses Save in the save dialog showing CURRENT with nothing selected and the boxes
// filled. Prints each message box ("box: TEXT", line breaks as "\n"), then the outcome: "navigate
// FOLDER", "refused FOCUS" or "saved FILE ENTRY TITLE FORMULAS", separated by tabs. KEYS answer the
// questions in order: y Yes, n No.
#include <cstdio>
#include <string>

#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "tests/driver/Driver.h"
#include "ui/browser/core/SaveValidation.h"

namespace zv::driver {
namespace {

std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) line += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
  return line;
}

const char* ControlName(TSaveControl control) {
  switch (control) {
    case scFileName:
      return "FileName";
    case scTitle:
      return "Title";
    case scSaveColor:
      return "SaveColor";
    default:
      return "none";
  }
}

int RunBrowseSaveCheck(const Arguments& args) {
  if (args.size() < 4) throw UsageError{};
  TSaveInput input;
  if (args[0] == "parameter")
    input.Type = FileTypeList().GetFileType(TFileTypeIndex::ftParameter);
  else if (args[0] == "gradient")
    input.Type = FileTypeList().GetFileType(TFileTypeIndex::ftGradient);
  else
    throw UsageError{"the type is parameter or gradient"};
  input.CurrentPath = args[1];
  input.FileName = args[2];
  input.Title = args[3];
  TRecordingMessageHook boxes;
  for (size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--answers" && i + 1 < args.size()) {
      for (char key : args[++i]) boxes.QueueAnswer(key == 'y' ? mrYes : key == 'n' ? mrNo : mrCancel);
    } else if (args[i] == "--formulas") {
      input.SaveFormulas = true;
    } else if (args[i] == "--no-color") {
      input.SaveColor = false;
    } else if (args[i] == "--no-opacity") {
      input.SaveOpacity = false;
    } else {
      throw UsageError{"unknown option " + args[i]};
    }
  }
  std::string folder;
  std::string outcome;
  switch (ClassifySaveName(input.CurrentPath, input.FileName, folder)) {
    case ssNavigate:
      outcome = "navigate\t" + folder;
      break;
    case ssPickFile:
      AdvMessageDlg("Please click a file first, or type a file name.", mtWarning, MsgDlgButtons({mbOK}), 0);
      outcome = "refused\tFileName";
      break;
    case ssValidate: {
      const TSaveOutcome result = ValidateSave(input);
      outcome = result.Accepted ? "saved\t" + result.SelectedFile + "\t" + result.SelectedEntry + "\t" + result.Title +
                                      "\t" + (result.SaveFormulas ? "1" : "0")
                                : std::string("refused\t") + ControlName(result.Focus);
      break;
    }
  }
  for (const auto& call : boxes.Calls()) std::printf("box: %s\n", OneLine(call.text).c_str());
  std::printf("%s\n", outcome.c_str());
  return 0;
}

const Registration registration(
    "browse-save-check",
    "browse-save-check parameter|gradient CURRENT FILEBOX TITLE [--answers KEYS] [--formulas] [--no-color] "
    "[--no-opacity]",
    RunBrowseSaveCheck);

}  // namespace
}  // namespace zv::driver
