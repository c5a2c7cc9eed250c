#pragma once
// One QApplication for the suite, its settings and runtime folders in a fresh temporary folder; the
// network threads of connections wait briefly between attempts.
#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "framework/GenSetup.h"
#include "framework/controls/GuiHooksQt.h"
#include "network/NetServer.h"
#include "network/ClientConnections.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"
#include "ui/main/FractalWindows.h"
#include "ui/network/NetworkWindows.h"

namespace zv::test {

inline const std::string& NetworkTestRoot() {
  // Removed when the suite's process ends, so that runs of the suite leave nothing behind.
  static TempFolder folder;
  return folder.Path();
}

inline QApplication& EnsureNetworkApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  const std::string& root = NetworkTestRoot();
  ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  static int argc = 1;
  static char name[] = "tests_ui_network";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  InstallProgramHooks();
  // The Network window's commands, as the program registers them, and the main and fractal windows'.
  InstallFractalWindows();
  InstallNetworkWindows();
  InstallToolWindowCommands();
  TNetworkClientTimings& timings = ClientConnectionTimings();
  timings.RetryMs = 200;
  timings.IdleCheckMs = 100;
  return *application;
}

// Empties the program's connection list (and its stored form) for the next case.
inline void ClearConnections() {
  TClientConnectionList& list = ClientConnectionList();
  while (list.Count() > 0) list.Delete(0);
  FreeClientConnectionList();
}

inline std::unique_ptr<TServerManager> StartServer(const TServerSettings& settings, uint16_t port = 0) {
  auto server = std::make_unique<TServerManager>(settings);
  server->Start(port);
  return server;
}

}  // namespace zv::test
