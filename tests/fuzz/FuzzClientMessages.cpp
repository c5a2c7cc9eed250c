// A hostile render server's messages as the render client reads them, past the framing: the answer to
// its handshake, the replies to a strip's requests, CALLs, and STATs whose result blocks go into a real
// strip of a small layer, each with the caps, the minimum rate and the checks the client's thread uses.
// Every input must end in codes, results taken or dropped, or an error, never a crash, a sanitizer
// report or an allocation past the strip's result; a result the client drops leaves the strip as it was.
//
// The first byte picks the set-up: bit 0 reads the handshake first (the password is asked or not, as
// the server says); bit 1 lends strips of a float colour image in its anti-aliasing pass. The rest is
// the byte stream the server sends: the client reads it as one strip after another is lent (PARM and
// CALC replies, polls for CALL and STAT, the STOP reply).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/FracCompute.h"
#include "engine/FracLayer.h"
#include "engine/FracStatistics.h"
#include "engine/FracUpdateRects.h"
#include "foundation/anim/AnimController.h"
#include "foundation/GenNetwork.h"
#include "network/NetClient.h"
#include "network/NetProtocol.h"
#include "tests/support/FixedPolicy.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/StripLayer.h"

namespace {

using namespace zv;

constexpr int32_t Width = 24;
constexpr int32_t Height = 16;
const TRect Strip{8, 0, 16, Height};

// A layer of the built-in Mandelbrot loop, made once and kept to the end of the process: the strips
// are cut from it for every input.
class TFuzzLayer {
public:
  explicit TFuzzLayer(bool antiAliasing)
      : FFolder(MakeFolder()), FHooks(FFolder.string()), FLayer(&FContainer, 0, &FPolicy, &FUpdates) {
    // Inside an update the layer calculates nothing itself.
    test::LoadStripLayer(FLayer, Width, Height, "center=-0.6/0 magn=1", 50, antiAliasing);
    // The formula is compiled: its file is not read again.
    std::filesystem::remove_all(FFolder);
  }

  std::unique_ptr<TCompute> NewStrip(bool antiAliasing) {
    std::unique_ptr<TCompute> strip = FLayer.CreateCompute();
    strip->SetRect(Strip);
    if (antiAliasing) {
      strip->Settings().PassOn = true;
      strip->SetState(ssInterrupted);
      strip->SetResumePoint(0, Strip.Left, Strip.Top);
    }
    return strip;
  }

private:
  static std::filesystem::path MakeFolder() {
    char pattern[] = "/tmp/zv-fuzz-client-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    const std::filesystem::path folder = pattern;
    std::ofstream(folder / "Builtin.zfm") << "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n";
    return folder;
  }

  std::filesystem::path FFolder;
  test::FormulaFolderHooks FHooks;
  TAnimationController FController;
  TAnimationContainer FContainer{TIntfRef<IAnimationController>(&FController)};
  test::TFixedPolicy FPolicy;
  TUpdateRectList FUpdates;
  TLayer FLayer;
};

// What a dropped result must leave untouched: the strip's record, statistics and rows.
std::string StripBytes(TCompute& strip, bool antiAliasing) {
  TMemoryStream bytes;
  strip.Statistics().WriteResumeState(bytes);
  strip.WriteResumeState(bytes);
  if (antiAliasing) strip.Image().WriteAARect(bytes, strip.Rect());
  else strip.Image().WriteRect(bytes, strip.Rect());
  return bytes.ToString();
}

// One strip as the client's thread lends it: the parameters (asked from the cache first), the strip,
// polls until the server calls it finished, then STOP. False once the client would end the connection.
bool LendStrip(TNetworkConnection& connection, int64_t& statusCap, TCompute& strip, bool antiAliasing) {
  int32_t code = connection.ReadReply();
  if (code == neNotCached) code = connection.ReadReply();
  if (code == neNoError) code = connection.ReadReply();
  if (code != neNoError) return code == neParameterError || code == neCalculationError;
  statusCap = StripStatusCap(strip, antiAliasing);
  for (int32_t poll = 0; poll < 8; ++poll) {
    connection.WaitForCall(0);
    double rate = 0;
    bool finished = false;
    int32_t size = 0;
    std::vector<uint8_t> data;
    code = connection.ReadStatus(rate, finished, size, data);
    if (code == neCalculationError) return true;
    if (code != neNoError) return false;
    if (!data.empty()) {
      const std::string before = StripBytes(strip, antiAliasing);
      const TStripResult result = ApplyStripResult(strip, antiAliasing, data.data(), data.size());
      if (result == TStripResult::Unfit && StripBytes(strip, antiAliasing) != before) __builtin_trap();
      if (result == TStripResult::Finished && strip.State() != ssDone) __builtin_trap();
      if (result == TStripResult::Unfit) break;
    }
    if (finished) break;
  }
  statusCap = 24;
  connection.SendStop(true);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static TFuzzLayer& indexLayer = *new TFuzzLayer(false);
  static TFuzzLayer& floatLayer = *new TFuzzLayer(true);
  const uint8_t mode = data[0];
  const bool antiAliasing = (mode & 2) != 0;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
  // Room for every input: what the client writes is read by nobody and must not block it.
  const int room = 1 << 20;
  ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  ::setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  const size_t sent = size - 1 < 65536 ? size - 1 : 65536;
  if (sent > 0 && ::send(ends[1], data + 1, sent, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
    ::close(ends[1]);
    ::close(ends[0]);
    return 0;
  }
  ::shutdown(ends[1], SHUT_WR);
  TSocket socket(ends[0]);
  TNetworkConnection connection(&socket);
  const TNetworkClientTimings timings;
  connection.SetMinimumRate(timings.MinimumRate, timings.RateGraceMs);
  connection.SetReadTimeout(100);
  int64_t statusCap = 24;
  connection.SetTagCaps([&](const uint8_t* tag) { return std::memcmp(tag, "STAT", 4) == 0 ? statusCap : -1; });
  TFuzzLayer& layer = antiAliasing ? floatLayer : indexLayer;
  try {
    if ((mode & 1) != 0 && ClientHandshake(connection, "Sesame-7") != neNoError) {
      ::close(ends[1]);
      return 0;
    }
    connection.SetHandshakeDone(true);
    for (int32_t lent = 0; lent < 8; ++lent) {
      std::unique_ptr<TCompute> strip = layer.NewStrip(antiAliasing);
      if (!LendStrip(connection, statusCap, *strip, antiAliasing)) break;
    }
  } catch (const Exception&) {
    // the client ends the connection
  }
  ::close(ends[1]);
  return 0;
}
