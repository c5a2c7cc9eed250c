// The finish sound's player, a module of its own: Qt Multimedia and the audio libraries it pulls in
// load when the first sound plays, not with every start of the program. It needs nothing of the
// program but Qt, whose libraries the program has loaded already.
#include "document/ui/RenderSoundModule.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace {

// Lives as long as the application, which owns it; an effect must outlive the sound it plays.
QPointer<QSoundEffect>& Effect() {
  static QPointer<QSoundEffect> effect;
  return effect;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ZvPlayRenderSound(const char* fileName) {
  if (!fileName || !*fileName || !QCoreApplication::instance()) return;
  QPointer<QSoundEffect>& effect = Effect();
  if (!effect) effect = new QSoundEffect(QCoreApplication::instance());
  // A file name only ever becomes a URL of a local file, never part of a command.
  effect->setSource(QUrl::fromLocalFile(QString::fromUtf8(fileName)));
  effect->play();
}
