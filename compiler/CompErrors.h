#pragma once
// Messages of the formula compiler and of compiled formula code: the three message enumerations with
// their fixed texts, the compile-error exception, position identifiers that compiled code uses to point
// back into formula source, and the process-wide error manager.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/GenClasses.h"
#include "platform/Exception.h"

namespace zv {

enum TCompileError : int32_t {
  ceNone,
  ceNoStartLabel,
  ceColonLabel,
  ceInvalidLiteral,
  ceInvalidChar,
  ceLiteralOutOfRange,
  ceUnterminatedString,
  ceInvalidPredefined,
  ceExprExpected,
  ceCloseParExpected,
  ceFirstImagLiteral,
  ceLiteralExpected,
  ceOperatorExpected,
  cePipeExpected,
  ceKeywordMisplaced,
  ceVariableExpected,
  ceCannotAssign,
  ceCommaExpected,
  ceInvalidLabel,
  ceTypeError,
  ceLabelExpected,
  ceVariableAlreadyDeclared,
  ceElseIfMisplaced,
  ceElseAfterElse,
  ceElseMisplaced,
  ceEndIfMisplaced,
  ceEndIfExpected,
  ceInvalidParameter,
  ceSettingExpected,
  ceInvalidSetting,
  ceAssignExpected,
  ceParamNested,
  ceIdentifierExpected,
  ceEndParamMisplaced,
  ceEndParamExpected,
  ceMinExceedsMax,
  ceInvalidFunction,
  ceFuncNested,
  ceEndFuncMisplaced,
  ceEndFuncExpected,
  ceEndWhileMisplaced,
  ceEndWhileExpected,
  ceUntilMisplaced,
  ceUntilExpected,
  ceStringExpected,
  ceReadPredefined,
  ceWritePredefined,
  ceFunctionExpected,
  ceCloseBracketExpected,
  ceInvalidArrayReference,
  ceConstantExpected,
  ceLocalWriteToGlobal,
  ceGlobalWriteToParameter,
  ceParamKeywordExpected,
  ceEnumParamExpected,
  ceInvalidEnumValue,
  ceInvalidArguments,
  ceHeadingNested,
  ceEndHeadingMisplaced,
  ceEndHeadingExpected,
  ceInvalidDirective,
  ceDirectiveElseMisplaced,
  ceDirectiveElseAfterElse,
  ceDirectiveEndIfMisplaced,
  ceDirectiveEndIfExpected,
  ceParameterNotAllowed,
  ceReturnMisplaced,
  ceReturnExprExpected,
  ceReturnExprMisplaced,
  ceArgTypeExpected,
  ceVariableNotDeclared,
  ceConstWriteToInstance,
  ceLocalCallToGlobal,
  ceFuncWriteToParameter,
  ceDynArrayExpected,
  ceClassNotDeclared,
  ceDeclarationMisplaced,
  ceMemberExpected,
  ceMemberDeclExpected,
  ceMemberNotAccessible,
  ceFunctionAlreadyDeclared,
  ceInvalidConstructor,
  ceInvalidOverride,
  ceStaticFuncExpected,
  ceInvalidCastArgument,
  ceCircularInheritance,
  ceImportFileNotFound,
  ceCircularParams
};

enum TCompileWarning : int32_t {
  cwNone,
  cwResultIgnored,
  cwUndeclaredVariable,
  cwVariableNeverUsed,
  cwVariableNeverRead,
  cwBoolConversion,
  cwConvertToBool,
  cwWriteToParameter,
  cwComplexCompare,
  cwUninitializedVariable,
  cwKeywordMisplaced,
  cwDuplicateParameter,
  cwDuplicateSetting,
  cwClassParamNeedsConstructor,
  cwInvalidSetting
};

enum TRunTimeError : int32_t {
  reNone,
  reArrayIndexOutOfBounds,
  reIncompatibleArrays,
  reNullObjectReferenceAccess,
  reStorageExceeded,
  reOutOfMemory,
  reStackOverflow
};

constexpr int32_t CompileErrorCount = 88;
constexpr int32_t CompileWarningCount = 15;
constexpr int32_t RunTimeErrorCount = 7;

// The fixed text of a code; empty for a code outside its table.
std::string CompileErrorText(int32_t code);
std::string CompileWarningText(int32_t code);
std::string RunTimeErrorText(int32_t code);
// The enumeration name of a code ("ceTypeError"); help topics are named after it. Empty when unknown.
std::string CompileErrorName(int32_t code);
std::string CompileWarningName(int32_t code);
std::string RunTimeErrorName(int32_t code);

// A position in an entry file, both counted from 0; (0, 0) stands for no position.
struct TSourcePosition {
  int32_t Line = 0;
  int32_t Column = 0;
  friend bool operator==(const TSourcePosition&, const TSourcePosition&) = default;
};

// a when it is not empty, else b.
std::string FirstNonEmpty(const std::string& a, const std::string& b);

// The compile error being raised; it ends a compilation.
class ECompileError : public Exception {
public:
  ECompileError(TCompileError code, const std::string& detail, TSourcePosition position);
  TCompileError Code() const { return FCode; }
  const std::string& FileName() const { return FFileName; }
  TSourcePosition Position() const { return FPosition; }
  void SetFileNameIfEmpty(const std::string& fileName);

private:
  static std::string BuildMessage(TCompileError code, const std::string& detail);
  TCompileError FCode;
  std::string FFileName;
  TSourcePosition FPosition;
};

// One line of the compiler messages window.
struct TCompilerMessage {
  enum TKind : uint8_t { mkWarning = 0, mkError = 1, mkRunTime = 2 };
  TCompileError ErrorCode = ceNone;
  std::string FileName;
  TSourcePosition Position;
  TKind Kind = mkWarning;
  TRunTimeError RunTimeCode = reNone;
  std::string Text;
  TCompileWarning WarningCode = cwNone;

