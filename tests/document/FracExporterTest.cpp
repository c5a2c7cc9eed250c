/*
 * Checks how layers are turned into rows for a layered file, and how an exporter walks through the
 * frames of a document. The layer tests build lists of tiny one-row layers with known colours and
 * read back the four bytes of each pixel. The exporter tests write real files to a temporary
 * folder and record progress reports through the shared progress manager. They also check that the
 * displayed frame is restored after success and after failure.
 */
#include "document/FracExporter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <tuple>
#include <vector>

#include "document/FracMain.h"
#include "engine/FracEngine.h"
#include "engine/FracProgress.h"
#include "foundation/anim/AnimController.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

using enum TExportFileFormat;

// A layer whose pixels are index codes into a small table: code c is the table's colour c.
class TTableLayer : public TLayerEngine {
public:
  // Transparency and mask kind are fixed at construction, so a test can combine them freely
  // without a formula or any calculation.
  TTableLayer(TAnimationContainer* container, bool transparent, uint8_t mask)
      : TLayerEngine(container), FTransparent(transparent), FMask(mask) {}
  bool IsTransparent() const override { return FTransparent; }
  uint8_t HasMask() const override { return FMask; }
  void CopyLayerData(TLayerEngine&) override {}
  bool IsPreviewing() const override { return false; }
  void ReadItem(TParReader&, const TLayerReadProgress&) override {}
  void WriteItem(TParWriter&, uint32_t) override {}

private:
  bool FTransparent;
  uint8_t FMask;
};

constexpr int32_t Width = 3;

struct TLayerFixture {
  // The order of these members matters: the container refers to the controller, the list to the
  // container and the table to the colours, so each must be built before and destroyed after what
  // uses it.
  TAnimationController Controller;
  TAnimationContainer Container{TIntfRef<IAnimationController>(&Controller)};
  TLayerList Layers{&Container};
  // Opaque red, half-transparent green, a quarter-alpha grey for the mask.
  std::vector<TPackedColor> Colors{0xFFFF0000u, 0x8000FF00u, 0x40808080u};
  TColorTable Table{Colors.data(), 3};

  TTableLayer& Add(bool transparent, uint8_t mask, uint16_t code, const std::string& caption) {
    auto layer = std::make_unique<TTableLayer>(&Container, transparent, mask);
    // The table is shared by all layers of the fixture, and a pixel stores only its code. The
    // image needs its size before SetIndex can fill the row.
    layer->GetImage().SetColorTable(&Table);
    layer->GetImage().SetSize(Width, 1);
    for (int32_t x = 0; x < Width; ++x) layer->GetImage().SetIndex(x, 0, code);
    layer->SetCaption(caption);
    // The reference is taken before the move and stays valid, because the list takes over the same
    // object.
    TTableLayer& added = *layer;
    Layers.Add(std::move(layer));
    return added;
  }
};

std::vector<uint8_t> LineOf(TLayerFixture& fixture, int32_t index) {
  std::vector<uint8_t> row(Width * 4);
  // The index counts exported layers and skips masks. A row has four bytes per pixel, with green
  // at offset 1 and alpha at offset 3.
  ReadExportLayerLine(fixture.Layers, index, 0, Width, row.data());
  return row;
}

TEST(ExportLayers, ItemsThatAreNoMasksAreTheLayersWithTheirOwnRows) {
  TLayerFixture fixture;
  fixture.Add(false, mkNone, 1, "Base");
  fixture.Add(true, mkNone, 1, "Glass");
  fixture.Add(true, mkMask, 2, "Mask");
  fixture.Add(false, mkMask, 0, "Opaque mask");
  EXPECT_EQ(ExportLayerCount(fixture.Layers), 2);

  // An opaque layer is written with alpha 255 whatever its colours hold.
  EXPECT_EQ(LineOf(fixture, 0), (std::vector<uint8_t>{0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255}));
  // A transparent layer keeps its alpha, times each transparent mask after it: 128 x 64 / 255.
  const std::vector<uint8_t> glass = LineOf(fixture, 1);
  // The green stays 255: the colour is not multiplied by alpha, and the mask changes only the
  // alpha byte.
  EXPECT_EQ(glass[1], 255);
  EXPECT_EQ(glass[3], 32);

  const TExportLayerInfo base = ExportLayerInfoOf(*fixture.Layers.Items(0));
  EXPECT_EQ(base.Name, "Base");
  // The masks follow Glass, so they belong to that layer and leave Base opaque.
  EXPECT_FALSE(base.Transparent);
  EXPECT_TRUE(ExportLayerInfoOf(*fixture.Layers.Items(1)).Transparent);
  // Two of the four items are masks, which leaves indices 0 and 1; index 2 is refused although the
  // list has an item there.
  EXPECT_THROW(LineOf(fixture, 2), EExportError);
}

