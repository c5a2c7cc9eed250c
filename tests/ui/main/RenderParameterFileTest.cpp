// "Render Parameter File to Disk": the sets of a parameter file, which of them are ticked (All, Skip
// existing, Select), the checks of OK, and the job of the ticked sets into the destination folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTest>

#include "document/FracRender.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/Mnemonics.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/base/Hooks.h"
#include "ui/main/RenderDialog.h"

namespace zv {
namespace {

using enum TExportFileFormat;

std::string SetText(const std::string& name, const std::string& title) {
  return name + " {\nfractal:\n  title=\"" + title +
         "\" width=24 height=16 layers=1\nlayer:\n  caption=\"L\" opacity=100\nmapping:\n  center=-0.5/0 magn=1\n"
         "formula:\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter=60\n}\n";
}

// Three sets, a comment and an embedded formula; the Export folder points into the temporary folder,
// so that the destination folder is Export folder/sets, as the dialog proposes it.
class RenderParameterFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureApplication();
    FSavedExport = ConfigManager().Folder->GetFolder(fkExport);
    ConfigManager().Folder->SetFolder(fkExport, FTemp / "export");
    FFile = FTemp / "sets.zpr";
    test::WriteFile(FFile, "comment {\n  Three sets for the render dialog.\n}\n" + SetText("Alpha", "Alpha") +
                               SetText("Beta", "Beta / Two") + SetText("Gamma", "Gamma") +
                               "sets.zfm:Square {\n  z = z * z + pixel\n}\n");
    FFolder = FTemp / "export/sets";
  }
  void TearDown() override { ConfigManager().Folder->SetFolder(fkExport, FSavedExport); }

  QListWidget& List(TRenderForm& form) { return *form.findChild<QListWidget*>(QStringLiteral("ImagesList")); }
  QComboBox& Box(TRenderForm& form, const char* name) { return *form.findChild<QComboBox*>(QLatin1String(name)); }
  std::vector<std::string> Ticked(TRenderForm& form) {
    std::vector<std::string> titles;
    for (int i = 0; i < List(form).count(); ++i)
      if (List(form).item(i)->checkState() == Qt::Checked) titles.push_back(List(form).item(i)->text().toStdString());
    return titles;
  }
  // The entry names of the sets the one job renders, in order; it carries the embedded formula.
  std::vector<std::string> JobSets(const std::vector<TRenderJobHeader>& jobs) {
    std::vector<std::string> names;
    EXPECT_EQ(jobs.size(), 1u);
    for (const TRenderJobHeader& job : jobs) {
      EXPECT_TRUE(job.ParameterFileJob);
      EXPECT_EQ(job.OutputPath, FFolder);
      EXPECT_EQ(job.SourceFileName, FFile);
      EXPECT_NE(job.ParameterText.find("sets.zfm:Square {"), std::string::npos) << job.ParameterText;
      EXPECT_EQ(job.ParameterText.find("comment {"), std::string::npos) << job.ParameterText;
      std::map<size_t, std::string> found;
      for (const char* name : {"Alpha {", "Beta {", "Gamma {"})
        if (const size_t at = job.ParameterText.find(name); at != std::string::npos)
          found[at] = std::string(name, std::strlen(name) - 2);
      for (const auto& [at, name] : found) names.push_back(name);
    }
    return names;
  }

  test::TempFolder FTemp;
  std::string FSavedExport, FFile, FFolder;
};

