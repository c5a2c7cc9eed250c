/*
 * Whole-transfer calls such as ReadBuffer, CopyFrom and the integer helpers rest on three virtual
 * primitives, Read, Write and Seek, so a stream class supplies those and inherits the rest. Read
 * and Write report a shortfall by their return value, and ReadBuffer and WriteBuffer turn it into
 * an exception. The file stream drives a descriptor and keeps the errno of a failed transfer until
 * RaiseWriteError puts it in a message. The memory streams share a pointer, a size and a position;
 * the growable one keeps that pointer in step with its vector whenever the vector moves.
 */
#include "platform/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace zv {

std::string SystemErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text ? text : "Unknown error";
}

// Measures by seeking to the end, then puts the position back, so a caller in the middle of a
// stream can ask for the size and read on.
int64_t TStream::GetSize() {
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

// After EReadError the bytes that did arrive are already consumed and stored in the buffer; the
// position is not rolled back.
void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) RaiseWriteError();
}

void TStream::RaiseWriteError() { throw EWriteError(); }

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  const int64_t total = count;
  // The buffer holds at most 65536 bytes and at least one. A copy of 150000 bytes runs as 65536,
  // 65536 and 18928.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 1), 65536)));
  while (count > 0) {
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(buffer.size()));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    count -= n;
  }
  return total;
}

int32_t TStream::ReadInt32() { return static_cast<int32_t>(ReadUInt32()); }

uint32_t TStream::ReadUInt32() {
  uint8_t bytes[4];
  ReadBuffer(bytes, 4);
  // The top byte is widened to unsigned before the shift, because a value of 0x80 or more shifted
  // by 24 would reach the sign bit of an int. Bytes 78 56 34 12 give 0x12345678.
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint8_t TStream::ReadByte() {
  uint8_t value;
  ReadBuffer(&value, 1);
  return value;
}

void TStream::WriteInt32(int32_t value) { WriteUInt32(static_cast<uint32_t>(value)); }

void TStream::WriteUInt32(uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  WriteBuffer(bytes, 4);
}

void TStream::WriteByte(uint8_t value) { WriteBuffer(&value, 1); }

// ---- TFileStream

TFileStream::TFileStream(const std::string& fileName, uint32_t mode) { OpenFile(fileName, mode); }

TFileStream::~TFileStream() { CloseHandle(); }

void TFileStream::OpenFile(const std::string& fileName, uint32_t mode) {
  FFileName = fileName;
  // Tested as a whole value before the masks below: fmCreate & 3 is 3, which matches neither write
  // mode and would end as a read-only open.
  if (mode == fmCreate) {
    FHandle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0)
      throw EFCreateError("Cannot create file \"" + fileName + "\". " + SystemErrorText(errno));
    return;
  }
  int flags = O_RDONLY;
  // The low two bits select the access and the share flags lie above them, so fmOpenRead |
  // fmShareDenyWrite (0x20) masks to 0 and stays read-only.
  if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
  if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
  // Only regular files open: a FIFO or a device put where a file belongs would block the open or
  // feed without end. O_NONBLOCK lets the open return so the check can refuse it; for a regular
  // file the flag changes nothing.
  FHandle = ::open(fileName.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
  if (FHandle < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + SystemErrorText(errno));
  struct stat info;
  // The errno is taken now because closing the descriptor may overwrite it. A directory is
  // reported as EISDIR, which gives it the system's own text.
  const int error = ::fstat(FHandle, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
  if (error != 0 || !S_ISREG(info.st_mode)) {
    // A constructor that throws never runs its own destructor, so the descriptor has to be closed
    // here or it would leak.
    CloseHandle();
    throw EFOpenError("Cannot open file \"" + fileName + "\". " +
                      (error != 0 ? SystemErrorText(error) : std::string("Not a regular file")));
  }
}

void TFileStream::RaiseWriteError() {
  // A write that returns 0 sets no errno, so EIO stands in when no error was recorded.
  throw EWriteError("Could not write '" + FFileName + "'. " + SystemErrorText(FLastError ? FLastError : EIO));
}

void TFileStream::CloseHandle() {
  if (FHandle >= 0) ::close(FHandle);
  // The -1 makes a second call do nothing, which matters when the destructor follows an earlier
  // close; the number may by then belong to another file.
  FHandle = -1;
}

// Loops because one read may deliver less than asked. An interrupted call is retried; end of file
// or an error ends the loop, and the bytes gathered so far are returned.
int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(FHandle, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FLastError = errno;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::write(FHandle, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FLastError = errno;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  const off_t result = ::lseek(FHandle, offset, whence);
  if (result < 0) throw EStreamError("Seek failed on \"" + FFileName + "\". " + SystemErrorText(errno));
  return result;
}

void TFileStream::SetSize(int64_t newSize) {
  if (::ftruncate(FHandle, newSize) != 0)
    throw EStreamError("Could not set the size of \"" + FFileName + "\". " + SystemErrorText(errno));
  // Truncating leaves the file offset where it was. With the offset at 100 and a new size of 40 it
  // moves to 40, so the next write leaves no hole.
  if (GetPosition() > newSize) SetPosition(newSize);
}

// ---- memory streams

void TCustomMemoryStream::SetPointer(void* memory, int64_t size) {
  FMemory = static_cast<uint8_t*>(memory);
  FSize = size;
}

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  // Seek allows a position past the end, so this test also keeps the subtraction below positive.
  if (count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TCustomMemoryStream::Write(const void*, int64_t) { return 0; }

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = FPosition;
  if (origin == TSeekOrigin::soEnd) base = FSize;
  const int64_t target = base + offset;
  if (target < 0) throw EStreamError("Seek before the start of a memory stream");
  FPosition = target;
  return FPosition;
}

// The vector's size serves as the capacity, while FSize counts the bytes in use. With 100 bytes
// held, a request for 101 grows to 150. Growing may move the storage, so FMemory is taken again
// and earlier copies of the pointer become invalid.
void TMemoryStream::Reserve(int64_t capacity) {
  if (capacity > static_cast<int64_t>(FData.size())) {
    // Grow geometrically; a stream written byte by byte must not copy quadratically.
    FData.resize(static_cast<size_t>(std::max<int64_t>(capacity, static_cast<int64_t>(FData.size()) * 3 / 2)));
    FMemory = FData.data();
  }
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Compared by subtraction, since adding first could overflow. A refused write returns 0, which
  // WriteBuffer reports as a write error.
  if (FPosition > std::numeric_limits<int64_t>::max() - count) return 0;
  const int64_t end = FPosition + count;
  Reserve(end);
  // A seek past the end leaves a gap that may hold bytes from before a shrink. With size 4 and
  // position 10, bytes 4 to 9 become zero.
  if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(FPosition - FSize));
  std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  FSize = std::max(FSize, end);
  return count;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid memory stream size");
  Reserve(newSize);
  // Shrinking only lowers FSize and keeps the old bytes in the vector, so growing again must clear
  // them.
  if (newSize > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(newSize - FSize));
  FSize = newSize;
  if (FPosition > FSize) FPosition = FSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  // The vector has given up its bytes, so the old pointer would dangle.
  FMemory = nullptr;
  FSize = 0;
  FPosition = 0;
}

// Replaces the content with the whole source, wherever the source stood, and rewinds this stream
// for reading. The source is left at its end.
void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t size = source.GetSize();
  SetSize(size);
  if (size > 0) source.ReadBuffer(FMemory, size);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

// Writes from the first byte whatever the position is, and leaves the position alone.
void TMemoryStream::SaveToStream(TStream& target) { target.WriteBuffer(FMemory, FSize); }

}  // namespace zv
