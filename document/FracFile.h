#pragma once
// The fractal file (.zfr): a 64-byte header, the document's parameter text as one entry, every
// layer's resume state, then one zlib stream per layer holding its image, one region after the
// other. Opening such a file shows its image at once and can resume an interrupted calculation.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/entries/CompEntries.h"
#include "platform/Exception.h"

namespace zv {

class TCustomFractal;

// A fractal file that cannot be read or written; the message names the file.
class EFractalFileError : public Exception {
public:
  using Exception::Exception;
};

constexpr int32_t FractalFileHeaderSize = 64;
constexpr int32_t FractalFileVersion = 1;

// The header as it lies in the file, little-endian.
struct TFractalFileHeader {
  char Magic[12] = {};
  int32_t Version = 0;
  int32_t TextOffset = 0;
  int32_t TextLength = 0;
  int32_t StateOffset = 0;
  int32_t StateLength = 0;
  int32_t ImageOffset = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t LayerCount = 0;
  double Elapsed = 0;  // calculation time in days
  int32_t Reserved1 = 0;
  int32_t Reserved2 = 0;

  void Encode(uint8_t* bytes) const;
  void Decode(const uint8_t* bytes);
  // Either spelling of the magic.
  bool HasMagic() const;
  // The mixed-case magic up to version 1, the upper-case one in any version.
  bool IsReadable() const;
};

// Holds the file name and the document; Execute does the whole job.
class TFractalFiler {
public:
  TFractalFiler(TCustomFractal& fractal, std::string fileName) : FFractal(fractal), FFileName(std::move(fileName)) {}
  virtual ~TFractalFiler() = default;
  virtual void Execute() = 0;

protected:
  [[noreturn]] void Fail(const char* format) const;

  TCustomFractal& FFractal;
  std::string FFileName;
};

// Saves through a temporary file beside the target, so a failed save keeps the old file.
// "Could not write to '%s'. The destination drive may be full" for write and compression errors,
// "Could not create '%s'" when the file cannot be made. The layers are resumed in every case.
class TFractalWriter : public TFractalFiler {
public:
  using TFractalFiler::TFractalFiler;
  void Execute() override;
};

// Replaces the document's content by the file's. "Could not read '%s'. The file is corrupted" for a
// bad header, a size or layer count the text does not rebuild, images that do not fit the memory
// or any read error; "Could not decompress '%s'. The file is corrupted" for a damaged zlib stream;
// "Could not open '%s'" when it cannot be opened. Errors of the parameter text and a cancelled
// question pass through. What was read before a failure stays, and the update closes with "Open
// Fractal".
class TFractalReader : public TFractalFiler {
public:
  using TFractalFiler::TFractalFiler;
  void Execute() override;

private:
  void ReadContent(class TStream& stream, const TFractalFileHeader& header);
};

// The parameter text of a fractal file as an entry collection whose first entry carries the
// file's base name as title; none when the file has neither magic. The caller owns it.
std::unique_ptr<TEntryReader> ReadFractalFileParameters(const std::string& fileName);

}  // namespace zv
