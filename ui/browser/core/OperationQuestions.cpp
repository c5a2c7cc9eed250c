/*
 * Puts yes/no and overwrite questions either to a message box or to a prepared string of keys. An
 * operation sends its overwrite questions through one TOverwriteSeries, which asks the source
 * behind it until a "to all" answer settles the rest.
 */
#include "ui/browser/core/OperationQuestions.h"

#include "framework/AdvMessageHook.h"

namespace zv {

TOverwriteAnswer TMessageBoxQuestions::AskOverwrite(const std::string& question) {
  switch (AdvMessageDlg(question, mtConfirmation, MsgDlgButtons({mbYes, mbNo, mbCancel, mbNoToAll, mbYesToAll}), 0)) {
    case mrYes: return TOverwriteAnswer::Yes;
    case mrNo: return TOverwriteAnswer::No;
    case mrNoToAll: return TOverwriteAnswer::NoToAll;
    case mrYesToAll: return TOverwriteAnswer::YesToAll;
    default: return TOverwriteAnswer::Cancel;
  }
}

bool TMessageBoxQuestions::Confirm(const std::string& question) {
  return AdvMessageDlg(question, mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) == mrYes;
}

// Past the end it returns '\0', which matches no answer key, so both callers fall into their
// refusing result.
char TScriptedQuestions::NextKey() { return FNext < FKeys.size() ? FKeys[FNext++] : '\0'; }

TOverwriteAnswer TScriptedQuestions::AskOverwrite(const std::string& question) {
  FAsked.push_back(question);
  switch (NextKey()) {
    case 'y': return TOverwriteAnswer::Yes;
    case 'n': return TOverwriteAnswer::No;
    case 'N': return TOverwriteAnswer::NoToAll;
    case 'Y': return TOverwriteAnswer::YesToAll;
    default: return TOverwriteAnswer::Cancel;
  }
}

bool TScriptedQuestions::Confirm(const std::string& question) {
  FAsked.push_back(question);
  return NextKey() == 'y';
}

// Callers see just Yes, No or Cancel, because a "to all" answer is stored and turned into its
// single form. Cancel is not stored: a further call would ask again.
TOverwriteAnswer TOverwriteSeries::Ask(const std::string& question) {
  if (FYesToAll) return TOverwriteAnswer::Yes;
  if (FNoToAll) return TOverwriteAnswer::No;
  switch (const TOverwriteAnswer answer = FQuestions.AskOverwrite(question)) {
    case TOverwriteAnswer::YesToAll: FYesToAll = true; return TOverwriteAnswer::Yes;
    case TOverwriteAnswer::NoToAll: FNoToAll = true; return TOverwriteAnswer::No;
    default: return answer;
  }
}

}  // namespace zv
