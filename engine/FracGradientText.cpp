/*
 * Writes gradients as parameter text, reads that text back, and imports 256-colour MAP palettes.
 * WriteToPar puts the colour section before the opacity section, and ReadSections depends on that
 * order because the link flag comes with the colours. StateText and RestoreState use the same pair
 * of paths to take and restore a snapshot, which ReadFromPar needs when a reading fails. A MAP
 * file goes through TMapLineParser into a plain colour array first, and the gradient is touched
 * only once all 256 colours are there.
 */
#include "engine/FracGradientText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/FracGradient.h"
#include "foundation/GenUtils.h"

namespace zv {

// ---- writing

namespace {

// The lines of a text with CR LF, LF or CR ends.
std::vector<std::string> TextLines(const std::string& text) {
  // An empty text gives one empty line, and a text ending in a line break gives an empty last
  // line, since the rest after the last break is added in any case.
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  lines.push_back(line);
  return lines;
}

void WriteNodes(TParWriter& writer, const TGradientItems& list, uint32_t flags) {
  // While linked the opacity nodes stand at their colour nodes' positions.
  const TGradientItems& positions = list.Partner() && list.IsLinkedSource() ? *list.Partner() : list;
  writer.WriteOrdinalValueDefault("rotation", positions.GetRotationValue(), 0);
  for (int i = 0; i < list.Count(); ++i) {
    const TGradientNode* node = list.Nodes(i);
    // Each index needs a node at the same place in the positions list, so a linked partner must
    // have at least as many nodes as this list.
    writer.WriteOrdinalValue("index", positions.Nodes(i)->GetPositionValue());
    if (const auto* color = dynamic_cast<const TGradientColorNode*>(node))
      writer.WriteColorValue("color", color->GetColorValue());
    else
      writer.WriteOrdinalValue("opacity", static_cast<const TGradientOpacityNode*>(node)->GetOpacityValue());
    if (flags & gwSelected) writer.WriteBoolean("selected", node->IsSelected());
  }
}

}  // namespace

// The flags choose the sections and the optional keys. A title passed in replaces the gradient's
// own in the text only; FTitle stays as it is.
void TGradient::WriteToPar(TParWriter& writer, uint32_t flags, const std::string* title) {
  if ((flags & gwCommentLines) && !FComments.empty())
    for (const std::string& line : TextLines(FComments)) writer.WriteComment(line);
  // Shared by both sections, so that title and comments stand once, in whichever section comes
  // first. Comments already written as comment lines are not repeated as a key.
  auto writeTitleAndComments = [&] {
    if (flags & gwTitle) writer.WriteString("title", title ? *title : FTitle);
    if (!FComments.empty() && !(flags & gwCommentLines)) writer.WriteString("comments", EscapeSlashText(FComments));
  };
  if (flags & gwColor) {
    writer.WriteLabel("gradient");
    writeTitleAndComments();
    // Written only if an opacity section follows, and ahead of the nodes: the reader sets the link
    // at the first index of a section.
    if ((flags & gwOpacity) && FLinked) writer.WriteText("linked", "yes");
    if (flags & gwActive) writer.WriteBoolean("active", FColorNodes->IsActive());
    writer.WriteBoolean("smooth", FColorNodes->IsSmooth());
    WriteNodes(writer, *FColorNodes, flags);
  }
  if (flags & gwOpacity) {
    writer.WriteLabel("opacity");
    if (!(flags & gwColor)) writeTitleAndComments();
    if (flags & gwActive) writer.WriteBoolean("active", FOpacityNodes->IsActive());
    writer.WriteBoolean("smooth", FOpacityNodes->IsSmooth());
    WriteNodes(writer, *FOpacityNodes, flags);
  }
  // Only a complete text clears the modified mark. Writing just one of the two sections leaves it
  // standing even with gwMarkUnmodified.
  if ((flags & (gwColor | gwOpacity | gwMarkUnmodified)) == (gwColor | gwOpacity | gwMarkUnmodified)) FModified = false;
}

// Snapshot for ReadFromPar. Without gwCommentLines the comments travel as a key, which
// RestoreState reads back without needing grEntryComments.
std::string TGradient::StateText() {
  TParWriter writer;
  WriteToPar(writer, gwColor | gwOpacity | gwActive | gwTitle | gwSelected);
  writer.Finish();
  return writer.GetEntryText("Default", false);
}

// ---- reading

namespace {

// Reading state of one section.
struct TSectionRead {
  TGradientItems* List = nullptr;
  bool Opacity = false;
  // An opacity section after "linked=yes": its nodes are those of the colour nodes.
  bool LinkedMode = false;
  // Set by the first index key. Until then the link and the rotation have not been applied and the
  // old nodes are untouched.
  bool SawIndex = false;
  // Number of index keys so far, which is also the place of the next node to fill.
  int Used = 0;
  // The nodes the list had before its first index. They are refilled in order, so that existing
  // node objects live on where the text has enough nodes for them.
  std::vector<TGradientNode*> Remembered;
  std::vector<TGradientNode*> ReadOrder;
  TGradientNode* Current = nullptr;
  // Stays "0" when the text has no rotation key, so a missing key resets the rotation instead of
  // keeping the old one.
  std::string RotationText = "0";
};

bool IsGradientLabel(const std::string& label) { return label == "gradient" || label == "alpha" || label == "opacity"; }

}  // namespace

// Works section by section: startSection opens one, readKey takes its keys, endSection settles its
// nodes. Changes go straight into the lists and an error can leave them half read, so a caller
// that needs the old state must save it, as ReadFromPar does.
void TGradient::ReadSections(TParReader& reader, uint32_t flags) {
  // Both lists are marked as being read for the whole text.
  struct TReadingScope {
    TGradientItems& A;
    TGradientItems& B;
    bool OldA = A.FReading, OldB = B.FReading;
    TReadingScope(TGradientItems& a, TGradientItems& b) : A(a), B(b) { A.FReading = B.FReading = true; }
    ~TReadingScope() {
      A.FReading = OldA;
      B.FReading = OldB;
    }
  } reading(*FColorNodes, *FOpacityNodes);
  FComments.clear();
  if (flags & grEntryComments) FComments = reader.GetLeadingComment();
  bool linkedFlag = false;
  // What holds when a section has no active key: colours on, opacity off.
  bool colorActive = true, opacityActive = false;
  bool colorRead = false, opacityRead = false;
  std::optional<TSectionRead> section;

  // The links and the rotation that a section asks for, applied at its first node (or at its end
  // when it lists none).
  auto applyLinksAndRotation = [&](TSectionRead& read) {
    SetLinked(linkedFlag);
    if (!reader.TryReadAnimated(read.List->GetRotationValue(), read.RotationText)) reader.Error();
  };
  // The nodes are remembered only after SetLinked has run, so the list is taken as the link
  // setting leaves it. In linked mode nothing is remembered, because the nodes there are neither
  // added nor removed.
  auto applyFirstIndex = [&](TSectionRead& read) {
    read.SawIndex = true;
    applyLinksAndRotation(read);
    if (!read.LinkedMode) read.Remembered = read.List->FNodes;
  };
  auto startSection = [&](const std::string& label) {
    section.emplace();
    section->Opacity = label != "gradient";
    section->List = section->Opacity ? static_cast<TGradientItems*>(FOpacityNodes.get()) : FColorNodes.get();
    section->LinkedMode = section->Opacity && linkedFlag;
    (section->Opacity ? opacityRead : colorRead) = true;
  };
  auto endSection = [&] {
    if (!section) return;
    TSectionRead& read = *section;
    TGradientItems& list = *read.List;
    if (read.LinkedMode) {
      // Too few opacity nodes are an error here, and too many are one in readKey, so a linked
      // section must list exactly as many nodes as there are colours.
      if (read.Used < FColorNodes->Count()) reader.Error();
    } else if (!read.SawIndex) {
      applyLinksAndRotation(read);
      list.Master().RemoveAllNodes();
    } else {
      // Removes the old nodes the text did not refill, from the back. With 5 remembered and 3
      // used, k takes the values 4 and 3; with more used than remembered the loop does not run.
      for (size_t k = read.Remembered.size(); k-- > static_cast<size_t>(read.Used);)
        list.RemoveNode(read.Remembered[k]->Index());
      // Nodes of equal position stay in the order the text lists them.
      std::vector<int> ranks(static_cast<size_t>(list.Count()));
      for (size_t k = 0; k < read.ReadOrder.size(); ++k)
        ranks[static_cast<size_t>(read.ReadOrder[k]->Index())] = static_cast<int>(k);
      list.SortNodes(&ranks);
    }
    // A list with nodes must not end up without a selection, so the first node is selected when
    // the text names none.
    if (list.Count() > 0 && list.SelectedCount() == 0) list.SetSelectedRaw(0, true);
    section.reset();
  };
  auto readKey = [&](const std::string& name) {
    TSectionRead& read = *section;
    if (name == "title") {
      SetTitle(reader.GetValue());
    } else if (name == "comments") {
      FComments = UnescapeSlashText(reader.GetValue());
    } else if (name == "linked") {
      // Honoured in the colour section only. The opacity section takes its mode from this flag
      // when it starts.
      if (!read.Opacity) linkedFlag = reader.ValueAsBoolean();
    } else if (name == "active") {
      (read.Opacity ? opacityActive : colorActive) = reader.ValueAsBoolean();
    } else if (name == "smooth") {
      read.List->SetSmooth(reader.ValueAsBoolean());
    } else if (name == "rotation" || name == "position") {
      // Only kept as text here. It is applied at the first index, so a rotation key after that has
      // no effect on the section.
      read.RotationText = reader.GetValue();
    } else if (name == "index") {
      if (!read.SawIndex) applyFirstIndex(read);
      // Picks the node for this index: the existing one in linked mode, else a remembered node,
      // and a new one at the end when those run out.
      const int k = read.Used++;
      TGradientNode* node;
      if (read.LinkedMode) {
        if (k >= read.List->Count()) reader.Error();
        node = read.List->Nodes(k);
      } else if (static_cast<size_t>(k) < read.Remembered.size()) {
        node = read.Remembered[static_cast<size_t>(k)];
      } else {
        node = &read.List->AddNodeAtEnd();
      }
      reader.ReadOrdinalValue(node->GetPositionValue());
      if (!read.LinkedMode) read.ReadOrder.push_back(node);
      read.Current = node;
    } else if (name == "color") {
      // A colour needs an index before it and must stand in the colour section. The check also
      // makes the cast below valid.
      if (!read.Current || read.Opacity) reader.Error();
      reader.ReadColorValue(static_cast<TGradientColorNode*>(read.Current)->GetColorValue());
    } else if (name == "opacity" || name == "alpha") {
      if (!read.Current || !read.Opacity) reader.Error();
      reader.ReadOrdinalValue(static_cast<TGradientOpacityNode*>(read.Current)->GetOpacityValue());
    } else if (name == "selected") {
      if (read.Current) read.List->SetSelectedRaw(read.Current->Index(), reader.ValueAsBoolean());
    }
  };

  const std::string& startLabel = reader.GetLabel();
  if (IsGradientLabel(startLabel)) startSection(startLabel);
  // Keys before any label are the colour section's; any other label ends the reading.
  bool open = startLabel.empty() || section.has_value();
  while (open) {
    // An empty token marks the end of a section; the reader's label then tells whether another
    // gradient section follows.
    const std::string name = reader.ReadToken();
    if (!name.empty()) {
      if (!section) {
        if (colorRead || opacityRead) break;
        startSection("gradient");
      }
      readKey(name);
    } else {
      endSection();
      open = !reader.GetLabel().empty() && IsGradientLabel(reader.GetLabel());
      if (open) startSection(reader.GetLabel());
    }
  }
  endSection();

  if (!colorRead && !opacityRead) reader.Error();
  // A text with colours alone resets the opacity only if asked to, and not while linked, where the
  // opacity nodes belong to the colour nodes.
  if ((flags & grResetOpacity) && colorRead && !opacityRead && !FLinked) FOpacityNodes->SetDefaultNodes();
  FColorNodes->SetActive(colorActive);
  FOpacityNodes->SetActive(opacityActive);
  // One undoable change for the whole text, whatever it touched.
  FColorNodes->RecordChange(std::string(), gmNone);
  FOpacityNodes->RecordChange(std::string(), gmNone);
}

// Expects text made by StateText.
void TGradient::RestoreState(const std::string& text) {
  auto reader = TParReader::CreateFromText(text);
  ReadSections(*reader, 0);
}

void TGradient::ReadFromPar(TParReader& reader, uint32_t flags) {
  // A reader error restores the state from before the reading, within the same update, so that
  // nothing of the broken text reaches the table, the history or the listeners.
  const std::string saved = StateText();
  const bool savedModified = FModified;
  TPendingChange savedPending = FPending;
  BeginUpdate();
  try {
    ReadSections(reader, flags);
  } catch (...) {
    RestoreState(saved);
    // The reading may have removed the nodes these pointers named, so they must not come back with
    // the saved change.
    savedPending.ColorNode = nullptr;
    savedPending.OpacityNode = nullptr;
    // Put back after RestoreState, not before, because that call records changes of its own.
    FPending = savedPending;
    FModified = savedModified;
    EndUpdate();
    throw;
  }
  if (flags & grFollowHistory) {
    // Decided when the change is applied, which an update around this one may hold back.
    FPending.FollowsHistory = true;
    FPending.ClearsHistory = FPending.ClearsHistory || (flags & grClearHistory) != 0;
  }
  EndUpdate();
  // Without grFollowHistory the history is cut down at once, after the update has closed.
  // Listeners are told again because the number of history items may have changed.
  if ((flags & grClearHistory) && !(flags & grFollowHistory)) {
    FHistory->KeepCurrentOnly();
    if (OnChange) OnChange(this);
    ChangeObservers.Notify();
  }
  if (flags & grMarkUnmodified) FModified = false;
}

// ---- MAP palettes

namespace {

constexpr const char* MapReadError = "Error reading MAP palette file";

// Reads colour lines character by character, so that memory stays small whatever the file holds.
class TMapLineParser {
public:
  explicit TMapLineParser(TPackedColor (&colors)[256]) : FColors(colors) {}

