// The replay program a target becomes without libFuzzer: it runs the
// target's seeds, then every file given (a folder stands for the files in
// it), each once, and ends with status 0 unless one of them is a finding.
//
//   fuzz_directory fuzz/reproducers/directory
#include "fuzz/FuzzTarget.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size);

namespace {

int Replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::fprintf(stderr, "fuzz: replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
  LLVMFuzzerTestOneInput(reinterpret_cast<const u8*>(bytes.data()), bytes.size());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);
  int n = 0;
  for (const std::vector<u8>& seed : Fuzz::Seeds()) {
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    ++n;
  }
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path p(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) n += Replay(f);
    } else if (std::filesystem::exists(p, ec)) {
      n += Replay(p);
    }
  }
  std::fprintf(stderr, "fuzz: %d inputs replayed\n", n);
  return 0;
}
