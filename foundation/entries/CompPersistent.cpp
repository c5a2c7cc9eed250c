/*
 * Converts settings to and from parameter text. On the writing side every value method ends in
 * WriteToken, which gathers tokens in a pending line; labels, comments and Finish push that line
 * out into the writer's own memory stream, and only after Finish can the text be taken as an
 * entry. On the reading side a Load method copies one entry into the reader, ReadToken then leaves
 * a name, label or value in fields, and the ValueAs and Read methods convert that current value or
 * throw the position error. Value-only mode, set separately on writer and reader, leaves animation
 * keys out. The persistent container joins both sides to save, load and copy objects through text.
 */
#include "foundation/entries/CompPersistent.h"

#include <charconv>
#include <cstdio>

#include "foundation/CommonUtils.h"
#include "foundation/entries/EntryFileHooks.h"
#include "foundation/anim/GenValues.h"
#include "platform/AsciiText.h"

namespace zv {

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

std::string WithoutDoubleQuotes(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text)
    if (c != '"') result += c;
  return result;
}

// A "\" that ends a line, blanks and tabs aside, continues it; such a value must not end a line.
bool EndsInBackslash(const std::string& text) {
  // Trailing blanks are passed over first, so "a\" followed by two blanks counts too. Empty or
  // all-blank text brings end to 0 and gives false.
  size_t end = text.size();
  while (end > 0 && IsBlankOrTab(text[end - 1])) --end;
  return end > 0 && text[end - 1] == '\\';
}


// The value text of an animated value's text form up to its first key marker ("@#" followed by a
// time), with the backslash of each escaped pair dropped.
std::string FirstKeyValueText(const std::string& text) {
  std::string value;
  size_t pos = 0;
  while (pos < text.size()) {
    // A marker needs a digit or "-" after "@#", so "12@#30" yields "12" while a final "@#" stays
    // in the value.
    if (pos + 2 < text.size() && text[pos] == '@' && text[pos + 1] == '#' &&
        (text[pos + 2] == '-' || IsDigit(text[pos + 2])))
      break;
    // Skipping the backslash takes the next character unexamined, so an escaped "@" can't start a
    // marker: "a\@#5" yields "a@#5". A lone backslash at the very end has nothing to escape and is
    // kept.
    if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
    value += text[pos++];
  }
  return value;
}

}  // namespace

void WriteStreamLine(TStream& stream, const std::string& text) {
  stream.WriteString(text);
  stream.WriteString("\r\n");
}

// ---- TParWriter

void TParWriter::FlushPending() {
  // Two characters are just the indentation, so a size above 2 means that at least one token is
  // waiting. Without this test, labels and comments in a row would have blank lines between them.
  if (FPending.size() > 2) WriteStreamLine(*this, FPending);
  FPending = "  ";
}

void TParWriter::WriteLabel(const std::string& name) {
  if (FFinished) return;
  // Waiting tokens must go out first, or they would land below the label and be read as part of
  // its section.
  FlushPending();
  WriteStreamLine(*this, name + ":");
}

void TParWriter::WriteComment(const std::string& text) {
  if (FFinished) return;
  FlushPending();
  WriteStreamLine(*this, "; " + text);
}

void TParWriter::WriteString(const std::string& name, const std::string& text) {
  // The reader ends a quoted value at the next double quote and knows no escape for one, so a
  // quote inside the text would cut the value short.
  WriteToken(name + "=\"" + WithoutDoubleQuotes(text) + "\"");
}

void TParWriter::WriteText(const std::string& name, const std::string& text) {
  // Quoting puts the closing quote after the backslash, so the line no longer ends in one. The
  // price is that double quotes within such a text are dropped.
  if (EndsInBackslash(text)) {
    WriteString(name, text);
    return;
  }
  WriteToken(name + "=" + text);
}

void TParWriter::WriteInteger(const std::string& name, int64_t value) {
  WriteToken(name + "=" + std::to_string(value));
}

void TParWriter::WriteFloat(const std::string& name, long double value) {
  WriteToken(name + "=" + FloatToText(value));
}

void TParWriter::WriteBoolean(const std::string& name, bool value) { WriteToken(name + (value ? "=yes" : "=no")); }

