#include "ui/animation/TimelineBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <optional>

#include "foundation/anim/AnimClasses.h"
#include "foundation/anim/GenValues.h"
#include "foundation/GenColor.h"
#include "framework/controls/AnimCtrls.h"
#include "ui/animation/TimelineView.h"
#include "ui/animation/core/TimelineEdits.h"
#include "ui/base/ColorForm.h"

namespace zv {

namespace {

TTimelineEditorKind RowKind(TTimelineNode& row) {
  IAnimatedObject* value = row.GetAnimatedObject();
  if (row.Selection() == tsWhole || value == nullptr) return TTimelineEditorKind::Range;
  if (QueryIntf<IOrdinalValue>(value)) {
    if (!row.GetChoices().empty()) return TTimelineEditorKind::Enum;
    return row.IsBoolean() ? TTimelineEditorKind::Bool : TTimelineEditorKind::Int;
  }
  if (QueryIntf<IFloatValue>(value)) return TTimelineEditorKind::Float;
  if (QueryIntf<IComplexValue>(value)) return TTimelineEditorKind::Complex;
  if (QueryIntf<IColorValue>(value)) return TTimelineEditorKind::Color;
  return TTimelineEditorKind::Range;
}

// A whole number in the frame fields' range, or none.
std::optional<int32_t> FrameText(const QString& text) {
  bool ok = false;
  const qlonglong value = text.trimmed().toLongLong(&ok);
  if (!ok || value < -2147483647 || value > 2147483647) return std::nullopt;
  return static_cast<int32_t>(value);
}

// The up-down of a frame field: a click steps the field's number by one within -32768..32767 and
// applies it at once. Between clicks it keeps the last number the field showed, so a field left empty
// (the selection's frames differ) steps from there.
class TFrameUpDown final : public QWidget {
public:
  TFrameUpDown(QLineEdit* edit, std::function<void()> apply, QWidget* parent)
      : QWidget(parent), FEdit(edit), FApply(std::move(apply)) {
    setObjectName(edit->objectName() + QStringLiteral("UpDown"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const bool up : {true, false}) {
      auto* button = new QToolButton(this);
      button->setObjectName(up ? QStringLiteral("Up") : QStringLiteral("Down"));
      button->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
      button->setAutoRepeat(true);
      button->setFocusPolicy(Qt::NoFocus);
      button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
      button->setFixedWidth(16);
      column->addWidget(button);
      connect(button, &QToolButton::clicked, this, [this, up] { Step(up ? 1 : -1); });
    }
    setFixedWidth(16);
  }
  // After each refresh: the field's enabled state and, when it shows a number, that position.
  void Sync() {
    setEnabled(FEdit->isEnabled());
    if (const std::optional<int32_t> frame = FrameText(FEdit->text())) FPosition = std::clamp(*frame, Least, Most);
  }
  int32_t Position() const { return FPosition; }

private:
  static constexpr int32_t Least = -32768, Most = 32767;
  void Step(int32_t delta) {
    FPosition = std::clamp(FPosition + delta, Least, Most);
    FEdit->setText(QString::number(FPosition));
    FApply();
  }
  QLineEdit* FEdit;
  std::function<void()> FApply;
  int32_t FPosition = 0;
};

// The common value of the list, or none when they differ (or it is empty).
template <class T, class F>
std::optional<T> Common(const std::vector<IAnimationKey*>& keys, F read) {
  std::optional<T> result;
  for (IAnimationKey* key : keys) {
    const T value = read(key);
    if (result && *result != value) return std::nullopt;
    result = value;
  }
  return result;
}

// An interpolation curve in the text colour, drawn anew at single and double scale.
QIcon CurveIcon(int kind, bool out, const QColor& ink) {
  QIcon icon;
  for (const qreal scale : {1.0, 2.0}) {
    QPixmap pixmap(QSize(16, 16) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 1.5));
    QPainterPath path;
    // The curve leaves (out) or enters (in) the key at the marked end.
    const qreal keyX = out ? 2 : 14, otherX = out ? 14 : 2;
    if (kind == ikNone) {
      path.moveTo(keyX, out ? 12 : 4);
      path.lineTo(otherX, out ? 12 : 4);
    } else if (kind == ikLinear) {
      path.moveTo(2, 13);
      path.lineTo(14, 3);
    } else {
      path.moveTo(2, 13);
      path.cubicTo(8, 13, 8, 3, 14, 3);
    }
    painter.drawPath(path);
    painter.setBrush(ink);
    painter.drawEllipse(QPointF(keyX, kind == ikNone ? (out ? 12 : 4) : (keyX < 8 ? 13 : 3)), 2, 2);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QComboBox* KindCombo(QWidget* parent, bool out) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(out ? QStringLiteral("InterpolationOut") : QStringLiteral("InterpolationIn"));
  const char* const hints[] = {"None", "Linear", "Smooth"};
  const QColor ink = combo->palette().color(QPalette::Text);
  for (int kind = 0; kind < 3; ++kind) combo->addItem(CurveIcon(kind, out, ink), QString(), kind);
  for (int kind = 0; kind < 3; ++kind) combo->setItemData(kind, QString::fromLatin1(hints[kind]), Qt::ToolTipRole);
  // As high as the frame field beside it, in any font: the bar's lines are that high.
  combo->setFixedSize(49, 21);
  return combo;
}

// The room around an editor's line of controls and between its lines.
constexpr int EditorMargin = 4, EditorBottom = 3, EditorLineSpacing = 2;

int FlowWidth(const QWidget* widget) {
  return widget->minimumWidth() == widget->maximumWidth() ? widget->maximumWidth() : widget->sizeHint().width();
}
int FlowHeight(const QWidget* widget) {
  return widget->minimumHeight() == widget->maximumHeight() ? widget->maximumHeight() : widget->sizeHint().height();
}

// Controls that never part: a field and its up-down, which touch. A piece of one control is that
// control alone.
using TFlowPiece = std::vector<QWidget*>;
using TFlowGroup = std::vector<TFlowPiece>;

int PieceWidth(const TFlowPiece& piece) {
  int width = 0;
  for (QWidget* widget : piece) width += FlowWidth(widget);
  return width;
}

// The group's pieces with their shown controls, without the pieces that show none.
std::vector<TFlowPiece> ShownPieces(const TFlowGroup& group) {
  std::vector<TFlowPiece> shown;
  for (const TFlowPiece& piece : group) {
    TFlowPiece visible;
    for (QWidget* widget : piece)
      if (widget->isVisibleTo(widget->parentWidget())) visible.push_back(widget);
    if (!visible.empty()) shown.push_back(std::move(visible));
  }
  return shown;
}

// The least width in which the groups show every control whole: their widest piece's.
int FlowMinimumWidth(const std::vector<TFlowGroup>& groups) {
  int widest = 0;
  for (const TFlowGroup& group : groups)
    for (const TFlowPiece& piece : ShownPieces(group)) widest = std::max(widest, PieceWidth(piece));
  return widest + 2 * EditorMargin;
}

// Groups of controls left to right in the given width, each group whole on one line: a group that does
// not fit beside the one before starts the next line, and a group wider than a whole line breaks
// between its pieces, never inside one. A control is as wide as it is fixed to, else as its text
// needs; a line is as high as its highest control, on whose middle the others sit. Returns the height
// taken; places the controls only when asked.
int FlowGroups(const std::vector<TFlowGroup>& groups, int width, bool place) {
  constexpr int Spacing = 4, GroupSpacing = 20;
  std::vector<std::vector<std::pair<QWidget*, int>>> lines(1);
  int right = EditorMargin;
  for (const TFlowGroup& group : groups) {
    const std::vector<TFlowPiece> shown = ShownPieces(group);
    if (shown.empty()) continue;
    int groupWidth = -Spacing;
    for (const TFlowPiece& piece : shown) groupWidth += PieceWidth(piece) + Spacing;
    int left = lines.back().empty() ? EditorMargin : right + GroupSpacing;
    if (!lines.back().empty() && left + groupWidth > width - EditorMargin) {
      lines.emplace_back();
      left = EditorMargin;
    }
    for (const TFlowPiece& piece : shown) {
      if (left > EditorMargin && left + PieceWidth(piece) > width - EditorMargin && groupWidth > width - 2 * EditorMargin) {
        lines.emplace_back();
        left = EditorMargin;
      }
      for (QWidget* widget : piece) {
        lines.back().emplace_back(widget, left);
        left += FlowWidth(widget);
      }
      left += Spacing;
    }
    right = left - Spacing;
  }
  int top = EditorMargin;
  for (const auto& line : lines) {
    int height = 0;
    for (const auto& [widget, left] : line) height = std::max(height, FlowHeight(widget));
    if (place)
      for (const auto& [widget, left] : line)
        widget->setGeometry(left, top + (height - FlowHeight(widget)) / 2, FlowWidth(widget), FlowHeight(widget));
    top += height + EditorLineSpacing;
  }
  return top - EditorLineSpacing + EditorBottom;
}

// ---- range editor

class TTimelineRangeEditor final : public TTimelineEditor {
public:
  explicit TTimelineRangeEditor(QWidget* parent) : TTimelineEditor(parent) {
    auto* beginLabel = new QLabel(QStringLiteral("&Begin Frame:"), this);
    FBegin = new QLineEdit(this);
    FBegin->setObjectName(QStringLiteral("BeginFrame"));
    beginLabel->setBuddy(FBegin);
    auto* endLabel = new QLabel(QStringLiteral("&End Frame:"), this);
    FEnd = new QLineEdit(this);
    FEnd->setObjectName(QStringLiteral("EndFrame"));
    endLabel->setBuddy(FEnd);
    FExponential = new QCheckBox(QStringLiteral("&Exponential interpolation"), this);
    FExponential->setObjectName(QStringLiteral("Exponential"));
    for (QLineEdit* edit : {FBegin, FEnd}) edit->setFixedWidth(57);
    FBeginUpDown = new TFrameUpDown(FBegin, [this] { ApplyEnd(false); }, this);
    FEndUpDown = new TFrameUpDown(FEnd, [this] { ApplyEnd(true); }, this);
    for (QWidget* upDown : {static_cast<QWidget*>(FBeginUpDown), static_cast<QWidget*>(FEndUpDown)})
      upDown->setFixedHeight(FBegin->sizeHint().height());
    // Each caption whole, in any font: what does not fit beside goes on a line below, a field always
    // with its up-down.
    FGroups = {{{beginLabel}, {FBegin, FBeginUpDown}}, {{endLabel}, {FEnd, FEndUpDown}}, {{FExponential}}};
    connect(FBegin, &QLineEdit::editingFinished, this, [this] { ApplyEnd(false); });
    connect(FEnd, &QLineEdit::editingFinished, this, [this] { ApplyEnd(true); });
    connect(FExponential, &QCheckBox::clicked, this, [this](bool on) {
      Apply([&] {
        for (TTimelineNode* row : Rows)
          if (IAnimatedObject* value = row->GetAnimatedObject()) value->SetExponential(on);
      });
    });
  }
  TTimelineEditorKind Kind() const override { return TTimelineEditorKind::Range; }
  int HeightFor(int width) const override { return FlowGroups(FGroups, width, false); }
  int MinimumWidth() const override { return FlowMinimumWidth(FGroups); }
  void Layout() override { FlowGroups(FGroups, width(), true); }

