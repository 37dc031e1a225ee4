/*
 * Makes uniquely named folders under /tmp and deletes them with their contents.
 */
#include "tests/Support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>

namespace TestSupport {

namespace {
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
}  // namespace

std::string MakeTempFolder(const char* prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + ".XXXXXX";
  return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

void RemoveFolder(const std::string& path) {
  // FTW_DEPTH visits the contents before their folder, since remove() fails on a folder that isn't
  // empty.
  if (!path.empty()) ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace TestSupport
