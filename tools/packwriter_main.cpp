// packwriter: writes a disc folder (pack files, the domain directory and
// copied files) from a readable description.
//
//   packwriter content/disc.txt build/disc
//
// The description's commands are described in tools/DiscDescription.h.
#include "tools/DiscDescription.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <description> <disc folder>\n", argv[0]);
    return 2;
  }
  Tools::DiscRecipe disc;
  std::string error;
  if (!Tools::ReadDiscDescription(argv[1], disc, &error) || !Tools::WriteDisc(disc, argv[2], &error)) {
    std::fprintf(stderr, "packwriter: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
