// Where the browser lets a paste or a drop go: files into folders and drives, entries only into a
// document file of their type, never into a fractal file or a MAP palette.
#include "ui/browser/core/PasteTargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/GenFileTypes.h"
#include "tests/support/TestSupport.h"
#include "ui/browser/core/ItemList.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Types are compared by address in these tests, so they have to come from the program's one list.
TFileType* Type(TFileTypeIndex kind) { return FileTypeList().GetFileType(kind); }

// Gives each test a fresh folder: P with parameter, fractal and gradient files and a subfolder, F
// with class files of several types.
class PasteTargetsTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(folder / "P/Sub");
    fs::create_directories(folder / "F");
    // The files are empty, so an expected target can rest only on the path and type of a file and
    // not on its entries.
    for (const char* name : {"P/set.zpr", "P/pic.zfr", "P/reds.map", "P/g.zgr", "P/alt.zal", "F/f.zfm", "F/c.zcl",
                             "F/l.zlb", "F/x.zxf"})
      test::WriteFile(folder / name, "");
  }
  // An empty name stays empty instead of becoming the folder itself. The tables rely on this, as
  // "" stands there for no item and for a refused target.
  std::string Path(const char* name) const { return name[0] ? folder / name : std::string(); }
  TempFolder folder;
};