TEST_F(RenderParameterFileTest, AllRendersEverySetIntoANewFolderNamedAfterTheFile) {
  std::unique_ptr<TRenderForm> form = TRenderForm::CreateForParameterFile(FFile);
  form->ShowValues();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Render Parameter File to Disk"));
  EXPECT_EQ(ExpandFolder(form->findChild<QLineEdit*>(QStringLiteral("DestinationFolderInput"))->text().toStdString()),
            FFolder);
  ASSERT_EQ(List(*form).count(), 3) << "the comment and the formula entry are no images";
  EXPECT_EQ(Ticked(*form), (std::vector<std::string>{"Alpha", "Beta / Two", "Gamma"}));
  // Only Select lets the user tick.
  EXPECT_FALSE(List(*form).item(0)->flags() & Qt::ItemIsUserCheckable);

  // Without a render queue the system folder's space is unknown, so the disk-space question comes.
  TRecordingMessageHook messages;
  messages.QueueAnswer(mrYes);
  form->done(QDialog::Accepted);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  ASSERT_EQ(messages.Calls().size(), 1u) << "no question about a folder that OK made";
  EXPECT_EQ(messages.Calls()[0].text.rfind("Zarvex Orbita might run out of disk space", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(FFolder)) << "the missing folder is made with its parents";
  const std::vector<TRenderJobHeader> jobs = form->BuildJobs();
  EXPECT_EQ(JobSets(jobs), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(jobs[0].JobName, "sets.zpr");
  EXPECT_EQ(jobs[0].Flags & jfOpenResult, 0);
}

// The job the dialog builds renders every ticked set into the folder under the names Skip existing
// looks for, with one log for them all.
TEST_F(RenderParameterFileTest, TheJobWritesAnImagePerSetIntoTheFolder) {
  test::WriteFile(FTemp / "Builtin.zfm", "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n");
  test::FormulaFolderHooks formulas(FTemp.Path());
  std::unique_ptr<TRenderForm> form = TRenderForm::CreateForParameterFile(FFile);
  form->ShowValues();
  Box(*form, "WidthInput").setEditText(QStringLiteral("32"));
  Box(*form, "HeightInput").setEditText(QStringLiteral("24"));
  Box(*form, "AntiAliasingInput").setCurrentIndex(0);
  Box(*form, "MotionBlurInput").setCurrentIndex(0);
  TRecordingMessageHook messages;
  messages.QueueAnswer(mrYes);
  form->done(QDialog::Accepted);
  ASSERT_EQ(form->result(), QDialog::Accepted);
  std::vector<TRenderJobHeader> jobs = form->BuildJobs();
  ASSERT_EQ(jobs.size(), 1u);
  const std::string system = FTemp / "system/";
  std::filesystem::create_directories(system);
  TRenderJob job(system, FreeRenderJobId(system, {}));
  job.Definition = jobs[0];
  job.Submit();
  job.Start();
  job.WaitForEnd();
  EXPECT_EQ(job.GetState(), rsFinished);
  for (const char* image : {"Alpha.png", "Beta   Two.png", "Gamma.png", "sets.log"})
    EXPECT_TRUE(std::filesystem::is_regular_file(FFolder + "/" + image)) << image;
}

// The image of a set is folder/title (invalid characters replaced) + the format's extension.
TEST_F(RenderParameterFileTest, SkipExistingUnticksTheSetsWhoseImagesExist) {
  std::filesystem::create_directories(FFolder);
  std::ofstream(FFolder + "/Beta   Two.png") << "image";
  std::ofstream(FFolder + "/Gamma.jpg") << "image";
  std::unique_ptr<TRenderForm> form = TRenderForm::CreateForParameterFile(FFile);
  form->ShowValues();
  Box(*form, "FileSelectInput").setCurrentIndex(1);
  EXPECT_EQ(Ticked(*form), (std::vector<std::string>{"Alpha", "Gamma"}));
  // Another format looks for its own files.
  Box(*form, "FormatInput").setCurrentIndex(ExportFormatIndex(efJPEG));
  EXPECT_EQ(Ticked(*form), (std::vector<std::string>{"Alpha", "Beta / Two"}));
  Box(*form, "FormatInput").setCurrentIndex(ExportFormatIndex(efPNG));

  // The folder exists: OK asks before the images in it may be replaced; No keeps the dialog open.
  TRecordingMessageHook messages;
  form->done(QDialog::Accepted);
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].text,
            "The destination folder already exists.\nDo you want to replace existing files in this folder?");
  EXPECT_NE(form->result(), QDialog::Accepted);
  messages.QueueAnswer(mrYes);
  messages.QueueAnswer(mrYes);
  form->done(QDialog::Accepted);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(JobSets(form->BuildJobs()), (std::vector<std::string>{"Alpha", "Gamma"}));
}