  void Refresh() override {
    std::optional<int32_t> first, last;
    bool firstMixed = false, lastMixed = false, canExponential = false;
    std::optional<bool> exponential;
    bool exponentialMixed = false;
    for (TTimelineNode* row : Rows) {
      IAnimatedRange* range = row->GetAnimated();
      if (range == nullptr) continue;
      if (range->GetLastKeyFrame() >= range->GetFirstKeyFrame()) {
        firstMixed |= first && *first != range->GetFirstKeyFrame();
        lastMixed |= last && *last != range->GetLastKeyFrame();
        first = range->GetFirstKeyFrame();
        last = range->GetLastKeyFrame();
      }
      IAnimatedObject* value = row->GetAnimatedObject();
      if (value && (value->GetCapabilities() & acExponential)) {
        canExponential = true;
        exponentialMixed |= exponential && *exponential != value->GetExponential();
        exponential = value->GetExponential();
      }
    }
    SetText(FBegin, first && !firstMixed ? QString::number(*first) : QString());
    SetText(FEnd, last && !lastMixed ? QString::number(*last) : QString());
    FBegin->setEnabled(first.has_value());
    FEnd->setEnabled(last.has_value());
    FExponential->setEnabled(canExponential);
    if (FExponential->isVisibleTo(this) != canExponential) {
      FExponential->setVisible(canExponential);
      Layout();
    }
    FExponential->setCheckState(exponentialMixed ? Qt::PartiallyChecked
                                                 : exponential.value_or(false) ? Qt::Checked : Qt::Unchecked);
    FBeginUpDown->Sync();
    FEndUpDown->Sync();
  }

private:
  static void SetText(QLineEdit* edit, const QString& text) {
    if (!edit->hasFocus() || edit->text() != text) edit->setText(text);
  }
  void ApplyEnd(bool last) {
    const std::optional<int32_t> frame = FrameText(last ? FEnd->text() : FBegin->text());
    if (!frame) {
      Refresh();
      return;
    }
    Apply([&] {
      for (TTimelineNode* row : Rows) {
        IAnimatedRange* range = row->GetAnimated();
        if (range == nullptr || range->GetLastKeyFrame() < range->GetFirstKeyFrame()) continue;
        if ((last ? range->GetLastKeyFrame() : range->GetFirstKeyFrame()) == *frame) continue;
        last ? SetRowEnd(*row, *frame, TimePerFrame) : SetRowBegin(*row, *frame, TimePerFrame);
      }
    });
  }
  QLineEdit* FBegin;
  QLineEdit* FEnd;
  TFrameUpDown* FBeginUpDown;
  TFrameUpDown* FEndUpDown;
  QCheckBox* FExponential;
  std::vector<TFlowGroup> FGroups;
};

// ---- key editors: frame, interpolation on both sides and, by kind, the value

class TTimelineKeyEditor final : public TTimelineEditor {
public:
  TTimelineKeyEditor(QWidget* parent, TTimelineEditorKind kind, TTimelineNode* firstRow)
      : TTimelineEditor(parent), FKind(kind) {
    auto* frameLabel = new QLabel(QStringLiteral("&Frame:"), this);
    FFrame = new QLineEdit(this);
    FFrame->setObjectName(QStringLiteral("KeyFrame"));
    frameLabel->setBuddy(FFrame);
    // Each caption at least its text's width: the controls after it move right in a large font.
    const auto captionWidth = [](QLabel* label) { return std::max(41, label->sizeHint().width()); };
    frameLabel->setGeometry(4, 7, captionWidth(frameLabel), 17);
    FFrame->setGeometry(frameLabel->geometry().right() + 3, 4, 61, 21);
    FFrameUpDown = new TFrameUpDown(FFrame, [this] { ApplyFrame(); }, this);
    FFrameUpDown->setGeometry(FFrame->geometry().right() + 1, 4, 16, 21);
    FValueLeft = std::max(140, FFrameUpDown->geometry().right() + 20);
    FIn = KindCombo(this, false);
    FOut = KindCombo(this, true);
    connect(FFrame, &QLineEdit::editingFinished, this, [this] { ApplyFrame(); });
    connect(FIn, &QComboBox::activated, this, [this](int kind) { Apply([&] { SetKeyKinds(Keys, 0, kind); }); });
    connect(FOut, &QComboBox::activated, this, [this](int kind) { Apply([&] { SetKeyKinds(Keys, 1, kind); }); });
    if (kind == TTimelineEditorKind::KeyOnly) return;
    FValueLabel = new QLabel(QStringLiteral("&Value:"), this);
    FValueLabel->resize(captionWidth(FValueLabel), 17);
    switch (kind) {
      case TTimelineEditorKind::Enum: {
        FChoice = new QComboBox(this);
        FChoice->setObjectName(QStringLiteral("KeyValue"));
        FChoiceOffset = firstRow->GetChoiceOffset();
        for (const std::string& name : firstRow->GetChoices()) FChoice->addItem(QString::fromStdString(name));
        connect(FChoice, &QComboBox::activated, this, [this](int index) {
          Apply([&] {
            for (IAnimationKey* key : Keys)
              if (auto value = QueryIntf<IOrdinalValue>(key)) value->SetValue(index + FChoiceOffset);
          });
        });
        FValueLabel->setBuddy(FChoice);
        break;
      }
      case TTimelineEditorKind::Bool:
        FCheck = new QCheckBox(QString::fromStdString(firstRow->GetCaption()), this);
        FCheck->setObjectName(QStringLiteral("KeyValue"));
        connect(FCheck, &QCheckBox::clicked, this, [this](bool on) {
          Apply([&] {
            for (IAnimationKey* key : Keys)
              if (auto value = QueryIntf<IOrdinalValue>(key)) value->SetValue(on ? 1 : 0);
          });
        });
        FValueLabel->setBuddy(FCheck);
        break;
      case TTimelineEditorKind::Color:
        // The program's colour selector: a click, or the Value caption's letter, opens Select Color.
        // What the dialog shows stays on the selector; its OK writes every selected key at once.
        FColor = new TAnimationColorSelector(this);
        FColor->setObjectName(QStringLiteral("KeyValue"));
        FColor->SetPreviewEnabled(false);
        FColor->OnChange = [this] { WriteColor(); };
        // OK writes the keys, then ends the layers' colour changes: one undo step.
        FColor->OnSelect = [this] {
          // A copy: the editor may go while the dialog shows.
          const TTimelineApply change = Change;
          const auto select = [selector = QPointer<TAnimationColorSelector>(FColor)] {
            if (selector) AnimationColorDialog().Select(*selector);
          };
          change ? change(select) : select();
        };
        FValueLabel->setBuddy(FColor);
        break;
      case TTimelineEditorKind::Complex:
        FImag = new QLineEdit(this);
        FImag->setObjectName(QStringLiteral("KeyImag"));
        connect(FImag, &QLineEdit::editingFinished, this, [this] { WriteText(); });
        [[fallthrough]];
      default:
        FEdit = new QLineEdit(this);
        FEdit->setObjectName(QStringLiteral("KeyValue"));
        connect(FEdit, &QLineEdit::editingFinished, this, [this] { WriteText(); });
        FValueLabel->setBuddy(FEdit);
        break;
    }
    // Tab runs from the frame and the in kind through the value (real before imaginary) to the out kind.
    QWidget* last = FIn;
    for (QWidget* control : {ValueControl(), static_cast<QWidget*>(FImag)})
      if (control) {
        QWidget::setTabOrder(last, control);
        last = control;
      }
    QWidget::setTabOrder(last, FOut);
  }
  TTimelineEditorKind Kind() const override { return FKind; }
  // The frame with its up-down, and the value's part on a line of its own with some room for the value.
  int MinimumWidth() const override {
    return std::max(FFrameUpDown->geometry().right() + 1 + EditorMargin, EditorMargin + ValueWidth());
  }

