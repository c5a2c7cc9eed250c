// The finish sound's module: the module the build makes loads on its own and plays a sound file; a
// program whose module is missing reports that once and goes on in silence.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "document/ui/FracRenderSound.h"
#include "document/ui/RenderSoundModule.h"
#include "platform/SharedLibrary.h"
#include "tests/support/RecordingGuiHooks.h"
#include "tests/support/TestApplication.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// A tenth of a second of silence: 8 kHz, 8-bit mono PCM.
void WriteSilentWave(const std::string& path) {
  constexpr std::uint32_t samples = 800;
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out << "RIFF";
  u32(36 + samples);
  out << "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(8000);
  u16(1);
  u16(8);
  out << "data";
  u32(samples);
  out << std::string(samples, '\x80');
}

TEST(RenderSound, TheModulePlaysAFileWithNothingOfTheProgramButQt) {
  const test::TempFolder folder;
  WriteSilentWave(folder / "done.wav");
  // In a process of its own that ends without the exit handlers: Qt Multimedia's sample cache can hang
  // in its destructor at exit while its loader thread still frees a sample.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::EnsureBareApplication();
        // RTLD_NOW: every symbol the module needs resolves here, where the program's own code is absent.
        TSharedLibrary module(ZV_SOUND_MODULE, "Playing sounds");
        auto* play = module.Function<TPlayRenderSound>(RenderSoundFunction);
        play((folder / "done.wav").c_str());
        play((folder / "missing.wav").c_str());
        play("");
        QCoreApplication::processEvents();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RenderSound, AMissingModuleIsReportedOnceAndThenSoundsAreSkipped) {
  test::EnsureBareApplication();
  test::RecordingHooks hooks;
  // The test program's folder holds no module beside it.
  PlayRenderSound("done.wav");
  PlayRenderSound("done.wav");
  PlayRenderSound("");
  ASSERT_EQ(hooks.GetReports().size(), 1u);
  const std::string report = hooks.GetReports().front();
  EXPECT_NE(report.find("Playing sounds needs the library"), std::string::npos) << report;
  EXPECT_NE(report.find(RenderSoundModuleFile), std::string::npos) << report;
}

}  // namespace
}  // namespace zv
