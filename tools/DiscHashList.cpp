/*
 * Walks a disc folder for the relative names of its regular files, then reads each one whole to
 * list its size and hash. The list goes into the same folder only after all the files have been
 * read, so a failed read leaves an earlier list in place.
 */
#include "tools/DiscHashList.h"

#include "Platform/DVD/DVDHashList.h"
#include "Platform/Host/HostFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace Tools {

bool WriteDiscHashList(const std::string& folder, std::string* error) {
  namespace fs = std::filesystem;
  const auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().lexically_relative(folder).generic_string();
    // An earlier list is left out: its hash would be stale once the new one replaces it.
    if (name != Platform::DVD::kHashListName) names.push_back(name);
  }
  if (ec) return fail("cannot list the disc folder \"" + folder + "\": " + ec.message());
  // Directory iteration has no fixed order; sorting gives equal folders equal lists.
  std::sort(names.begin(), names.end());
  std::string list = std::string(Platform::DVD::kHashListHeader) + "\n";
  for (const std::string& name : names) {
    std::ifstream in(fs::path(folder) / name, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) return fail("cannot read \"" + (fs::path(folder) / name).string() + "\"");
    list += Platform::DVD::HashListLine(name, bytes.size(), Platform::DVD::HashBytes(bytes.data(), bytes.size()));
  }
  // Computed over the header and all file lines, so it has to come last.
  list += Platform::DVD::HashListCheckLine(list);
  const fs::path path = fs::path(folder) / Platform::DVD::kHashListName;
  if (!Platform::WriteFileAtomically(path.string(), list.data(), list.size()))
    return fail("cannot write \"" + path.string() + "\"");
  return true;
}

}  // namespace Tools