void TParWriter::WriteColor(const std::string& name, TPackedColor color) {
  WriteToken(name + "=" + PackedColorToText(color));
}

bool TParWriter::WriteAnimated(const std::string& name, IInterface* object) {
  const auto animated = QueryIntf<IAnimatedObject>(object);
  if (!animated) return false;
  // The object supplies the text itself; this method only picks the form. The false returned above
  // lets the typed writers fall back to the plain interfaces.
  WriteToken(name + "=" + (FValueOnly ? animated->GetValueText() : animated->GetText()));
  return true;
}

void TParWriter::WriteAnimatedIfKeyed(const std::string& name, IInterface* object) {
  if (FValueOnly) return;
  const auto animated = QueryIntf<IAnimatedObject>(object);
  if (animated && (animated->GetState() & asHasKeys)) WriteToken(name + "=" + animated->GetText());
}

void TParWriter::WriteFloatValue(const std::string& name, IInterface* value) {
  if (WriteAnimated(name, value)) return;
  // An object that is neither animated nor a float value, or a missing one, writes no token at
  // all.
  if (const auto floatValue = QueryIntf<IFloatValue>(value)) WriteToken(name + "=" + floatValue->GetText());
}

void TParWriter::WriteOrdinalValue(const std::string& name, IInterface* value) {
  if (WriteAnimated(name, value)) return;
  if (const auto ordinal = QueryIntf<IOrdinalValue>(value)) WriteInteger(name, ordinal->GetValue());
}

void TParWriter::WriteColorValue(const std::string& name, IInterface* value) {
  if (WriteAnimated(name, value)) return;
  if (const auto color = QueryIntf<IColorValue>(value)) WriteColor(name, color->GetColor());
}

void TParWriter::WriteComplexValue(const std::string& name, IInterface* value) {
  if (WriteAnimated(name, value)) return;
  if (const auto complex = QueryIntf<IComplexValue>(value))
    WriteToken(name + "=" + complex->GetRealText() + "/" + complex->GetImagText());
}

void TParWriter::WriteFloatValueDefault(const std::string& name, IInterface* value, long double defaultValue) {
  const auto floatValue = QueryIntf<IFloatValue>(value);
  // The test looks at the current value only, so an animated value that equals the default at this
  // moment could still change over time; its keys are then written in full. In value-only mode
  // nothing is written, and whoever loads the text has to know the same default.
  if (floatValue && floatValue->GetValue() == defaultValue)
    WriteAnimatedIfKeyed(name, value);
  else
    WriteFloatValue(name, value);
}

void TParWriter::WriteOrdinalValueDefault(const std::string& name, IInterface* value, int32_t defaultValue) {
  const auto ordinal = QueryIntf<IOrdinalValue>(value);
  if (ordinal && ordinal->GetValue() == defaultValue)
    WriteAnimatedIfKeyed(name, value);
  else
    WriteOrdinalValue(name, value);
}

void TParWriter::WriteColorValueDefault(const std::string& name, IInterface* value, TPackedColor defaultValue) {
  const auto color = QueryIntf<IColorValue>(value);
  if (color && color->GetColor() == defaultValue)
    WriteAnimatedIfKeyed(name, value);
  else
    WriteColorValue(name, value);
}

