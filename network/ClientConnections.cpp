/*
 * Keeps the user's render servers and runs a network thread for each enabled one. A setter stores
 * the new value, starts or stops the thread where needed and reports through OnChange, which the
 * list answers by saving the settings and notifying its listeners. A thread reports its state
 * through OnStateChange, which only notifies. Stopped threads are not joined on the spot but
 * parked in one shared holder, so that the user interface does not wait for them; the list's
 * destructor does. Connections are started and destroyed outside the list's lock, because their
 * threads may want it.
 */
#include "network/ClientConnections.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "foundation/Serializers.h"
#include "framework/GenSetup.h"

namespace zv {

namespace {

constexpr const char* NetworkKey = "Network";

// Threads that were told to stop and have not ended yet: nobody waits for them where they stop, since
// a connect under way ends only at its time-out.
class TStoppedThreads {
public:
  void Add(TIntfRef<TNetworkClientThread> thread) {
    std::lock_guard lock(FLock);
    Reap();
    FThreads.push_back(std::move(thread));
  }
  // Takes the threads out under the lock and joins them without it, so that Add does not block
  // meanwhile. A thread added after the swap is not waited for.
  void WaitAll() {
    std::vector<TIntfRef<TNetworkClientThread>> threads;
    {
      std::lock_guard lock(FLock);
      threads.swap(FThreads);
    }
    for (auto& thread : threads) thread->Terminate();
  }

private:
  // Expects FLock to be held. A thread sets its ended flag as its last step, so the join in its
  // destructor returns almost at once.
  void Reap() {
    std::erase_if(FThreads, [](const TIntfRef<TNetworkClientThread>& thread) { return thread->Ended(); });
  }
  std::mutex FLock;
  std::vector<TIntfRef<TNetworkClientThread>> FThreads;
};

TStoppedThreads& StoppedThreads() {
  static TStoppedThreads threads;
  return threads;
}

std::unique_ptr<TClientConnectionList>& ListHolder() {
  static std::unique_ptr<TClientConnectionList> list;
  return list;
}

}  // namespace

TNetworkClientTimings& ClientConnectionTimings() {
  static TNetworkClientTimings timings;
  return timings;
}

void WaitForStoppedNetworkThreads() { StoppedThreads().WaitAll(); }

// ---- TClientConnection

TClientConnection::TClientConnection(std::string host, int32_t port, std::string password)
    : FCaption(DefaultCaption(host, port)), FHost(std::move(host)), FPort(port), FPassword(std::move(password)) {}

TClientConnection::~TClientConnection() { StopThread(); }

std::string TClientConnection::DefaultCaption(const std::string& host, int32_t port) {
  return port == DefaultServerPort ? host : host + " : " + std::to_string(port);
}

void TClientConnection::Serialize(TStructuredSerializer& serializer) {
  SerializeString(serializer, "Host", FHost);
  SerializeString(serializer, "Password", FPassword);
  SerializeInteger(serializer, "Port", FPort);
  SerializeString(serializer, "Caption", FCaption);
  bool enabled = FEnabled;
  // Comes last because StartThread needs the host, port and password read above. OnChange is not
  // called, so reading a list does not write it back half read.
  SerializeBoolean(serializer, "Enabled", enabled);
  if (enabled != FEnabled) {
    // Only a reader changes it.
    FEnabled = enabled;
    if (FEnabled) StartThread();
    else StopThread();
  }
}

void TClientConnection::StartThread() {
  StopThread();
  // Only the thread's port is limited: a stored 0 connects to 1 and 70000 to 65535, while FPort
  // keeps its value.
  const uint16_t port = static_cast<uint16_t>(std::clamp(FPort, 1, 65535));
  FThread = TIntfRef<TNetworkClientThread>(new TNetworkClientThread(FHost, port, FPassword, ClientConnectionTimings()));
  FThread->SetOwnerCallback([this] {
    if (OnStateChange) OnStateChange(this);
  });
  // Started after the callback is set, so that the first state change is reported too.
  FThread->Start();
}

// Does not wait for the thread to end, but clearing the callback waits for a call already under
// way. A caller must therefore not hold the list's lock, which that call may need.
void TClientConnection::StopThread() {
  if (!FThread) return;
  TIntfRef<TNetworkClientThread> thread = std::move(FThread);
  // Once the callback is cleared, no call of the thread reaches this connection.
  thread->SetOwnerCallback(nullptr);
  thread->Stop();
  StoppedThreads().Add(std::move(thread));
}

void TClientConnection::Changed() {
  if (OnChange) OnChange(this);
}

void TClientConnection::SetServer(const std::string& host, int32_t port, const std::string& password) {
  if (host == FHost && port == FPort && password == FPassword) return;
  StopThread();
  // Compared before the fields change, since the old host and port tell whether the caption was
  // the default. With "alpha" on 8691, a move to port 9000 turns the caption "alpha" into "alpha :
  // 9000"; a caption "Office" stays.
  if (FCaption == DefaultCaption(FHost, FPort)) FCaption = DefaultCaption(host, port);
  FHost = host;
  FPort = port;
  FPassword = password;
  if (FEnabled) StartThread();
  Changed();
}

void TClientConnection::SetCaption(const std::string& caption) {
  if (caption == FCaption) return;
  FCaption = caption;
  Changed();
}

void TClientConnection::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  if (FEnabled) StartThread();
  else StopThread();
  Changed();
}

