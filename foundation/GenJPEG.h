#pragma once
// JPEG files through libjpeg: a reader for the formula language's Image class and a writer for
// image export. Every library error becomes an EJPEGError ("JPEG Error").
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/GenClasses.h"
#include "foundation/GenColor.h"
#include "platform/Stream.h"

namespace zv {

class EJPEGError : public EStreamError {
public:
  EJPEGError() : EStreamError("JPEG Error") {}
};

struct TJPEGLibrary;  // the library's objects, kept out of this header

class TJPEGReader : public TGenericImageReader {
public:
  // Reads the header and starts decompression; a file the library refuses raises EJPEGError.
  explicit TJPEGReader(const std::string& fileName);
  ~TJPEGReader() override;

  // One row from the top: width colours with alpha 255.
  void ReadLine(TPackedColor* row) override;

private:
  std::unique_ptr<TJPEGLibrary> FLibrary;
  int32_t FRowsToRead = 0;
  std::vector<uint8_t> FRow;
};

class TJPEGWriter : public TObject {
public:
  // Writes into the caller's stream, which stays open. Set width, height and quality before the
  // first row; the file is complete after row number height.
  explicit TJPEGWriter(TStream& stream);
  // A writer freed before the last row leaves the file unfinished and raises nothing.
  ~TJPEGWriter() override;

  void SetWidth(int32_t width) { FWidth = width; }
  void SetHeight(int32_t height) { FHeight = height; }
  void SetQuality(int32_t quality) { FQuality = quality; }

  // One scan line of width x 3 bytes in the order blue, green, red.
  void WriteRow(const uint8_t* row);

private:
  void StartCompress();

  std::unique_ptr<TJPEGLibrary> FLibrary;
  int32_t FHeight = 0;
  int32_t FQuality = 90;
  TStream& FStream;
  int32_t FWidth = 0;
  bool FStarted = false;
  int32_t FRowsWritten = 0;
};

}  // namespace zv
