/*
 * Drives the export options dialog from code, without a user. The capability bits of a format
 * decide which panels show and which boxes can be used. Settings go into the controls through
 * SetSettings and come back through StoreSettings, while closing the dialog stores them in the
 * form's own Settings. Each test builds its own form and sets the capabilities before it works the
 * controls.
 */
#include "document/ui/FracExportForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <cstdlib>

#include "document/FracExportMovie.h"
#include "tests/support/TestApplication.h"

namespace zv {
namespace {

class ExportFormTest : public ::testing::Test {
protected:
  // Qt cannot construct a widget without an application object, so this has to run before a test
  // body creates its form.
  void SetUp() override { test::EnsureBareApplication(); }
};

TEST_F(ExportFormTest, PanelsFollowTheCapabilitiesAndTheHeightIsTheirSum) {
  TExportForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Export Options"));
  struct Case {
    int32_t bits;
    bool compressor, quality, options;
  };
  // One form goes through the cases in turn, so a panel must also disappear again: the compressor
  // panel shown by the second case is expected gone in the third.
  for (const Case& c : {Case{7, false, true, true}, Case{ecQuality | ecMovie, true, true, false}, Case{0, false, false, false},
                        Case{ecTransparency, false, false, true}}) {
    form.SetCapabilities(c.bits);
    form.adjustSize();
    // The form is never shown here, so isVisible would be false throughout; isVisibleTo tells
    // whether the panel would appear along with the form.
    EXPECT_EQ(form.CompressorPanel()->isVisibleTo(&form), c.compressor) << c.bits;
    EXPECT_EQ(form.QualityPanel()->isVisibleTo(&form), c.quality) << c.bits;
    EXPECT_EQ(form.OptionsPanel()->isVisibleTo(&form), c.options) << c.bits;
  }
  form.SetCapabilities(0);
  form.adjustSize();
  const int bare = form.sizeHint().height();
  form.SetCapabilities(ecQuality | ecMovie | ecTransparency);
  form.adjustSize();
  // Strictly more than the bare height plus the quality panel, so the other panels must add height
  // too.
  EXPECT_GT(form.sizeHint().height(), bare + form.QualityPanel()->sizeHint().height());
}

TEST_F(ExportFormTest, LayersForceTransparencyOnAndAFormatWithoutItClearsIt) {
  TExportForm form;
  form.SetCapabilities(ecTransparency | ecLayers);
  form.LayersBox()->setChecked(true);
  EXPECT_TRUE(form.TransparencyBox()->isChecked());
  EXPECT_FALSE(form.TransparencyBox()->isEnabled());
  form.LayersBox()->setChecked(false);
  EXPECT_TRUE(form.TransparencyBox()->isEnabled());

  form.SetCapabilities(ecTransparency);  // PNG: no layers
  EXPECT_FALSE(form.LayersBox()->isEnabled());
  EXPECT_FALSE(form.LayersBox()->isChecked());
  EXPECT_TRUE(form.TransparencyBox()->isEnabled());

  // Ticked first, so that the change of format below has a tick to clear.
  form.TransparencyBox()->setChecked(true);
  form.SetCapabilities(ecQuality);  // JPEG
  EXPECT_FALSE(form.TransparencyBox()->isChecked());
  EXPECT_FALSE(form.TransparencyBox()->isEnabled());
}

TEST_F(ExportFormTest, ShowsAndStoresTheSettings) {
  TExportSettings settings;
  // Takes the second compressor where there is one, otherwise 0, the code that the first row of
  // the list stores.
  settings.FCompressor = VideoCompressors().size() > 1 ? VideoCompressors()[1].Code : 0;
  settings.FConfiguration.SetBuffer("q=2", 3);
  settings.FKeyFrames = 9;
  settings.FQuality = 42;
  TExportForm form;
  form.SetCapabilities(ecQuality | ecMovie);
  form.SetSettings(settings);
  EXPECT_EQ(form.CompressorList()->itemText(0), QStringLiteral("(Uncompressed)"));
  EXPECT_EQ(form.CompressorList()->currentData().toInt(), settings.FCompressor);
  EXPECT_EQ(form.QualityLabel()->text(), QStringLiteral("42%"));
  EXPECT_FALSE(form.ConfigureButton()->isEnabled());
  form.QualityBar()->setValue(77);
  EXPECT_EQ(form.QualityLabel()->text(), QStringLiteral("77%"));
  TExportSettings stored;
  // The target starts as a copy of the settings shown, so the store meets the same compressor; the
  // quality changes from 42 to 77 while the 3-byte configuration stays.
  stored.Assign(settings);
  form.StoreSettings(stored);
  EXPECT_EQ(stored.FQuality, 77);
  EXPECT_EQ(stored.FKeyFrames, 9);
  EXPECT_EQ(stored.FConfiguration.GetSize(), 3) << "the same compressor keeps its configuration";
  // A configuration belongs to its compressor, so choosing the uncompressed row must empty it,
  // from 3 bytes to 0.
  form.CompressorList()->setCurrentIndex(0);
  form.StoreSettings(stored);
  EXPECT_EQ(stored.FCompressor, 0);
  EXPECT_EQ(stored.FConfiguration.GetSize(), 0);
}

TEST_F(ExportFormTest, ClosingStoresWhateverTheResult) {
  TExportForm form;
  form.SetCapabilities(7);
  form.QualityBar()->setValue(12);
  // exec blocks until the dialog closes, so the rejection is queued beforehand and fires once exec
  // runs the event loop.
  QTimer::singleShot(0, &form, [&] { form.reject(); });
  EXPECT_EQ(form.exec(), QDialog::Rejected);
  EXPECT_EQ(form.Settings().FQuality, 12);
}

TEST_F(ExportFormTest, EveryControlLiesInsideTheDialog) {
  TExportForm form;
  form.SetCapabilities(ecQuality | ecTransparency | ecLayers | ecMovie);
  form.show();
  form.adjustSize();
  for (QWidget* child : form.findChildren<QWidget*>()) {
    if (!child->isVisibleTo(&form)) continue;
    // findChildren also returns widgets nested in panels, whose positions are relative to their
    // parents; mapTo converts them to the dialog's coordinates for the comparison.
    const QRect box(child->mapTo(&form, QPoint(0, 0)), child->size());
    EXPECT_TRUE(form.rect().contains(box)) << child->metaObject()->className();
  }
  // A person looks at the picture too.
  if (const char* folder = std::getenv("ZV_SCREENSHOT_DIR"))
    form.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/export-options.png"));
}

}  // namespace
}  // namespace zv
