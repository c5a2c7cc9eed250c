/*
 * Asks about unsaved changes and tells the caller whether the document may close; the answer
 * starts as Cancel, so a question that gets no answer keeps it.
 */
#include "ui/base/Documents.h"

#include "framework/AdvMessageHook.h"
#include "framework/controls/Commands.h"

namespace zv {

bool QuerySaveBeforeClose(IDocument& document) {
  if (!document.DocumentModified()) return true;
  int answer = mrCancel;
  RunCommand([&] {
    answer = AdvMessageDlg("Save changes to '" + document.DocumentName() + "'?", mtConfirmation,
                           MsgDlgButtons({mbYes, mbNo, mbCancel}), 0);
  });
  bool close = answer == mrNo;
  if (answer == mrYes) RunCommand([&] { close = document.Save(); });
  return close;
}

}  // namespace zv
