#pragma once
// The subjects of the animation-aware controls: an adapter is bound to one or more values of the
// document (one per selected layer, say), shows their common value or that they differ, writes an
// edit into all of them as one undo step of the active document, runs the key commands and lets the
// user pick a value with the eyedropper. Tool windows make their controls once and rebind the
// adapters whenever the selection or the document changes.
//
// An adapter holds counted references to the values it is bound to, so a value freed by its list (a
// recompile, a deleted layer) stays readable until the adapter is rebound. Besides animated values it
// binds derived ones (the corners of a layer's view), whose keys are those of the values they derive from.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/anim/AnimGeneral.h"
#include "foundation/anim/GenValues.h"
#include "framework/controls/AnimCtrls.h"

namespace zv {

class TMapping;

// Flags of AddObject.
constexpr uint32_t afReadOnly = 1;

// Pick kinds and flags of the eyedrop adapters.
constexpr uint8_t pkEyedropper = 1;
constexpr uint8_t pkExplore = 2;

// What a tool window sees of every adapter: the bracket of a (re)binding.
class IAnimationAdapter {
public:
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual int32_t _AddRef() = 0;
  virtual int32_t _Release() = 0;

protected:
  ~IAnimationAdapter() = default;
};

class TAnimationAdapter : public TWithInterfaces<TInterfacedObject, IAnimationAdapter, IAnimationSubject> {
public:
  // At level 0 the bound values are let go of; the level rises.
  void BeginUpdate() override;
  // Back at level 0: mixed when several values differ; then the controls are told.
  void EndUpdate() override;
  // Binds a value (an animated value of the adapter's type, or a derived value); null binds nothing.
  // Outside an update it makes its own.
  void AddObject(IInterface* value, uint32_t flags = 0);
  int32_t Count() const { return static_cast<int32_t>(FValues.size()); }
  bool Mixed() const { return FMixed; }
  bool Editable() const { return FEditable; }
  bool Animated() const { return FAnimated; }
  IInterface* FirstValue() const { return FValues.empty() ? nullptr : FValues.front().Get(); }
  // What a pick stands for in the document: the first value, or for a derived value the place it
  // derives from (where the eyedropper finds it in a preview layer); null when that place is gone.
  IInterface* PickTarget() const;

  // IAnimationSubject
  bool IsKeyFrame() override;
  std::uint8_t GetState() override;
  void GoToNextKey() override { GoToKey(nkNext); }
  void GoToPreviousKey() override { GoToKey(nkPrevious); }
  void SetKeyFrame(bool on) override;

protected:
  void* FindInterface(const TGuid& iid) override;
  // Whether the value is of the adapter's type.
  virtual bool Accepts(IInterface* value) = 0;
  virtual bool ValuesDiffer() = 0;
  virtual void Changed() {}
  // Writes into every bound value inside one update of the active document; ignored while a pick of
  // this adapter runs.
  void Write(const std::function<void(IInterface* value)>& write);
  virtual bool WritesBlocked() const { return false; }
  // After a write, for the controls to show the values as they are now.
  virtual void Written() {}
  // The bound values, counted; a write works on a copy, so a rebinding meanwhile frees nothing in use.
  std::vector<TIntfRef<IInterface>> FValues;
  // The animated values whose keys the bound values show: each animated value itself, and the sources
  // of each derived one.
  std::vector<TIntfRef<IAnimatedObject>> FKeyed;

private:
  void GoToKey(uint8_t direction);
  bool FEditable = false;
  bool FMixed = false;
  bool FAnimated = false;
  int32_t FUpdateLevel = 0;
};

// A plain value computed from animated ones: an adapter bound to it shows their keys and sets or removes
// keys in all of them.
class IDerivedValue : public IInterface {
public:
  static constexpr TGuid IID{0x5E0C2B7A, 0x3D41, 0x4F8E, {0x9A, 0x21, 0x6B, 0x7C, 0x0D, 0x55, 0xE3, 0x19}};
  virtual std::vector<TIntfRef<IAnimatedObject>> Sources() = 0;
  // The document's own value this one stands for, for the eyedropper; null once it is gone.
  virtual IInterface* Original() = 0;

protected:
  ~IDerivedValue() = default;
};

// A corner of a layer's view (0 left top, 1 right top, 2 right bottom) as a value an adapter binds. The
// mapping derives the corners from its location, so their keys are the location's keys, and writing a
// corner moves the location. It reads and writes the mapping only while the mapping lives (it listens as
// a child of the mapping for its end) and then keeps the texts it last read.
class TMappingCorner final : public TWithInterfaces<TInterfacedObject, IComplexValue, IAnimatedRange, IDerivedValue> {
public:
  TMappingCorner(TMapping& mapping, int index);
  ~TMappingCorner() override;
  // The value as adapters bind it.
  IInterface* Value() { return static_cast<IComplexValue*>(this); }

