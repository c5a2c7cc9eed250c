#include "document/ui/FracRenderSound.h"

#include <QApplication>
#include <memory>

#include "document/FracRenderManager.h"
#include "document/ui/RenderSoundModule.h"
#include "foundation/GenUtils.h"
#include "platform/SharedLibrary.h"

namespace zv {

namespace {

// The player module, opened at the first sound; a module that cannot be opened is reported once, and
// then the queue finishes in silence.
TPlayRenderSound* SoundPlayer() {
  static std::unique_ptr<TSharedLibrary> module;
  static TPlayRenderSound* play = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    try {
      module = std::make_unique<TSharedLibrary>(ProgramModulePath(RenderSoundModuleFile), "Playing sounds");
      play = module->Function<TPlayRenderSound>(RenderSoundFunction);
    } catch (const ESharedLibraryError&) {
      ShowExceptionReport();
    }
  }
  return play;
}

}  // namespace

void PlayRenderSound(const std::string& fileName) {
  if (fileName.empty()) return;
  if (TPlayRenderSound* play = SoundPlayer()) play(fileName.c_str());
}

void InstallRenderSound(TRenderManager& manager) {
  QObject* application = QApplication::instance();
  manager.OnPlaySound = [application](const std::string& fileName) {
    QMetaObject::invokeMethod(
        application, [fileName] { PlayRenderSound(fileName); }, Qt::QueuedConnection);
  };
}

}  // namespace zv
