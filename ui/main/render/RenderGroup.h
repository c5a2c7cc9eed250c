#pragma once
// One group box of the render dialog. A group builds its controls, copies the dialog's values into
// them, and turns what the user does in them into values; what other groups show from its values the
// dialog refreshes when the group says so.
#include <QGroupBox>
#include <functional>
#include <string>

#include "framework/AdvMessageHook.h"

class QComboBox;
class QSpinBox;

namespace zv {

struct TRenderSettings;
struct TRenderSource;

class TRenderGroup : public QGroupBox {
  Q_OBJECT
public:
  TRenderGroup(const QString& title, TRenderSettings& values, const TRenderSource& source, QWidget* parent);

  // Copies the values into the controls; the handlers hold still meanwhile.
  void Load();

signals:
  // A value the space estimate depends on changed.
  void Changed();

protected:
  virtual void Fill() = 0;
  // The handler for what the user does, not for the boxes being filled; a failure shows in a message box.
  std::function<void()> Guarded(std::function<void()> handler);
  QComboBox* MakeCombo(const char* name, const QStringList& items, bool editable);
  QSpinBox* MakeSpin(const char* name, int low, int high);

  TRenderSettings& FValues;
  const TRenderSource& FSource;
  // True while the group shows values: the signals of its boxes change nothing.
  bool FFilling = false;
};

// A check of OK that failed: shows the warning, focuses the control and returns false.
bool RefuseRender(QWidget* control, const std::string& text);
// A question of OK; true for Yes.
bool AskRender(const std::string& text, TMsgDlgType type);

}  // namespace zv