void TParWriter::WriteToken(const std::string& token) {
  if (FFinished) return;
  // The sum leaves out the blank that will separate the tokens, hence ">=": with 40 characters
  // pending, a token of 29 gives 40 + 1 + 29 = 70 and fits, while one of 30 moves to a new line.
  if (FPending.size() > 2 && FPending.size() + token.size() >= MaxLineLength) {
    FlushPending();
  } else if (FPending.empty()) {
    // The pending text is empty only before the first output; after each flush it already holds
    // the indentation.
    FPending = "  ";
  } else if (FPending.back() != ' ') {
    FPending += ' ';
  }
  // Pieces are cut so that none but the first begins with a blank or tab: the reader drops the
  // indentation of a continuation line.
  size_t start = 0;
  for (;;) {
    // An empty token after 69 pending characters still gets its separating blank, which fills the
    // line to 70. The fallback of 1 keeps the room above zero, and the unsigned subtraction is
    // never made with a longer line.
    const size_t room = FPending.size() < MaxLineLength ? MaxLineLength - FPending.size() : 1;
    const size_t rest = token.size() - start;
    if (rest <= room) {
      FPending.append(token, start, rest);
      return;
    }
    // On a fresh line the room is 68, so a token of 100 characters is cut into 68 and 32. If the
    // character at the cut is a blank, the cut moves left until the next piece starts with
    // something else.
    size_t cut = start + room;
    while (cut > start && IsBlankOrTab(token[cut])) --cut;
    // Every character after the first, up to the limit, was blank. Moving the cut right instead
    // guarantees progress, though the line may then exceed the limit.
    if (cut == start) {
      // Only blanks after the piece's first character: the whole run stays on this line.
      cut = start + room;
      while (cut < token.size() && IsBlankOrTab(token[cut])) ++cut;
    }
    FPending.append(token, start, cut - start);
    start = cut;
    // The blank run reached the end of the token, so there is no further piece and a "\" here
    // would wrongly join the next line.
    if (start >= token.size()) return;
    // The backslash comes on top of the limit, so a full continued line has 71 characters before
    // CR LF.
    WriteStreamLine(*this, FPending + "\\");
    FPending = "  ";
  }
}

void TParWriter::Finish() {
  if (FFinished) return;
  if (FPending.size() > 2) WriteStreamLine(*this, FPending);
  // Once finished, every method that adds output returns early or ends in WriteToken, which does.
  // The stream content therefore stays as it is for GetEntryText.
  FPending.clear();
  FFinished = true;
}

std::string TParWriter::GetEntryText(const std::string& entryName, bool compressed) {
  // An unfinished writer may still hold tokens in the pending line, so it gives empty text instead
  // of a shortened entry.
  if (!FFinished) return {};
  TEntryWriter writer;
  writer.AppendEntry(*this, entryName, false, compressed ? ecCompressed : ecPlain, {});
  return writer.GetText();
}

void TParWriter::SaveEntryToStream(TStream& stream, const std::string& entryName) {
  if (!FFinished) return;
  stream.WriteString(GetEntryText(entryName, false));
}

// ---- TParReader

void TParReader::Adopt(const TEntryStream& source) {
  // Taking over name, start position and body lets errors be counted from where the entry starts
  // in its source. Token fields are reset so nothing remains from an earlier entry, but value-only
  // mode is kept, so it can be set before loading.
  SetEntry(source.GetEntryName(), source.GetParenthesizedText(), source.GetStartLine(), source.GetStartColumn(),
           source.GetBodySize(), source.GetMemory());
  FLabel.clear();
  FValue.clear();
  FQuoted = false;
}

void TParReader::LoadText(const std::string& text) { Adopt(*TEntryStream::CreateFromText(text)); }
void TParReader::LoadStream(TStream& stream) { Adopt(*TEntryStream::CreateFromStream(stream)); }
void TParReader::LoadBuffer(const void* data, int64_t size) { Adopt(*TEntryStream::CreateFromBuffer(data, size)); }
void TParReader::LoadEntry(TEntryData& entry) { Adopt(*TEntryStream::CreateFromEntry(entry)); }
void TParReader::LoadFileEntry(const std::string& fileName, const std::string& entryName) {
  Adopt(*TEntryStream::CreateFromFileEntry(fileName, entryName));
}

void TParReader::LoadClipboard() {
  try {
    LoadText(EntryFileHooks().GetClipboardText());
  } catch (const EInvalidParFile&) {
    throw;
  } catch (const std::exception&) {
    throw CreateError();
  }
}

namespace {

template <class F>
std::unique_ptr<TParReader> MakeReader(F&& load) {
  // The reader is owned from the start, so it is freed when loading throws, and callers never see
  // a half-loaded one.
  auto reader = std::make_unique<TParReader>();
  load(*reader);
  return reader;
}

}  // namespace

