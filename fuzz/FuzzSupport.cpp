// The entry points libFuzzer calls, over the target's three functions; the
// replay program (FuzzReplay.cpp) calls the same ones.
#include "fuzz/FuzzTarget.h"

#include "Platform/BigEndian.h"
#include "Platform/OS/OSHost.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Fuzz {

namespace {

// A stop of the system (a panic on bad data) is a finding.
void StopIsAFinding(const char* message, int status) {
  std::fprintf(stderr, "fuzz: the system stopped (status %d): %s\n", status, message ? message : "");
  std::abort();
}

// With FUZZ_WRITE_SEEDS=dir the target writes its seeds into dir (for
// libFuzzer's corpus) and ends.
void WriteSeeds(const char* dir) {
  const std::vector<std::vector<u8>> seeds = Seeds();
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = std::string(dir) + "/seed-" + std::to_string(i);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size()) {
      std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
      std::exit(1);
    }
    std::fclose(f);
  }
  std::fprintf(stderr, "fuzz: %zu seeds written to %s\n", seeds.size(), dir);
  std::exit(0);
}

}  // namespace

std::vector<std::vector<u8>> Split(const u8* data, std::size_t size, int parts) {
  std::vector<std::vector<u8>> out(static_cast<std::size_t>(parts));
  std::size_t at = 0;
  for (int i = 0; i < parts && at <= size; ++i) {
    std::size_t n = size - at;
    if (i + 1 < parts) {
      if (size - at < 2) break;
      n = Platform::LoadBE<u16>(data + at);
      at += 2;
      if (n > size - at) n = size - at;
    }
    out[static_cast<std::size_t>(i)].assign(data + at, data + at + n);
    at += n;
  }
  return out;
}

std::vector<u8> Join(const std::vector<std::vector<u8>>& parts) {
  std::vector<u8> out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i + 1 < parts.size()) {
      u8 len[2];
      Platform::StoreBE<u16>(len, static_cast<u16>(parts[i].size()));
      out.insert(out.end(), len, len + 2);
    }
    out.insert(out.end(), parts[i].begin(), parts[i].end());
  }
  return out;
}

void Finding(const char* what) {
  std::fprintf(stderr, "fuzz: finding: %s\n", what);
  std::abort();
}

}  // namespace Fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Platform::SetStopHandler(Fuzz::StopIsAFinding);
  if (const char* dir = std::getenv("FUZZ_WRITE_SEEDS")) Fuzz::WriteSeeds(dir);
  // Refusals are what damaged inputs get: thousands a second, unread.
  if (!std::getenv("FUZZ_VERBOSE")) Platform::SetReportSink([](const char*) {});
  Fuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
  Fuzz::Run(data, size);
  return 0;
}
