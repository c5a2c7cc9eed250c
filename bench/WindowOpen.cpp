// Opening a 1024 x 720 whole-set view (maxiter 256) in a fractal window on 8 threads until its status
// says " Completed", beside `zvdriver doc-render` of the same document and size (a process, as the
// reference calculates without a window). The window's caption, status panels, display updates and
// event loop should cost little beside the calculation. The window runs on Qt's offscreen platform.
// Run pinned, e.g. taskset -c 0-7 WindowOpen --benchmark_repetitions=5.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchDriver.h"
#include "engine/FracLayerSettings.h"
#include "framework/GenSetup.h"
#include "ui/main/FractalForm.h"
#include "ui/main/FractalWindows.h"
#include "ui/main/MainForm.h"
#include "ui/main/MainStartup.h"

namespace {

const char* DocumentText =
    "Whole {\nfractal:\n  title=\"Whole Set\" width=1024 height=720 layers=1\nlayer:\n  caption=\"L\" opacity=100\n"
    "mapping:\n  center=-0.5/0 magn=1\nformula:\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter=256 "
    "percheck=0\n}\n";

TBenchFolder& Folder() {
  static TBenchFolder folder("window", "doc.zpr", DocumentText);
  return folder;
}

// The program's settings and data live in the bench's own folder, never the user's.
zv::TMainForm& MainWindow() {
  static zv::TMainForm* main = [] {
    const std::string root = Folder().Path.string();
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "WindowOpen";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    zv::InstallMainProgramHooks();
    zv::InstallFractalWindows();
    zv::ConfigManager().Folder->SetFolder(zv::fkFormula, root);
    zv::ConfigManager().Fractal->UseParameterSize = true;
    zv::SetLayerThreadCount(8);
    auto* form = new zv::TMainForm;
    form->resize(1400, 1000);
    form->show();
    return form;
  }();
  return *main;
}

void BM_WindowOpen1024x720(benchmark::State& state) {
  zv::TMainForm& main = MainWindow();
  const std::string file = (Folder().Path / "doc.zpr").string();
  for (auto _ : state) {
    zv::TFractalForm* form = zv::OpenParameterSet(file, "Whole", zv::opUntitled);
    if (!form) throw std::runtime_error("the window did not open");
    while (form->StatusText(0) != QLatin1String(" Completed")) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    state.PauseTiming();
    for (QMdiSubWindow* window : main.ClientArea()->subWindowList()) delete window;
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_DocRender1024x720(benchmark::State& state) {
  const std::string dir = Folder().Path.string();
  for (auto _ : state)
    RunDriver({"doc-render", dir + "/doc.zpr", "Whole", "1024", "720", dir + "/out/doc.png", "--threads", "8",
               "--formulas", dir});
}

BENCHMARK(BM_DocRender1024x720)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_WindowOpen1024x720)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
