/*
 * Fills a buffer from the kernel's getrandom, asking again until the full length has arrived.
 */
#include "Platform/Random/SecureRandom.h"

#include "Platform/OS/OS.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace Platform {

bool GetSecureRandomBytes(void* buffer, u32 length) {
  u8* p = static_cast<u8*>(buffer);
  u32 done = 0;
  while (done < length) {
    ssize_t r = ::getrandom(p + done, length - done, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      OSReport("secure random source failed: %s\n", std::strerror(errno));
      return false;
    }
    // getrandom may give fewer bytes than asked, so the next call continues after them.
    done += static_cast<u32>(r);
  }
  return true;
}

}  // namespace Platform