  bool Done() const { return FCount == 256; }
  int Count() const { return FCount; }

  // Takes one character at a time and keeps all state in members, so a line or a CR LF pair may be
  // split between two buffers.
  void Feed(char c) {
    if (Done()) return;
    if (c == '\n' && FAfterCr) {
      FAfterCr = false;
      return;
    }
    FAfterCr = c == '\r';
    if (c == '\r' || c == '\n') {
      EndLine();
      return;
    }
    const bool digit = c >= '0' && c <= '9';
    switch (FState) {
      case sLeading:
        // Skips blanks and control characters before red, so a line holding nothing else counts as
        // blank and gives no colour.
        if (static_cast<unsigned char>(c) <= ' ') return;
        if (!digit) Fail();
        StartRun(c);
        return;
      case sDigits:
        if (digit) {
          // Nine digits at most keep the value at 999999999 or below, which fits 32 bits; the test
          // against 255 waits for FinishRun.
          if (++FDigits > 9) Fail();
          FValue = FValue * 10 + (c - '0');
          return;
        }
        // One character of any kind ends a number, then only blanks may precede the next.
        // "255,0,0" and "255, 0, 0" pass, while "255,,0" fails at the second comma.
        FinishRun();
        // The character after red or green separates; what follows blue is ignored.
        FState = FChannel == 3 ? sRest : sBlanks;
        return;
      case sBlanks:
        if (c == ' ' || c == '\t') return;
        if (!digit) Fail();
        StartRun(c);
        return;
      case sRest:
        return;
    }
  }