std::unique_ptr<TParReader> TParReader::CreateFromText(const std::string& text) {
  return MakeReader([&](TParReader& r) { r.LoadText(text); });
}
std::unique_ptr<TParReader> TParReader::CreateFromStream(TStream& stream) {
  return MakeReader([&](TParReader& r) { r.LoadStream(stream); });
}
std::unique_ptr<TParReader> TParReader::CreateFromBuffer(const void* data, int64_t size) {
  return MakeReader([&](TParReader& r) { r.LoadBuffer(data, size); });
}
std::unique_ptr<TParReader> TParReader::CreateFromEntry(TEntryData& entry) {
  return MakeReader([&](TParReader& r) { r.LoadEntry(entry); });
}
std::unique_ptr<TParReader> TParReader::CreateFromFileEntry(const std::string& fileName,
                                                           const std::string& entryName) {
  return MakeReader([&](TParReader& r) { r.LoadFileEntry(fileName, entryName); });
}
std::unique_ptr<TParReader> TParReader::CreateFromClipboard() {
  return MakeReader([&](TParReader& r) { r.LoadClipboard(); });
}

// The name is assigned last, so every earlier return leaves it empty; callers tell a section from
// the end of the text by the label. FValue is not cleared in those two cases and may still hold
// the previous token's value.
void TParReader::ReadToken(std::string& name) {
  name.clear();
  FLabel.clear();
  // Line ends read as blanks; a comment runs to the end of its line.
  for (;;) {
    while (!AtEnd() && IsBlankOrTab(CurrentChar())) Next();
    if (AtEnd() || CurrentChar() != ';') break;
    NextLine();
  }
  if (AtEnd()) return;

  // The first character is taken whatever it is, even ":" or "=", so each call moves forward and a
  // word is never empty.
  std::string word(1, CurrentChar());
  Next();
  while (!AtEnd()) {
    const char c = CurrentChar();
    if (IsBlankOrTab(c) || c == ':' || c == '=') break;
    word += c;
    Next();
  }
  // A bare word that touches the end of the body without a line end is not reported: in "a=1 b"
  // the call after "a" returns an empty name, as at the end.
  if (AtTextEnd()) return;

  if (CurrentChar() == ':') {
    Next();
    FLabel = LowerAscii(std::move(word));
    return;
  }
  FValue.clear();
  FQuoted = false;
  // The "=" must follow the word directly. In "a =5" the blank ends the word, giving a bare name
  // "a" and then a separate token "=5".
  if (CurrentChar() == '=') {
    Next();
    if (AtTextEnd()) return;
    if (CurrentChar() == '"') {
      Next();
      while (!AtEnd() && CurrentChar() != '"') {
        FValue += CurrentChar();
        Next();
      }
      Next();
      FQuoted = true;
    } else {
      // Only blanks, tabs or the end stop an unquoted value, so colons, semicolons and further "="
      // signs belong to it.
      while (!AtEnd() && !IsBlankOrTab(CurrentChar())) {
        FValue += CurrentChar();
        Next();
      }
    }
    // The keys are cut off here, while the token is read, so changing the mode afterwards doesn't
    // affect the value already held.
    if (FValueOnly) FValue = FirstKeyValueText(FValue);
  }
  name = LowerAscii(std::move(word));
}

bool TParReader::AtTextEnd() const {
  // The stream stops at the body's last line end; read as a blank, it still ends the word before.
  if (!AtEnd()) return false;
  const int64_t size = GetBodySize();
  // The size is tested first, since an empty body has no last byte to look at.
  return size == 0 || (static_cast<const char*>(GetMemory())[size - 1] != '\r' &&
                       static_cast<const char*>(GetMemory())[size - 1] != '\n');
}

std::string TParReader::ReadToken() {
  std::string name;
  ReadToken(name);
  return name;
}

std::string TParReader::ValueAsLowerText() const { return LowerAscii(FValue); }

int32_t TParReader::ValueAsInteger() {
  const char* begin = FValue.data();
  const char* end = begin + FValue.size();
  // from_chars accepts a minus sign but no plus, so a leading "+" is skipped by hand.
  if (begin != end && *begin == '+') ++begin;
  int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // Empty text, a lone "+", trailing characters as in "12x" and numbers outside 32 bits, such as
  // 3000000000, all raise the position error.
  if (begin == end || ec != std::errc() || ptr != end) Error();
  return value;
}

long double TParReader::ValueAsFloat() {
  try {
    return TextToFloat(FValue);
  } catch (const EConvertError&) {
    // Error never returns, which is why no return statement follows the handler.
    Error();
  }
}

