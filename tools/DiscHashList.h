// Writes a disc folder's hash list (Platform/DVD/DVDHashList.h): every
// regular file under the folder, by its path under it, with its length and
// hash. The disc writer calls it last; a disc folder put together from
// another (a copy with one file replaced) is listed again after the change.
//
//   std::string error;
//   if (!Tools::WriteDiscHashList("build/disc-course", &error)) fail(error);
#pragma once

#include <string>

namespace Tools {

bool WriteDiscHashList(const std::string& folder, std::string* error);

}  // namespace Tools
