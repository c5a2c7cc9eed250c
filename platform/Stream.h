#pragma once
// Byte streams: the abstract stream, a file stream over a POSIX descriptor and memory streams.
// Integers on streams are little-endian, as every binary format of the program stores them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace zv {

class EStreamError : public Exception {
public:
  using Exception::Exception;
};
// A read that cannot deliver the bytes asked for.
class EReadError : public EStreamError {
public:
  EReadError() : EStreamError("Stream read error") {}
};
class EWriteError : public EStreamError {
public:
  EWriteError() : EStreamError("Stream write error") {}
  explicit EWriteError(const std::string& message) : EStreamError(message) {}
};
// Opening or creating a file failed; the message names the file and the system's reason.
class EFOpenError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads or writes up to count bytes and returns how many moved; 0 or less moves nothing.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize);

  int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // Whole transfers: a short read raises EReadError, a short write EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from the source's position; count 0 copies the whole source from its start.
  int64_t CopyFrom(TStream& source, int64_t count);

  int32_t ReadInt32();
  uint32_t ReadUInt32();
  uint8_t ReadByte();
  void WriteInt32(int32_t value);
  void WriteUInt32(uint32_t value);
  void WriteByte(uint8_t value);
  void WriteString(const std::string& bytes) { WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); }

protected:
  // Raised by WriteBuffer when a write falls short; file streams name the file and the reason.
  [[noreturn]] virtual void RaiseWriteError();
};

// File open modes. fmCreate creates or truncates; the others open an existing file.
// Share flags are accepted for the callers' sake; Linux has no mandatory sharing.
constexpr uint32_t fmCreate = 0xFFFF;
constexpr uint32_t fmOpenRead = 0x0000;
constexpr uint32_t fmOpenWrite = 0x0001;
constexpr uint32_t fmOpenReadWrite = 0x0002;
constexpr uint32_t fmShareExclusive = 0x0010;
constexpr uint32_t fmShareDenyWrite = 0x0020;
constexpr uint32_t fmShareDenyNone = 0x0040;

class TFileStream : public TStream {
public:
  // Raises EFCreateError or EFOpenError with the file name when the file cannot be opened.
  TFileStream(const std::string& fileName, uint32_t mode);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  const std::string& GetFileName() const { return FFileName; }
  int GetHandle() const { return FHandle; }

protected:
  [[noreturn]] void RaiseWriteError() override;

  // For subclasses that open a different file than the one they report (the safe stream).
  TFileStream() = default;
  void OpenFile(const std::string& fileName, uint32_t mode);
  void CloseHandle();

  std::string FFileName;
  int FHandle = -1;
  int FLastError = 0;  // errno of the last failed read or write
};

// A stream over memory it does not own; reading, seeking and size only.
class TCustomMemoryStream : public TStream {
public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FSize; }

  void* GetMemory() const { return FMemory; }

protected:
  void SetPointer(void* memory, int64_t size);

  uint8_t* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A growable stream in memory that owns its bytes.
class TMemoryStream : public TCustomMemoryStream {
public:
  TMemoryStream() = default;
  int64_t Write(const void* buffer, int64_t count) override;
  void SetSize(int64_t newSize) override;
  void Clear();
  void LoadFromStream(TStream& source);
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& target);
  std::string ToString() const { return std::string(reinterpret_cast<const char*>(FMemory), FSize); }

private:
  void Reserve(int64_t capacity);
  std::vector<uint8_t> FData;
};

// The system's text of an errno value.
std::string SystemErrorText(int error);

}  // namespace zv
