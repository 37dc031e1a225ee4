// Scalar helpers of the game core's math.
#pragma once

// One step of wrapping into [0, 2 pi): 2 pi is added to a negative angle and
// subtracted from an angle at or above 2 pi; other angles are kept.
float xAngleClampFast(float angle);
