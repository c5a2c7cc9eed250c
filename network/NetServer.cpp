#include "network/NetServer.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>

#include "engine/FracUpdateRects.h"
#include "foundation/GenProgram.h"

namespace zv {
namespace {

// Lines of one text about peers that have not connected: a burst of this many, then this many a
// second.
constexpr double LogBurst = 10;
constexpr double LogLinesPerSecond = 1;
// Lines a connected peer can make again and again (its requests' errors): per connection, and twice
// as many per address.
constexpr double PeerLogBurst = 20;
constexpr double PeerLogLinesPerSecond = 1;
// Lines of the peers of one address about their coming and going: a connection makes three.
constexpr double ConnectionLogBurst = 30;
constexpr double ConnectionLogLinesPerSecond = 1;

int32_t Int32At(const TNetworkMessage& message, size_t offset) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(message[offset + i]) << (8 * i);
  return static_cast<int32_t>(bits);
}

bool Tagged(const TNetworkMessage& message, const char* tag) { return std::memcmp(message.data(), tag, 4) == 0; }

const char* const MadeRoom = "Ended to make room for another peer";

// A peer whose strips gave way to a newcomer is ended this long after at the latest, if it sends
// nothing meanwhile (a client asks for its strip's status every few seconds).
constexpr auto YieldAnswerTime = std::chrono::seconds(10);
// A peer that has just passed the handshake keeps its slot this long for its first request.
constexpr auto FirstRequestGrace = std::chrono::milliseconds(250);
// Newcomers answered while they wait: at most this many at once, each for at most this long.
constexpr size_t MaxRefusals = 128;
constexpr auto RefusalLinger = std::chrono::seconds(2);

// "caption: text." with one full stop.
std::string LogLine(const std::string& caption, const std::string& text) {
  std::string line = caption + ": " + text;
  while (!line.empty() && line.back() == '.') line.pop_back();
  return line + ".";
}

}  // namespace

bool IsPrivateAddress(uint32_t address) {
  const auto in = [address](uint32_t network, int bits) { return (address >> (32 - bits)) == (network >> (32 - bits)); };
  return in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16);
}

bool ServerAcceptsAddress(const TServerSettings& settings, uint32_t address) {
  if (settings.FilterEnabled)
    return std::any_of(settings.Filters.begin(), settings.Filters.end(),
                       [address](const auto& range) { return address >= range.first && address <= range.second; });
  // Without a password or a filter nobody chose who may use this machine: only its own networks.
  return settings.PasswordRequired || IsPrivateAddress(address);
}

std::string CleanLogText(const std::string& text) {
  std::string clean;
  bool lineBreak = false;
  for (const char c : text) {
    if (clean.size() >= 200) {
      clean += "...";
      break;
    }
    if (c == '\r' || c == '\n') {
      if (!lineBreak && !clean.empty() && clean.back() != ' ') clean += ' ';
      lineBreak = true;
      continue;
    }
    // The indent of the next line goes with the break.
    if (lineBreak && (c == ' ' || c == '\t')) continue;
    lineBreak = false;
    clean += c >= 0x20 && c < 0x7F ? c : '?';
  }
  while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  return clean;
}

// ---- TServerConnection

TServerConnection::TServerConnection(TServerManager& manager, std::unique_ptr<TSocket> socket)
    : FManager(manager), FSocket(std::move(socket)), FConnection(FSocket.get()), FAddress(FSocket->PeerAddress()),
      FConnectTime(std::chrono::steady_clock::now()), FLastWork(FConnectTime.time_since_epoch().count()),
      FTextAccount(manager.TextBudget(), FAddress), FMemoryAccount(manager.Budget(), FAddress),
      FCache(FTextAccount, FMemoryAccount) {
  // The dotted address: a reverse look-up would let any peer make the server wait on a name server.
  FCaption = AddressToText(FAddress) + ":" + std::to_string(FSocket->PeerPort());
  FMemoryAccount.Attach(*this);
}

TServerConnection::~TServerConnection() {
  FMemoryAccount.Detach(*this);
  TEngines engines;
  {
    std::lock_guard lock(FLock);
    FQueue.clear();
    engines.swap(FEngines);
  }
  FreeEngines(std::move(engines));
}

void TServerConnection::FreeEngines(TEngines engines) {
  for (auto& engine : engines) engine->StopCalculation();
  engines.clear();
}

void TServerConnection::Close(const char* reason) {
  if (reason != nullptr) FEndReason = reason;
  FSocket->Shutdown();
}

int64_t TServerConnection::CalculatingMs() {
  std::lock_guard lock(FLock);
  int64_t longest = -1;
  for (const auto& engine : FEngines) longest = std::max(longest, engine->CalculatingMs());
  return longest;
}

bool TServerConnection::HoldsStrips() {
  std::lock_guard lock(FLock);
  return !FEngines.empty();
}