  // The value's part (its caption, the in kind, the value and the out kind) sits beside the frame while
  // the value keeps some room there, else on a line of its own below.
  int HeightFor(int width) const override {
    return ValueBelow(width) ? 2 * (21 + EditorLineSpacing) + EditorMargin + EditorBottom - EditorLineSpacing
                             : EditorMargin + 21 + EditorBottom;
  }
  void Layout() override {
    const bool below = ValueBelow(width());
    const int partLeft = below ? EditorMargin : FValueLeft, top = below ? EditorMargin + 21 + EditorLineSpacing : 4;
    if (FValueLabel) {
      FValueLabel->move(partLeft, top + 3);
      FIn->move(FValueLabel->geometry().right() + 1, top);
    } else {
      FIn->move(partLeft + 40, top);
    }
    FOut->move(width() - 4 - FOut->width(), top);
    const int left = FIn->geometry().right() + 9, right = FOut->x() - 8;
    const int span = std::max(right - left, MinValueWidth);
    if (FImag) {
      const int half = (span - 8) / 2;
      FEdit->setGeometry(left, top, half, 21);
      FImag->setGeometry(left + half + 8, top, half, 21);
    } else if (QWidget* control = ValueControl()) {
      control->setGeometry(left, FCheck ? top + 2 : top, span, FCheck ? 17 : 21);
    }
  }

