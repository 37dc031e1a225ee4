// Reference counting of shared engine objects.
//
//   handle->Activate(Util::Referrer(this));     // names the caller; not examined
//   Util::ReferenceCounter rc;  ++rc.count;
#pragma once

#include "Platform/Types.h"

namespace Util {

// An opaque token passed with activations and deactivations to name the
// caller.
struct Referrer {
  explicit Referrer(const void* who = nullptr) : who(who) {}
  const void* who;
};

struct ReferenceCounter {
  s32 count = 0;
};

}  // namespace Util