TEST_F(RenderParameterFileTest, SelectRendersOnlyTheTickedSets) {
  std::unique_ptr<TRenderForm> form = TRenderForm::CreateForParameterFile(FFile);
  form->ShowValues();
  Box(*form, "FileSelectInput").setCurrentIndex(2);
  ASSERT_TRUE(List(*form).item(0)->flags() & Qt::ItemIsUserCheckable);
  List(*form).item(0)->setCheckState(Qt::Unchecked);
  List(*form).item(2)->setCheckState(Qt::Unchecked);
  TRecordingMessageHook messages;
  messages.QueueAnswer(mrYes);
  form->done(QDialog::Accepted);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(JobSets(form->BuildJobs()), (std::vector<std::string>{"Beta"}));
}

// Tiles belong to single fractals: a split kept from the single dialog shows no tiles here, leaves the
// portion free and asks nothing about tiles on OK (the sets of a file may not all render in parts).
TEST_F(RenderParameterFileTest, TilesKeptFromTheSingleDialogPlayNoPart) {
  const auto single = [](bool tiles) {
    TRenderForm form(2, 1, 1, 1.5, "Single", SetText("Alpha", "Alpha"), "alpha.zpr");
    ConfigManager().LoadFormPlacement(&form);
    form.ShowValues();
    form.findChild<QCheckBox*>(QStringLiteral("TilesCheck"))->setChecked(tiles);
    ConfigManager().SaveFormPlacement(&form);
  };
  single(true);
  {
    std::unique_ptr<TRenderForm> form = TRenderForm::CreateForParameterFile(FFile);
    ConfigManager().LoadFormPlacement(form.get());
    form->ShowValues();
    form->show();
    EXPECT_FALSE(form->findChild<QCheckBox*>(QStringLiteral("TilesCheck"))->isVisible());
    EXPECT_FALSE(form->findChild<QLabel*>(QStringLiteral("TilesInfoLabel"))->isVisible());
    EXPECT_TRUE(form->findChild<QCheckBox*>(QStringLiteral("PortionCheck"))->isEnabled());
    TRecordingMessageHook messages;
    messages.QueueAnswer(mrYes);
    form->done(QDialog::Accepted);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    for (const auto& call : messages.Calls()) EXPECT_EQ(call.text.find("tiles"), std::string::npos) << call.text;
    ConfigManager().SaveFormPlacement(form.get());
  }
  single(false);
}

// The list shows whether its ticks are the user's: in the window colour under Select, in the button
// face colour under All and Skip existing, where a click ticks nothing.
TEST_F(RenderParameterFileTest, OnlySelectShowsTheListInTheWindowColour) {
  std::unique_ptr<TRenderForm> form = TRenderForm::CreateForParameterFile(FFile);
  form->ShowValues();
  QListWidget& list = List(*form);
  list.resize(200, 120);
  // A pixel of the list below its three rows.
  const auto background = [&list] { return list.grab().toImage().pixelColor(100, 110).name().toStdString(); };
  const std::string button = list.palette().color(QPalette::Button).name().toStdString();
  const std::string base = list.palette().color(QPalette::Base).name().toStdString();
  ASSERT_NE(button, base);
  for (const auto& [select, colour] : {std::pair{0, button}, {2, base}, {1, button}}) {
    Box(*form, "FileSelectInput").setCurrentIndex(select);
    EXPECT_EQ(background(), colour) << "choice " << select;
  }
}

