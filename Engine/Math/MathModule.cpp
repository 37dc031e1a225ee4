// "MathModule": takes part in Startup of phase 0, where it builds the
// binomial table.
#include "Engine/Math/MathUtil.h"
#include "Engine/System/Module.h"

namespace Math {

namespace {

class MathModule : public System::Module {
 public:
  MathModule() { events.stage[0] = EventBit(EventType::Startup); }
  void Startup(int) override { StartupMathUtil(); }
};

MathModule gMathModule;
System::ModuleRegistrator gMathModuleRegistration(&gMathModule, "MathModule");

}  // namespace

}  // namespace Math
