#pragma once
// The still-image writers: one class per format, each writing one file to the sequence's open stream.
#include "document/FracExport.h"

namespace zv {

class TExportBitmapImage : public TExportImageSequence {
public:
  using TExportImageSequence::TExportImageSequence;

protected:
  void WriteImage() override;
};

// Version 1 files hold at most 30000 pixels a side.
class TExportPhotoshopImage : public TExportImageSequence {
public:
  using TExportImageSequence::TExportImageSequence;

protected:
  void CheckSize() const override;
  void WriteImage() override;

private:
  bool HasTransparency();
  void WriteLayers(bool transparent);
  void WriteMergedImage(bool transparent);

  // Progress runs over every channel pass of the file.
  int FPass = 0;
  double FPasses = 0;
};

class TExportPNGImage : public TExportImageSequence {
public:
  using TExportImageSequence::TExportImageSequence;

protected:
  void WriteImage() override;
};

class TExportJPEGImage : public TExportImageSequence {
public:
  using TExportImageSequence::TExportImageSequence;

protected:
  void WriteImage() override;
};

// Sides are 16-bit values: at most 65535 pixels.
class TExportTargaImage : public TExportImageSequence {
public:
  using TExportImageSequence::TExportImageSequence;

protected:
  void CheckSize() const override;
  void WriteImage() override;
};

class TExportTIFFImage : public TExportImageSequence {
public:
  using TExportImageSequence::TExportImageSequence;

protected:
  void WriteImage() override;
};

}  // namespace zv