std::string TClientConnection::GetStatusText() { return FThread ? FThread->GetError() : std::string(); }
// The thread keeps the failure, so disabling the connection or changing its server forgets it.
std::string TClientConnection::GetLastFailure() { return FThread ? FThread->GetLastFailure() : std::string(); }
std::chrono::system_clock::time_point TClientConnection::GetLastFailureTime() {
  return FThread ? FThread->GetLastFailureTime() : std::chrono::system_clock::time_point();
}
double TClientConnection::GetRate() { return FThread ? FThread->GetRate() : 0; }
std::chrono::system_clock::time_point TClientConnection::GetConnectTime() {
  return FThread ? FThread->GetConnectTime() : std::chrono::system_clock::time_point();
}
uint8_t TClientConnection::GetState() { return FThread ? FThread->GetState() : ncsNotConnected; }

// ---- TClientConnectionList

TClientConnectionList::TClientConnectionList() = default;

TClientConnectionList::~TClientConnectionList() {
  FItems.clear();
  // After the clear, so that the wait covers the threads just stopped as well as those parked
  // earlier.
  WaitForStoppedNetworkThreads();
}

// Must come before the connection is enabled or read, as either can start a thread that reports at
// once.
void TClientConnectionList::Adopt(TClientConnection& connection) {
  connection.OnChange = [this](TObject* sender) { ConnectionChanged(sender); };
  connection.OnStateChange = [this](TObject* sender) { StateChanged(sender); };
}

int TClientConnectionList::Add(const std::string& host, int32_t port, const std::string& password) {
  auto connection = std::make_unique<TClientConnection>(host, port, password);
  Adopt(*connection);
  {
    TLocker locker(*this);
    // Goes in still disabled: enabling it saves the list, which must already hold it.
    FItems.push_back(std::move(connection));
  }
  FItems.back()->SetEnabled(true);  // reports through ConnectionChanged
  return Count() - 1;
}

void TClientConnectionList::Delete(int index) {
  std::unique_ptr<TClientConnection> gone;
  {
    TLocker locker(*this);
    // A bad index raises here, before the list has changed; a negative one becomes a huge size_t
    // and raises too.
    gone = std::move(FItems.at(static_cast<size_t>(index)));
    FItems.erase(FItems.begin() + index);
  }
  // The connection ends here, outside the lock and before the list is saved and its listeners are
  // told.
  gone.reset();
  Changed();
}

// The target index counts in the list without the moved item: moving 0 to 2 in A B C D gives B C A
// D. Indexes out of range are ignored.
void TClientConnectionList::Move(int from, int to) {
  if (from == to || from < 0 || to < 0 || from >= Count() || to >= Count()) return;
  {
    TLocker locker(*this);
    auto item = std::move(FItems[static_cast<size_t>(from)]);
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, std::move(item));
  }
  Changed();
}

void TClientConnectionList::ConnectionChanged(TObject*) { Changed(); }

// Runs on the network thread and saves nothing, since the state is not part of the stored
// settings.
void TClientConnectionList::StateChanged(TObject*) { Notify(); }

void TClientConnectionList::Changed() {
  Save();
  Notify();
}

void TClientConnectionList::Serialize(TStructuredSerializer& serializer) {
  SerializeItemList(serializer, "Connection",
                    {[this] {
                       // Freed outside the lock: a connection's end waits for its thread's call, which
                       // may be waiting for this lock to notify.
                       std::vector<std::unique_ptr<TClientConnection>> gone;
                       {
                         TLocker locker(*this);
                         gone.swap(FItems);
                       }
                     },
                     [this](TStructuredSerializer& item) {
                       auto connection = std::make_unique<TClientConnection>();
                       Adopt(*connection);
                       connection->Serialize(item);
                       // Locked only for the insertion: an enabled item has started its thread by
                       // now, and listeners may hear of it before the list holds it.
                       TLocker locker(*this);
                       FItems.push_back(std::move(connection));
                     },
                     [this] { return Count(); },
                     [this](TStructuredSerializer& item, std::int32_t index) { Items(index).Serialize(item); }});
}

void TClientConnectionList::Load() {
  Serialize(*ConfigManager().OpenReader(NetworkKey));
  Notify();
}

void TClientConnectionList::Save() {
  try {
    TSerializerRef writer = ConfigManager().OpenWriter(NetworkKey);
    Serialize(*writer);
    (*writer).Flush();
  } catch (const std::exception& error) {
    // The list stays as the user made it; the store reports why it could not keep it.
    std::fprintf(stderr, "Zv5: the network connections were not saved: %s\n", error.what());
  }
}

TClientConnectionList& ClientConnectionList() {
  std::unique_ptr<TClientConnectionList>& list = ListHolder();
  if (!list) {
    list = std::make_unique<TClientConnectionList>();
    // The holder already has the list, so a call made while loading gets this one instead of
    // making a second.
    list->Load();
  }
  return *list;
}

void FreeClientConnectionList() { ListHolder().reset(); }

std::string ConnectionStateText(const TClientConnection& connection, uint8_t state) {
  if (!connection.GetEnabled()) return "Inactive";
  switch (state) {
    case ncsConnecting:
      return "Connecting...";
    case ncsConnected:
      return "Connected";
    case ncsCalculating:
      return "Calculating";
    default:
      return "Not connected";
  }
}

std::string ConnectedTimeText(std::chrono::system_clock::time_point since, std::chrono::system_clock::time_point now) {
  // Whole minutes, rounded down: 125 minutes 40 seconds give "2:05". A clock set back gives
  // "0:00", and hours run on past 24.
  const auto minutes = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::minutes>(now - since).count());
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%.2lld", static_cast<long long>(minutes / 60),
                static_cast<long long>(minutes % 60));
  return text;
}

std::string LastFailureText(const std::string& text, std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char time[16];
  std::snprintf(time, sizeof time, "%.2d:%.2d", local.tm_hour, local.tm_min);
  return text + " (" + time + ")";
}

}  // namespace zv
