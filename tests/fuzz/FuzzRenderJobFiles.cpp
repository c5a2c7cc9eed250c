// A job header file, and a job backup (.zrj) that may come from elsewhere, as a restore and a resume
// read them: any bytes give a job whose every field lies in its range, or the reader's error; a
// refused backup leaves no file behind; a restored one resumes at a band and frame of its own
// geometry. Even first bytes: a job header file; odd: a backup.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "document/FracRenderData.h"
#include "tests/fuzz/RenderDataFolder.h"

namespace {

using namespace zv;

constexpr int32_t JobId = 2;

bool InRange(const TRenderJobHeader& h) {
  const bool geometry = h.BandCount == 0 || (h.RenderedWidth >= 1 && h.RenderedWidth <= MaxDocumentSide &&
                                             h.RenderedHeight >= 1 && h.RenderedHeight <= MaxDocumentSide &&
                                             h.RowsPerBand >= 1 && h.RowsPerBand <= h.RenderedHeight);
  return geometry && h.BandCount >= 0 && h.FirstFrame >= 1 && h.LastFrame >= h.FirstFrame &&
         h.LastFrame <= MaxRenderFrames && h.AADepth >= 0 && h.AADepth <= MaxRenderAADepth && h.EntryIndex >= 0 &&
         h.RangeFirst >= 1 && h.RangeLast <= MaxRenderFrames && h.ImageWidth >= 0 && h.ImageHeight >= 0;
}

void ReadHeader(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  TRenderJobHeader header;
  try {
    ReadJobHeader(stream, header);
  } catch (const ERenderError&) {
    return;
  }
  if (!InRange(header)) __builtin_trap();
  // What reads is written back and reads the same.
  TMemoryStream written;
  WriteJobHeader(written, header);
  written.SetPosition(0);
  TRenderJobHeader again;
  ReadJobHeader(written, again);
  if (again.ParameterText != header.ParameterText || again.BandCount != header.BandCount ||
      again.PortionRight != header.PortionRight)
    __builtin_trap();
}

// The data files of the job id (the folder may hold other targets' files too).
size_t DataFileCount(const std::string& folder) {
  const std::string prefix = std::filesystem::path(RenderDataFileName(folder, JobId, "")).filename().string();
  const std::string stem = prefix.substr(0, prefix.size() - 4);
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind(stem, 0) == 0) ++count;
  return count;
}

void RestoreBackup(const uint8_t* data, size_t size) {
  const std::string& folder = fuzz::RenderDataFolder();
  const std::string backup = folder + "job.zrj";
  fuzz::WriteFuzzFile(backup, data, size);
  try {
    RestoreRenderBackup(folder, JobId, backup);
  } catch (const ERenderError&) {
    if (DataFileCount(folder) != 0) __builtin_trap();
    return;
  }
  try {
    const TRenderResumeState s = FindResumePoint(folder, JobId);
    const TRenderJobHeader& h = s.Header;
    if (!InRange(h)) __builtin_trap();
    if (h.BandCount > 0 && (s.Band < 0 || s.Band >= h.BandCount)) __builtin_trap();
    if (s.Frame < h.FirstFrame || s.Frame > h.LastFrame + 1) __builtin_trap();
    if (s.ResumePoint < 0 || s.ResumePoint > 2 || s.Item < 0) __builtin_trap();
    // The band the resume starts in, read as the engine and the writer read it.
    const int32_t height = s.Band == h.BandCount - 1 ? h.RenderedHeight - s.Band * h.RowsPerBand : h.RowsPerBand;
    if (h.BandCount > 0 && int64_t{h.RenderedWidth} * height <= 1 << 16) {
      const int32_t frame = s.Frame > h.FirstFrame ? s.Frame - 1 : h.FirstFrame;
      try {
        auto file = OpenDirectoryFile(RenderDataFileNameIndex(folder, JobId, rfBand + s.Band), BandDirectory,
                                      h.LastFrame - h.FirstFrame + 1, TDirectoryMode::dmRead, frame - h.FirstFrame);
        (void)ReadBandImage(*file, file->GetPosition(), -1, h.RenderedWidth, height, 3);
      } catch (const Exception&) {
      }
    }
  } catch (const ERenderError&) {
  }
  DeleteRenderDataFiles(folder, JobId);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1)
    RestoreBackup(data + 1, size - 1);
  else
    ReadHeader(data + 1, size - 1);
  return 0;
}
