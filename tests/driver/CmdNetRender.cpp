// net-render FILE ENTRY W H OUT.png --server HOST:PORT [--password P] [--threads N] [--formulas DIR]
// [--snapshot-every WAITS] [--strips-out N]: renders as doc-render does while a client connection
// lends every strip it can to the render server. Prints "strips N" (strips the server delivered),
// "sent BYTES", "received BYTES", "snapshots N" (partial results applied) and "dropped N" (strips
// whose result did not fit them), and on standard error "Last error: TEXT" when the connection
// failed on the way, with the text its status showed. A server that cannot be reached or refuses the
// handshake is an error; one that is busy, or goes away later, leaves its strips to the local threads
// (a busy one is asked again after the client's wait). A server
// that refused every strip it was lent is an error too, after the image is written.
// --snapshot-every asks for the rows so far every that many polls of 250 ms (40 unless given), and
// prints "applied 1" as soon as the first of them is applied, so that a test can act on that state;
// --strips-out 1 sends the next strip only once the last is back (2, the default, keeps one queued on
// the server).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "tests/driver/DriverDocument.h"
#include "tests/driver/DriverLayer.h"
#include "tests/driver/DriverNetwork.h"

namespace zv::driver {
namespace {

// Prints "applied 1" once the client has applied its first snapshot; ends with the render.
class TSnapshotWatch {
public:
  explicit TSnapshotWatch(const TNetworkClientThread& client)
      : FThread([this, &client] {
          while (!FEnded.load() && client.SnapshotsApplied() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          if (client.SnapshotsApplied() == 0) return;
          std::printf("applied 1\n");
          std::fflush(stdout);
        }) {}
  ~TSnapshotWatch() {
    FEnded = true;
    FThread.join();
  }

private:
  std::atomic<bool> FEnded{false};
  std::thread FThread;
};

int RunNetRender(const Arguments& arguments) {
  std::string server, password, snapshotEvery, stripsOut;
  Arguments rest;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option != "--server" && option != "--password" && option != "--snapshot-every" && option != "--strips-out") {
      rest.push_back(option);
      continue;
    }
    if (i + 1 >= arguments.size()) throw UsageError{option + " needs a value"};
    (option == "--server"     ? server
     : option == "--password" ? password
     : option == "--strips-out" ? stripsOut
                              : snapshotEvery) = arguments[++i];
  }
  TNetworkClientTimings timings;
  if (!stripsOut.empty()) timings.StripsOut = ParseLayerNumber(stripsOut, 1, 2);
  if (!snapshotEvery.empty()) {
    timings.DataEvery = ParseLayerNumber(snapshotEvery, 1, 1000);
    timings.StatusEvery = std::min(timings.StatusEvery, timings.DataEvery);
  }
  TLayerOptions options;
  const Arguments args = ParseLayerOptions(rest, options);
  if (args.size() != 5) throw UsageError{};
  const auto hooks = ApplyLayerOptions(options);
  TWaitingFractal fractal;
  // Declared after the document, so that on every path the connection ends before the document goes.
  TDriverServerClient connection(server, password, timings);
  TNetworkClientThread& client = connection.Client();
  std::optional<TSnapshotWatch> watch;
  if (!snapshotEvery.empty()) watch.emplace(client);
  LoadSizedEntry(fractal, args);
  fractal.WaitForEnd(true);
  watch.reset();
  connection.End();
  WriteMergedPng(fractal, args[4]);
  std::printf("strips %d\nsent %lld\nreceived %lld\nsnapshots %d\ndropped %d\n", client.StripsDone(),
              static_cast<long long>(client.BytesSent()), static_cast<long long>(client.BytesReceived()),
              client.SnapshotsApplied(), client.StripsDropped());
  if (!client.GetLastFailure().empty()) std::fprintf(stderr, "Last error: %s\n", client.GetLastFailure().c_str());
  if (client.StripsRefused() > 0 && client.StripsDone() == 0 && client.SnapshotsApplied() == 0) {
    std::fprintf(stderr, "The server refused every strip (%d); its log says why.\n", client.StripsRefused());
    return 1;
  }
  return 0;
}

const Registration registration("net-render",
                                "net-render FILE ENTRY W H OUT.png --server HOST:PORT [--password P] [--threads N] "
                                "[--formulas DIR] [--snapshot-every WAITS] [--strips-out N]",
                                RunNetRender);

}  // namespace
}  // namespace zv::driver
