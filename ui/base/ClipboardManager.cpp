/*
 * Keeps a cached kind for the text on the system clipboard and tells subscribers when it changes.
 * SetText writes the text with its kind as one byte in a format of its own; Refresh classifies
 * what it finds and consults that byte. The cached kind follows another program's copy only once
 * Refresh runs.
 */
#include "ui/base/ClipboardManager.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace zv {

const char* const TClipboardManager::KindFormat = "application/x-zarvex-orbita-clipboard-kind";

void TClipboardManager::SetKind(TClipboardKind kind) {
  if (kind == FKind) return;
  FKind = kind;
  Notify();
}

void TClipboardManager::Refresh() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) {
    SetKind(ckNone);
    return;
  }
  const std::string text = data->text().toStdString();
  TClipboardKind kind = ClassifyClipboardText(text);
  // The browser's entry kinds travel beside the text that they describe.
  const QByteArray marker = data->data(QString::fromLatin1(KindFormat));
  // The byte counts only within the range tested below; any other value leaves the kind found from
  // the text, and so does a missing byte.
  if (kind != ckNone && marker.size() == 1) {
    const auto stored = static_cast<unsigned char>(marker[0]);
    if (stored >= ckTransformationEntries && stored <= ckColoringEntries) kind = static_cast<TClipboardKind>(stored);
  }
  SetKind(kind);
}

void TClipboardManager::SetText(const std::string& text, TClipboardKind kind) {
  // The clipboard takes ownership in setMimeData, so nothing is freed here.
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(text));
  data->setData(QString::fromLatin1(KindFormat), QByteArray(1, static_cast<char>(kind)));
  QApplication::clipboard()->setMimeData(data);
  // SetKind would return early for an equal kind, and a second file list would go unannounced.
  if (kind == ckFiles || kind != FKind) {
    FKind = kind;
    Notify();
  }
}

std::string TClipboardManager::GetText() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) throw EClipboardError("Clipboard does not contain suitable data");
  return data->text().toStdString();
}

void TClipboardManager::Clear() {
  QApplication::clipboard()->clear();
  SetKind(ckNone);
}

TClipboardManager& ClipboardManager() {
  static TClipboardManager* manager = [] {
    // Never freed: edit controls may ask it until the very end.
    auto* created = new TClipboardManager;
    created->Refresh();
    return created;
  }();
  return *manager;
}

}  // namespace zv
