// Host-facing side of the storage stand-in: the host folder and the hooks
// tests use to inject results and to see what was asked.
//
// The storage is the host folder of the "nand-root" setting; a storage path
// "/tmp/x" is the host file <nand-root>/tmp/x.
//
//   Platform::NAND::Reset();
//   Platform::NAND::InjectResult(Platform::NAND::Call::Write, 10);   // short write
//   Platform::NAND::InjectResult(Platform::NAND::Call::Create, NAND_RESULT_MAXBLOCKS);
#pragma once

#include "Platform/Types.h"

namespace Platform::NAND {

enum class Call { Create, Open, Close, Read, Write, Seek, Delete, Count };

// Closes every open file and clears injected results and call counts. The
// files in the host folder stay.
void Reset();

// The next call of that kind answers `result`. A negative result fails the
// call without doing its work (a failed close still releases the file); for
// Read and Write, a result of 0 or more cuts the transfer to that many bytes;
// for the other calls a result of 0 or more changes nothing.
void InjectResult(Call call, s32 result);

// Calls of that kind since the last reset, refused ones included.
int CallCount(Call call);

// The one place host errors become storage results.
s32 ResultFromHostError(int hostErrno);

}  // namespace Platform::NAND
