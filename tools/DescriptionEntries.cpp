/*
 * Turns a description into one string per joined line, then finds, edits and copies blobs by
 * searching that text. A blob's uid is held both as a number and as a word in its text, so both
 * must change together.
 */
#include "tools/DescriptionEntries.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace Tools {

bool ReadDescriptionEntries(const std::string& path, std::vector<DescriptionEntry>* out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read \"" + path + "\"";
    return false;
  }
  std::string line, pending;
  while (std::getline(in, line)) {
    const bool goesOn = !line.empty() && line.back() == '\\';
    if (goesOn) line.pop_back();
    pending += line;
    if (goesOn) continue;
    DescriptionEntry e;
    e.text = pending;
    pending.clear();
    // Base 0 takes hex or decimal, and parsing stops at the blank after the uid.
    if (e.text.rfind("blob ", 0) == 0) e.uid = std::strtoull(e.text.c_str() + 5, nullptr, 0);
    out->push_back(e);
  }
  if (!pending.empty()) out->push_back(DescriptionEntry{pending, 0});
  return true;
}

// The pointer goes into the vector, so adding entries can invalidate it.
DescriptionEntry* FindBlob(std::vector<DescriptionEntry>& entries, unsigned long long uid) {
  for (DescriptionEntry& e : entries)
    if (e.uid == uid) return &e;
  return nullptr;
}

void SetBlobField(DescriptionEntry& e, const std::string& name, const std::string& value) {
  // The leading blank keeps "Wave" from matching inside "NPCsPerWave=90".
  const std::string key = " " + name + "=";
  const size_t at = e.text.find(key);
  if (at == std::string::npos) {
    e.text += key + value;
    return;
  }
  const size_t from = at + key.size();
  size_t to = e.text.find(' ', from);
  if (to == std::string::npos) to = e.text.size();
  e.text.replace(from, to - from, value);
}

DescriptionEntry CopyBlob(const DescriptionEntry& e, unsigned long long uid) {
  DescriptionEntry c = e;
  // Offset 5 is just past "blob ", so the uid word is what gets replaced.
  const size_t end = c.text.find(' ', 5);
  c.text.replace(5, end - 5, BlobUid(uid));
  c.uid = uid;
  return c;
}

std::string BlobUid(unsigned long long uid) {
  char s[32];
  std::snprintf(s, sizeof s, "0x%016llX", uid);
  return s;
}

}  // namespace Tools
