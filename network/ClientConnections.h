#pragma once
// The user's render servers: each connection keeps host, port, password, a caption and its active
// switch, and while active owns one network thread that connects and lends strips of local
// calculations. The one list of them lives in the settings (key "Network", list "Connection"); its
// listeners hear of every change, from network threads too.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CommonClasses.h"
#include "foundation/GenClasses.h"
#include "network/NetClient.h"

namespace zv {

class TStructuredSerializer;

constexpr int32_t DefaultServerPort = 8691;

class TClientConnection : public TOwnedObject {
public:
  TClientConnection(std::string host, int32_t port, std::string password);
  // Empty, to be read by Serialize.
  TClientConnection() = default;
  // Stops the thread.
  ~TClientConnection() override;
  TClientConnection(const TClientConnection&) = delete;
  TClientConnection& operator=(const TClientConnection&) = delete;

  // The host alone on the default port, else "host : port".
  static std::string DefaultCaption(const std::string& host, int32_t port);

  // "Host", "Password", "Port", "Caption" and "Enabled"; reading an enabled item starts its thread.
  void Serialize(TStructuredSerializer& serializer);

  const std::string& GetCaption() const { return FCaption; }
  const std::string& GetHost() const { return FHost; }
  int32_t GetPort() const { return FPort; }
  const std::string& GetPassword() const { return FPassword; }
  bool GetEnabled() const { return FEnabled; }

  // Nothing when all three are unchanged; else the thread starts anew on the new server, and a default
  // caption follows the new host and port.
  void SetServer(const std::string& host, int32_t port, const std::string& password);
  void SetCaption(const std::string& caption);
  void SetEnabled(bool enabled);

  // The thread's values; "", 0, the epoch and 0 without a thread.
  std::string GetStatusText();
  // Why the thread's last connection ended and when, kept while it is connected again; "" and the
  // epoch before any was lost.
  std::string GetLastFailure();
  std::chrono::system_clock::time_point GetLastFailureTime();
  double GetRate();
  std::chrono::system_clock::time_point GetConnectTime();
  uint8_t GetState();
  // The running thread, or none (for tests and statistics).
  TNetworkClientThread* Thread() const { return FThread.Get(); }

  // The list's handlers: a setting changed (on the user-interface thread); the thread's state changed
  // (on the network thread).
  std::function<void(TObject* sender)> OnChange;
  std::function<void(TObject* sender)> OnStateChange;

private:
  void StartThread();
  void StopThread();
  void Changed();

  std::string FCaption;
  std::string FHost;
  int32_t FPort = DefaultServerPort;
  std::string FPassword;  // kept only in the private settings store; never logged
  bool FEnabled = false;
  TIntfRef<TNetworkClientThread> FThread;
};

class TClientConnectionList : public TLockedNotificationManager {
public:
  TClientConnectionList();
  // Stops every thread and waits for the threads that were stopped to end.
  ~TClientConnectionList() override;

  using TNotificationManager::Add;
  // A new enabled connection at the end; its index.
  int Add(const std::string& host, int32_t port, const std::string& password);
  void Delete(int index);
  void Move(int from, int to);
  TClientConnection& Items(int index) const { return *FItems.at(static_cast<size_t>(index)); }
  int Count() const { return static_cast<int>(FItems.size()); }

  // The stored form under the key "Network"; Load reads it (starting the enabled connections), Save
  // writes it.
  void Serialize(TStructuredSerializer& serializer);
  void Load();
  void Save();

private:
  void ConnectionChanged(TObject* sender);
  void StateChanged(TObject* sender);
  void Adopt(TClientConnection& connection);
  void Changed();

  std::vector<std::unique_ptr<TClientConnection>> FItems;
};

// The program's list, made and read from the settings at its first use.
TClientConnectionList& ClientConnectionList();
// Frees the list at program end (its threads stop); a later use makes it anew.
void FreeClientConnectionList();

// The waits of the threads connections start; tests shorten them.
TNetworkClientTimings& ClientConnectionTimings();
// Stopped threads end by themselves; this waits until every one has.
void WaitForStoppedNetworkThreads();

// "Not connected", "Connecting...", "Connected", "Calculating"; "Inactive" for a disabled connection.
std::string ConnectionStateText(const TClientConnection& connection, uint8_t state);
// "h:mm" of whole hours and minutes between the two times.
std::string ConnectedTimeText(std::chrono::system_clock::time_point since, std::chrono::system_clock::time_point now);
// A past failure as the Network window shows it once connected again: its text and the local time it
// came, "Connection lost. (14:05)".
std::string LastFailureText(const std::string& text, std::chrono::system_clock::time_point at);

}  // namespace zv
