#pragma once
// The render queue: jobs in queue order, one running at a time unless the user starts more. The queue
// is kept in the "Render" settings so that it survives a restart; a crash guard counts start-ups that
// did not live 90 seconds, and after two in a row the restored jobs stay paused. Jobs end on their own
// worker threads; a reaper thread frees them, so that no job is freed by its own thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/FracRender.h"

namespace zv {

class TConfigManager;

// A job's identity in the queue. Its place shifts as jobs before it end and go, and a new job may take
// the id of one that ended; a key is never given twice while the manager lives. The empty key is none.
struct TRenderJobKey {
  uint64_t Value = 0;
  explicit operator bool() const { return Value != 0; }
  bool operator==(const TRenderJobKey&) const = default;
};

class TRenderManager {
public:
  // Start-up: counts this start in "LoadAttempts", arms the 90 second guard and, with restore, brings
  // the saved queue back (RestoreQueue, which the program runs once its main window exists).
  TRenderManager(std::string systemFolder, TConfigManager& config, bool restore = true);
  // Interrupts every job and frees it; jobs keep their data files and their place in the settings.
  ~TRenderManager();
  TRenderManager(const TRenderManager&) = delete;
  TRenderManager& operator=(const TRenderManager&) = delete;

  void RestoreQueue();
  // Where the jobs keep their data files (ends in a path delimiter).
  const std::string& SystemFolder() const { return FSystemFolder; }

  // Everything below takes the manager's lock; a job pointer is valid while the lock is held.
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }
  int32_t GetJobCount();
  TRenderJob* GetJob(int32_t index);
  // The key of the job at the place; none past the end.
  TRenderJobKey GetJobKey(int32_t index);
  // Where the job is now; -1 once it has gone.
  int32_t IndexOfJob(TRenderJobKey key);
  // Calls the visitor for every job in queue order under the lock, so that no job is freed meanwhile;
  // the visitor must not call the manager.
  void VisitJobs(const std::function<void(int32_t index, TRenderJobKey key, TRenderJob& job)>& visit);

  // Gives the job a fresh id, writes its job header file and queues it; it starts when no job runs.
  TRenderJob* SubmitJob(std::unique_ptr<TRenderJob> job);
  // Each command acts on the job of the key, found under the lock, and does nothing once it has gone:
  // a user's answer to a question asked about one job never reaches the job that took its place.
  void StartJob(TRenderJobKey key);
  void PauseJob(TRenderJobKey key);
  void DeleteJob(TRenderJobKey key);
  // By places (the job one place up: -1); nothing when a place lies outside the queue.
  void MoveJob(TRenderJobKey key, int32_t delta);
  void BackupJob(TRenderJobKey key, const std::string& fileName);
  // The same by the job's present place.
  void StartJob(int32_t index) { StartJob(GetJobKey(index)); }
  void PauseJob(int32_t index) { PauseJob(GetJobKey(index)); }
  void DeleteJob(int32_t index) { DeleteJob(GetJobKey(index)); }
  void MoveJob(int32_t from, int32_t to) { MoveJob(GetJobKey(from), to - from); }
  void BackupJob(int32_t index, const std::string& fileName) { BackupJob(GetJobKey(index), fileName); }
  // The job comes back paused: its output path comes from the backup, so the user starts it.
  TRenderJob* RestoreJob(const std::string& fileName);

  // Returns once no job runs and every finished job has been freed.
  void WaitUntilIdle();
  int32_t GetLoadAttempts() const { return FLoadAttempts; }

  // Called after each change of the queue (outside the lock).
  std::function<void()> OnChange;
  // Plays the finish sound (the GUI supplies the player); the file name comes from the settings.
  std::function<void(const std::string& soundFile)> OnPlaySound;

private:
  void AddJob(std::unique_ptr<TRenderJob> job, bool startWhenIdle);
  void JobEnded(TRenderJob& job);
  // Under the lock: the job's callbacks and its key.
  void HookJob(TRenderJob& job);
  // A worker ended or an ended job was freed: WaitUntilIdle looks again.
  void SignalIdle();
  int32_t NewJobId();
  void Reap();
  // Under the lock: the first waiting job at or after the position, when none runs.
  void StartNextLocked(size_t from);
  bool AnyActiveLocked() const;
  void SaveJobListLocked();
  void WriteLoadAttempts(int32_t value);
  void Changed();
  void StartLocked(TRenderJob& job);
  bool IsEnding(TRenderJob* job);
  bool FEndedEmpty();
  // Under the lock: the job's place, or -1.
  int32_t IndexOfLocked(TRenderJobKey key) const;
  TRenderJobKey KeyOfLocked(const TRenderJob* job) const;

  std::string FSystemFolder;
  TConfigManager& FConfig;
  std::mutex FLock;
  std::condition_variable FWake;
  std::vector<std::unique_ptr<TRenderJob>> FJobs;
  std::map<const TRenderJob*, TRenderJobKey> FKeys;  // of the jobs in FJobs; under FLock
  uint64_t FLastKey = 0;                             // under FLock
  std::mutex FEndedLock;  // never held while waiting for FLock
  std::condition_variable FEndedWake;
  std::vector<TRenderJob*> FEnded;  // jobs whose worker has ended by itself, oldest first
  std::thread FReaper;
  std::mutex FIdleLock;  // taken last, never while waiting for another lock
  std::condition_variable FIdleWake;
  uint64_t FIdleChanges = 0;
  std::thread FGuard;
  std::atomic<bool> FClosing{false};
  bool FRestoring = false;
  int32_t FLoadAttempts = 0;  // as read at start-up, before this start was counted
};

// The program's queue, over the System folder of the folder settings. Made at start-up (never in
// server mode): the saved jobs come back through a start-up callback, once every module exists.
// Freed at exit, before the settings are saved for the last time.
void InstallRenderManager();
void RemoveRenderManager();
// The program's queue; nullptr before InstallRenderManager and after RemoveRenderManager.
TRenderManager* RenderManager();

}  // namespace zv
