// Temporary host folders for fixtures.
//
//   std::string base = TestSupport::MakeTempFolder("discfixture");  // "/tmp/discfixture.ab12Cd"
//   ...
//   TestSupport::RemoveFolder(base);                                 // and everything in it
#pragma once

#include <string>

namespace TestSupport {

// A new empty folder under /tmp whose name starts with the prefix; empty
// when it cannot be made.
std::string MakeTempFolder(const char* prefix);
// Removes a folder and everything below it (links are removed, not followed).
void RemoveFolder(const std::string& path);

}  // namespace TestSupport