// Each refusal names what is wrong, keeps the dialog open and submits nothing.
TEST_F(RenderParameterFileTest, OkRefusesWhatCannotBeRendered) {
  test::WriteFile(FTemp / "twice.zpr", SetText("One", "Same") + SetText("Two", "Same") + SetText("Three", "Other"));
  test::WriteFile(FTemp / "file", "not a folder");
  struct Case {
    const char* what;
    std::string parameterFile;
    std::function<void(TRenderForm&)> change;
    std::string message;
  } cases[] = {
      {"a folder below a file", FFile,
       [&](TRenderForm& form) {
         auto* folder = form.findChild<QLineEdit*>(QStringLiteral("DestinationFolderInput"));
         folder->setText(QString::fromStdString(FTemp / "file/images"));
         emit folder->textEdited(folder->text());
       },
       "The directory '" + (FTemp / "file/images") + "' could not be created."},
      {"nothing ticked", FFile,
       [&](TRenderForm& form) {
         Box(form, "FileSelectInput").setCurrentIndex(2);
         for (int i = 0; i < List(form).count(); ++i) List(form).item(i)->setCheckState(Qt::Unchecked);
       },
       "Please select at least one parameter set to render."},
      {"a missing parameter file", FTemp / "missing.zpr", [](TRenderForm&) {},
       "Please enter the name of an existing parameter file."},
      {"two sets of one title", FTemp / "twice.zpr", [](TRenderForm&) {},
       "The parameter sets 'Same' and 'Same' would both be saved as 'Same.png'.\nPlease select only one of them."},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TRenderForm> form = TRenderForm::CreateForParameterFile(c.parameterFile);
    form->ShowValues();
    c.change(*form);
    TRecordingMessageHook messages;
    form->done(QDialog::Accepted);
    EXPECT_NE(form->result(), QDialog::Accepted) << c.what;
    ASSERT_EQ(messages.Calls().size(), 1u) << c.what;
    EXPECT_EQ(messages.Calls()[0].text, c.message) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(FFolder)) << "no refused OK makes the folder";
}

// The sets of a parameter file count as animated (100 frames) unless only stills are chosen; that
// choice is kept with the dialog's values but never shown, the selection standing in its place.
TEST_F(RenderParameterFileTest, OnlyStillsLeaveTheFramesOutOfTheEstimate) {
  const auto estimate = [&](TRenderForm& form) {
    return form.findChild<QLabel*>(QStringLiteral("EstimateValue"))->text().toStdString();
  };
  {
    std::unique_ptr<TRenderForm> form = TRenderForm::CreateForParameterFile(FFile);
    ConfigManager().LoadFormPlacement(form.get());
    form->ShowValues();
    form->show();
    EXPECT_FALSE(Box(*form, "FileTypeInput").isVisible());
    EXPECT_TRUE(Box(*form, "FileSelectInput").isVisible());
    EXPECT_EQ(Box(*form, "FileTypeInput").currentText(), QStringLiteral("Stills and animations"));
    // 1024 x 1024 pixels of 3 bytes for three sets: 5.4 MB a frame, of the 100 frames of each.
    Box(*form, "WidthInput").setEditText(QStringLiteral("1024"));
    Box(*form, "HeightInput").setEditText(QStringLiteral("1024"));
    Box(*form, "AntiAliasingInput").setCurrentIndex(0);
    Box(*form, "FrameRangeInput").setCurrentIndex(1);
    Box(*form, "FormatInput").setCurrentIndex(0);
    EXPECT_EQ(estimate(*form), "540.0 MB");
    Box(*form, "FileTypeInput").setCurrentIndex(2);
    EXPECT_EQ(estimate(*form), "540.0 MB") << "only animations";
    Box(*form, "FileTypeInput").setCurrentIndex(1);
    EXPECT_EQ(estimate(*form), "5.4 MB") << "only stills";
    Box(*form, "FrameRangeInput").setCurrentIndex(0);
    EXPECT_EQ(estimate(*form), "5.4 MB");
    ConfigManager().SaveFormPlacement(form.get());
  }
  std::unique_ptr<TRenderForm> form = TRenderForm::CreateForParameterFile(FFile);
  ConfigManager().LoadFormPlacement(form.get());
  form->ShowValues();
  form->show();
  EXPECT_EQ(Box(*form, "FileTypeInput").currentText(), QStringLiteral("Only stills")) << "the choice is kept";
  EXPECT_FALSE(Box(*form, "FileTypeInput").isVisible());
  Box(*form, "FileTypeInput").setCurrentIndex(0);
  ConfigManager().SaveFormPlacement(form.get());
}

