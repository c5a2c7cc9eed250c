#include "document/ui/FracRenderSound.h"

#include <QApplication>
#include <QSoundEffect>
#include <QUrl>

#include "document/FracRenderManager.h"

namespace zv {

namespace {

// Lives as long as the application, which owns it; an effect must outlive the sound it plays.
class TRenderSoundPlayer final : public QObject {
public:
  explicit TRenderSoundPlayer(QObject* parent) : QObject(parent), FEffect(this) {}

  void Play(const std::string& fileName) {
    if (fileName.empty()) return;
    // A file name only ever becomes a URL of a local file, never part of a command.
    FEffect.setSource(QUrl::fromLocalFile(QString::fromStdString(fileName)));
    FEffect.play();
  }

private:
  QSoundEffect FEffect;
};

}  // namespace

void InstallRenderSound(TRenderManager& manager) {
  auto* player = new TRenderSoundPlayer(QApplication::instance());
  manager.OnPlaySound = [player](const std::string& fileName) {
    QMetaObject::invokeMethod(player, [player, fileName] { player->Play(fileName); }, Qt::QueuedConnection);
  };
}

}  // namespace zv
