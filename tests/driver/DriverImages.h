#pragma once
// What the image subcommands (and the image fuzz targets) share: a row that costs nothing until it is
// filled, and writing the rows a reader delivers as plain samples.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/GenClasses.h"

namespace zv::driver {

// Room for one row of width colours, mapped rather than allocated: pages cost memory only once the
// reader writes them, and the sanitizers neither fill nor shadow them, so a header that claims a huge
// width costs nothing before its data arrives. Empty when the mapping fails.
class TReservedRow {
public:
  explicit TReservedRow(size_t width) : FBytes(width * sizeof(TPackedColor)) {
    void* memory = ::mmap(nullptr, FBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    FRow = memory == MAP_FAILED ? nullptr : static_cast<TPackedColor*>(memory);
  }
  ~TReservedRow() {
    if (FRow) ::munmap(FRow, FBytes);
  }
  TReservedRow(const TReservedRow&) = delete;
  TReservedRow& operator=(const TReservedRow&) = delete;

  TPackedColor* Get() const { return FRow; }

private:
  size_t FBytes;
  TPackedColor* FRow = nullptr;
};

// Writes every row of the reader to the file as R G B bytes, or R G B A with alpha, top row first. The
// file is replaced only once every row was read, so it may name the reader's own input.
void WriteImageSamples(TGenericImageReader& reader, const std::string& fileName, bool alpha);

// Writes an RGBA PNG (with the fixed title and time the oracle tests expect) whose rows the function
// supplies as width colours each, top row first.
void WritePackedPng(const std::string& fileName, int32_t width, int32_t height,
                    const std::function<void(int32_t row, TPackedColor* pixels)>& supply);

}  // namespace zv::driver