// The sets bring their own frames: the frame boxes show numbers only for a custom range, which they
// then edit; leaving it and coming back shows the range typed again.
TEST_F(RenderParameterFileTest, TheFrameBoxesAreEmptyUnlessACustomRangeIsChosen) {
  std::unique_ptr<TRenderForm> form = TRenderForm::CreateForParameterFile(FFile);
  form->ShowValues();
  form->show();
  auto* begin = form->findChild<QSpinBox*>(QStringLiteral("BeginFrameInput"));
  auto* end = form->findChild<QSpinBox*>(QStringLiteral("EndFrameInput"));
  ASSERT_TRUE(begin && end);
  const struct {
    int Range;
    const char* Choice;
    QString Begin, End;
    bool Editable;
  } cases[] = {
      {1, "Entire animation", {}, {}, false},
      {2, "Custom frame range", QStringLiteral("1"), QStringLiteral("100"), true},
      {0, "Single frame", {}, {}, false},
  };
  for (const auto& c : cases) {
    Box(*form, "FrameRangeInput").setCurrentIndex(c.Range);
    EXPECT_EQ(begin->text(), c.Begin) << c.Choice;
    EXPECT_EQ(end->text(), c.End) << c.Choice;
    EXPECT_EQ(begin->isEnabled(), c.Editable) << c.Choice;
    EXPECT_EQ(end->isEnabled(), c.Editable) << c.Choice;
  }
  Box(*form, "FrameRangeInput").setCurrentIndex(2);
  end->setValue(40);
  begin->setValue(5);
  Box(*form, "FrameRangeInput").setCurrentIndex(1);
  EXPECT_TRUE(begin->text().isEmpty());
  Box(*form, "FrameRangeInput").setCurrentIndex(2);
  EXPECT_EQ(begin->text(), QStringLiteral("5"));
  EXPECT_EQ(end->text(), QStringLiteral("40"));
}

// Frames typed key by key into the custom range go into the job as typed, whether the typing ends with
// Return in a box or with OK: "4" on the way to "40" does not pull the begin frame down to 4.
TEST_F(RenderParameterFileTest, TypedCustomFramesGoIntoTheJob) {
  const struct {
    const char* Begin;
    const char* End;
    bool Return;  // else OK is pressed with the end frame still being typed
    int32_t First, Last;
  } cases[] = {
      {"5", "40", true, 5, 40},
      {"5", "40", false, 5, 40},
      {"12", "300", true, 12, 300},
      // A begin past the end typed last moves the end along.
      {"60", "", false, 60, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Begin) + " to " + c.End + (c.Return ? ", Return" : ", OK"));
    std::unique_ptr<TRenderForm> form = TRenderForm::CreateForParameterFile(FFile);
    form->ShowValues();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    Box(*form, "FrameRangeInput").setCurrentIndex(2);
    auto* begin = form->findChild<QSpinBox*>(QStringLiteral("BeginFrameInput"));
    auto* end = form->findChild<QSpinBox*>(QStringLiteral("EndFrameInput"));
    // As the user types: into one box, then on to the next, which leaves the first.
    begin->setFocus();
    begin->selectAll();
    QTest::keyClicks(begin, QString::fromLatin1(c.Begin));
    if (*c.End) {
      end->setFocus();
      end->selectAll();
      QTest::keyClicks(end, QString::fromLatin1(c.End));
    }
    TRecordingMessageHook messages;
    messages.QueueAnswer(mrYes);
    messages.QueueAnswer(mrYes);
    if (c.Return)
      QTest::keyClick(*c.End ? end : begin, Qt::Key_Return);
    else
      form->done(QDialog::Accepted);
    ASSERT_EQ(form->result(), QDialog::Accepted);
    const std::vector<TRenderJobHeader> jobs = form->BuildJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].RangeFirst, c.First);
    EXPECT_EQ(jobs[0].RangeLast, c.Last);
    EXPECT_EQ(jobs[0].Flags & (jfCurrentFrame | jfAllFrames), 0) << "a custom range";
    EXPECT_EQ(begin->value(), c.First);
    EXPECT_EQ(end->value(), c.Last);
  }
}