  // Also called at the end of the file, for a last line without a line break. "255 128 0" ends
  // while blue is still being read, so blue is finished first and the line gives 0xFFFF8000.
  void EndLine() {
    if (Done()) return;
    if (FState == sDigits && FChannel == 2) {
      FinishRun();
      FState = sRest;
    }
    if (FState == sRest) {
      FColors[FCount++] = 0xFF000000u | static_cast<uint32_t>(FChannels[0]) << 16 |
                          static_cast<uint32_t>(FChannels[1]) << 8 | static_cast<uint32_t>(FChannels[2]);
    } else if (FState != sLeading) {
      // The line ends after red or green.
      Fail();
    }
    FState = sLeading;
    FChannel = 0;
  }

private:
  // A line runs from sLeading through sDigits and sBlanks for each channel to sRest, which is
  // reached only with all three channels complete.
  enum TState { sLeading, sDigits, sBlanks, sRest };

  [[noreturn]] static void Fail() { throw EPaletteError(MapReadError); }
  void StartRun(char c) {
    FState = sDigits;
    FDigits = 1;
    FValue = c - '0';
  }
  void FinishRun() {
    if (FValue > 255) Fail();
    FChannels[FChannel++] = FValue;
  }

  TPackedColor (&FColors)[256];
  int FCount = 0;
  TState FState = sLeading;
  // Number of finished channels in the line, and so the index of the one being read.
  int FChannel = 0;
  int FChannels[3] = {};
  int FDigits = 0;
  int32_t FValue = 0;
  bool FAfterCr = false;
};

// Closes a descriptor at the end of a scope.
class TDescriptor {
public:
  explicit TDescriptor(int handle) : FHandle(handle) {}
  ~TDescriptor() {
    if (FHandle >= 0) ::close(FHandle);
  }
  // Not copyable, because two owners would close the same descriptor twice.
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return FHandle; }

private:
  int FHandle;
};

// "/maps/fire.map" gives "fire" and "a.b.map" gives "a.b". Without a slash, npos + 1 wraps to 0
// and the whole name is taken. ".map" gives an empty name, which ImportPalette does not set as a
// title.
std::string FileBaseName(const std::string& fileName) {
  std::string name = fileName.substr(fileName.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

void ReadMapPalette(const std::string& fileName, TPackedColor (&colors)[256]) {
  // Not blocking, so that a named pipe is refused instead of waited on.
  TDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  // The type is asked of the open descriptor, not of the path, so the answer concerns the very
  // file that is read.
  if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
    throw EPaletteError("Could not open MAP palette file '" + fileName + "'");
  // Filled apart from the caller's array, which therefore stays unchanged when the file turns out
  // to be broken or too short.
  TPackedColor read[256];
  TMapLineParser parser(read);
  char buffer[4096];
  while (!parser.Done()) {
    const ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
    // A signal interrupted the call before any data came; reading simply goes on.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw EPaletteError(MapReadError);
    if (count == 0) {
      parser.EndLine();
      break;
    }
    for (ssize_t i = 0; i < count && !parser.Done(); ++i) parser.Feed(buffer[i]);
  }
  if (!parser.Done()) throw EPaletteError(MapReadError);
  std::copy(std::begin(read), std::end(read), std::begin(colors));
}

// A file that cannot be read raises before ImportPalette, so the gradient keeps its content and
// its modified mark.
void TGradient::LoadMapPalette(const std::string& fileName) {
  TPackedColor colors[256];
  ReadMapPalette(fileName, colors);
  ImportPalette(colors, FileBaseName(fileName));
  FModified = false;
}

void TGradient::ImportPalette(const TPackedColor (&colors)[256], const std::string& title) {
  InsideUpdate(*this, [&] {
    // Unlinked before the node lists are replaced, since linked opacity nodes would take their
    // positions from the colour nodes.
    SetLinked(false);
    FColorNodes->ImportPalette(colors);
    FOpacityNodes->SetDefaultNodes();
    FColorNodes->SetActive(true);
    if (!title.empty()) SetTitle(title);
  });
}

std::unique_ptr<TEntryWriter> CreatePaletteEntry(const std::string& fileName) {
  TGradient gradient;
  gradient.LoadMapPalette(fileName);
  TParWriter writer;
  gradient.WriteToPar(writer, gwColor | gwCommentLines);
  writer.Finish();
  auto entries = std::make_unique<TEntryWriter>();
  // Back to the start, so that the entry takes the text from its beginning and not from where
  // writing stopped.
  writer.SetPosition(0);
  entries->AppendEntry(writer, TitleToIdentifier(FileBaseName(fileName)), false, ecPlain, std::string());
  return entries;
}

}  // namespace zv