TEST(ExportLayers, AnOpaqueLayerWithATransparentMaskIsTransparent) {
  TLayerFixture fixture;
  TTableLayer& base = fixture.Add(false, mkNone, 0, "Base");
  fixture.Add(true, mkMask, 2, "Mask");
  base.SetVisible(false);
  const TExportLayerInfo info = ExportLayerInfoOf(base);
  EXPECT_TRUE(info.Transparent);
  EXPECT_FALSE(info.Visible);
  // Base is opaque red with alpha 255 and the mask has 0x40, so 255 x 64 / 255 = 64. Hiding the
  // layer changes only its Visible flag; its row can still be read.
  EXPECT_EQ(LineOf(fixture, 0)[3], 64);
}

// The exporter over a displayed document of one layer, with the progress reports it makes.
class DocumentExporter : public ::testing::Test {
protected:
  struct TReports {
    std::vector<std::tuple<int32_t, std::string>> Items;
    void Report(TObject*, int32_t kind, const std::string& text, int32_t) {
      // The number of percentage updates is not fixed, so they are dropped and the remaining
      // reports can be counted exactly.
      if (kind != pkProgress) Items.emplace_back(kind, text);
    }
  };

  DocumentExporter() {
    Document.SetImageSize(4, 3);
    Document.StopLayers();
    // The progress manager outlives the test, and the callback holds a pointer into this fixture.
    ProgressManager().OnProgress = [reports = &Reports](TObject* sender, int32_t kind, const std::string& text,
                                                        int32_t percent) {
      reports->Report(sender, kind, text, percent);
    };
  }
  // Reports is destroyed before Document, so the callback is removed first; a report made while
  // the document shuts down would otherwise reach a dead object.
  ~DocumentExporter() override { ProgressManager().OnProgress = {}; }

  // Begun and ended once; the manager decorates the caption with the percentage.
  void ExpectOneTask(const std::string& caption) {
    // Exactly two reports for a whole export also shows that several frames share a single task.
    ASSERT_EQ(Reports.Items.size(), 2u);
    EXPECT_EQ(std::get<0>(Reports.Items[0]), pkBegin);
    EXPECT_EQ(std::get<0>(Reports.Items[1]), pkEnd);
    for (const auto& [kind, text] : Reports.Items) EXPECT_NE(text.find(caption + "..."), std::string::npos) << text;
  }

  TFractal Document{fpPreview};
  TReports Reports;
  test::TempFolder Folder;
};

TEST_F(DocumentExporter, FramesOfTheAnimationAreVisitedInOrderAndTheShownFrameComesBack) {
  Document.GetAnimationController().SetFrameCount(5);
  TFractalExporter exporter(Document, ExportFormatIndex(efBitmap), Folder / "zoom.bmp");
  // Both ends are included, so 2 to 3 visits two frames of the five.
  exporter.SetFrames(2, 3);
  std::vector<int32_t> frames;
  exporter.OnFrame = [&](int32_t frame) {
    frames.push_back(frame);
    // The document must already show the frame when OnFrame is called, so a handler can rely on
    // the controller's current frame.
    EXPECT_EQ(Document.GetAnimationController().GetCurrentFrame(), frame);
  };
  exporter.Export(TExportSettings());
  EXPECT_EQ(frames, (std::vector<int32_t>{2, 3}));
  // The document started on frame 1, and the export must go back there rather than stay on frame
  // 3.
  EXPECT_EQ(Document.GetAnimationController().GetCurrentFrame(), 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(Folder / "zoom-00002.bmp"));
  EXPECT_TRUE(std::filesystem::is_regular_file(Folder / "zoom-00003.bmp"));
  ExpectOneTask("Exporting bitmap image");
}

TEST_F(DocumentExporter, AFailedExportEndsItsTaskAndRestoresTheFrame) {
  // The folder "missing" was never created, so the file cannot be opened. Frame 4 differs from the
  // starting frame 1, which makes the restoring visible.
  TFractalExporter exporter(Document, ExportFormatIndex(efPNG), Folder / "missing/x.png");
  exporter.SetFrames(4, 4);
  EXPECT_THROW(exporter.Export(TExportSettings()), EExportError);
  EXPECT_EQ(Document.GetAnimationController().GetCurrentFrame(), 1);
  ExpectOneTask("Exporting PNG image");
}

TEST_F(DocumentExporter, FramesOutsideTheAnimationAndUnknownFormatsAreRefused) {
  TFractalExporter exporter(Document, ExportFormatIndex(efAVI), Folder / "x.avi");
  const int32_t count = Document.GetAnimationController().GetFrameCount();
  // The pairs break one rule each: frames start at 1, the first may not come after the last, and
  // the last may not exceed the frame count.
  for (const auto& [first, last] : {std::pair{0, 1}, std::pair{3, 2}, std::pair{1, count + 1}})
    EXPECT_THROW(exporter.SetFrames(first, last), EExportError) << first << ".." << last;
  // Format indices run from 0, so the count itself is the first invalid one, and the constructor
  // refuses it before any export starts.
  EXPECT_THROW(TFractalExporter(Document, ExportFormatCount, Folder / "x"), EExportError);
}

}  // namespace
}  // namespace zv
