/*
 * Exercises TClipboardManager on the application's clipboard: how content is sorted into kinds,
 * when listeners hear of it and what the query methods answer. SetText() states the kind along
 * with the text, while content put there directly through Qt is classified by Refresh(), which the
 * tests call themselves. A counter registered before each test shows how many notices were sent.
 */
#include "ui/base/ClipboardManager.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QImage>
#include <QMimeData>

#include "tests/ui/main/MainTestSupport.h"

namespace zv {
namespace {

struct TCounter : TObject {
  int Count = 0;
  void Changed(TObject*) { ++Count; }
};

class ClipboardManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Qt needs its application object before the clipboard is used.
    test::EnsureApplication();
    FManager.Add(MakeMethod<&TCounter::Changed>(&FCounter));
  }
  // FCounter is declared after FManager and so destroyed first; removing it here keeps the manager
  // from holding a listener that is gone.
  void TearDown() override { FManager.Remove(MakeMethod<&TCounter::Changed>(&FCounter)); }

  TClipboardManager FManager;
  TCounter FCounter;
};

TEST_F(ClipboardManagerTest, RefreshClassifiesWhatOthersPutOnTheClipboard) {
  const struct {
    const char* text;
    TClipboardKind kind;
  } cases[] = {{"12345", ckInteger}, {"1/2", ckSlashText}, {"Spiral", ckText}, {"a {\nlocation:\n}\n", ckLocation}};
  for (const auto& c : cases) {
    QApplication::clipboard()->setText(QString::fromLatin1(c.text));
    FManager.Refresh();
    EXPECT_EQ(FManager.Kind(), c.kind) << c.text;
  }
  QApplication::clipboard()->clear();
  FManager.Refresh();
  EXPECT_EQ(FManager.Kind(), ckNone) << "an empty clipboard";
}

TEST_F(ClipboardManagerTest, ASecondFileListNotifiesAgainWhileOtherKindsNotifyOnChange) {
  FManager.SetText("copied {\nfiles:\n  \"a.zfr\"\n}\n", ckFiles);
  FManager.SetText("copied {\nfiles:\n  \"b.zfr\"\n}\n", ckFiles);
  // Both file lists count although the kind stayed the same. Below, the first fractal text brings
  // the count to 3, and the second replaces the text without a notice.
  EXPECT_EQ(FCounter.Count, 2);
  FManager.SetText("copied {\nfractal:\n}\n", ckFractal);
  FManager.SetText("copied {\nfractal:\n  title=\"b\"\n}\n", ckFractal);
  EXPECT_EQ(FCounter.Count, 3) << "the same kind again notifies nobody";
  EXPECT_EQ(FManager.GetText(), "copied {\nfractal:\n  title=\"b\"\n}\n");
  FManager.Refresh();
  EXPECT_EQ(FCounter.Count, 3) << "our own text classifies as what we said it was";
}

TEST_F(ClipboardManagerTest, BrowserEntryKindsSurviveARefresh) {
  for (TClipboardKind kind : {ckTransformationEntries, ckFormulaEntries, ckColoringEntries}) {
    // The text is the same for all three kinds, so Refresh() cannot tell them apart by content and
    // has to keep what SetText() was told.
    FManager.SetText("Rotate {\n  z = z * 1i\n}\n", kind);
    FManager.Refresh();
    EXPECT_EQ(FManager.Kind(), kind);
  }
  // Someone else's text of the same shape is a plain entry collection.
  QApplication::clipboard()->setText(QStringLiteral("Rotate {\n  z = z * 1i\n}\n"));
  FManager.Refresh();
  EXPECT_EQ(FManager.Kind(), ckEntries);
}

TEST_F(ClipboardManagerTest, GetTextOnAPictureRaisesTheClipboardError) {
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QApplication::clipboard()->setImage(picture);
  FManager.Refresh();
  EXPECT_EQ(FManager.Kind(), ckNone);
  // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
  try {
    FManager.GetText();
    ADD_FAILURE() << "GetText returned text from a picture";
  } catch (const EClipboardError& error) {
    EXPECT_STREQ(error.what(), "Clipboard does not contain suitable data");
  }
}

TEST_F(ClipboardManagerTest, EditControlsAskThroughTheMonitor) {
  FManager.SetText("7", ckInteger);
  EXPECT_TRUE(FManager.HasText());
  // An integer answers both as text and as a colour.
  EXPECT_TRUE(FManager.HasColor());
  FManager.ComplexCopied();
  EXPECT_TRUE(FManager.HasComplex());
  FManager.Clear();
  EXPECT_EQ(FManager.Kind(), ckNone);
  EXPECT_FALSE(FManager.HasText());
}

}  // namespace
}  // namespace zv