TEST_F(PasteTargetsTest, TheListAndTheTreeTakeOnlyWhatTheTargetCanHold) {
  const TTransfer parameters = ClipboardTransfer({}, ckFractal, nullptr);
  const TTransfer gradients = ClipboardTransfer({}, ckGradient, nullptr);
  const TTransfer colorings = ClipboardTransfer({}, ckColoringEntries, Type(ftInsideColoring)->RootType());
  const TTransfer classes = ClipboardTransfer({}, ckEntries, nullptr);
  const TTransfer formulaClasses = ClipboardTransfer({}, ckEntries, Type(ftFormula));
  const TTransfer text = ClipboardTransfer({}, ckText, nullptr);
  // The three parts are the source folder, the names in it, and whether the files were cut. The
  // cut variant below differs from this one only in the last.
  const TFilesClipboard files{folder / "P", {"set.zpr"}, false};
  const TFilesClipboard subFolder{folder / "P", {"Sub"}, false};
  const TTransfer copied = ClipboardTransfer(files, ckFiles, nullptr);
  const TTransfer cut = ClipboardTransfer({folder / "P", {"set.zpr"}, true}, ckFiles, nullptr);
  const TTransfer copiedFolder = ClipboardTransfer(subFolder, ckFiles, nullptr);
  // Files clipboards only count under their own kind.
  EXPECT_TRUE(ClipboardTransfer(files, ckText, nullptr).IsEmpty());
  // Classes copied with a known type keep it and fit only files of that type. Those without one
  // have a null type and are accepted by formula files and class libraries alike, but not by
  // parameter files.
  EXPECT_EQ(formulaClasses.EntriesType, Type(ftFormula));
  EXPECT_EQ(classes.EntriesType, nullptr);

  struct Case {
    const char* what;
    // The table only refers to the transfers, so they must be declared before it and outlive it.
    const TTransfer& transfer;
    int view;
    const char* shown;  // the folder, or the file an entry view shows
    TTargetKind kind;   // the list's item under the mouse or selected
    const char* item;
    const char* target;  // empty: refused
  } list[] = {
      {"parameters on a parameter file", parameters, vkFolder, "P", tkFile, "P/set.zpr", "P/set.zpr"},
      {"parameters on a fractal file", parameters, vkFolder, "P", tkFile, "P/pic.zfr", ""},
      {"gradients on a parameter file", gradients, vkFolder, "P", tkFile, "P/set.zpr", ""},
      {"gradients on a MAP palette", gradients, vkFolder, "P", tkFile, "P/reds.map", ""},
      {"gradients on a gradient file", gradients, vkFolder, "P", tkFile, "P/g.zgr", "P/g.zgr"},
      {"gradients on the other gradient extension", gradients, vkFolder, "P", tkFile, "P/alt.zal", "P/alt.zal"},
      {"parameters on a folder", parameters, vkFolder, "P", tkFolder, "P/Sub", ""},
      {"parameters with no item", parameters, vkFolder, "P", tkNone, "", ""},
      {"colorings on a colouring file", colorings, vkFolder, "F", tkFile, "F/c.zcl", "F/c.zcl"},
      {"untyped classes on a formula file", classes, vkFolder, "F", tkFile, "F/f.zfm", "F/f.zfm"},
      {"untyped classes on a parameter file", classes, vkFolder, "P", tkFile, "P/set.zpr", ""},
      {"copied files on a file", copied, vkFolder, "P", tkFile, "P/set.zpr", "P"},
      {"cut files back into their folder", cut, vkFolder, "P", tkFile, "P/set.zpr", ""},
      {"cut files on a folder", cut, vkFolder, "P", tkFolder, "P/Sub", "P/Sub"},
      {"a folder into itself", copiedFolder, vkFolder, "P", tkFolder, "P/Sub", ""},
      {"text", text, vkFolder, "P", tkFolder, "P/Sub", ""},
      {"parameters into a shown parameter file", parameters, vkParameters, "P/set.zpr", tkNone, "", "P/set.zpr"},
      {"gradients into a shown parameter file", gradients, vkParameters, "P/set.zpr", tkNone, "", ""},
      {"files into a shown parameter file", copied, vkParameters, "P/set.zpr", tkNone, "", ""},
      {"parameters into a shown fractal file", parameters, vkParameters, "P/pic.zfr", tkNone, "", ""},
      {"gradients into a shown MAP palette", gradients, vkGradient, "P/reds.map", tkNone, "", ""},
      {"untyped classes into a shown class library", classes, vkFormula, "F/l.zlb", tkNone, "", "F/l.zlb"},
      {"formula classes into a shown class library", formulaClasses, vkFormula, "F/l.zlb", tkNone, "", ""},
      {"colorings into a shown colouring file", colorings, vkFormula, "F/c.zcl", tkNone, "", "F/c.zcl"},
      {"files on a drive", copied, vkComputer, "", tkDrive, "F", "F"},
      {"files beside the drives", copied, vkComputer, "", tkNone, "", ""},
      {"entries on a drive", parameters, vkComputer, "", tkDrive, "F", ""},
  };
  for (const Case& c : list) {
    // A new state for each case, so that no path or container is left over from the last one. For
    // the computer view both stay empty.
    TListState state;
    state.ViewKind = c.view;
    if (c.view == vkFolder) state.CurrentPath = Path(c.shown);
    // Picks the entry views by the order of the constants: vkParameters and the kinds after it
    // show the inside of a file. A new view kind has to keep to that order.
    if (c.view >= vkParameters) {
      state.ContainerFile = Path(c.shown);
      // The type is used at once without a test for null, so an entry view's row must name a file
      // with a known extension.
      TFileType* type = FileTypeList().FindByExtension(c.shown);
      // A MAP palette keeps its own type, where other files are reduced to their root type. This
      // lets the list tell a palette, which takes no entries, from an ordinary gradient file.
      state.ContainerType = type->GetKind() == ftGradientVariant2 ? type : type->RootType();
    }
    // In the list a file that cannot take the transfer itself can still lead to the shown folder:
    // copied files dropped on P/set.zpr go to P. The same files after Cut are refused, because
    // they would move to where they already are.
    EXPECT_EQ(ListTarget(state, {c.kind, Path(c.item)}, c.transfer), Path(c.target)) << "list: " << c.what;
  }

  // A tree node is judged by itself, with no list state around it. Files on a file node are
  // therefore refused, where the list would fall back on its shown folder.
  struct NodeCase {
    const char* what;
    const TTransfer& transfer;
    TTargetKind kind;
    const char* node;
    const char* target;
  } tree[] = {
      {"files on a folder", cut, tkFolder, "F", "F"},
      {"files on a drive", cut, tkDrive, "F", "F"},
      {"files on a file", copied, tkFile, "F/f.zfm", ""},
      {"files on the computer", copied, tkComputer, "", ""},
      {"files back into their folder after Cut", cut, tkFolder, "P", ""},
      {"parameters on a parameter file", parameters, tkFile, "P/set.zpr", "P/set.zpr"},
      {"parameters on a fractal file", parameters, tkFile, "P/pic.zfr", ""},
      {"gradients on a MAP palette", gradients, tkFile, "P/reds.map", ""},
      {"gradients on a parameter file", gradients, tkFile, "P/set.zpr", ""},
      {"parameters on a folder", parameters, tkFolder, "P", ""},
      {"untyped classes on a transformation file", classes, tkFile, "F/x.zxf", "F/x.zxf"},
  };
  for (const NodeCase& c : tree)
    EXPECT_EQ(TreeTarget({c.kind, Path(c.node)}, c.transfer), Path(c.target)) << "tree: " << c.what;
}