  // IComplexValue
  long double GetImag() override;
  std::string GetImagText() override;
  long double GetReal() override;
  std::string GetRealText() override;
  bool IsValidImagText(const std::string& text) override;
  bool IsValidRealText(const std::string& text) override;
  void SetImag(long double value) override;
  void SetImagText(const std::string& text) override;
  void SetReal(long double value) override;
  void SetRealText(const std::string& text) override;
  void SetTexts(const std::string& realText, const std::string& imagText) override;
  // IAnimatedRange: no keys of its own.
  void ClearKeys() override {}
  int32_t GetFirstKeyFrame() override { return 1; }
  int32_t GetLastKeyFrame() override { return 0; }
  void ScaleKeyFrames(int32_t, int32_t, int32_t, int32_t) override {}
  void OwnerFreed() override { FMapping = nullptr; }
  // IDerivedValue
  std::vector<TIntfRef<IAnimatedObject>> Sources() override { return FSources; }
  IInterface* Original() override;

protected:
  void* FindInterface(const TGuid& iid) override;

private:
  // The mapping's corner, brought up to date; null once the mapping is gone.
  TComplexValue* Corner();
  TMapping* FMapping;
  int FIndex;
  std::vector<TIntfRef<IAnimatedObject>> FSources;
  std::string FReal = "0", FImag = "0";
};

TIntfRef<TMappingCorner> CreateMappingCorner(TMapping& mapping, int index);

// The number and colour adapters: they start and end picks of the eyedropper for their controls.
class TAnimationEyedropAdapter : public TWithInterfaces<TAnimationAdapter, IEyedropSubject> {
public:
  ~TAnimationEyedropAdapter() override;