void TServerConnection::Yield() {
  if (FYielding.exchange(true)) return;
  FYieldedAt = std::chrono::steady_clock::now().time_since_epoch().count();
  std::lock_guard lock(FLock);
  for (const auto& engine : FEngines) engine->Abandon();
}

bool TServerConnection::TellToWait() {
  std::lock_guard lock(FHandshakeLock);
  if (FState.load() >= csConnected) return false;
  if (FToldToWait.exchange(true)) return true;
  // The handshake's messages are short: the answer fits the send buffer, and nothing waits here.
  try {
    FConnection.SendFail(neServerBusy);
    FSocket->ShutdownSend();
  } catch (const std::exception&) {
    Close();
  }
  return true;
}

bool TServerConnection::YieldOverdue() const {
  if (!FYielding.load()) return false;
  const std::chrono::steady_clock::time_point at{std::chrono::steady_clock::duration(FYieldedAt.load())};
  return std::chrono::steady_clock::now() - at >= YieldAnswerTime;
}

void TServerConnection::NoteWork() { FLastWork = std::chrono::steady_clock::now().time_since_epoch().count(); }

void TServerConnection::ReleaseMessage() {
  FReceiving = false;
  if (const int64_t held = FMessageHeld.exchange(0); held > 0) FMemoryAccount.Release(held);
}

int64_t TServerConnection::GiveWay(bool force) {
  // A message still arriving: the peer that sends it slowly, or not at all, holds the bytes.
  if (!force || !FReceiving.load()) return 0;
  const int64_t held = FMessageHeld.load();
  Close(MadeRoom);
  // The peer thread gives the bytes back as its read fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (FMessageHeld.load() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return held;
}

void TServerConnection::SetState(uint8_t state) {
  if (FState.exchange(state) != state) FManager.Changed();
}

void TServerConnection::Log(const std::string& text) {
  if (FConnectedOnce) LogConnection(text);
  else FManager.LogUnconnected(FCaption, text);
}

void TServerConnection::LogConnection(const std::string& text) {
  FManager.LogConnection(FCaption, FAddress, text, FConnectedOnce);
}

void TServerConnection::LogRepeated(const std::string& text) { FManager.LogRepeated(FCaption, FAddress, text); }

double TServerConnection::GetRate() {
  std::lock_guard lock(FLock);
  return FLastRate;
}

void TServerConnection::ServeConnection() {
  LogConnection("Incoming connection");
  const TServerSettings settings = FManager.Settings();
  FConnection.SetMinimumRate(settings.MinimumMessageRate, settings.MessageGraceMs);
  FConnection.SetTagCaps([this](const uint8_t* tag) {
    if (std::memcmp(tag, "CALC", 4) == 0) return CalcCap();
    // A client has no STAT to send: one is read as long as its head, and refused.
    return std::memcmp(tag, "STAT", 4) == 0 ? int64_t{24} : int64_t{-1};
  });
  FConnection.SetMessageAdmission([this](const uint8_t*, int64_t length) {
    // The handshake's small messages are the connection's own cost, as its slot is.
    if (length <= NetworkHandshakeMessageCap) return true;
    if (!FMemoryAccount.Reserve(length)) return false;
    FMessageHeld = length;
    FReceiving = true;
    return true;
  });
  const auto deadline = FConnectTime + std::chrono::milliseconds(settings.HandshakeTimeoutMs);
  // Until the handshake is done every wait is bounded by its deadline, so that peers that never
  // finish it cannot hold connections for long.
  FConnection.SetReadTimeout(settings.HandshakeTimeoutMs);
  try {
    while (!FClosing) {
      int waitMs = settings.IdleTimeoutMs;
      if (FState.load() < csConnected) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
          Log("Handshake timed out");
          break;
        }
        waitMs = static_cast<int>(left);
      }
      {
        const TNetworkMessage message = FConnection.ReadMessage(waitMs, -1);
        FReceiving = false;
        HandleMessage(message);
      }
      ReleaseMessage();
    }
  } catch (const std::exception& error) {
    ReleaseMessage();
    // The server ends a handshake that ran past its deadline from outside, whatever arrived.
    // The reader shuts the socket down itself on a broken or trickled frame.
    if (FState.load() < csConnected && std::chrono::steady_clock::now() >= deadline) Log("Handshake timed out");
    else if (dynamic_cast<const ENetworkProtocolError*>(&error)) Log("Protocol error");
    else if (dynamic_cast<const ENetworkSlowMessage*>(&error)) Log(error.what());
    else if (FSocket->IsShutDown())
      Log(FEndReason.load() != nullptr ? FEndReason.load()
          : FState.load() < csConnected ? MadeRoom
                                        : "Ended by the server");
    else if (!dynamic_cast<const EConnectionClosed*>(&error)) Log(CleanLogText(error.what()));
  }
  FSocket->Shutdown();
  TEngines engines;
  {
    std::lock_guard lock(FLock);
    FQueue.clear();
    engines.swap(FEngines);
  }
  FreeEngines(std::move(engines));
  LogConnection("Disconnected");
}