TEST_F(PasteTargetsTest, ADragGoesWhereItsClipboardKindWouldAndIntoItsOwnPlaceOnlyWithCtrl) {
  // The parts are the file or folder dragged from, the names, and the type of the source. The last
  // flag is true for entries out of a file and false for whole files, as in the drag from P below.
  TBrowseDragData fromFractal{folder / "P/pic.zfr", {"Fractal"}, ftFractal, true, true};
  TBrowseDragData fromSet{folder / "P/set.zpr", {"First"}, ftParameter, false, true};
  TBrowseDragData fromPalette{folder / "P/reds.map", {"reds"}, ftGradientVariant2, true, true};
  TBrowseDragData files{folder / "P", {"set.zpr"}, ftParameter, false, false};
  const TTargetItem set{tkFile, folder / "P/set.zpr"};
  const TTargetItem gradient{tkFile, folder / "P/g.zgr"};
  // A fractal file's entries are parameter sets, a MAP palette's a gradient.
  EXPECT_EQ(TreeTarget(set, DragTransfer(fromFractal, nullptr, false)), set.Path);
  // The refusal comes from the type: the fractal file's entry is a parameter set, and a gradient
  // file cannot hold it.
  EXPECT_EQ(TreeTarget(gradient, DragTransfer(fromFractal, nullptr, false)), "");
  EXPECT_EQ(TreeTarget(gradient, DragTransfer(fromPalette, nullptr, false)), gradient.Path);
  // Ctrl counts as held here, the third argument being true, so the refusal is due to the fractal
  // file and not to a missing key.
  EXPECT_EQ(TreeTarget({tkFile, folder / "P/pic.zfr"}, DragTransfer(fromSet, nullptr, true)), "");
  // Into the file they come from only with Ctrl held (copies beside the originals).
  EXPECT_EQ(TreeTarget(set, DragTransfer(fromSet, nullptr, false)), "");
  EXPECT_EQ(TreeTarget(set, DragTransfer(fromSet, nullptr, true)), set.Path);
  // A folder view of P with no file open, which is also the folder the dragged files come from.
  TListState shown{vkFolder, folder / "P", "", nullptr};
  // With no item under the mouse the target would be the shown folder P, the files' own place, so
  // without Ctrl it is refused.
  EXPECT_EQ(ListTarget(shown, {}, DragTransfer(files, nullptr, false)), "");
  EXPECT_EQ(ListTarget(shown, {}, DragTransfer(files, nullptr, true)), folder / "P");
  // The subfolder is a different place from P, so the files may go there without Ctrl.
  EXPECT_EQ(ListTarget(shown, {tkFolder, folder / "P/Sub"}, DragTransfer(files, nullptr, false)), folder / "P/Sub");
  // Nothing dragged, nothing dropped.
  EXPECT_EQ(TreeTarget(set, DragTransfer({folder / "P/set.zpr", {}, ftParameter, false, true}, nullptr, true)), "");
}

}  // namespace
}  // namespace zv