  void Refresh() override {
    const auto frame = Common<int32_t>(Keys, [](IAnimationKey* key) { return key->GetFrame(); });
    if (!FFrame->hasFocus()) FFrame->setText(frame ? QString::number(*frame) : QString());
    const auto in = Common<int>(Keys, [](IAnimationKey* key) { return int{key->GetInKind()}; });
    const auto out = Common<int>(Keys, [](IAnimationKey* key) { return int{key->GetOutKind()}; });
    FIn->setCurrentIndex(in.value_or(-1));
    FOut->setCurrentIndex(out.value_or(-1));
    FFrameUpDown->Sync();
    if (FChoice) {
      const auto value = Common<int32_t>(Keys, [](IAnimationKey* key) { return QueryIntf<IOrdinalValue>(key)->GetValue(); });
      FChoice->setCurrentIndex(value ? *value - FChoiceOffset : -1);
    } else if (FCheck) {
      const auto value = Common<int32_t>(Keys, [](IAnimationKey* key) { return QueryIntf<IOrdinalValue>(key)->GetValue(); });
      FCheck->setCheckState(!value ? Qt::PartiallyChecked : *value ? Qt::Checked : Qt::Unchecked);
    } else if (FColor) {
      // The first key's colour, as a colour row shows the first of the values it edits.
      if (!Keys.empty()) {
        const TPackedColor packed = QueryIntf<IColorValue>(Keys.front())->GetColor();
        FColor->SetColor(ColorRefToQColor(PackedToColor(packed)));
        FColor->SetOpacity(PackedAlpha(packed));
      }
    } else if (FImag) {
      const auto re = Common<std::string>(Keys, [](IAnimationKey* key) { return QueryIntf<IComplexValue>(key)->GetRealText(); });
      const auto im = Common<std::string>(Keys, [](IAnimationKey* key) { return QueryIntf<IComplexValue>(key)->GetImagText(); });
      if (!FEdit->hasFocus()) FEdit->setText(QString::fromStdString(re.value_or("")));
      if (!FImag->hasFocus()) FImag->setText(QString::fromStdString(im.value_or("")));
    } else if (FEdit) {
      const auto text = Common<std::string>(Keys, [](IAnimationKey* key) { return dynamic_cast<TAnimationKey&>(*key).GetValueText(); });
      if (!FEdit->hasFocus()) FEdit->setText(QString::fromStdString(text.value_or("")));
    }
  }

private:
  void ApplyFrame() {
    const std::optional<int32_t> frame = FrameText(FFrame->text());
    const std::optional<int32_t> shown = Common<int32_t>(Keys, [](IAnimationKey* key) { return key->GetFrame(); });
    if (frame && frame != shown) Apply([&] { SetKeyFrames(Keys, *frame, TimePerFrame); });
    Refresh();
  }
  static constexpr int MinValueWidth = 20;
  // The value's part from its caption to the bar's right edge, with the least room for the value.
  int ValueWidth() const {
    const int caption = FValueLabel ? FValueLabel->width() : 40;
    return caption + FIn->width() + 9 + MinValueWidth + 8 + FOut->width() + 4;
  }
  bool ValueBelow(int width) const { return FValueLeft + ValueWidth() > width; }
  QWidget* ValueControl() const {
    if (FChoice) return FChoice;
    if (FCheck) return FCheck;
    if (FColor) return FColor;
    return FEdit;
  }
  void WriteText() {
    if (FImag) {
      const std::string re = FEdit->text().toStdString(), im = FImag->text().toStdString();
      if (re.empty() || im.empty()) return;
      Apply([&] {
        for (IAnimationKey* key : Keys)
          if (auto value = QueryIntf<IComplexValue>(key)) value->SetTexts(re, im);
      });
      return;
    }
    const std::string text = FEdit->text().trimmed().toStdString();
    const auto shown = Common<std::string>(Keys, [](IAnimationKey* key) { return dynamic_cast<TAnimationKey&>(*key).GetValueText(); });
    if (text.empty() || text == shown) return;
    try {
      Apply([&] {
        for (IAnimationKey* key : Keys) dynamic_cast<TAnimationKey&>(*key).SetValueText(text);
      });
    } catch (const std::exception&) {
      // A text the value cannot read changes nothing; the field shows the value again.
    }
    Refresh();
  }
  void WriteColor() {
    const TPackedColor packed =
        PackColor(QColorToColorRef(FColor->Color()), static_cast<uint8_t>(std::clamp(FColor->Opacity(), 0, 255)));
    Apply([&] {
      for (IAnimationKey* key : Keys)
        if (auto value = QueryIntf<IColorValue>(key)) value->SetColor(packed);
    });
  }