bool TParReader::ValueAsBoolean() {
  const std::string text = ValueAsLowerText();
  if (text == "yes") return true;
  if (text == "no") return false;
  Error();
}

TPackedColor TParReader::ValueAsColor() {
  try {
    return TextToPackedColor(FValue);
  } catch (const EConvertError&) {
    Error();
  }
}

bool TParReader::TryReadAnimated(IInterface* object, const std::string& text) {
  const auto animated = QueryIntf<IAnimatedObject>(object);
  if (!animated) return false;
  try {
    // The mode must match the one in force when the token was read, because ReadToken has then
    // already removed keys and escapes from the value.
    if (FValueOnly)
      animated->SetValueText(text);
    else
      animated->SetText(text);
  } catch (const EAnimationError&) {
    Error();
  } catch (const EConvertError&) {
    // A value text that is no number at all fails the same way as a refused one.
    Error();
  }
  return true;
}

void TParReader::ReadFloatValue(IInterface* value) {
  if (ReadAnimatedValue(value)) return;
  const auto floatValue = QueryIntf<IFloatValue>(value);
  if (!floatValue) return;
  // Called only for its check: bad text throws here, before the object is touched, and the
  // converted number is discarded.
  ValueAsFloat();
  // The text itself keeps every digit it was written with.
  floatValue->SetText(FValue);
}

void TParReader::ReadOrdinalValue(IInterface* value) {
  if (ReadAnimatedValue(value)) return;
  if (const auto ordinal = QueryIntf<IOrdinalValue>(value)) ordinal->SetValue(ValueAsInteger());
}

void TParReader::ReadColorValue(IInterface* value) {
  if (ReadAnimatedValue(value)) return;
  if (const auto color = QueryIntf<IColorValue>(value)) color->SetColor(ValueAsColor());
}

void TParReader::ReadComplexValue(IInterface* value) {
  if (ReadAnimatedValue(value)) return;
  const auto complex = QueryIntf<IComplexValue>(value);
  if (!complex) return;
  const size_t slash = FValue.find('/');
  // "1.5/-2" splits into "1.5" and "-2". Both parts are checked before either is set, so a refused
  // text leaves the object unchanged.
  if (slash == std::string::npos) Error();
  const std::string realText = FValue.substr(0, slash);
  const std::string imagText = FValue.substr(slash + 1);
  if (!complex->IsValidRealText(realText) || !complex->IsValidImagText(imagText)) Error();
  complex->SetTexts(realText, imagText);
}

EInvalidParFile TParReader::CreateError() const {
  char message[128];
  // The position is where the reader stands now, so for a conversion error it lies behind the
  // value that failed. The fixed text and two numbers of at most 11 characters stay below 100,
  // within the buffer.
  std::snprintf(message, sizeof message,
                "Invalid parameter set. The first error \r\nwas encountered at position (%d:%d).",
                static_cast<int>(GetLine()) + 1, static_cast<int>(GetColumn()) + 1);
  return EInvalidParFile(message);
}

void TParReader::Error() const { throw CreateError(); }

void TParReader::ResolveFileName(std::string&) {}

// Returning false tells the caller not to try again; derived readers override this and the other
// empty methods around it to take part in loading.
bool TParReader::LocateMissingFile(std::string&, std::string&, const std::string&, int32_t) { return false; }

void TParReader::ReportCompileError(const std::string&, const std::string&) {}

void TParReader::ReportUnknownParameter(const std::string&, const std::string&, const std::string&) {}

// ---- TAnimationPersistentContainer

std::string TAnimationPersistentContainer::SaveToText(const std::string& entryName) {
  TParWriter writer;
  SaveToPar(writer);
  // Without this call GetEntryText would return an empty string.
  writer.Finish();
  return writer.GetEntryText(entryName, false);
}

void TAnimationPersistentContainer::LoadFromText(const std::string& text) {
  const auto reader = TParReader::CreateFromText(text);
  LoadFromPar(*reader);
}

void TAnimationPersistentContainer::CopyFrom(TAnimationPersistentContainer& other) {
  // Copying goes through text, so just what SaveToPar writes and LoadFromPar reads is carried
  // over, animation keys included, as both sides start with value-only mode off.
  LoadFromText(other.SaveToText("Default"));
}

}  // namespace zv
