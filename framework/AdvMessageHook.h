#pragma once
// The program's one message box as the Qt-free libraries see it. The GUI installs the hook that shows
// the real dialog at start-up; tests install a recording hook; without a hook the message goes to
// standard error and the box answers as if the user had pressed Escape.
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace zv {

// Dialog type: selects the caption and the icon.
enum TMsgDlgType : std::uint8_t { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Button i of the set is bit i; the buttons appear in this order, left to right.
enum TMsgDlgBtn : std::uint8_t {
  mbYes = 0, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp
};
constexpr int MsgDlgButtonCount = 11;
using TMsgDlgButtons = std::uint16_t;

constexpr TMsgDlgButtons MsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
  TMsgDlgButtons set = 0;
  for (TMsgDlgBtn b : buttons) set = static_cast<TMsgDlgButtons>(set | (1u << b));
  return set;
}
constexpr bool HasButton(TMsgDlgButtons set, TMsgDlgBtn b) { return (set >> b) & 1u; }

// Modal results: the button that closed the box.
enum TModalResult : int {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
  mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10
};

// The result each button returns (mbHelp returns 0 and does not close the box).
int MsgDlgButtonResult(TMsgDlgBtn button);
// The button that answers Enter, or -1: OK, else Yes, else Retry, when selected.
int MsgDlgDefaultButton(TMsgDlgButtons buttons);
// The button that answers Escape, or -1: Cancel, else No, else OK, when selected.
int MsgDlgCancelButton(TMsgDlgButtons buttons);
// What the box answers when nobody can press a button: the result of Escape, else mrCancel.
int MsgDlgEscapeResult(TMsgDlgButtons buttons);

class IMessageDialogHook {
public:
  virtual ~IMessageDialogHook() = default;
  // left or top below 0: centred on the screen. Returns the modal result. Called from any thread.
  virtual int ShowMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                std::int32_t helpContext, int left, int top, const std::string& helpFile) = 0;
};

// The installed hook, else one that writes the text to standard error and answers MsgDlgEscapeResult.
// InstallMessageDialogHook returns the hook it replaces.
IMessageDialogHook& MessageDialogHook();
IMessageDialogHook* InstallMessageDialogHook(IMessageDialogHook* hook);

int AdvMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, std::int32_t helpContext);
int AdvMessageDlgPosHelp(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                         std::int32_t helpContext, int left, int top, const std::string& helpFile);

// A hook for tests: records every box and answers from a queue, else as Escape would.
class TRecordingMessageHook final : public IMessageDialogHook {
public:
  struct Call {
    std::string text;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
    std::int32_t helpContext;
  };

  // Installs itself for its lifetime and puts the previous hook back afterwards.
  TRecordingMessageHook();
  ~TRecordingMessageHook() override;
  TRecordingMessageHook(const TRecordingMessageHook&) = delete;
  TRecordingMessageHook& operator=(const TRecordingMessageHook&) = delete;

  void QueueAnswer(int modalResult) { FAnswers.push_back(modalResult); }
  const std::vector<Call>& Calls() const { return FCalls; }

  int ShowMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, std::int32_t helpContext,
                        int left, int top, const std::string& helpFile) override;

private:
  IMessageDialogHook* FPrevious;
  std::deque<int> FAnswers;
  std::vector<Call> FCalls;
};

}  // namespace zv