  TTimelineEditorKind FKind;
  int FValueLeft;
  QLineEdit* FFrame;
  TFrameUpDown* FFrameUpDown;
  QComboBox* FIn;
  QComboBox* FOut;
  QLabel* FValueLabel = nullptr;
  QLineEdit* FEdit = nullptr;
  QLineEdit* FImag = nullptr;
  QComboBox* FChoice = nullptr;
  int32_t FChoiceOffset = 0;
  QCheckBox* FCheck = nullptr;
  TAnimationColorSelector* FColor = nullptr;
};

}  // namespace

TTimelineEditorKind ChooseTimelineEditor(const std::vector<TTimelineNode*>& rows) {
  std::optional<TTimelineEditorKind> kind;
  std::vector<std::string> choices;
  bool sameChoices = true;
  for (TTimelineNode* row : rows) {
    if (row->Selection() == tsNone) continue;
    const TTimelineEditorKind rowKind = RowKind(*row);
    if (rowKind == TTimelineEditorKind::Enum) {
      if (choices.empty()) choices = row->GetChoices();
      sameChoices = sameChoices && choices == row->GetChoices();
    }
    if (!kind)
      kind = rowKind;
    else if (*kind == rowKind || *kind == TTimelineEditorKind::Range)
      continue;
    else if (rowKind == TTimelineEditorKind::Range)
      kind = TTimelineEditorKind::Range;
    else
      kind = TTimelineEditorKind::KeyOnly;
  }
  if (!kind) return TTimelineEditorKind::None;
  if (*kind == TTimelineEditorKind::Enum && !sameChoices) return TTimelineEditorKind::KeyOnly;
  return *kind;
}

TTimelineBar::TTimelineBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TimelineBar"));
  connect(qApp, &QApplication::focusChanged, this, [this] { ScopeMnemonics(); });
  qApp->installEventFilter(this);
}

TTimelineBar::~TTimelineBar() { qApp->removeEventFilter(this); }

namespace {

// The caption without its mnemonic: "&End Frame:" shows as "End Frame:", "R&&D" stays.
QString ShownWithoutMnemonic(const QString& caption) {
  QString plain;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size() && caption[i + 1] != QLatin1Char('&')) continue;
    plain += caption[i];
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) plain += caption[++i];
  }
  return plain;
}

}  // namespace