int64_t TServerConnection::CalcCap() {
  std::lock_guard lock(FLock);
  // Without a strip waiting for it a CALC carries nothing (and is refused); with one, what that strip's
  // resume data can be in its layer's format and size (nothing when it neither resumes nor
  // anti-aliases).
  if (FEngines.empty() || FEngines.back()->GetState() != esReady ||
      std::find(FQueue.begin(), FQueue.end(), FEngines.back().get()) != FQueue.end())
    return 8;
  return std::min(NetworkMessageCap, 8 + FEngines.back()->ResumeDataCap());
}

void TServerConnection::HandleMessage(const TNetworkMessage& message) {
  if (FToldToWait.load()) {
    // Whatever it sent before it read that it must wait is dropped with the connection.
    Log("Too many connections");
    FClosing = true;
    return;
  }
  if (FYielding.load()) {
    // Its strips gave way to a newcomer: whatever it asks hears that its strip failed, which its
    // client calculates itself, and the slot goes.
    LogConnection(MadeRoom);
    FConnection.SendFail(neCalculationError);
    FClosing = true;
    return;
  }
  // Work is a strip asked for, looked after or dropped; a keep-alive, or a request that finds nothing,
  // is none.
  if (Tagged(message, "PARM") || Tagged(message, "CALC")) {
    NoteWork();
    FAskedForWork = true;
  }
  if (MessageRefused(message)) {
    // Refused at its header, as the bytes it would have held do not fit the peer's share of the
    // memory: only a PARM or a CALC is long enough to be.
    const bool parameters = Tagged(message, "PARM");
    LogRepeated(std::string(parameters ? "Error loading parameters: " : "Error starting calculation: ") +
                "The server has no memory left for this message");
    FConnection.SendFail(parameters ? neParameterError : neCalculationError);
    return;
  }
  if (Tagged(message, "CONN")) HandleConnect(message);
  else if (Tagged(message, "AUTH")) HandleAuth(message);
  else if (Tagged(message, "KEEP")) FConnection.SendGood();
  else if (FState.load() < csConnected) FConnection.SendFail(neProtocolError);
  else if (Tagged(message, "PARM")) HandleParameters(message);
  else if (Tagged(message, "CALC")) HandleCalc(message);
  else if (Tagged(message, "RQST")) HandleStatusRequest(message);
  else if (Tagged(message, "STOP")) HandleStop();
  else FConnection.SendFail(neProtocolError);
}

void TServerConnection::HandshakeDone() {
  NoteWork();
  FConnectedOnce = true;
  SetState(csConnected);
  FConnection.SetHandshakeDone(true);
  FConnection.SetReadTimeout(NetworkReadTimeoutMs);
}

void TServerConnection::HandleConnect(const TNetworkMessage& message) {
  if (FState.load() != csNotConnected) {
    FConnection.SendFail(neProtocolError);
    return;
  }
  const int32_t major = Int32At(message, 16);
  if (std::memcmp(message.data() + 8, "ZUDERUVI", 8) != 0 || major > ProgramInformation().GetVersion().FMajor ||
      Int32At(message, 20) != NetworkProtocolVersion) {
    Log("Client version not supported");
    FConnection.SendFail(neVersionNotSupported);
    FClosing = true;
    return;
  }
  const TServerSettings settings = FManager.Settings();
  if (!ServerAcceptsAddress(settings, FAddress)) {
    Log("IP address rejected");
    FConnection.SendFail(neAddressNotAccepted);
    FClosing = true;
    return;
  }
  std::lock_guard lock(FHandshakeLock);
  // Told to wait while this was checked: that is its answer.
  if (FToldToWait.load()) {
    FClosing = true;
    return;
  }
  if (settings.PasswordRequired) {
    FDigest.Randomize();
    SetState(csAuthenticating);
    FConnection.SendAuthRequest(FDigest.Value());
    return;
  }
  HandshakeDone();
  Log("Connected");
  FConnection.SendGood();
}

void TServerConnection::HandleAuth(const TNetworkMessage& message) {
  if (FState.load() != csAuthenticating) {
    FConnection.SendFail(neProtocolError);
    return;
  }
  TDigestBytes received;
  std::memcpy(received.data(), message.data() + 8, received.size());
  TNetworkDigest expected;
  expected.Value() = FDigest.Value();
  {
    std::string password = FManager.Settings().Password;
    expected.HashWithPassword(password);
    std::fill(password.begin(), password.end(), '\0');
  }
  if (expected.Matches(received)) {
    std::lock_guard lock(FHandshakeLock);
    if (FToldToWait.load()) {
      FClosing = true;
      return;
    }
    HandshakeDone();
    Log("Connected");
    FConnection.SendGood();
    return;
  }
  // The answer waits, so that each guess costs the guesser time, on one connection or many.
  FAnswering = true;
  FManager.WaitBeforeRefusal(FAddress);
  Log("Invalid password");
  SetState(csNotConnected);
  FConnection.SendFail(neInvalidPassword);
  FClosing = true;
}

