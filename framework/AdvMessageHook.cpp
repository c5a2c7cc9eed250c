/*
 * Passes each message box request to the hook installed at that moment and returns the hook's
 * answer. Until one is installed, a fallback prints the text and answers from the button set
 * alone. The same Escape rule serves that fallback and the recording hook once its queue is empty,
 * so both give equal answers for equal buttons.
 */
#include "framework/AdvMessageHook.h"

#include <cstdio>

#include "platform/Hook.h"

namespace zv {
namespace {

// Answers a box when no GUI is there to show it.
class TConsoleMessageDialogHook final : public IMessageDialogHook {
public:
  int ShowMessageDialog(const std::string& text, TMsgDlgType, TMsgDlgButtons buttons, std::int32_t, int, int,
                        const std::string&) override {
    // The text is passed as an argument, so a "%" in a message is printed and not read as a
    // format.
    std::fprintf(stderr, "%s\n", text.c_str());
    return MsgDlgEscapeResult(buttons);
  }
};

IMessageDialogHook& ConsoleHook() {
  static TConsoleMessageDialogHook hook;
  return hook;
}

// Constant initialisation makes this ready before any dynamic initialiser runs. It holds the
// function, so the fallback object is not needed yet.
constinit THook<IMessageDialogHook> hook{&ConsoleHook};

}  // namespace

int MsgDlgButtonResult(TMsgDlgBtn button) {
  // In the order of TMsgDlgBtn, which is the index; a button added there needs its result at the
  // same place.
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

// Yes and No together give mrNo. Retry alone has no Escape button, so the -1 becomes mrCancel.
int MsgDlgEscapeResult(TMsgDlgButtons buttons) {
  const int cancel = MsgDlgCancelButton(buttons);
  return cancel >= 0 ? MsgDlgButtonResult(static_cast<TMsgDlgBtn>(cancel)) : mrCancel;
}

IMessageDialogHook& MessageDialogHook() { return hook.Get(); }

IMessageDialogHook* InstallMessageDialogHook(IMessageDialogHook* installed) { return hook.Install(installed); }

int AdvMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, std::int32_t helpContext) {
  return AdvMessageDlgPosHelp(text, type, buttons, helpContext, -1, -1, std::string());
}

int AdvMessageDlgPosHelp(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                         std::int32_t helpContext, int left, int top, const std::string& helpFile) {
  return hook.Get().ShowMessageDialog(text, type, buttons, helpContext, left, top, helpFile);
}

TRecordingMessageHook::TRecordingMessageHook() : FPrevious(InstallMessageDialogHook(this)) {}

// Recording hooks have to end in reverse order of their creation, or an older hook would be put
// back over a newer one.
TRecordingMessageHook::~TRecordingMessageHook() { InstallMessageDialogHook(FPrevious); }

int TRecordingMessageHook::ShowMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                             std::int32_t helpContext, int, int, const std::string&) {
  // Recorded before the answer is chosen, so boxes answered by the Escape rule are listed too.
  FCalls.push_back(Call{text, type, buttons, helpContext});
  if (!FAnswers.empty()) {
    const int answer = FAnswers.front();
    FAnswers.pop_front();
    return answer;
  }
  return MsgDlgEscapeResult(buttons);
}

}  // namespace zv