namespace {

const char* const MnemonicProperty = "zvMnemonicCaption";

// The caption a control was given, with its mnemonic.
QString MnemonicCaption(const QWidget* widget, const QString& shown) {
  const QVariant stored = widget->property(MnemonicProperty);
  return stored.isValid() ? stored.toString() : shown;
}

}  // namespace

bool TTimelineBar::FocusInside() const {
  // The tool window the bar sits in: docked, it shares the main window, whose menu letters must win
  // while the focus is elsewhere.
  const QWidget* scope = this;
  for (const QWidget* up = parentWidget(); up; up = up->parentWidget())
    if (up->inherits("zv::TToolForm")) scope = up;
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == scope || scope->isAncestorOf(focus));
}

QWidget* TTimelineBar::MnemonicTarget(const QKeyEvent& key) const {
  if (!FEditor || !FEditor->isVisible() || key.modifiers() != Qt::AltModifier) return nullptr;
  const QKeySequence pressed(QKeyCombination(Qt::AltModifier, static_cast<Qt::Key>(key.key())));
  // The editor's captions in their order; a letter two of them share goes to the one after the
  // control that has the focus, so pressing it again reaches the next.
  std::vector<QWidget*> owners;
  for (QWidget* widget : FEditor->findChildren<QWidget*>()) {
    QString caption;
    if (const auto* label = qobject_cast<QLabel*>(widget); label && label->buddy())
      caption = MnemonicCaption(label, label->text());
    else if (const auto* button = qobject_cast<QAbstractButton*>(widget))
      caption = MnemonicCaption(button, button->text());
    if (!caption.isEmpty() && widget->isVisible() && QKeySequence::mnemonic(caption) == pressed) owners.push_back(widget);
  }
  const auto target = [](QWidget* owner) {
    const auto* label = qobject_cast<QLabel*>(owner);
    return label ? label->buddy() : owner;
  };
  // A field that cannot take the focus leaves the letter to the menus.
  std::erase_if(owners, [&](QWidget* owner) { return !target(owner)->isEnabled(); });
  for (size_t i = 0; i < owners.size(); ++i)
    if (target(owners[i]) == QApplication::focusWidget() && i + 1 < owners.size()) return owners[i + 1];
  return owners.empty() ? nullptr : owners.front();
}

