#pragma once
// Parameter text: the common text form in which documents, layers, formula parameters, gradients,
// presets, the clipboard, undo states and render jobs store their settings. Tokens are name=value
// pairs, bare names and section labels ("name:"); the writer indents tokens by two blanks and cuts
// long tokens into lines of at most 70 characters continued with "\"; the reader reads one entry
// through the entry stream, which joins continued lines again.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/anim/AnimGeneral.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/GenColor.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace zv {

// Invalid parameter text, with the position of the reader.
class EInvalidParFile : public Exception {
public:
  using Exception::Exception;
};

// Appends the text and CR LF.
void WriteStreamLine(TStream& stream, const std::string& text);

// Collects parameter text in itself until Finish; then the text is read with the stream operations
// or taken as an entry.
class TParWriter : public TMemoryStream {
public:
  // Longest written line, without the "\" of a continued line.
  static constexpr size_t MaxLineLength = 70;

  TParWriter() = default;

  void WriteLabel(const std::string& name);
  void WriteComment(const std::string& text);
  // name="text" with every double quote of the text dropped.
  void WriteString(const std::string& name, const std::string& text);
  // name=text, unquoted; a text that ends in "\" is quoted, since a line end after it would
  // continue the line.
  void WriteText(const std::string& name, const std::string& text);
  void WriteInteger(const std::string& name, int64_t value);
  void WriteFloat(const std::string& name, long double value);
  void WriteBoolean(const std::string& name, bool value);
  void WriteColor(const std::string& name, TPackedColor color);

  // name= the text of an animated value (its value alone in value-only mode, else with keys);
  // false, writing nothing, when the object is not animated.
  bool WriteAnimated(const std::string& name, IInterface* object);
  // The full text of an animated value that has keys; nothing in value-only mode.
  void WriteAnimatedIfKeyed(const std::string& name, IInterface* object);
  // The animated text when the value is animated, else its plain form.
  void WriteFloatValue(const std::string& name, IInterface* value);
  void WriteOrdinalValue(const std::string& name, IInterface* value);
  void WriteColorValue(const std::string& name, IInterface* value);
  void WriteComplexValue(const std::string& name, IInterface* value);
  // A value equal to its default is written only when it carries keys.
  void WriteFloatValueDefault(const std::string& name, IInterface* value, long double defaultValue);
  void WriteOrdinalValueDefault(const std::string& name, IInterface* value, int32_t defaultValue);
  void WriteColorValueDefault(const std::string& name, IInterface* value, TPackedColor defaultValue);

  // Adds one token, cutting it over several lines when it does not fit.
  void WriteToken(const std::string& token);
  // Writes the pending line; tokens after it are ignored.
  void Finish();
  bool IsFinished() const { return FFinished; }

  // After Finish: the text wrapped as one entry of that name in entry-file text; before it, empty.
  std::string GetEntryText(const std::string& entryName, bool compressed);
  // After Finish: the same, uncompressed, appended to the stream; before it, nothing.
  void SaveEntryToStream(TStream& stream, const std::string& entryName);

  bool GetValueOnly() const { return FValueOnly; }
  void SetValueOnly(bool on) { FValueOnly = on; }

private:
  void FlushPending();

  bool FValueOnly = false;
  bool FFinished = false;
  std::string FPending;
};

// Reads the tokens of one entry of parameter text.
class TParReader : public TEntryStream {
public:
  TParReader() = default;

  // Readers on the first entry of a text or stream, on a block taken as the body, on an entry of
  // a collection, on the plain entry of a file, or on the first entry of the clipboard's text.
  // Only the clipboard reader turns every failure into EInvalidParFile; the others raise the
  // entry stream's errors.
  static std::unique_ptr<TParReader> CreateFromText(const std::string& text);
  static std::unique_ptr<TParReader> CreateFromStream(TStream& stream);
  static std::unique_ptr<TParReader> CreateFromBuffer(const void* data, int64_t size);
  static std::unique_ptr<TParReader> CreateFromEntry(TEntryData& entry);
  static std::unique_ptr<TParReader> CreateFromFileEntry(const std::string& fileName, const std::string& entryName);
  static std::unique_ptr<TParReader> CreateFromClipboard();

