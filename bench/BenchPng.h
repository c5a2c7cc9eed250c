#pragma once
// The C references' PNG: RGBA rows from the top through the program's own writer, so that a reference
// pays for its image what the program pays.
#include <string>

#include "foundation/GenPNG.h"
#include "platform/Stream.h"

class TReferencePng {
public:
  TReferencePng(const std::string& path, int width, int height)
      : FOutput(path, zv::fmCreate), FWriter(FOutput, Settings(width, height)) {}
  void WriteRow(const uint8_t* rgba) { FWriter.WriteRow(rgba); }
  void Finish() { FWriter.Finish(); }

private:
  static zv::TPNGWriteSettings Settings(int width, int height) {
    zv::TPNGWriteSettings settings;
    settings.Width = width;
    settings.Height = height;
    settings.Alpha = true;
    return settings;
  }
  zv::TFileStream FOutput;
  zv::TPNGWriter FWriter;
};
