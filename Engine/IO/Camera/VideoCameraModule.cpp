// "VideoCameraModule": no video camera on this console; the module takes
// part in Update of phase 0, where it does nothing.
#include "Engine/System/Module.h"

namespace IO::VideoCamera {

class VideoCameraModule : public System::Module {
 public:
  VideoCameraModule() { events.stage[0] = EventBit(EventType::Update); }
};

namespace {
VideoCameraModule gVideoCameraModule;
System::ModuleRegistrator gVideoCameraModuleRegistration(&gVideoCameraModule, "VideoCameraModule");
}  // namespace

}  // namespace IO::VideoCamera