void TServerConnection::HandleParameters(const TNetworkMessage& message) {
  const TParameterRecord record = TParameterRecord::Decode(message.data() + 8);
  try {
    {
      std::lock_guard lock(FLock);
      // A client has one strip calculating and one queued at most: more would only pile up work.
      const bool lastIdle = !FEngines.empty() && FEngines.back()->GetState() == esReady &&
                            std::find(FQueue.begin(), FQueue.end(), FEngines.back().get()) == FQueue.end();
      if (FEngines.size() >= 2 && !lastIdle) {
        FConnection.SendFail(neProtocolError);
        return;
      }
    }
    const bool sent = record.CacheFlag == 0;
    if (!sent) {
      if (record.TextLength <= 0 || FCache.FindText(record) == nullptr) {
        FConnection.SendFail(neNotCached);
        return;
      }
    } else if (record.TextLength <= 0 || record.TextLength > MaxParameterTextLength) {
      throw ENetworkError("Invalid parameter length");
    }
    // The inflated bytes are counted before they are allocated, and cached only once a layer loaded
    // from them: a text that does not load would hold them for nothing.
    TParameterCache::TReservation reservation =
        sent ? FCache.ReserveText(record.TextLength) : TParameterCache::TReservation();
    std::string fresh;
    if (sent) fresh = InflateParameterText(message.data() + 48, message.size() - 48, record.TextLength, record.Crc);
    // Engines of one layer share its image: a strip that overlaps one still held here (the client
    // took it back and lends its pieces again, or sends a strip twice) gets a layer of its own, or
    // its resume rows would be written over the other's progress.
    const auto busy = [&](const TServerLayer& candidate) {
      const TNetworkSection& section = candidate.Section();
      const TRect area =
          section.AAEnabled ? AntiAliasingSourceRect(record.Rect, section.Width, section.Height) : record.Rect;
      std::lock_guard lock(FLock);
      return std::any_of(FEngines.begin(), FEngines.end(), [&](const auto& engine) {
        return &engine->Layer() == &candidate && !IsRectEmpty(IntersectRect(engine->ImageArea(), area));
      });
    };
    auto layer = FCache.GetLayer(record, FMemoryAccount, busy, sent ? &fresh : nullptr);
    if (sent) FCache.AddText(record, std::move(fresh), std::move(reservation));
    auto engine = std::make_unique<TServerEngine>(std::move(layer), record.Rect, FManager.Settings().Priority,
                                                  [this](TServerEngine& finished) { CalculationFinished(finished); });
    std::unique_ptr<TServerEngine> replaced;
    {
      std::lock_guard lock(FLock);
      if (!FEngines.empty() && FEngines.back()->GetState() == esReady &&
          std::find(FQueue.begin(), FQueue.end(), FEngines.back().get()) == FQueue.end()) {
        replaced = std::move(FEngines.back());
        FEngines.pop_back();
      }
      FEngines.push_back(std::move(engine));
    }
    replaced.reset();
    FConnection.SendGood();
  } catch (const ESocketError&) {
    throw;
  } catch (const std::exception& error) {
    LogRepeated("Error loading parameters: " + CleanLogText(error.what()));
    FConnection.SendFail(neParameterError);
  }
}

void TServerConnection::HandleCalc(const TNetworkMessage& message) {
  TServerEngine* engine = nullptr;
  {
    std::lock_guard lock(FLock);
    if (!FEngines.empty() && FEngines.back()->GetState() == esReady &&
        std::find(FQueue.begin(), FQueue.end(), FEngines.back().get()) == FQueue.end())
      engine = FEngines.back().get();
  }
  if (engine == nullptr) {
    FConnection.SendFail(neProtocolError);
    return;
  }
  try {
    if (message.size() > 8) engine->LoadResumeData(message.data() + 8, message.size() - 8);
    std::lock_guard lock(FLock);
    if (FState.load() == csConnected) {
      engine->StartCalculation();
      SetState(csCalculating);
    } else {
      FQueue.push_back(engine);
    }
  } catch (const std::exception& error) {
    LogRepeated("Error starting calculation: " + CleanLogText(error.what()));
    FConnection.SendFail(neCalculationError);
    return;
  }
  FConnection.SendGood();
}