// Each set keeps its own ratio inside the box typed: with "Use original aspect ratio" ticked, width and
// height stay as typed, and the estimate and the job use them; text that means no size is marked.
TEST_F(RenderParameterFileTest, WidthAndHeightStayApartAndTextThatIsNoSizeIsMarked) {
  std::unique_ptr<TRenderForm> form = TRenderForm::CreateForParameterFile(FFile);
  form->ShowValues();
  form->show();
  auto* aspect = form->findChild<QCheckBox*>(QStringLiteral("OriginalAspectCheck"));
  ASSERT_TRUE(aspect);
  aspect->setChecked(false);
  aspect->setChecked(true);
  Box(*form, "FrameRangeInput").setCurrentIndex(0);
  Box(*form, "FormatInput").setCurrentIndex(0);
  Box(*form, "WidthInput").setEditText(QStringLiteral("1600"));
  Box(*form, "HeightInput").setEditText(QStringLiteral("1200"));
  EXPECT_EQ(form->ImageWidth(), 1600);
  EXPECT_EQ(form->ImageHeight(), 1200);
  EXPECT_EQ(Box(*form, "WidthInput").currentText(), QStringLiteral("1600"));
  // 1600 x 1200 pixels of 3 bytes for three sets.
  EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("EstimateValue"))->text(), QStringLiteral("9.9 MB"));
  const std::vector<TRenderJobHeader> jobs = form->BuildJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].ImageWidth, 1600);
  EXPECT_EQ(jobs[0].ImageHeight, 1200);
  EXPECT_NE(jobs[0].Flags & jfKeepAspect, 0) << "each set fitted inside the box";

  for (const char* typed : {"12x", "", "-5", "0"}) {
    Box(*form, "WidthInput").setEditText(QString::fromLatin1(typed));
    EXPECT_TRUE(Box(*form, "WidthInput").property("invalid").toBool()) << typed;
    EXPECT_EQ(form->ImageWidth(), 1600) << typed;
  }
  EXPECT_FALSE(Box(*form, "WidthInput").toolTip().isEmpty());
  Box(*form, "WidthInput").setEditText(QStringLiteral("800"));
  EXPECT_FALSE(Box(*form, "WidthInput").property("invalid").toBool());
  EXPECT_EQ(form->ImageWidth(), 800);
  EXPECT_EQ(form->ImageHeight(), 1200);
  Box(*form, "ResolutionInput").setEditText(QStringLiteral("dpi"));
  EXPECT_TRUE(Box(*form, "ResolutionInput").property("invalid").toBool());
  Box(*form, "ResolutionInput").setEditText(QStringLiteral("300"));
  EXPECT_FALSE(Box(*form, "ResolutionInput").property("invalid").toBool());
}

// The browser's and the render list's Render command for a whole parameter file reaches this dialog.
// Each mnemonic of the shown dialog belongs to one control (a label and its buddy count as one), so Alt
// and the letter reaches it at once: Alt+W goes to the width in both modes, not to a Browse button.
TEST_F(RenderParameterFileTest, EachMnemonicOfTheShownDialogIsItsOwn) {
  const auto owners = [](TRenderForm& form) {
    form.ShowValues();
    form.show();
    return test::MnemonicOwners(form, true);
  };
  TRenderForm single(3, 10, 1, 1.5, "Single", SetText("Alpha", "Alpha"), "alpha.zpr");
  std::unique_ptr<TRenderForm> file = TRenderForm::CreateForParameterFile(FFile);
  for (const auto& [mode, found] : {std::pair{"single", owners(single)}, {"parameter file", owners(*file)}}) {
    EXPECT_TRUE(found.count(QLatin1Char('w'))) << mode;
    for (const auto& [letter, captions] : found)
      EXPECT_EQ(captions.size(), 1) << mode << ": " << captions.join(QStringLiteral(", ")).toStdString();
  }
}

TEST_F(RenderParameterFileTest, TheRenderCommandForAParameterFileIsInstalled) {
  InstallRenderDialog();
  EXPECT_TRUE(Hooks().RenderParameterFile.Installed());
}

}  // namespace
}  // namespace zv