bool TTimelineBar::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // While the focus is in the Timeline, its captions' letters win over the main window's menus (Alt+E
  // is End Frame there, not Edit): the key is claimed before it becomes a shortcut, then acted on.
  if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress) && watched == QApplication::focusWidget() &&
      FocusInside())
    if (QWidget* owner = MnemonicTarget(*static_cast<QKeyEvent*>(event))) {
      event->accept();
      if (type == QEvent::KeyPress) {
        if (auto* label = qobject_cast<QLabel*>(owner)) {
          // A caption moves the focus to its field; the colour selector then opens Select Color, once
          // the key has gone.
          QWidget* field = label->buddy();
          field->setFocus(Qt::ShortcutFocusReason);
          if (auto* selector = qobject_cast<TAnimationColorSelector*>(field))
            QMetaObject::invokeMethod(selector, [selector] { selector->DoSelect(); }, Qt::QueuedConnection);
        } else if (auto* button = qobject_cast<QAbstractButton*>(owner)) {
          // A check box's own letter focuses and toggles it.
          button->setFocus(Qt::ShortcutFocusReason);
          button->click();
        }
      }
      return true;
    }
  return QWidget::eventFilter(watched, event);
}

void TTimelineBar::ScopeMnemonics() {
  if (!FEditor) return;
  const bool inside = FocusInside();
  const char* const property = MnemonicProperty;
  const auto scoped = [&](QWidget* widget, const QString& text, const std::function<void(const QString&)>& set) {
    QVariant stored = widget->property(property);
    if (!stored.isValid()) {
      if (!text.contains(QLatin1Char('&'))) return;
      widget->setProperty(property, text);
      stored = text;
    }
    const QString caption = stored.toString(), shown = inside ? caption : ShownWithoutMnemonic(caption);
    if (text != shown) set(shown);
  };
  for (QLabel* label : FEditor->findChildren<QLabel*>())
    scoped(label, label->text(), [label](const QString& text) { label->setText(text); });
  for (QAbstractButton* button : FEditor->findChildren<QAbstractButton*>())
    scoped(button, button->text(), [button](const QString& text) { button->setText(text); });
}

