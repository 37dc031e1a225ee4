// Unpredictable bytes from the host's secure random source, for values that
// must not be guessed (nonces, keys). Never derived from the clock.
#pragma once

#include "Platform/Types.h"

namespace Platform {

// Fills the buffer; false (buffer untouched or partly filled) when the
// source fails, which is reported.
bool GetSecureRandomBytes(void* buffer, u32 length);

}  // namespace Platform
