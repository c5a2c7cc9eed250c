#include "framework/AdvMessageHook.h"

#include <cstdio>

namespace zv {
namespace {

IMessageDialogHook* gHook = nullptr;

// Answers a box when no GUI is there to show it.
int AnswerWithoutUser(const std::string& text, TMsgDlgButtons buttons) {
  std::fprintf(stderr, "%s\n", text.c_str());
  const int cancel = MsgDlgCancelButton(buttons);
  return cancel >= 0 ? MsgDlgButtonResult(static_cast<TMsgDlgBtn>(cancel)) : mrCancel;
}

}  // namespace

int MsgDlgButtonResult(TMsgDlgBtn button) {
  static constexpr int results[MsgDlgButtonCount] = {mrYes,   mrNo,  mrOk,      mrCancel,   mrAbort, mrRetry,
                                                     mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrNone};
  return button < MsgDlgButtonCount ? results[button] : mrNone;
}

int MsgDlgDefaultButton(TMsgDlgButtons buttons) {
  if (HasButton(buttons, mbOK)) return mbOK;
  if (HasButton(buttons, mbYes)) return mbYes;
  if (HasButton(buttons, mbRetry)) return mbRetry;
  return -1;
}

int MsgDlgCancelButton(TMsgDlgButtons buttons) {
  if (HasButton(buttons, mbCancel)) return mbCancel;
  if (HasButton(buttons, mbNo)) return mbNo;
  if (HasButton(buttons, mbOK)) return mbOK;
  return -1;
}

IMessageDialogHook* SetMessageDialogHook(IMessageDialogHook* hook) {
  IMessageDialogHook* previous = gHook;
  gHook = hook;
  return previous;
}

IMessageDialogHook* GetMessageDialogHook() { return gHook; }

int AdvMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, std::int32_t helpContext) {
  return AdvMessageDlgPosHelp(text, type, buttons, helpContext, -1, -1, std::string());
}

int AdvMessageDlgPosHelp(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                         std::int32_t helpContext, int left, int top, const std::string& helpFile) {
  if (!gHook) return AnswerWithoutUser(text, buttons);
  return gHook->ShowMessageDialog(text, type, buttons, helpContext, left, top, helpFile);
}

TRecordingMessageHook::TRecordingMessageHook() : FPrevious(SetMessageDialogHook(this)) {}

TRecordingMessageHook::~TRecordingMessageHook() { SetMessageDialogHook(FPrevious); }

int TRecordingMessageHook::ShowMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                             std::int32_t helpContext, int, int, const std::string&) {
  FCalls.push_back(Call{text, type, buttons, helpContext});
  if (!FAnswers.empty()) {
    const int answer = FAnswers.front();
    FAnswers.pop_front();
    return answer;
  }
  const int cancel = MsgDlgCancelButton(buttons);
  return cancel >= 0 ? MsgDlgButtonResult(static_cast<TMsgDlgBtn>(cancel)) : mrCancel;
}

}  // namespace zv
