// The close question on a document, whatever window shows it.
#include "ui/base/Documents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/AdvMessageHook.h"
#include "platform/Exception.h"

namespace zv {
namespace {

// Checks whether a document may close, using a fake document and a fake message box.
// QuerySaveBeforeClose asks through the installed hook, where TAnswer returns a preset button and
// keeps the text; the tests then compare the verdict with the saves counted and the texts
// recorded. The fixture has the hook in place before a question is asked, so no real box waits for
// a user.
class TTestDocument : public IDocument {
public:
  std::string DocumentName() const override { return "Sketch"; }
  std::string DocumentFileName() const override { return {}; }
  bool DocumentModified() const override { return Modified; }
  bool Save() override {
    // Counted before the throw, so a failed attempt counts as well.
    ++Saves;
    if (Fails) throw Exception("The disk is full");
    return Saved;
  }
  bool SaveAs() override { return false; }
  bool SaveCopy() override { return false; }
  bool Modified = true, Saved = true, Fails = false;
  int Saves = 0;
};

// Answers every box with one button and records the texts.
class TAnswer : public IMessageDialogHook {
public:
  int ShowMessageDialog(const std::string& text, TMsgDlgType, TMsgDlgButtons, std::int32_t, int, int,
                        const std::string&) override {
    Texts.push_back(text);
    return Answer;
  }
  int Answer = mrYes;
  std::vector<std::string> Texts;
};

class QuerySaveBeforeCloseTest : public ::testing::Test {
protected:
  // Installing returns the hook that was there before; TearDown puts it back, because FAnswer goes
  // away with the fixture.
  void SetUp() override { FSaved = InstallMessageDialogHook(&FAnswer); }
  void TearDown() override { InstallMessageDialogHook(FSaved); }
  TAnswer FAnswer;
  IMessageDialogHook* FSaved = nullptr;
  TTestDocument FDocument;
};

TEST_F(QuerySaveBeforeCloseTest, EachAnswerDecidesTheClose) {
  // Yes closes when Save returns true and keeps the document open when it returns false, with one
  // save either way. No closes and Cancel stays, both with no save.
  const struct {
    int answer;
    bool saved, close;
    int saves;
  } cases[] = {{mrYes, true, true, 1}, {mrYes, false, false, 1}, {mrNo, true, true, 0}, {mrCancel, true, false, 0}};
  for (const auto& c : cases) {
    FAnswer.Answer = c.answer;
    FDocument.Saved = c.saved;
    FDocument.Saves = 0;
    EXPECT_EQ(QuerySaveBeforeClose(FDocument), c.close) << "answer " << c.answer << ", saved " << c.saved;
    EXPECT_EQ(FDocument.Saves, c.saves);
  }
  // Texts is not cleared between rounds, so the front is the question of the first round.
  EXPECT_EQ(FAnswer.Texts.front(), "Save changes to 'Sketch'?");
}

TEST_F(QuerySaveBeforeCloseTest, AnUnchangedDocumentClosesUnasked) {
  FDocument.Modified = false;
  EXPECT_TRUE(QuerySaveBeforeClose(FDocument));
  EXPECT_TRUE(FAnswer.Texts.empty());
}

TEST_F(QuerySaveBeforeCloseTest, AFailedSaveKeepsTheDocumentAndShowsTheError) {
  FDocument.Fails = true;
  EXPECT_FALSE(QuerySaveBeforeClose(FDocument));
  // The question comes first and the error second; the hook answers both.
  ASSERT_EQ(FAnswer.Texts.size(), 2u);
  EXPECT_NE(FAnswer.Texts.back().find("The disk is full"), std::string::npos);
}

}  // namespace
}  // namespace zv
