// packwriter: writes a disc folder (pack files, the domain directory, copied
// files and the disc's hash list) from a readable description, or lists a
// disc folder put together by hand again.
//
//   packwriter content/disc.txt build/disc
//   packwriter --hash-list build/disc-course    # after replacing a file in it
//
// The description's commands are described in tools/DiscDescription.h.
#include "tools/DiscDescription.h"
#include "tools/DiscHashList.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <description> <disc folder>\n       %s --hash-list <disc folder>\n", argv[0],
                 argv[0]);
    return 2;
  }
  std::string error;
  if (std::strcmp(argv[1], "--hash-list") == 0) {
    if (!Tools::WriteDiscHashList(argv[2], &error)) {
      std::fprintf(stderr, "packwriter: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  Tools::DiscRecipe disc;
  if (!Tools::ReadDiscDescription(argv[1], disc, &error) || !Tools::WriteDisc(disc, argv[2], &error)) {
    std::fprintf(stderr, "packwriter: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
