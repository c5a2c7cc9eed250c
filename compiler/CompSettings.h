#pragma once
// Reads the sections that hold settings instead of code: parameter, function-parameter and heading
// blocks become parameter declarations, other lines settings or setting expressions.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompErrors.h"
#include "compiler/CompExpressions.h"
#include "compiler/CompGeneral.h"

namespace zv {

class TCompilerConfiguration;
class TFormulaSection;
class TFormulaSetting;
class TFormulaSettingList;
class TLiteral;
class TParamInfo;
class TParamInfoList;
class TToken;

// What the settings parser needs of the compiler front end.
class ISettingsParserHost {
public:
  virtual TExpressionList& GetExpressions() = 0;
  virtual TParamInfoList& GetParams() = 0;
  virtual const TCompilerConfiguration* GetConfiguration() = 0;
  // The settings section being read.
  virtual TFormulaSection* GetCurrentSection() = 0;
  // The tokens from first to the end of the statement as one expression.
  virtual TExpressionPtr ParseExpression(TToken& first) = 0;
  virtual void ReportWarning(TCompileWarning code, TSourcePosition position) = 0;
  // The class of a class entry; empty for formula entries.
  virtual std::string GetClassEntryName() = 0;

protected:
  ~ISettingsParserHost() = default;
};

class TSettingsParser {
public:
  explicit TSettingsParser(ISettingsParserHost& host);
  ~TSettingsParser();
  TSettingsParser(const TSettingsParser&) = delete;
  TSettingsParser& operator=(const TSettingsParser&) = delete;

  void StartSection(TFormulaSettingList* settings);
  // At the next label or the end of the entry; an open block is an error there.
  void EndSection(TSourcePosition position);
  void ParseStatement(TToken& first);
  bool Active() const { return FSettings != nullptr; }

private:
  enum TBlockState : uint8_t { bsNone = 0, bsParam = 1, bsFunc = 2, bsHeading = 3 };
  struct TPendingSetting {
    std::string Name;
    TExpressionPtr Expression;
    TSourcePosition Position;
  };

  void ParseBlockStatement(TToken& first);
  void ParseParam(TToken& first, TToken& keyword, TVariableType type, const std::string& className);
  void ParseFunc(TToken& first, TToken& keyword, TVariableType type);
  // Raises the error of opening a block here; opens nothing.
  void CheckOpen(TToken& keyword, TBlockState state);
  void CloseBlock(TToken& keyword, TBlockState state);
  void ResetBlock();
  void ParseBlockSetting(const std::string& name, TToken& nameToken, TToken& value);
  void ParseSettingLine(const std::string& name, TToken& nameToken, TToken& value);
  void ParseDefaultFunction(TToken& value);
  // A literal, a sign and a literal, TRUE or FALSE; null when the value is none of them.
  std::unique_ptr<TLiteral> ReadLiteral(TToken*& token);
  bool ReadBool(TToken& value, TToken*& after);
  std::vector<std::string> ReadStrings(TToken& value);
  void ExpectEnd(const TToken* token);
  void AddSetting(std::unique_ptr<TFormulaSetting> setting);
  void DeclareParameter();
  void DeclareParam(TParamInfoList& params);
  void ApplyBounds(TParamInfo& info);
  void InsertPending(const TParamInfo* declaration, TVariableType type);
  void RemoveSettingsOf(const TParamInfo* declaration);
  void DropPendingDefault();

  ISettingsParserHost& FHost;
  TSourcePosition FDefaultPosition, FEnumPosition, FExponentialPosition;
  int32_t FHeadingCounter = 0;
  TSourcePosition FMinPosition, FMaxPosition;
  bool FHasMin = false, FHasMax = false;
  std::string FCaption;
  bool FHasCaption = false;
  std::string FClassName;
  std::unique_ptr<TLiteral> FDefault;
  TSourcePosition FDefaultValuePosition;
  std::string FDefaultClassName;
  bool FHasEnum = false;
  std::vector<std::string> FEnum;
  bool FExpanded = true;
  int8_t FExponential = -1;  // unset, false, true
  std::vector<TPendingSetting> FPending;
  int32_t FDefaultFunction = -1;
  std::string FHint;
  bool FHasHint = false;
  std::string FName;
  std::unique_ptr<TLiteral> FMax, FMin;
  TSourcePosition FBlockPosition;
  bool FSelectable = true;
  TVariableType FType = tyUnknown;
  std::string FText;
  TBlockState FState = bsNone;
  TFormulaSettingList* FSettings = nullptr;
};

}  // namespace zv