int TTimelineBar::HeightFor(int width) const { return FEditor ? FEditor->HeightFor(width) : EditorMargin + 21 + EditorBottom; }

void TTimelineBar::Rebuild(const TTimelineView& view) {
  std::vector<TTimelineNode*> rows;
  for (TTimelineNode* row : view.Rows())
    if (row && row->Selection() != tsNone) rows.push_back(row);
  const TTimelineEditorKind kind = ChooseTimelineEditor(rows);
  // Choices and the check box's caption come from the first row: another first row, another editor.
  std::string signature;
  if (kind == TTimelineEditorKind::Enum || kind == TTimelineEditorKind::Bool) {
    signature = rows.front()->GetCaption() + '\n' + std::to_string(rows.front()->GetChoiceOffset());
    for (const std::string& name : rows.front()->GetChoices()) signature += '\n' + name;
  }
  const TTimelineEditorKind shown = FEditor ? FEditor->Kind() : TTimelineEditorKind::None;
  if (shown != kind || signature != FSignature) {
    // An edit of the editor itself may bring this rebuild: it goes once its slot has returned.
    if (FEditor) {
      // Hiding takes the focus from a field, which then applies its text: by now its rows may belong
      // to a document that is going (its window closes), so the editor goes with nothing to edit.
      FEditor->Rows.clear();
      FEditor->Keys.clear();
      FEditor->Apply = [](const std::function<void()>&) {};
      FEditor->Change = [](const std::function<void()>&) {};
      FEditor->hide();
      FEditor->deleteLater();
    }
    FEditor = nullptr;
    FSignature = signature;
    if (kind == TTimelineEditorKind::Range)
      FEditor = new TTimelineRangeEditor(this);
    else if (kind != TTimelineEditorKind::None)
      FEditor = new TTimelineKeyEditor(this, kind, rows.front());
    if (FEditor) {
      FEditor->setObjectName(QStringLiteral("TimelineEditor"));
      FEditor->Apply = [this](const std::function<void()>& work) { Apply ? Apply(work) : work(); };
      FEditor->Change = [this](const std::function<void()>& work) {
        if (OnBeginChange) OnBeginChange();
        const auto end = qScopeGuard([this] {
          if (OnEndChange) OnEndChange();
        });
        work();
      };
      FEditor->setGeometry(rect());
      FEditor->show();
      ScopeMnemonics();
    }
    // No editor any more: the strip gives back the room an editor took under the tree.
    if (!FEditor && OnEditorChanged) OnEditorChanged();
  }
  if (!FEditor) return;
  FEditor->TimePerFrame = FTimePerFrame;
  FEditor->Rows = rows;
  FEditor->Keys = kind == TTimelineEditorKind::Range ? std::vector<IAnimationKey*>() : SelectedKeys(rows);
  FEditor->Layout();
  FEditor->Refresh();
  if (OnEditorChanged) OnEditorChanged();
}

void TTimelineBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (FEditor) {
    FEditor->setGeometry(rect());
    FEditor->Layout();
  }
}

}  // namespace zv
