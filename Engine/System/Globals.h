// Process-wide values owned by the step loop and read by every subsystem.
#pragma once

#include "Platform/Types.h"

namespace Math {
struct RandomTwist;
}

namespace Globals {

extern u32 updateFrameNumber;  // 0 after start-up, 1 during the first step
extern float dt;               // step time of the current step, seconds
extern Math::RandomTwist updateRandomizer;

inline float ReadDT() { return dt; }
inline u32 ReadUpdateFrameNumber() { return updateFrameNumber; }

}  // namespace Globals
