/*
 * Gives callers one shared MemMgr, constructed on the first Inst call.
 */
#include "Engine/IO/Network/MemMgr.h"

namespace IO::Network::Utility {

MemMgr& MemMgr::Inst() {
  static MemMgr instance;
  return instance;
}

}  // namespace IO::Network::Utility
