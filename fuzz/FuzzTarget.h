// Fuzz targets of the readers of disc data: pack files, the domain
// directory, section tables, textures, skinned meshes, model prototypes and
// animation nodes. Each target is one source file in fuzz/ that hands an
// input to its reader the way a load would, in the same program a test runs
// in (every layer, the arenas low in memory, the system's own operator new).
// A reader must refuse a damaged input with a report and touch nothing
// outside it; anything else (a sanitizer report, a stop of the system, a load
// that never ends, a block left behind) is a finding.
//
// A target defines the three functions below; FuzzSupport.cpp turns them
// into libFuzzer's entry points. Built with clang and FUZZ=ON
// (scripts/fuzz.sh) a target is a libFuzzer program; otherwise it is a replay
// program that runs its seeds and every file it is given (the reproducers
// kept in fuzz/reproducers/<target>/), registered as a test. Inputs of
// faults not mended yet wait in fuzz/open/<target>/, which no test replays;
// once mended, they move to reproducers/.
//
//   namespace Fuzz {
//   void Setup() { ... }                               // once
//   void Run(const u8* data, std::size_t size) { ... }   // per input
//   std::vector<std::vector<u8>> Seeds() { return {Tools::BuildDirectory({pack})}; }
//   }
#pragma once

#include "Platform/Types.h"

#include <cstddef>
#include <vector>

namespace Fuzz {

// Defined by each target.
void Setup();
void Run(const u8* data, std::size_t size);
std::vector<std::vector<u8>> Seeds();

// An input made of parts: each a big-endian 16-bit length and its bytes,
// the last part taking whatever is left. Split always answers `parts`
// parts (missing ones empty), so every input means something.
std::vector<std::vector<u8>> Split(const u8* data, std::size_t size, int parts);
std::vector<u8> Join(const std::vector<std::vector<u8>>& parts);

// Ends the run with a finding the sanitizers cannot see (a load that never
// ends, a block left behind), so that the fuzzer keeps the input.
[[noreturn]] void Finding(const char* what);

}  // namespace Fuzz