void TServerConnection::HandleStatusRequest(const TNetworkMessage& message) {
  TServerEngine* engine = nullptr;
  {
    std::lock_guard lock(FLock);
    if (!FEngines.empty()) engine = FEngines.front().get();
  }
  if (engine == nullptr) {
    FConnection.SendFail(neProtocolError);
    return;
  }
  NoteWork();
  // Taken before the snapshot: a strip that ends during it is announced by CALL first.
  const uint8_t state = engine->GetState();
  const bool finished = state == esFinished;
  std::string data;
  if (Int32At(message, 8) != 0 && (state == esCalculating || finished)) data = engine->WriteResults();
  if (engine->GetState() == esFailed) {
    // A failed strip is dropped here: the client calculates it itself and may not say so.
    std::unique_ptr<TServerEngine> failed;
    {
      std::lock_guard lock(FLock);
      if (!FEngines.empty() && FEngines.front().get() == engine) {
        failed = std::move(FEngines.front());
        FEngines.pop_front();
      }
    }
    failed.reset();
    FConnection.SendFail(neCalculationError);
    return;
  }
  const double rate = engine->GetRate();
  {
    std::lock_guard lock(FLock);
    FLastRate = rate;
  }
  FConnection.SendStatus(finished, data.empty() ? nullptr : data.data(), static_cast<int32_t>(data.size()), rate);
}

void TServerConnection::HandleStop() {
  std::unique_ptr<TServerEngine> stopped;
  {
    std::lock_guard lock(FLock);
    if (FEngines.empty()) {
      FConnection.SendFail(neProtocolError);
      return;
    }
    NoteWork();
    stopped = std::move(FEngines.front());
    FEngines.pop_front();
    const auto queued = std::find(FQueue.begin(), FQueue.end(), stopped.get());
    if (queued != FQueue.end()) FQueue.erase(queued);
    if (stopped->GetState() == esCalculating) {
      if (FQueue.empty()) {
        SetState(csConnected);
      } else {
        FQueue.front()->StartCalculation();
        FQueue.pop_front();
      }
    }
  }
  stopped->StopCalculation();
  stopped.reset();
  FConnection.SendGood();
}

void TServerConnection::CalculationFinished(TServerEngine& engine) {
  NoteWork();
  bool call = false;
  {
    std::lock_guard lock(FLock);
    if (engine.GetState() == esFailed) LogRepeated(CleanLogText(engine.GetError()));
    call = !FEngines.empty() && FEngines.front()->GetState() == esFinished;
    if (FQueue.empty()) {
      SetState(csConnected);
    } else {
      FQueue.front()->StartCalculation();
      FQueue.pop_front();
    }
  }
  if (!call) return;
  try {
    FConnection.SendCall();
  } catch (const std::exception&) {
    // The peer thread notices the broken connection itself.
  }
}

// ---- TServerManager

TServerManager::TServerManager(const TServerSettings& settings)
    : FSettings(settings), FBudget(settings.ImageBudget), FTextBudget(settings.TextBudget) {}

TServerManager::~TServerManager() { Stop(); }

TServerSettings TServerManager::Settings() {
  std::lock_guard lock(FConfigLock);
  return FSettings;
}

void TServerManager::SetSettings(const TServerSettings& settings) {
  std::lock_guard lock(FConfigLock);
  FSettings = settings;
}

void TServerManager::Log(const std::string& caption, const std::string& text) {
  const std::string line = LogLine(caption, text);
  std::lock_guard lock(FLogLock);
  FlushLeftOutLocked();
  if (OnLog) OnLog(line);
}

bool TServerManager::TakeLogTokenLocked(const std::string& key, double burst, double rate, const std::string& what) {
  if (FLogBuckets.size() >= 512 && !FLogBuckets.contains(key)) return false;  // the flush sorts them out
  auto [bucket, added] =
      FLogBuckets.try_emplace(key, TLogBucket{burst, std::chrono::steady_clock::now(), 0, burst, rate, what});
  if (bucket->second.Tokens < 1) {
    ++bucket->second.LeftOut;
    return false;
  }
  bucket->second.Tokens -= 1;
  return true;
}

void TServerManager::LogUnconnected(const std::string& caption, const std::string& text) {
  const std::string line = LogLine(caption, text);
  std::string shown = text;
  while (!shown.empty() && shown.back() == '.') shown.pop_back();
  std::lock_guard lock(FLogLock);
  FlushLeftOutLocked();
  if (!TakeLogTokenLocked("t" + text, LogBurst, LogLinesPerSecond, "\"" + shown + "\" lines")) return;
  if (OnLog) OnLog(line);
}

void TServerManager::LogConnection(const std::string& caption, uint32_t address, const std::string& text,
                                   bool connected) {
  const std::string line = LogLine(caption, text);
  const std::string from = AddressToText(address);
  std::lock_guard lock(FLogLock);
  FlushLeftOutLocked();
  if (!TakeLogTokenLocked("n" + from, ConnectionLogBurst, ConnectionLogLinesPerSecond, "connection lines from " + from))
    return;
  // Peers of many addresses that never connect: as few lines of each text as before.
  if (!connected && !TakeLogTokenLocked("t" + text, LogBurst, LogLinesPerSecond, "\"" + text + "\" lines")) return;
  if (OnLog) OnLog(line);
}

