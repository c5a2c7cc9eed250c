#pragma once
// The questions file and entry operations ask while they run. The operations are free of the GUI:
// the browser answers through message boxes, the test driver and the tests from a list of answers.
#include <string>
#include <vector>

namespace zv {

// The answers to an overwrite question, in the order of its buttons.
enum class TOverwriteAnswer { Yes, No, Cancel, NoToAll, YesToAll };

class IOperationQuestions {
public:
  virtual ~IOperationQuestions() = default;
  // A confirmation with Yes, No, Cancel, No to All and Yes to All.
  virtual TOverwriteAnswer AskOverwrite(const std::string& question) = 0;
  // A confirmation with Yes and No; true for Yes.
  virtual bool Confirm(const std::string& question) = 0;
};

// The program's message box (AdvMessageDlg, confirmation type); whatever closes the box without a
// button counts as Cancel (overwrite) or No (confirmation).
class TMessageBoxQuestions final : public IOperationQuestions {
public:
  TOverwriteAnswer AskOverwrite(const std::string& question) override;
  bool Confirm(const std::string& question) override;
};

// Answers from a string of keys, one per question, and records every question asked. Keys: "y" Yes,
// "n" No, "c" Cancel, "N" No to All, "Y" Yes to All (case matters). When the keys run out an
// overwrite question is cancelled and a confirmation answered No.
class TScriptedQuestions final : public IOperationQuestions {
public:
  explicit TScriptedQuestions(std::string keys = {}) : FKeys(std::move(keys)) {}
  TOverwriteAnswer AskOverwrite(const std::string& question) override;
  bool Confirm(const std::string& question) override;
  const std::vector<std::string>& Asked() const { return FAsked; }

private:
  char NextKey();

  std::string FKeys;
  size_t FNext = 0;
  std::vector<std::string> FAsked;
};

// Keeps the answers Yes to All and No to All across the items of one operation.
class TOverwriteSeries {
public:
  explicit TOverwriteSeries(IOperationQuestions& questions) : FQuestions(questions) {}
  // Yes or No for this item, or Cancel; asks unless an earlier "to all" answer decides.
  TOverwriteAnswer Ask(const std::string& question);

private:
  IOperationQuestions& FQuestions;
  bool FYesToAll = false;
  bool FNoToAll = false;
};

}  // namespace zv
