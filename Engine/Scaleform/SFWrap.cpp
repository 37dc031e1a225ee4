#include "Engine/Scaleform/SFWrap.h"

#include "Engine/Scaleform/Coordinator.h"

namespace Scaleform {

void SFWrap_LoadTextures() { Coordinator::GetCoord()->LoadTextures(); }

}  // namespace Scaleform