void TServerManager::LogRepeated(const std::string& caption, uint32_t address, const std::string& text) {
  const std::string line = LogLine(caption, text);
  const std::string from = AddressToText(address);
  std::lock_guard lock(FLogLock);
  FlushLeftOutLocked();
  if (!TakeLogTokenLocked("c" + caption, PeerLogBurst, PeerLogLinesPerSecond, "lines of " + caption) ||
      !TakeLogTokenLocked("a" + from, 2 * PeerLogBurst, 2 * PeerLogLinesPerSecond, "lines from " + from))
    return;
  if (OnLog) OnLog(line);
}

void TServerManager::FlushLeftOutLocked() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = FLogBuckets.begin(); it != FLogBuckets.end();) {
    TLogBucket& bucket = it->second;
    const double seconds = std::chrono::duration<double>(now - bucket.Refilled).count();
    bucket.Refilled = now;
    bucket.Tokens = std::min(bucket.Burst, bucket.Tokens + seconds * bucket.Rate);
    if (bucket.LeftOut > 0 && bucket.Tokens >= 1) {
      bucket.Tokens -= 1;
      if (OnLog) OnLog("Server: " + std::to_string(bucket.LeftOut) + " more " + bucket.What + " were left out.");
      bucket.LeftOut = 0;
    }
    // A full bucket with nothing left out is as good as none.
    if (bucket.LeftOut == 0 && bucket.Tokens >= bucket.Burst) it = FLogBuckets.erase(it);
    else ++it;
  }
}

void TServerManager::WaitBeforeRefusal(uint32_t address) {
  const auto delay = std::chrono::milliseconds(Settings().RefusalDelayMs);
  std::unique_lock lock(FRefusalLock);
  const auto now = std::chrono::steady_clock::now();
  if (FNextRefusal.size() >= 4096) std::erase_if(FNextRefusal, [&](const auto& entry) { return entry.second <= now; });
  auto& next = FNextRefusal[address];
  const auto at = std::max(next, now) + delay;
  next = at;
  FRefusalWake.wait_until(lock, at, [this] { return FStopping.load(); });
}