  std::uint8_t GetState() override;
  // IEyedropSubject (the colour adapter answers through its own subject too)
  void Stop() override { CancelPick(); }
  void StartExplore() override;
  void StartEyedrop() override;
  void CancelPick();
  bool Picking() const { return FPickFlags & pfPicking; }
  bool ShowsPreview() const { return FPickFlags & pfPreview; }

protected:
  static constexpr uint8_t pfPicking = 1, pfPreview = 2, pfNoRefresh = 4, pfDestroying = 8;
  void* FindInterface(const TGuid& iid) override;
  void Changed() override;
  bool WritesBlocked() const override { return Picking(); }
  void Written() override { Rebind(); }
  virtual void StartPick(uint8_t kind) = 0;
  // Hands the subject to the controls again, which read everything anew.
  virtual void Rebind() = 0;
  // The controls learn which pick is in progress (0 none).
  virtual void ShowPickState(uint8_t kind) = 0;
  virtual void EnableLabels(bool enabled) = 0;
  // The report of a pick: sets the flags, tells the controls, and on a final pick writes the value
  // through write (the pick has ended by then, so the write is not blocked).
  void PickReport(uint8_t code, const std::function<void()>& storePreview, const std::function<void()>& write);
  uint8_t FPickKind = 0;
  uint8_t FPickFlags = 0;
};

// An eyedrop adapter that is also the subject S of its controls, bound to values of the interface V: the
// subject's common part answers through the adapter, and what every such adapter does alike (finding its
// interfaces, taking values, comparing them, handing itself to its controls, enabling its labels) is here.
template <class S, class V>
class TSubjectAdapter : public TWithInterfaces<TAnimationEyedropAdapter, S> {
public:
  bool IsKeyFrame() override { return TAnimationAdapter::IsKeyFrame(); }
  std::uint8_t GetState() override { return TAnimationEyedropAdapter::GetState(); }
  void GoToNextKey() override { TAnimationAdapter::GoToNextKey(); }
  void GoToPreviousKey() override { TAnimationAdapter::GoToPreviousKey(); }
  void SetKeyFrame(bool on) override { TAnimationAdapter::SetKeyFrame(on); }

protected:
  TSubjectAdapter(std::vector<QWidget*> controls, std::vector<QWidget*> labels);
  void* FindInterface(const TGuid& iid) override;
  bool Accepts(IInterface* value) override { return QueryIntf<V>(value).Get() != nullptr; }
  bool ValuesDiffer() override;
  // Whether two bound values show alike.
  virtual bool SameValue(V& first, V& other) = 0;
  void Rebind() override;
  void ShowPickState(uint8_t kind) override;
  void EnableLabels(bool enabled) override;
  // The first bound value; call only while one is bound.
  TIntfRef<V> First() const { return QueryIntf<V>(this->FValues.front().Get()); }
  std::vector<QPointer<QWidget>> FControls, FLabels;
};

extern template class TSubjectAdapter<IAnimationScalarSubject, IOrdinalValue>;
extern template class TSubjectAdapter<IAnimationScalarSubject, IFloatValue>;
extern template class TSubjectAdapter<IAnimationComplexSubject, IComplexValue>;
extern template class TSubjectAdapter<IAnimationColorSubject, IColorValue>;

// Ordinal values (ints, bools, choices, functions) on an edit, combo box, check box or track bar.
class TAnimationOrdinalAdapter final : public TSubjectAdapter<IAnimationScalarSubject, IOrdinalValue> {
public:
  TAnimationOrdinalAdapter(QWidget* control, QWidget* label) : TSubjectAdapter({control}, {label}) {}

  // The control shows value - offset (never below 0 when an offset is given) and an edit writes text + offset.
  void AddObject(IInterface* value, uint32_t flags = 0, int32_t offset = 0);
  std::string GetText() override;
  bool IsValidText(const std::string& text) override;
  void SetText(const std::string& text) override;

protected:
  bool SameValue(IOrdinalValue& first, IOrdinalValue& other) override { return first.GetValue() == other.GetValue(); }
  void StartPick(uint8_t kind) override;

private:
  int32_t FOffset = 0;
  int32_t FPreview = 0;
};

class TAnimationFloatAdapter final : public TSubjectAdapter<IAnimationScalarSubject, IFloatValue> {
public:
  TAnimationFloatAdapter(QWidget* control, QWidget* label) : TSubjectAdapter({control}, {label}) {}

  std::string GetText() override;
  bool IsValidText(const std::string& text) override;
  void SetText(const std::string& text) override;

protected:
  bool SameValue(IFloatValue& first, IFloatValue& other) override { return first.GetText() == other.GetText(); }
  void StartPick(uint8_t kind) override;

private:
  std::string FPreview;
};

class TAnimationComplexAdapter final : public TSubjectAdapter<IAnimationComplexSubject, IComplexValue> {
public:
  TAnimationComplexAdapter(TAnimationComplexEdit* realEdit, TAnimationComplexEdit* imagEdit, QWidget* realLabel,
                           QWidget* imagLabel)
      : TSubjectAdapter({realEdit, imagEdit}, {realLabel, imagLabel}) {}

