// The fractal file's quick parameter reader and the undo caption of an opened file.
#include "document/FracFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document/FracMain.h"

namespace zv {
namespace {

// Keeps the captions of steps that open a new undo step and drops extensions, so a test can
// compare Steps with the captions it expects.
class TRecordingFractal final : public TCustomFractal {
public:
  // Shutdown runs here because Steps and the EndHistoryStep override still exist in this body;
  // once it ends, virtual calls reach the base class.
  ~TRecordingFractal() override { Shutdown(); }
  void EndHistoryStep(uint8_t level, const std::string& caption) override {
    if (level == clNewStep) Steps.push_back(caption);
  }
  std::vector<std::string> Steps;
};

class FractalFile : public testing::Test {
protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes that run side by side out of each
    // other's files.
    FFolder = testing::TempDir() + "zfr-" + std::to_string(::getpid());
    ::mkdir(FFolder.c_str(), 0700);
  }
  // The files go first because rmdir removes a folder only when it is empty. Overwrite adds no
  // name to FNames, so it must be given a path that Save returned.
  void TearDown() override {
    for (const std::string& name : FNames) std::remove(name.c_str());
    ::rmdir(FFolder.c_str());
  }
  // Saves a document of two formula-less layers titled "My (new) fractal" under the name.
  std::string Save(const std::string& name) {
    TCustomFractal fractal(fpPreview);
    TParReader reader;
    reader.LoadText("Doc {\nfractal:\n  title=\"My (new) fractal\" width=12 height=8 layers=2\nlayer:\n"
                    "  caption=\"A\"\nlayer:\n  caption=\"B\"\n}\n");
    fractal.LoadFromParReader(reader, lfImageSize);
    fractal.StopLayers();
    const std::string path = FFolder + "/" + name;
    TFractalWriter(fractal, path).Execute();
    FNames.push_back(path);
    return path;
  }
  std::string Bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }
  void Overwrite(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::string FFolder;
  std::vector<std::string> FNames;
};

TEST_F(FractalFile, ParametersAreTitledWithTheFileNameNotTheStoredName) {
  const std::string path = Save("Renamed Copy.zfr");
  auto reader = ReadFractalFileParameters(path);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->Count(), 1);
  // The entry name comes from the stored title, with spaces and brackets dropped and the words
  // capitalised: "My (new) fractal" gives MyNewFractal.
  EXPECT_EQ(reader->GetEntry(0)->GetName(), "MyNewFractal");
  EXPECT_EQ(reader->GetEntry(0)->GetTitle(), "Renamed Copy");
}

TEST_F(FractalFile, ParametersNeedEitherMagicButNoVersion) {
  const std::string path = Save("a.zfr");
  std::string bytes = Bytes(path);
  bytes[12] = 9;  // version 9 with the mixed-case magic: the full reader refuses it, this one does not
  Overwrite(path, bytes);
  EXPECT_NE(ReadFractalFileParameters(path), nullptr);
  // The replacement has the same 12 characters as the magic it covers, so the bytes behind it keep
  // their offsets and the version byte stays 9.
  bytes.replace(0, 12, "ZARVEXORBITA");
  Overwrite(path, bytes);
  EXPECT_NE(ReadFractalFileParameters(path), nullptr);
  bytes.replace(0, 12, "ZarvexOrbitx");
  Overwrite(path, bytes);
  EXPECT_EQ(ReadFractalFileParameters(path), nullptr);
  // Six bytes, fewer than the magic itself: the answer is null here as well, not an exception.
  Overwrite(path, "Zarvex");
  EXPECT_EQ(ReadFractalFileParameters(path), nullptr);
}

TEST_F(FractalFile, OpeningIsOneUndoStepNamedOpenFractal) {
  const std::string path = Save("a.zfr");
  TRecordingFractal fractal;
  fractal.StopLayers();
  // Steps recorded while the document was set up would otherwise stand before the one under test.
  fractal.Steps.clear();
  TFractalReader(fractal, path).Execute();
  fractal.StopLayers();
  EXPECT_EQ(fractal.Steps, std::vector<std::string>{"Open Fractal"});
  EXPECT_EQ(fractal.GetTitle(), "My (new) fractal");
  EXPECT_EQ(fractal.GetLayerCount(), 2);
}

TEST_F(FractalFile, AFailedOpenStillClosesItsUpdate) {
  const std::string path = Save("a.zfr");
  std::string bytes = Bytes(path);
  bytes[36] = 13;  // width 13 where the text says 12
  Overwrite(path, bytes);
  TRecordingFractal fractal;
  EXPECT_THROW(TFractalReader(fractal, path).Execute(), EFractalFileError);
  EXPECT_FALSE(fractal.IsUpdating());
  try {
    TFractalReader(fractal, FFolder + "/missing.zfr").Execute();
    // FAIL returns from the test, so this line is reached only when the missing file raised
    // nothing.
    FAIL();
  } catch (const EFractalFileError& error) {
    EXPECT_EQ(error.Message(), "Could not open '" + FFolder + "/missing.zfr'");
  }
}

}  // namespace
}  // namespace zv