  static TCompilerMessage CreateError(TCompileError code, TSourcePosition position, const std::string& text,
                                      const std::string& fileName);
  static TCompilerMessage CreateRunTime(TRunTimeError code, TSourcePosition position, const std::string& text,
                                        const std::string& fileName);
  static TCompilerMessage CreateWarning(TCompileWarning code, TSourcePosition position, const std::string& text,
                                        const std::string& fileName);
};

class TErrorManager;

// The source positions of one compiled file; compiled code refers to them by
// list index * 1024 + slot, -1 meaning no position.
class TErrorPosList {
public:
  static constexpr int32_t Capacity = 1024;
  TErrorPosList(TErrorManager& manager, const std::string& fileName, int32_t listIndex);
  ~TErrorPosList();
  TErrorPosList(const TErrorPosList&) = delete;
  TErrorPosList& operator=(const TErrorPosList&) = delete;

  int32_t GetPositionId(TSourcePosition position);
  TSourcePosition GetPosition(int32_t id) const { return FPositions[id & (Capacity - 1)]; }
  int32_t Count() const { return FCount; }
  const std::string& FileName() const { return FFileName; }
  int32_t ListIndex() const { return FListIndex; }
  TErrorPosList* NextList() const { return FNextList.get(); }

private:
  TErrorManager& FManager;
  int32_t FCount = 0;
  std::string FFileName;
  int32_t FListIndex;
  std::unique_ptr<TErrorPosList> FNextList;
  std::array<TSourcePosition, Capacity> FPositions{};
};

// The General settings the error manager follows; read through a provider so that the manager does not
// depend on where they are stored.
struct TErrorManagerSettings {
  bool GenerateWarnings = true;
  int32_t RunTimeMessageCount = 100;
};

// The General settings the error manager follows, read at each message; without an installed hook the
// defaults apply. Called from calculation threads as well as the main thread.
class IErrorManagerSettings {
public:
  virtual ~IErrorManagerSettings() = default;
  virtual TErrorManagerSettings GetErrorManagerSettings() = 0;
};
// Returns the hook it replaces.
IErrorManagerSettings* InstallErrorManagerSettings(IErrorManagerSettings* settings);

// Holds the messages of the one formula the user is looking at. Messages arrive from calculation threads
// as well as the main thread; listeners are notified after the lock is released.
class TErrorManager : public TLockedNotificationManager {
public:
  TErrorManager();
  ~TErrorManager() override;

  // Readers take the lock around several reads of the message list. While the manager notifies, the
  // notifying thread holds only the listener list, never the messages: listeners run unlocked.
  void Lock() override;
  void Unlock() override;

  // Owned by the caller (normally the back end); releases its slot when destroyed.
  std::unique_ptr<TErrorPosList> NewPositionList(const std::string& fileName);
  void ReleasePositionList(int32_t index);

  void SetSource(const void* source, const std::string& caption);
  void ReleaseSource(const void* source);
  void Clear();
  void ClearFor(const void* source);
  void ClearRunTimeMessages();
  void NotifyFor(const void* source);

  void AddMessage(const void* source, TCompileError code, TSourcePosition position, const std::string& text,
                  const std::string& fileName);
  void AddWarning(const void* source, TCompileWarning code, const std::string& fileName, TSourcePosition position);
  void AddRunTimeMessage(const void* source, int32_t positionId, TRunTimeError code, const std::string& text,
                         TSourcePosition position, const std::string& fileName);
  void AddPrintMessage(const void* source, int32_t positionId, const std::string& text);
  void AddCodeRunTimeError(const void* source, int32_t positionId, TRunTimeError code);
  void AddRunTimeError(const void* source, TRunTimeError code, TSourcePosition position,
                       const std::string& fileName);

  int32_t Count();
  // A copy, so that the caller needs no lock while it reads it.
  TCompilerMessage GetMessage(int32_t index);
  const void* CurrentSource();
  std::string Caption();
  int32_t RunTimeMessageCount();

private:
  // Calls the listeners outside the lock.
  void NotifyUnlocked();

  friend class TDataLock;
  // Guards the fields below; taken alone by every operation, and after the listener lock by Lock.
  std::recursive_mutex FDataLock;
  const void* FCurrentSource = nullptr;
  std::string FCaption;
  std::vector<TErrorPosList*> FPositionLists;
  std::vector<std::unique_ptr<TCompilerMessage>> FMessages;
  int32_t FRunTimeMessageCount = 0;
};

// The process-wide error manager.
TErrorManager& ErrorManager();

}  // namespace zv