void TServerManager::Start(uint16_t port, uint32_t address) {
  // Large blocks (messages, texts, layer images) come from the system and go back to it when freed;
  // left to itself the allocator would raise that threshold to the largest block freed so far and
  // keep every peer's later blocks in its heaps.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  FListener = std::make_unique<TServerSocket>(address, port);
  FPort = FListener->GetPort();
  const TServerSettings settings = Settings();
  if (!settings.FilterEnabled && !settings.PasswordRequired)
    Log("Server", "No password or address filter is set: only loopback and private network addresses are served");
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

void TServerManager::AcceptLoop() {
  while (!FStopping.load()) {
    std::unique_ptr<TSocket> socket;
    try {
      socket = FListener->Accept(100);
    } catch (const std::exception& error) {
      Log("Server", CleanLogText(error.what()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const TServerSettings settings = Settings();
    {
      std::lock_guard lock(FLock);
      EndOverduePeersLocked(settings);
    }
    SweepRefusals(false);
    TrimMemory(ReapPeers(false) > 0);
    {
      std::lock_guard lock(FLogLock);
      FlushLeftOutLocked();
    }
    if (!socket) continue;
    std::lock_guard lock(FLock);
    if (!AdmitLocked(socket->PeerAddress(), settings)) {
      Refuse(std::move(socket));
      continue;
    }
    auto peer = std::make_unique<TPeer>();
    peer->Connection = std::make_unique<TServerConnection>(*this, std::move(socket));
    TPeer* running = peer.get();
    peer->Thread = std::thread([this, running] {
      running->Connection->ServeConnection();
      running->Done = true;
      Changed();
    });
    FPeers.push_back(std::move(peer));
    Changed();
  }
  SweepRefusals(true);
}

void TServerManager::EndPeerLocked(TPeer& peer, const char* reason) {
  peer.Closed = true;
  peer.Connection->Close(reason);
}

void TServerManager::TrimMemory(bool peersWent) {
  FTrimPending = FTrimPending || peersWent;
  const auto now = std::chrono::steady_clock::now();
  if (!FTrimPending || now - FLastTrim < std::chrono::seconds(1)) return;
  FTrimPending = false;
  FLastTrim = now;
  malloc_trim(0);
}

void TServerManager::EndOverduePeersLocked(const TServerSettings& settings) {
  const auto late = std::chrono::steady_clock::now() - std::chrono::milliseconds(settings.HandshakeTimeoutMs);
  for (const auto& peer : FPeers) {
    TServerConnection& connection = *peer->Connection;
    if (peer->Done.load()) continue;
    if (!peer->Closed && connection.GetState() < csConnected && !connection.IsAnswering() &&
        connection.GetConnectTime() <= late)
      EndPeerLocked(*peer);
    else if (connection.YieldOverdue())
      connection.Close(MadeRoom);
  }
}

bool TServerManager::AdmitLocked(uint32_t address, const TServerSettings& settings) {
  // A peer that has not passed the handshake for a while may give its slot to a newcomer; one whose
  // wrong password waits for its answer keeps it, so that guesses cannot push each other out.
  const auto now = std::chrono::steady_clock::now();
  const auto settled = now - std::chrono::milliseconds(std::min(settings.HandshakeTimeoutMs, 1000));
  const auto holds = [](const TPeer& peer) { return !peer.Closed && !peer.Done.load(); };
  const auto unauthenticated = [&](const TPeer& peer) {
    return holds(peer) && peer.Connection->GetState() < csConnected;
  };
  const auto oldestYielding = [&](bool sameAddress) {
    TPeer* oldest = nullptr;
    for (const auto& peer : FPeers) {
      const TServerConnection& connection = *peer->Connection;
      if (!unauthenticated(*peer) || connection.IsAnswering() || connection.GetConnectTime() > settled) continue;
      if (sameAddress && connection.GetAddress() != address) continue;
      if (!oldest || connection.GetConnectTime() < oldest->Connection->GetConnectTime()) oldest = peer.get();
    }
    return oldest;
  };
  const auto fromAddress = [&](bool connectedToo) {
    return static_cast<int32_t>(std::count_if(FPeers.begin(), FPeers.end(), [&](const auto& peer) {
      return (connectedToo ? holds(*peer) : unauthenticated(*peer)) && peer->Connection->GetAddress() == address;
    }));
  };
  // Ends the oldest peer that may give way (of the address, or of any), or logs why the newcomer is
  // refused.
  const auto makeRoom = [&](bool sameAddress, const char* refusal) {
    TPeer* yielding = oldestYielding(sameAddress);
    if (!yielding) {
      LogUnconnected(AddressToText(address), refusal);
      return false;
    }
    // It is told so, as a newcomer that must wait is; one that passed the handshake meanwhile is ended.
    yielding->Closed = true;
    if (!yielding->Connection->TellToWait()) EndPeerLocked(*yielding, MadeRoom);
    return true;
  };
  const char* const fromThisAddress = "Too many connections from this address";
  if (fromAddress(false) >= settings.MaxUnauthenticatedPerAddress && !makeRoom(true, fromThisAddress)) return false;
  // Peers of one address that did connect keep some slots for every other address too.
  if (fromAddress(true) >= settings.MaxConnectionsPerAddress && !makeRoom(true, fromThisAddress)) return false;
  const auto count = [&] {
    return static_cast<int32_t>(std::count_if(FPeers.begin(), FPeers.end(), [&](const auto& peer) { return holds(*peer); }));
  };
  if (count() < settings.MaxConnections) return true;
  if (oldestYielding(false) != nullptr) return makeRoom(false, "Too many connections");
  const auto refuse = [&] {
    LogUnconnected(AddressToText(address), "Too many connections");
    return false;
  };
  // Every slot is held by peers that passed the handshake. An address whose peer just made room waits
  // until newcomers had their turn, or peers of a few addresses that connect again and again would
  // keep winning the slots they lose.
  if (HeldBackLocked(address, now)) return refuse();
  std::map<uint32_t, int32_t> slots;
  for (const auto& peer : FPeers)
    if (holds(*peer)) ++slots[peer->Connection->GetAddress()];
  const int32_t newcomerHeld = slots[address];
  // Of the connected peers that may give way, the one of the address holding the most slots, the
  // longest idle.
  const auto mostHeldLongestIdle = [&](const auto& mayGiveWay) {
    TPeer* chosen = nullptr;
    for (const auto& peer : FPeers) {
      TServerConnection& connection = *peer->Connection;
      if (!holds(*peer) || connection.GetState() < csConnected || !mayGiveWay(connection)) continue;
      const int32_t held = slots[connection.GetAddress()];
      const int32_t chosenHeld = chosen ? slots[chosen->Connection->GetAddress()] : 0;
      if (!chosen || held > chosenHeld ||
          (held == chosenHeld && connection.GetLastWork() < chosen->Connection->GetLastWork()))
        chosen = peer.get();
    }
    return chosen;
  };
  // A peer that calculates nothing gives way to a newcomer of an address holding fewer slots than its
  // own, however briefly it has been idle: peers that connect again and again are always young. A
  // client between its requests keeps its slot for a moment: one that has just connected, for its
  // first request; one that holds a strip, to send its CALC or fetch the rows of a strip just ended.
  const auto justConnected = now - FirstRequestGrace;
  TPeer* chosen = mostHeldLongestIdle([&](TServerConnection& c) {
    if (c.GetState() != csConnected || slots[c.GetAddress()] <= newcomerHeld) return false;
    if (!c.HasAskedForWork()) return c.GetLastWork() <= justConnected;
    return c.GetLastWork() <= settled || !c.HoldsStrips();
  });
  // Every such slot calculates: the address holding the most gives way even so, while it holds more
  // than the newcomer's address would (its strip fails, and its client calculates it itself), so that
  // groups of peers cannot keep a newcomer out.
  if (chosen == nullptr)
    chosen = mostHeldLongestIdle([&](TServerConnection& c) { return slots[c.GetAddress()] > newcomerHeld + 1; });
  if (chosen != nullptr) {
    EndPeerLocked(*chosen, MadeRoom);
    HoldBackLocked(chosen->Connection->GetAddress(), now, settings);
    return true;
  }
  // Among addresses that hold as many slots as the newcomer's would, the strip that has calculated
  // longest gives way once it has run a while: its client calculates it itself, and a long render
  // still ends.
  TPeer* longest = nullptr;
  int64_t longestMs = -1;
  for (const auto& peer : FPeers) {
    TServerConnection& connection = *peer->Connection;
    if (!holds(*peer) || connection.GetState() != csCalculating || slots[connection.GetAddress()] <= newcomerHeld)
      continue;
    if (const int64_t ms = connection.CalculatingMs(); ms > longestMs) {
      longest = peer.get();
      longestMs = ms;
    }
  }
  if (longest == nullptr || longestMs < settings.StripYieldMs) return refuse();
  // The peer hears so at its next request and then goes; its slot is the newcomer's from now on.
  longest->Closed = true;
  longest->Connection->Yield();
  HoldBackLocked(longest->Connection->GetAddress(), now, settings);
  return true;
}

void TServerManager::HoldBackLocked(uint32_t address, std::chrono::steady_clock::time_point now,
                                    const TServerSettings& settings) {
  if (FHeldBack.size() >= 4096) std::erase_if(FHeldBack, [&](const auto& entry) { return entry.second <= now; });
  // Peers of more addresses than that made room within one hold-back: the oldest hold-back ends early.
  if (FHeldBack.size() >= 4096)
    FHeldBack.erase(std::min_element(FHeldBack.begin(), FHeldBack.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; }));
  FHeldBack[address] = now + std::chrono::milliseconds(settings.HoldBackMs);
}

bool TServerManager::HeldBackLocked(uint32_t address, std::chrono::steady_clock::time_point now) {
  const auto found = FHeldBack.find(address);
  if (found == FHeldBack.end()) return false;
  if (found->second > now) return true;
  FHeldBack.erase(found);
  return false;
}

void TServerManager::Refuse(std::unique_ptr<TSocket> socket) {
  // Twelve bytes fit the empty send buffer of a new connection: nothing here waits on the peer.
  try {
    socket->DiscardArrived();
    TNetworkConnection connection(socket.get());
    connection.SetReadTimeout(100);
    connection.SendFail(neServerBusy);
    socket->ShutdownSend();
  } catch (const std::exception&) {
    return;  // the peer is gone already
  }
  if (FRefusals.size() >= MaxRefusals) FRefusals.pop_front();
  FRefusals.push_back({std::move(socket), std::chrono::steady_clock::now() + RefusalLinger});
}

void TServerManager::SweepRefusals(bool all) {
  const auto now = std::chrono::steady_clock::now();
  if (!all && now - FLastSweep < std::chrono::milliseconds(20)) return;
  FLastSweep = now;
  std::erase_if(FRefusals, [&](TRefusal& refusal) {
    return all || !refusal.Socket->DiscardArrived() || refusal.Until <= now;
  });
}

size_t TServerManager::ReapPeers(bool all) {
  std::vector<std::unique_ptr<TPeer>> ended;
  {
    std::lock_guard lock(FLock);
    for (auto it = FPeers.begin(); it != FPeers.end();) {
      if (all || (*it)->Done.load()) {
        if (all) (*it)->Connection->Close();
        ended.push_back(std::move(*it));
        it = FPeers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& peer : ended) {
    if (peer->Thread.joinable()) peer->Thread.join();
    peer.reset();
  }
  return ended.size();
}

void TServerManager::Stop() {
  if (FStopping.exchange(true)) return;
  {
    std::lock_guard lock(FRefusalLock);
    FRefusalWake.notify_all();
  }
  if (FAcceptThread.joinable()) FAcceptThread.join();
  ReapPeers(true);
  FListener.reset();
}

std::vector<TServerManager::TConnectionInfo> TServerManager::Connections() {
  std::vector<TConnectionInfo> list;
  {
    std::lock_guard lock(FLock);
    for (const auto& peer : FPeers)
      list.push_back({peer->Connection->GetCaption(), peer->Connection->GetState(), peer->Connection->GetRate(),
                      peer->Connection->GetConnectTime()});
  }
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.Caption < b.Caption; });
  return list;
}

int32_t TServerManager::ConnectionCount() {
  std::lock_guard lock(FLock);
  return static_cast<int32_t>(FPeers.size());
}

}  // namespace zv
