/*
 * Turns compiler and run-time error codes into names and texts, and collects the resulting
 * messages for one current source at a time. Compiled code refers to source positions by small
 * integer identifiers: a position list hands them out, and the manager resolves them to a file and
 * position when a run-time message arrives. Messages for a source that is not current are dropped,
 * except for a few grave run-time errors. The message state is guarded by a recursive lock, which
 * the manager's own methods release before they call listeners.
 */
#include "compiler/CompErrors.h"

#include "foundation/CommonClasses.h"
#include "platform/Hook.h"

namespace zv {

namespace {

struct TNamedText {
  const char* Name;
  const char* Text;
};

// A code is used directly as the index into its table, so the rows must stand in the order of the
// code values. Inserting or moving a row shifts the text of every code behind it.
const TNamedText CompileErrors[88] = {
    {"ceNone", ""},
    {"ceNoStartLabel", "Initial label expected"},
    {"ceColonLabel", "Label only consisting of a colon is not allowed"},
    {"ceInvalidLiteral", "Syntax error in literal number"},
    {"ceInvalidChar", "Invalid character encountered"},
    {"ceLiteralOutOfRange", "Literal out of range"},
    {"ceUnterminatedString", "Unterminated string (\" expected)"},
    {"ceInvalidPredefined", "Invalid predefined symbol"},
    {"ceExprExpected", "Expression expected"},
    {"ceCloseParExpected", "')' expected"},
    {"ceFirstImagLiteral", "Invalid complex literal format"},
    {"ceLiteralExpected", "Literal expected"},
    {"ceOperatorExpected", "Operator expected"},
    {"cePipeExpected", "'|' expected"},
    {"ceKeywordMisplaced", "Keyword not allowed here"},
    {"ceVariableExpected", "Variable expected"},
    {"ceCannotAssign", "This expression cannot be assigned to"},
    {"ceCommaExpected", "',' or end of line expected"},
    {"ceInvalidLabel", "Invalid label encountered"},
    {"ceTypeError", "Incompatible types"},
    {"ceLabelExpected", "Label or '}' expected"},
    {"ceVariableAlreadyDeclared", "Duplicate variable declaration"},
    {"ceElseIfMisplaced", "ELSEIF before IF is not allowed"},
    {"ceElseAfterElse", "ELSE or ELSEIF after ELSE is not allowed"},
    {"ceElseMisplaced", "ELSE before IF is not allowed"},
    {"ceEndIfMisplaced", "ENDIF before IF is not allowed"},
    {"ceEndIfExpected", "ENDIF expected after IF"},
    {"ceInvalidParameter", "Invalid parameter"},
    {"ceSettingExpected", "Setting identifier expected"},
    {"ceInvalidSetting", "Invalid setting"},
    {"ceAssignExpected", "'=' expected"},
    {"ceParamNested", "Nesting of PARAM is not allowed"},
    {"ceIdentifierExpected", "Identifier expected"},
    {"ceEndParamMisplaced", "ENDPARAM before PARAM is not allowed"},
    {"ceEndParamExpected", "ENDPARAM expected after PARAM"},
    {"ceMinExceedsMax", "MIN value is larger than MAX value"},
    {"ceInvalidFunction", "Invalid function"},
    {"ceFuncNested", "Nesting of FUNC is not allowed"},
    {"ceEndFuncMisplaced", "ENDFUNC before FUNC is not allowed"},
    {"ceEndFuncExpected", "ENDFUNC expected after FUNC"},
    {"ceEndWhileMisplaced", "ENDWHILE before WHILE is not allowed"},
    {"ceEndWhileExpected", "ENDWHILE expected after WHILE"},
    {"ceUntilMisplaced", "UNTIL before REPEAT is not allowed"},
    {"ceUntilExpected", "UNTIL expected after REPEAT"},
    {"ceStringExpected", "String value expected"},
    {"ceReadPredefined", "Predefined symbol is not readable"},
    {"ceWritePredefined", "Predefined symbol is not writeable"},
    {"ceFunctionExpected", "Function expected"},
    {"ceCloseBracketExpected", "']' expected"},
    {"ceInvalidArrayReference", "Invalid array reference"},
    {"ceConstantExpected", "Constant expression expected"},
    {"ceLocalWriteToGlobal", "Global variables are read-only here"},
    {"ceGlobalWriteToParameter", "Parameters are read-only in global sections"},
    {"ceParamKeywordExpected", "PARAM expected after type keyword"},
    {"ceEnumParamExpected", "Enumerated parameter expected"},
    {"ceInvalidEnumValue", "Invalid value for this enumerated parameter"},
    {"ceInvalidArguments", "Invalid number of function arguments"},
    {"ceHeadingNested", "Nesting of HEADING is not allowed"},
    {"ceEndHeadingMisplaced", "ENDHEADING before HEADING is not allowed"},
    {"ceEndHeadingExpected", "ENDHEADING expected after HEADING"},
    {"ceInvalidDirective", "Invalid compiler directive"},
    {"ceDirectiveElseMisplaced", "$ELSE without $IFDEF is not allowed"},
    {"ceDirectiveElseAfterElse", "$ELSE after $ELSE is not allowed"},
    {"ceDirectiveEndIfMisplaced", "$ENDIF without $IFDEF is not allowed"},
    {"ceDirectiveEndIfExpected", "$ENDIF expected after $IFDEF"},
    {"ceParameterNotAllowed", "Parameters are not allowed here"},
    {"ceReturnMisplaced", "RETURN not allowed outside function"},
    {"ceReturnExprExpected", "Return expression expected"},
    {"ceReturnExprMisplaced", "Return expression not allowed"},
    {"ceArgTypeExpected", "Argument type expected"},
    {"ceVariableNotDeclared", "Variable must be declared first"},
    {"ceConstWriteToInstance", "Illegal assignment for const function"},
    {"ceLocalCallToGlobal", "Call to non-const global function not allowed here"},
    {"ceFuncWriteToParameter", "Parameters are read-only inside functions"},
    {"ceDynArrayExpected", "Dynamic array variable expected"},
    {"ceClassNotDeclared", "Cannot find class declaration"},
    {"ceDeclarationMisplaced", "Declaration not allowed here"},
    {"ceMemberExpected", "Field or method name expected"},
    {"ceMemberDeclExpected", "Field or method declaration expected"},
    {"ceMemberNotAccessible", "Field or method is not accessible"},
    {"ceFunctionAlreadyDeclared", "Duplicate function declaration"},
    {"ceInvalidConstructor", "Invalid constructor declaration"},
    {"ceInvalidOverride", "Invalid method override"},
    {"ceStaticFuncExpected", "Static or inherited method expected"},
    {"ceInvalidCastArgument", "Cannot cast this expression"},
    {"ceCircularInheritance", "Circular inheritance is not allowed"},
    {"ceImportFileNotFound", "Imported file not found in search paths"},
    {"ceCircularParams", "Circular parameter usage is not allowed"},
};

const TNamedText CompileWarnings[15] = {
    {"cwNone", ""},
    {"cwResultIgnored", "Result of expression is ignored."},
    {"cwUndeclaredVariable", "Variable has not been declared."},
    {"cwVariableNeverUsed", "Variable is declared but never used."},
    {"cwVariableNeverRead", "Variable is written to but never read back."},
    {"cwBoolConversion", "Implicit conversion from boolean expression."},
    {"cwConvertToBool", "Implicit conversion to boolean expression."},
    {"cwWriteToParameter", "Parameters should not be written to."},
    {"cwComplexCompare", "Imaginary part of complex numbers is ignored."},
    {"cwUninitializedVariable", "Variable might not have been initialized."},
    {"cwKeywordMisplaced", "Keyword not allowed here."},
    {"cwDuplicateParameter", "Duplicate parameter definition"},
    {"cwDuplicateSetting", "Duplicate setting"},
    {"cwClassParamNeedsConstructor", "Class parameter base class should have a constructor"},
    {"cwInvalidSetting", "Invalid setting"},
};

// AddCodeRunTimeError and AddRunTimeError take their message text from here, whereas print
// messages bring their own text along with reNone.
const TNamedText RunTimeErrors[7] = {
    {"reNone", ""},
    {"reArrayIndexOutOfBounds", "Array index out of bounds."},
    {"reIncompatibleArrays", "Arrays are not compatible."},
    {"reNullObjectReferenceAccess", "Null object reference access"},
    {"reStorageExceeded", "Storage exceeds 2 GB"},
    {"reOutOfMemory", "Out of memory"},
    {"reStackOverflow", "Stack overflow"},
};

// The template takes the table's length from its type, so the bound always fits the table passed
// in. Negative codes are refused before the cast to size_t, which would turn them into huge
// values.
template <size_t N>
const TNamedText* Lookup(const TNamedText (&table)[N], int32_t code) {
  if (code < 0 || static_cast<size_t>(code) >= N) return nullptr;
  return &table[code];
}

// An unknown code gives an empty string and no error: with 88 rows, codes 0 to 87 are found, while
// 88 and -1 are not.
template <size_t N>
std::string TextOf(const TNamedText (&table)[N], int32_t code) {
  const TNamedText* entry = Lookup(table, code);
  return entry ? entry->Text : "";
}

template <size_t N>
std::string NameOf(const TNamedText (&table)[N], int32_t code) {
  const TNamedText* entry = Lookup(table, code);
  return entry ? entry->Name : "";
}

// Stops the build when a table and its code count drift apart. Only the lengths are compared, so
// two swapped rows would go unnoticed.
static_assert(std::size(CompileErrors) == CompileErrorCount);
static_assert(std::size(CompileWarnings) == CompileWarningCount);
static_assert(std::size(RunTimeErrors) == RunTimeErrorCount);

}  // namespace

std::string CompileErrorText(int32_t code) { return TextOf(CompileErrors, code); }
std::string CompileWarningText(int32_t code) { return TextOf(CompileWarnings, code); }
std::string RunTimeErrorText(int32_t code) { return TextOf(RunTimeErrors, code); }
std::string CompileErrorName(int32_t code) { return NameOf(CompileErrors, code); }
std::string CompileWarningName(int32_t code) { return NameOf(CompileWarnings, code); }
std::string RunTimeErrorName(int32_t code) { return NameOf(RunTimeErrors, code); }

// When both are empty the result is empty too.
std::string FirstNonEmpty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

// ECompileError

ECompileError::ECompileError(TCompileError code, const std::string& detail, TSourcePosition position)
    : Exception(BuildMessage(code, detail)), FCode(code), FPosition(position) {}

// Runs while the Exception base is being constructed, before FCode and FPosition are set, so it
// may work only from its arguments. For example, ceTypeError with the detail "x" gives
// "Incompatible types: x".
std::string ECompileError::BuildMessage(TCompileError code, const std::string& detail) {
  std::string message = CompileErrorText(code);
  if (!detail.empty()) message += ": " + detail;
  return message;
}

// The first name set wins, so an outer handler can call this without replacing the name an inner
// one has already recorded.
void ECompileError::SetFileNameIfEmpty(const std::string& fileName) {
  if (FFileName.empty()) FFileName = fileName;
}

// TCompilerMessage

TCompilerMessage TCompilerMessage::CreateError(TCompileError code, TSourcePosition position, const std::string& text,
                                               const std::string& fileName) {
  // Only the code field that belongs to the kind is filled, here and in the two functions below.
  // Readers must look at Kind before they use one of the three codes.
  TCompilerMessage message;
  message.Kind = mkError;
  message.ErrorCode = code;
  message.Position = position;
  message.Text = text;
  message.FileName = fileName;
  return message;
}

TCompilerMessage TCompilerMessage::CreateRunTime(TRunTimeError code, TSourcePosition position,
                                                 const std::string& text, const std::string& fileName) {
  TCompilerMessage message;
  message.Kind = mkRunTime;
  message.RunTimeCode = code;
  message.Position = position;
  message.Text = text;
  message.FileName = fileName;
  return message;
}

TCompilerMessage TCompilerMessage::CreateWarning(TCompileWarning code, TSourcePosition position,
                                                 const std::string& text, const std::string& fileName) {
  TCompilerMessage message;
  message.Kind = mkWarning;
  message.WarningCode = code;
  message.Position = position;
  message.Text = text;
  message.FileName = fileName;
  return message;
}

// TErrorPosList

TErrorPosList::TErrorPosList(TErrorManager& manager, const std::string& fileName, int32_t listIndex)
    : FManager(manager), FFileName(fileName), FListIndex(listIndex) {}

TErrorPosList::~TErrorPosList() {
  // The slot goes first, so that a run-time message arriving meanwhile no longer finds this list.
  FManager.ReleasePositionList(FListIndex);
  // Destroys the lists chained behind this one; each of them gives back its own slot in the same
  // way.
  FNextList.reset();
}

// An identifier is the list index times Capacity plus the place within the list. AddRunTimeMessage
// recovers the index with a shift by 10, so the two agree only while Capacity is 1024. List 2,
// place 5 then gives 2 * 1024 + 5 = 2053, and 2053 >> 10 is 2 again.
int32_t TErrorPosList::GetPositionId(TSourcePosition position) {
  // Consecutive instructions of one statement share one identifier.
  if (FCount > 0 && FPositions[FCount - 1] == position) return FListIndex * Capacity + FCount - 1;
  if (FCount < Capacity) {
    FPositions[FCount] = position;
    // The post-increment returns the place just filled and only then counts it.
    return FListIndex * Capacity + FCount++;
  }
  // A full list passes further positions on to a follower, created on first need for the same
  // file. The follower has a list index of its own, so its identifiers do not collide with those
  // of this list.
  if (!FNextList) FNextList = FManager.NewPositionList(FFileName);
  return FNextList->GetPositionId(position);
}

// TErrorManager

// Holds the manager's message lock for one scope.
class TDataLock {
public:
  // The mutex is recursive, so a thread that already holds it through Lock() can still call
  // methods that open a TDataLock of their own.
  explicit TDataLock(TErrorManager& manager) : FLock(manager.FDataLock) { FLock.lock(); }
  ~TDataLock() { FLock.unlock(); }
  // A copy would release the mutex a second time in its destructor.
  TDataLock(const TDataLock&) = delete;
  TDataLock& operator=(const TDataLock&) = delete;

private:
  std::recursive_mutex& FLock;
};

namespace {

// The manager whose listeners this thread is calling; its Lock then guards only the listener list.
thread_local const TErrorManager* NotifyingManager = nullptr;

class TDefaultErrorManagerSettings final : public IErrorManagerSettings {
public:
  TErrorManagerSettings GetErrorManagerSettings() override { return {}; }
};

// Built on the first call, which C++ makes safe when several threads arrive at once.
IErrorManagerSettings& DefaultSettings() {
  static TDefaultErrorManagerSettings settings;
  return settings;
}

// Holds the address of a function and not of an object, so it can be initialized at compile time
// and does not depend on the order in which static objects are constructed.
constinit THook<IErrorManagerSettings> settingsHook{&DefaultSettings};

}  // namespace

TErrorManager::TErrorManager() = default;

TErrorManager::~TErrorManager() = default;

// Takes the base class's lock first and the data lock second. The data lock is skipped while this
// thread is notifying for this manager, so that running listeners do not keep other threads from
// the messages.
void TErrorManager::Lock() {
  TLockedNotificationManager::Lock();
  if (NotifyingManager != this) FDataLock.lock();
}

// Releases in the reverse order of Lock(). The test must give the same answer as in the matching
// Lock(), so a pair may not straddle the start or end of a notification; otherwise the mutex would
// stay locked or be unlocked without being held.
void TErrorManager::Unlock() {
  if (NotifyingManager != this) FDataLock.unlock();
  TLockedNotificationManager::Unlock();
}

// Callers close their TDataLock scope before they come here. The marker is set per thread and put
// back afterwards, so a notification nested inside another one ends with the outer marker in
// place.
void TErrorManager::NotifyUnlocked() {
  const TRestoreValue<const TErrorManager*> notifying(NotifyingManager, this);
  Notify();
}

// The settings are fetched anew for each warning and run-time message, so a change affects later
// messages and leaves the stored ones alone.
IErrorManagerSettings* InstallErrorManagerSettings(IErrorManagerSettings* settings) {
  return settingsHook.Install(settings);
}

// Takes the first free slot, or adds one at the end: with slots 0 and 2 in use, the new list gets
// index 1. Because slots are reused, an identifier must not be kept longer than its list, or it
// could resolve to a position in a newer one.
std::unique_ptr<TErrorPosList> TErrorManager::NewPositionList(const std::string& fileName) {
  TDataLock lock(*this);
  int32_t index = 0;
  while (index < static_cast<int32_t>(FPositionLists.size()) && FPositionLists[index] != nullptr) ++index;
  if (index == static_cast<int32_t>(FPositionLists.size())) FPositionLists.push_back(nullptr);
  auto list = std::make_unique<TErrorPosList>(*this, fileName, index);
  // The manager keeps a plain pointer and the caller owns the list. The list's destructor clears
  // the slot, so the manager must outlive its lists.
  FPositionLists[index] = list.get();
  return list;
}

// The slot is emptied but not erased, because erasing it would shift the lists behind it, whose
// indexes are already part of identifiers in use.
void TErrorManager::ReleasePositionList(int32_t index) {
  TDataLock lock(*this);
  if (index >= 0 && index < static_cast<int32_t>(FPositionLists.size())) FPositionLists[index] = nullptr;
}

// The source is an identity only: its pointer is compared and never dereferenced. Setting the
// current source again changes nothing, not even the caption, and calls no listener; a new one
// discards all messages of the former.
void TErrorManager::SetSource(const void* source, const std::string& caption) {
  {
    TDataLock lock(*this);
    if (source == FCurrentSource) return;
    FCurrentSource = source;
    FCaption = caption;
    FMessages.clear();
    FRunTimeMessageCount = 0;
  }
  NotifyUnlocked();
}

// Meant for a source that is going away. If its address stayed current, another object later
// created at the same address would be taken for it. Releasing a source that is not current has no
// effect.
void TErrorManager::ReleaseSource(const void* source) {
  bool current;
  {
    TDataLock lock(*this);
    current = source == FCurrentSource;
  }
  if (current) SetSource(nullptr, "");
}

// Calls no listener, unlike SetSource and ClearRunTimeMessages; a caller that wants the display
// updated has to notify separately.
void TErrorManager::Clear() {
  TDataLock lock(*this);
  FMessages.clear();
  FRunTimeMessageCount = 0;
}

// Also silent, so a caller can clear, add warnings and then announce everything at once with
// NotifyFor.
void TErrorManager::ClearFor(const void* source) {
  TDataLock lock(*this);
  if (source == FCurrentSource) {
    FMessages.clear();
    FRunTimeMessageCount = 0;
  }
}

void TErrorManager::ClearRunTimeMessages() {
  {
    TDataLock lock(*this);
    // Runs from the back, because an erase moves only the entries behind it, and those have been
    // checked already. The decrement inside the condition lets the unsigned index stop after 0
    // without wrapping.
    for (size_t i = FMessages.size(); i-- > 0;) {
      if (FMessages[i]->Kind == TCompilerMessage::mkRunTime) FMessages.erase(FMessages.begin() + i);
    }
    // Also lifts the -1 that the "Too many messages." notice leaves behind, so run-time messages
    // are accepted again.
    FRunTimeMessageCount = 0;
  }
  NotifyUnlocked();
}

// Brings changes made by the silent methods to the listeners, but only when they concern the
// source now current.
void TErrorManager::NotifyFor(const void* source) {
  bool current;
  {
    TDataLock lock(*this);
    current = source == FCurrentSource;
  }
  if (current) NotifyUnlocked();
}

// Errors are appended in order of arrival and announced at once, whereas AddWarning sorts its
// entry in and stays silent.
void TErrorManager::AddMessage(const void* source, TCompileError code, TSourcePosition position,
                               const std::string& text, const std::string& fileName) {
  {
    TDataLock lock(*this);
    if (source != FCurrentSource) return;
    FMessages.push_back(
        std::make_unique<TCompilerMessage>(TCompilerMessage::CreateError(code, position, text, fileName)));
  }
  NotifyUnlocked();
}

void TErrorManager::AddWarning(const void* source, TCompileWarning code, const std::string& fileName,
                               TSourcePosition position) {
  // Asked before the lock is taken, so the settings object is not called with the message data
  // locked.
  if (!settingsHook.Get().GetErrorManagerSettings().GenerateWarnings) return;
  TDataLock lock(*this);
  if (source != FCurrentSource) return;
  auto at = FMessages.begin();
  while (at != FMessages.end()) {
    const TSourcePosition& p = (*at)->Position;
    if (p.Line > position.Line || (p.Line == position.Line && p.Column >= position.Column)) break;
    ++at;
  }
  FMessages.insert(at, std::make_unique<TCompilerMessage>(TCompilerMessage::CreateWarning(
                           code, position, CompileWarningText(code), fileName)));
}

// An identifier of -1 means that the position and file name come from the caller. Otherwise both
// are looked up in the position lists while the lock is held, so the list cannot give up its slot
// in the middle of the lookup.
void TErrorManager::AddRunTimeMessage(const void* source, int32_t positionId, TRunTimeError code,
                                      const std::string& text, TSourcePosition position,
                                      const std::string& fileName) {
  const int32_t limit = settingsHook.Get().GetErrorManagerSettings().RunTimeMessageCount;
  bool appended = false;
  {
    TDataLock lock(*this);
    std::string file = fileName;
    if (positionId != -1) {
      // An identifier that names no live list keeps the given file and position.
      const int32_t listIndex = positionId >> 10;
      // The sign test comes first and keeps a negative identifier from being used as an index.
      if (positionId >= 0 && listIndex < static_cast<int32_t>(FPositionLists.size()) &&
          FPositionLists[listIndex] != nullptr) {
        file = FPositionLists[listIndex]->FileName();
        position = FPositionLists[listIndex]->GetPosition(positionId);
      }
    }
    // These errors are recorded even when their source is not the current one; other run-time
    // messages need a matching source.
    const bool grave = code == reNullObjectReferenceAccess || code == reStorageExceeded ||
                       code == reOutOfMemory || code == reStackOverflow;
    // A count of -1 means the notice has already been given; from then on even grave errors are
    // dropped until the count is reset.
    if ((grave || source == FCurrentSource) && FRunTimeMessageCount != -1) {
      // With a limit of 3, messages are stored at counts 0 to 3. The next one finds count 4, is
      // replaced by the notice at its own position, and sets the count to -1.
      if (limit < FRunTimeMessageCount) {
        FMessages.push_back(std::make_unique<TCompilerMessage>(
            TCompilerMessage::CreateRunTime(reNone, position, "Too many messages.", file)));
        FRunTimeMessageCount = -1;
      } else {
        FMessages.push_back(
            std::make_unique<TCompilerMessage>(TCompilerMessage::CreateRunTime(code, position, text, file)));
        ++FRunTimeMessageCount;
      }
      // Stays false for dropped messages, so a program that keeps reporting past the limit does
      // not call the listeners each time.
      appended = true;
    }
  }
  if (appended) NotifyUnlocked();
}

// The code reNone is not a grave one, so printed text appears only for the current source. It
// counts towards the same limit as run-time errors.
void TErrorManager::AddPrintMessage(const void* source, int32_t positionId, const std::string& text) {
  AddRunTimeMessage(source, positionId, reNone, text, TSourcePosition{}, "");
}

// For errors raised in compiled code, where the identifier is the only link to the source; if it
// names no live list, the message keeps an empty file name and a default position.
void TErrorManager::AddCodeRunTimeError(const void* source, int32_t positionId, TRunTimeError code) {
  AddRunTimeMessage(source, positionId, code, RunTimeErrorText(code), TSourcePosition{}, "");
}

// Passes -1, so the given position and file name are kept as they are.
void TErrorManager::AddRunTimeError(const void* source, TRunTimeError code, TSourcePosition position,
                                    const std::string& fileName) {
  AddRunTimeMessage(source, -1, code, RunTimeErrorText(code), position, fileName);
}

int32_t TErrorManager::Count() {
  TDataLock lock(*this);
  return static_cast<int32_t>(FMessages.size());
}

// Returns a copy made under the lock, which stays valid when the list changes afterwards; an index
// out of range gives a default message. Outside a notification, a caller that walks the list
// should hold Lock() from Count() to the last GetMessage(), or entries may shift between the
// calls.
TCompilerMessage TErrorManager::GetMessage(int32_t index) {
  TDataLock lock(*this);
  if (index < 0 || index >= static_cast<int32_t>(FMessages.size())) return TCompilerMessage{};
  return *FMessages[index];
}

// The pointer serves for comparison; the lock is gone once it is returned, so another thread may
// already have changed the current source.
const void* TErrorManager::CurrentSource() {
  TDataLock lock(*this);
  return FCurrentSource;
}

std::string TErrorManager::Caption() {
  TDataLock lock(*this);
  return FCaption;
}

// Gives -1, not a number of messages, once the limit notice has been stored.
int32_t TErrorManager::RunTimeMessageCount() {
  TDataLock lock(*this);
  return FRunTimeMessageCount;
}

// One manager for the whole process, built on the first call.
TErrorManager& ErrorManager() {
  static TErrorManager manager;
  return manager;
}

}  // namespace zv