  std::string GetImagText() override;
  std::string GetRealText() override;
  bool IsValidImagText(const std::string& text) override;
  bool IsValidRealText(const std::string& text) override;
  void SetImagText(const std::string& text) override;
  void SetRealText(const std::string& text) override;
  void SetTexts(const std::string& real, const std::string& imaginary) override;

protected:
  bool SameValue(IComplexValue& first, IComplexValue& other) override;
  void StartPick(uint8_t kind) override;

private:
  std::string FPreviewReal, FPreviewImag;
};

class TAnimationColorAdapter final : public TSubjectAdapter<IAnimationColorSubject, IColorValue> {
public:
  TAnimationColorAdapter(TAnimationColorSelector* selector, QWidget* label) : TSubjectAdapter({selector}, {label}) {}

  void StopEyedropper() override { CancelPick(); }
  std::uint32_t GetColor() override;
  std::int32_t GetOpacity() override;
  void SetColor(std::uint32_t color, std::int32_t opacity) override;
  void StartEyedropper() override { StartEyedrop(); }

protected:
  void* FindInterface(const TGuid& iid) override;
  bool SameValue(IColorValue& first, IColorValue& other) override;
  void StartPick(uint8_t kind) override;
  void ShowPickState(uint8_t kind) override;

private:
  uint32_t FPreview = 0;
};

// A key editor's subject bound to plain integers; an edit goes to the callback, not to a document.
class TAnimationOrdinalDirectAdapter final : public TWithInterfaces<TInterfacedObject, IAnimationScalarSubject> {
public:
  using TCallback = std::function<void(IAnimationScalarSubject* subject, int32_t value)>;
  TAnimationOrdinalDirectAdapter(QWidget* control, QWidget* label, int32_t minimum, int32_t maximum, TCallback callback);

  void BeginUpdate();
  void EndUpdate();
  void Reset();
  void AddValue(int32_t value);

  bool IsKeyFrame() override { return false; }
  std::uint8_t GetState() override;
  void GoToNextKey() override {}
  void GoToPreviousKey() override {}
  void SetKeyFrame(bool) override {}
  std::string GetText() override;
  bool IsValidText(const std::string& text) override;
  void SetText(const std::string& text) override;

protected:
  void* FindInterface(const TGuid& iid) override;

private:
  QPointer<QWidget> FControl, FLabel;
  int32_t FMinimum, FMaximum;
  TCallback FCallback;
  int32_t FUpdateLevel = 0;
  bool FHasValue = false;
  bool FMixed = false;
  int32_t FValue = 0;
};

// Adapters rebound together.
class TAnimationAdapterGroup final : public TInterfacedObject {
public:
  void BeginUpdate();
  void EndUpdate();
  void Add(IAnimationAdapter* adapter);
  void Remove(IAnimationAdapter* adapter);

private:
  std::vector<TIntfRef<IAnimationAdapter>> FAdapters;
};

// The factories: each adapter hands itself to its control(s) at once (an unbound control is empty and
// disabled) and joins the current group when one is set.
TIntfRef<TAnimationAdapterGroup> CreateAdapterGroup();
void SetCurrentAdapterGroup(TAnimationAdapterGroup* group);
TIntfRef<TAnimationOrdinalAdapter> CreateOrdinalAdapter(QWidget* control, QWidget* label);
TIntfRef<TAnimationFloatAdapter> CreateFloatAdapter(QWidget* control, QWidget* label);
TIntfRef<TAnimationComplexAdapter> CreateComplexAdapter(TAnimationComplexEdit* realEdit, TAnimationComplexEdit* imagEdit,
                                                        QWidget* realLabel, QWidget* imagLabel);
TIntfRef<TAnimationColorAdapter> CreateColorAdapter(TAnimationColorSelector* selector, QWidget* label);
TIntfRef<TAnimationOrdinalDirectAdapter> CreateOrdinalDirectAdapter(QWidget* control, QWidget* label, int32_t minimum,
                                                                    int32_t maximum,
                                                                    TAnimationOrdinalDirectAdapter::TCallback callback);

// Hands a scalar subject to whichever animation-aware scalar control the widget is.
void SetScalarSubject(QWidget* control, IAnimationScalarSubject* subject);

}  // namespace zv
