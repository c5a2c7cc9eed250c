#include "document/FracRenderManager.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "framework/GenInit.h"
#include "framework/GenSetup.h"
#include "platform/UserFolders.h"

namespace zv {

namespace {

constexpr auto GuardTime = std::chrono::milliseconds(90000);
// A job that calculated longer than a minute plays the finish sound.
constexpr double SoundAfterDays = 1.0 / 1440;

}  // namespace

TRenderManager::TRenderManager(std::string systemFolder, TConfigManager& config, bool restore)
    : FSystemFolder(std::move(systemFolder)), FConfig(config) {
  FLoadAttempts = (*FConfig.OpenReader("Render")).SerializeIntegerValue("LoadAttempts", 0, 0);
  WriteLoadAttempts(FLoadAttempts + 1);
  FReaper = std::thread([this] { Reap(); });
  FGuard = std::thread([this] {
    std::unique_lock lock(FLock);
    if (FWake.wait_for(lock, GuardTime, [this] { return FClosing.load(); })) return;
    WriteLoadAttempts(0);
  });
  if (restore) RestoreQueue();
}

TRenderManager::~TRenderManager() {
  std::vector<std::unique_ptr<TRenderJob>> jobs;
  {
    std::lock_guard lock(FLock);
    FClosing = true;
    jobs = std::move(FJobs);
    FJobs.clear();
    FKeys.clear();
    FWake.notify_all();
  }
  {
    std::lock_guard lock(FEndedLock);
    FEndedWake.notify_all();
  }
  // Interrupting waits for each worker: never under the lock, which a finishing worker takes.
  for (auto& job : jobs) job->Interrupt();
  jobs.clear();
  FReaper.join();
  FGuard.join();
  WriteLoadAttempts(0);
}

void TRenderManager::WriteLoadAttempts(int32_t value) {
  (*FConfig.OpenWriter("Render")).SerializeIntegerValue("LoadAttempts", value, -1);
}

void TRenderManager::RestoreQueue() {
  FConfig.SerializeSection(*FConfig.OpenReader(), "Render");
  TRenderConfiguration& saved = *FConfig.Render;
  std::lock_guard lock(FLock);
  FRestoring = true;
  for (int32_t i = 0; i < saved.GetJobCount(); ++i) {
    auto job = std::make_unique<TRenderJob>(FSystemFolder, saved.GetJobId(i));
    // A job that cannot be restored is dropped silently.
    if (!job->RestoreFromDisk()) continue;
    job->SetWaitsForUser(saved.GetJobHeld(i));
    HookJob(*job);
    TRenderJob& added = *job;
    FJobs.push_back(std::move(job));
    if (saved.GetJobCalculating(i) && !added.WaitsForUser() && FLoadAttempts < 2) StartLocked(added);
  }
  // An empty queue stays as it was stored: its save would only hold up the start on a synchronised write.
  if (saved.GetJobCount() > 0) SaveJobListLocked();
  FRestoring = false;
}

int32_t TRenderManager::GetJobCount() {
  std::lock_guard lock(FLock);
  return static_cast<int32_t>(FJobs.size());
}

TRenderJob* TRenderManager::GetJob(int32_t index) {
  std::lock_guard lock(FLock);
  return index >= 0 && index < static_cast<int32_t>(FJobs.size()) ? FJobs[static_cast<size_t>(index)].get() : nullptr;
}

TRenderJobKey TRenderManager::GetJobKey(int32_t index) {
  std::lock_guard lock(FLock);
  return index >= 0 && index < static_cast<int32_t>(FJobs.size()) ? KeyOfLocked(FJobs[static_cast<size_t>(index)].get())
                                                                  : TRenderJobKey();
}

int32_t TRenderManager::IndexOfJob(TRenderJobKey key) {
  std::lock_guard lock(FLock);
  return IndexOfLocked(key);
}

TRenderJobKey TRenderManager::KeyOfLocked(const TRenderJob* job) const {
  const auto found = FKeys.find(job);
  return found == FKeys.end() ? TRenderJobKey() : found->second;
}

int32_t TRenderManager::IndexOfLocked(TRenderJobKey key) const {
  if (!key) return -1;
  for (size_t i = 0; i < FJobs.size(); ++i)
    if (KeyOfLocked(FJobs[i].get()) == key) return static_cast<int32_t>(i);
  return -1;
}

void TRenderManager::VisitJobs(const std::function<void(int32_t index, TRenderJobKey key, TRenderJob& job)>& visit) {
  std::lock_guard lock(FLock);
  for (size_t i = 0; i < FJobs.size(); ++i) visit(static_cast<int32_t>(i), KeyOfLocked(FJobs[i].get()), *FJobs[i]);
}

bool TRenderManager::AnyActiveLocked() const {
  // A finished job holds the queue until the reaper takes it out and starts the next job from its place:
  // a job added in between would otherwise start ahead of the jobs already waiting, which then wait for
  // good once it ends after them.
  return std::any_of(FJobs.begin(), FJobs.end(), [](const auto& job) { return job->GetState() != rsIdle; });
}

void TRenderManager::StartLocked(TRenderJob& job) { job.Start(); }

void TRenderManager::StartNextLocked(size_t from) {
  if (FClosing || AnyActiveLocked()) return;
  for (size_t i = from; i < FJobs.size(); ++i)
    if (FJobs[i]->GetState() == rsIdle && !FJobs[i]->WaitsForUser()) {
      StartLocked(*FJobs[i]);
      return;
    }
}

void TRenderManager::SaveJobListLocked() {
  TRenderConfiguration& render = *FConfig.Render;
  render.SetJobCount(static_cast<int32_t>(FJobs.size()));
  for (size_t i = 0; i < FJobs.size(); ++i) {
    render.SetJobCalculating(static_cast<int>(i), FJobs[i]->GetState() != rsIdle);
    render.SetJobId(static_cast<int>(i), FJobs[i]->GetJobId());
    render.SetJobHeld(static_cast<int>(i), FJobs[i]->WaitsForUser());
  }
  FConfig.SerializeSection(*FConfig.OpenWriter(), "Render");
  // While the queue comes back the crash guard keeps counting.
  if (!FRestoring) WriteLoadAttempts(0);
}

void TRenderManager::Changed() {
  if (OnChange) OnChange();
}

void TRenderManager::AddJob(std::unique_ptr<TRenderJob> job, bool startWhenIdle) {
  {
    std::lock_guard lock(FLock);
    HookJob(*job);
    TRenderJob& added = *job;
    FJobs.push_back(std::move(job));
    if (startWhenIdle && !AnyActiveLocked()) StartLocked(added);
    SaveJobListLocked();
  }
  Changed();
}

int32_t TRenderManager::NewJobId() {
  // The data folder is made when the first job needs it, so that a start without jobs leaves no trace.
  std::error_code error;
  std::filesystem::create_directories(FSystemFolder, error);
  std::lock_guard lock(FLock);
  std::vector<int32_t> used;
  for (const auto& queued : FJobs) used.push_back(queued->GetJobId());
  return FreeRenderJobId(FSystemFolder, used);
}

TRenderJob* TRenderManager::SubmitJob(std::unique_ptr<TRenderJob> job) {
  TRenderJob* submitted = job.get();
  job->SetJobId(NewJobId());
  AddJob(std::move(job), true);
  return submitted;
}

void TRenderManager::StartJob(TRenderJobKey key) {
  {
    std::lock_guard lock(FLock);
    const int32_t index = IndexOfLocked(key);
    if (index < 0) return;
    TRenderJob& job = *FJobs[static_cast<size_t>(index)];
    if (job.GetState() != rsIdle) return;
    job.SetWaitsForUser(false);
    StartLocked(job);
    SaveJobListLocked();
  }
  Changed();
}

void TRenderManager::PauseJob(TRenderJobKey key) {
  TRenderJob* job = nullptr;
  {
    std::lock_guard lock(FLock);
    const int32_t index = IndexOfLocked(key);
    if (index < 0) return;
    job = FJobs[static_cast<size_t>(index)].get();
  }
  // The job stays in the list: only DeleteJob and the reaper remove jobs, both after interrupting.
  job->Interrupt();
  {
    std::lock_guard lock(FLock);
    SaveJobListLocked();
  }
  Changed();
}

void TRenderManager::DeleteJob(TRenderJobKey key) {
  std::unique_ptr<TRenderJob> removed;
  bool wasRunning = false;
  int32_t index = -1;
  {
    std::lock_guard lock(FLock);
    index = IndexOfLocked(key);
    if (index < 0) return;
    auto position = FJobs.begin() + index;
    // A job whose end is on its way to the reaper is removed there.
    if (IsEnding(position->get())) return;
    const uint8_t state = (*position)->GetState();
    wasRunning = state != rsIdle && state != rsFinished;
    removed = std::move(*position);
    FJobs.erase(position);
    FKeys.erase(removed.get());
  }
  removed->Interrupt();
  DeleteRenderDataFiles(FSystemFolder, removed->GetJobId());
  removed.reset();
  {
    std::lock_guard lock(FLock);
    if (wasRunning) StartNextLocked(static_cast<size_t>(index));
    SaveJobListLocked();
  }
  Changed();
}

void TRenderManager::MoveJob(TRenderJobKey key, int32_t delta) {
  {
    std::lock_guard lock(FLock);
    const int32_t count = static_cast<int32_t>(FJobs.size());
    const int32_t from = IndexOfLocked(key), to = from + delta;
    if (from < 0 || to < 0 || to >= count || from == to) return;
    auto job = std::move(FJobs[static_cast<size_t>(from)]);
    FJobs.erase(FJobs.begin() + from);
    FJobs.insert(FJobs.begin() + to, std::move(job));
    SaveJobListLocked();
  }
  Changed();
}

void TRenderManager::BackupJob(TRenderJobKey key, const std::string& fileName) {
  TRenderJob* job = nullptr;
  {
    std::lock_guard lock(FLock);
    const int32_t index = IndexOfLocked(key);
    if (index < 0) return;
    job = FJobs[static_cast<size_t>(index)].get();
  }
  const uint8_t state = job->GetState();
  const bool running = state != rsIdle && state != rsFinished;
  if (running) job->Interrupt();
  if (job->GetState() != rsFinished) WriteRenderBackup(FSystemFolder, job->GetJobId(), fileName);
  if (running) StartJob(key);
}

TRenderJob* TRenderManager::RestoreJob(const std::string& fileName) {
  const int32_t id = NewJobId();
  RestoreRenderBackup(FSystemFolder, id, fileName);
  auto job = std::make_unique<TRenderJob>(FSystemFolder, id);
  if (!job->RestoreFromDisk()) {
    DeleteRenderDataFiles(FSystemFolder, id);
    throw ERenderError("Could not read backup job");
  }
  TRenderJob* restored = job.get();
  job->SetWaitsForUser(true);
  AddJob(std::move(job), false);
  return restored;
}

void TRenderManager::HookJob(TRenderJob& job) {
  FKeys[&job] = TRenderJobKey{++FLastKey};
  job.OnFinished = [this](TRenderJob& ended) { JobEnded(ended); };
  job.OnWorkerEnded = [this] { SignalIdle(); };
}

void TRenderManager::SignalIdle() {
  std::lock_guard lock(FIdleLock);
  ++FIdleChanges;
  FIdleWake.notify_all();
}

void TRenderManager::JobEnded(TRenderJob& job) {
  // On the job's worker, which must not wait for the manager's lock: a start under that lock may be
  // joining this very worker. The reaper joins the worker and frees the job.
  std::lock_guard lock(FEndedLock);
  FEnded.push_back(&job);
  FEndedWake.notify_all();
}

void TRenderManager::Reap() {
  for (;;) {
    TRenderJob* ended = nullptr;
    {
      std::unique_lock wait(FEndedLock);
      FEndedWake.wait(wait, [this] { return FClosing.load() || !FEnded.empty(); });
      if (FClosing) return;
      ended = FEnded.front();
    }
    std::unique_ptr<TRenderJob> finished;
    {
      std::lock_guard lock(FLock);
      auto position =
          std::find_if(FJobs.begin(), FJobs.end(), [&](const auto& job) { return job.get() == ended; });
      if (position != FJobs.end()) {
        const size_t index = static_cast<size_t>(position - FJobs.begin());
        if (ended->GetState() == rsFinished) {
          if (ended->GetElapsedDays() > SoundAfterDays && FConfig.Render->SoundEnabled && OnPlaySound)
            OnPlaySound(FConfig.Render->SoundFile);
          finished = std::move(*position);
          FJobs.erase(position);
          FKeys.erase(finished.get());
        }
        // A job paused by an error keeps its place and its files, and waits for the user, also after a
        // restart; the queue moves on either way.
        if (!finished && ended->GetState() == rsIdle && ended->EndedWithError()) ended->SetWaitsForUser(true);
        StartNextLocked(finished ? index : index + 1);
        SaveJobListLocked();
      }
    }
    finished.reset();  // joins the worker, which has left the job by now
    {
      std::lock_guard wait(FEndedLock);
      FEnded.erase(FEnded.begin());
    }
    SignalIdle();
    Changed();
  }
}

bool TRenderManager::FEndedEmpty() {
  std::lock_guard lock(FEndedLock);
  return FEnded.empty();
}

bool TRenderManager::IsEnding(TRenderJob* job) {
  std::lock_guard lock(FEndedLock);
  return std::find(FEnded.begin(), FEnded.end(), job) != FEnded.end();
}

void TRenderManager::WaitUntilIdle() {
  for (;;) {
    // Counted before the test: an end that comes after it changes the count, and the wait returns.
    uint64_t seen = 0;
    {
      std::lock_guard lock(FIdleLock);
      seen = FIdleChanges;
    }
    {
      std::lock_guard lock(FLock);
      // A finished job is settled only once it has left the list, or when its worker ended without
      // reporting (it was stopped as it finished) and so it never will: the worker marks it finished
      // before it reports the end, and a wait that returned in between would still list it.
      const bool settled = std::all_of(FJobs.begin(), FJobs.end(), [this](const auto& job) {
        const uint8_t state = job->GetState();
        return state == rsIdle || (state == rsFinished && !job->IsWorking() && !IsEnding(job.get()));
      });
      if (settled && FEndedEmpty()) return;
    }
    std::unique_lock lock(FIdleLock);
    FIdleWake.wait(lock, [&] { return FIdleChanges != seen; });
  }
}

// ---- the program's queue

namespace {

std::unique_ptr<TRenderManager>& ProgramManager() {
  static std::unique_ptr<TRenderManager> manager;
  return manager;
}

}  // namespace

void InstallRenderManager() {
  if (ProgramManager()) return;
  TConfigManager& config = ConfigManager();
  std::string folder = config.Folder->GetFolder(fkSystem);
  if (folder.empty()) {
    // Unset, the data files would land in the working folder: they go to the program's data instead.
    folder = XdgDataHome() + "/zarvex-orbita/System/";
  }
  ProgramManager() = std::make_unique<TRenderManager>(folder, config, false);
  InitializationManager().Add([](TInitializationManager&) {
    if (TRenderManager* manager = RenderManager()) manager->RestoreQueue();
  });
}

void RemoveRenderManager() { ProgramManager().reset(); }

TRenderManager* RenderManager() { return ProgramManager().get(); }

}  // namespace zv