  // The same, for readers of derived classes made first.
  void LoadText(const std::string& text);
  void LoadStream(TStream& stream);
  void LoadBuffer(const void* data, int64_t size);
  void LoadEntry(TEntryData& entry);
  void LoadFileEntry(const std::string& fileName, const std::string& entryName);
  void LoadClipboard();

  // The next token. A non-empty name is a token (lower case; GetValue holds its value, empty for a
  // bare name); an empty name with a label opens a section; an empty name without one ends the text.
  void ReadToken(std::string& name);
  std::string ReadToken();

  const std::string& GetLabel() const { return FLabel; }
  const std::string& GetValue() const { return FValue; }
  bool IsQuoted() const { return FQuoted; }
  std::string ValueAsLowerText() const;
  // Each raises the position error when the value does not convert.
  int32_t ValueAsInteger();
  int32_t ValueAsNumber() { return ValueAsInteger(); }
  long double ValueAsFloat();
  bool ValueAsBoolean();
  TPackedColor ValueAsColor();

  // Sets an animated value from the text (its value alone in value-only mode, else with keys);
  // false when the object is not animated. A text the value refuses is the position error.
  bool TryReadAnimated(IInterface* object, const std::string& text);
  bool ReadAnimatedValue(IInterface* object) { return TryReadAnimated(object, FValue); }
  // The current value into a value object: animated text when it is animated, else the converted
  // value; a complex value is real and imaginary text split at the first "/".
  void ReadFloatValue(IInterface* value);
  void ReadOrdinalValue(IInterface* value);
  void ReadColorValue(IInterface* value);
  void ReadComplexValue(IInterface* value);

  // EInvalidParFile at the current position, counted from 1.
  EInvalidParFile CreateError() const;
  [[noreturn]] void Error() const;

  bool GetValueOnly() const { return FValueOnly; }
  void SetValueOnly(bool on) { FValueOnly = on; }

  // Maps a file name that the text refers to; the base leaves it unchanged.
  virtual void ResolveFileName(std::string& fileName);
  // Finds a replacement for a formula file or entry that cannot be opened; true to try again. fileKind is
  // the number of the document kind asked for, -1 for an image file (the kinds lie above this library).
  virtual bool LocateMissingFile(std::string& fileName, std::string& entryName, const std::string& baseClass,
                                 int32_t fileKind);
  // A formula named in the text failed to compile.
  virtual void ReportCompileError(const std::string& fileName, const std::string& entryName);
  // A parameter key that the loaded formula does not declare.
  virtual void ReportUnknownParameter(const std::string& key, const std::string& entryName,
                                      const std::string& fileName);

private:
  void Adopt(const TEntryStream& source);
  // At the end, with no line end just before it.
  bool AtTextEnd() const;

  bool FValueOnly = false;
  std::string FLabel;
  bool FQuoted = false;
  std::string FValue;
};

// The base of every object that stores itself as parameter text.
class TAnimationPersistentContainer : public TAnimationContainer {
public:
  using TAnimationContainer::TAnimationContainer;

  virtual void LoadFromPar(TParReader&) {}
  virtual void SaveToPar(TParWriter&) {}

  // The object as one uncompressed entry of that name.
  std::string SaveToText(const std::string& entryName);
  // Reads the first entry of the text.
  void LoadFromText(const std::string& text);
  void CopyFrom(TAnimationPersistentContainer& other);
};

// What the formula compiler reports to its caller while it loads a formula named in parameter text.
class IParserListener : public IInterface {
public:
  static constexpr TGuid IID{0x8F68F6CD, 0xDADB, 0x4E7B, {0x89, 0xB1, 0x59, 0x00, 0xA3, 0xC5, 0xF0, 0xFE}};
  virtual void ResolveFileName(std::string& fileName) = 0;
  // A compile warning at a position counted from 0.
  virtual void ReportWarning(int32_t warningCode, int32_t line, int32_t column, const std::string& fileName) = 0;

protected:
  ~IParserListener() = default;
};

}  // namespace zv
