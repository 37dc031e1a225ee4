// A disc description (tools/DiscDescription.h) as a list of entries, for the
// tools that write a variant of one: each blob's lines joined into one entry
// (continuations undone) with its uid, any other line an entry as it is.
//
//   std::vector<Tools::DescriptionEntry> entries;
//   Tools::ReadDescriptionEntries("content/course.txt", &entries, &error);
//   Tools::SetBlobField(*Tools::FindBlob(entries, uid), "NPCsPerWave", "90");
#pragma once

#include <string>
#include <vector>

namespace Tools {

struct DescriptionEntry {
  std::string text;
  unsigned long long uid = 0;  // 0: not a blob
};

// The description's entries; false (the error set) when it cannot be read.
bool ReadDescriptionEntries(const std::string& path, std::vector<DescriptionEntry>* out, std::string* error);
// The blob with the uid, or null.
DescriptionEntry* FindBlob(std::vector<DescriptionEntry>& entries, unsigned long long uid);
// Sets a record field's value (`name=value`, a word of the blob), adding the
// word when the blob has none.
void SetBlobField(DescriptionEntry& e, const std::string& name, const std::string& value);
// The blob with another uid.
DescriptionEntry CopyBlob(const DescriptionEntry& e, unsigned long long uid);
// A uid as a description writes it ("0x" and 16 hex digits).
std::string BlobUid(unsigned long long uid);

}  // namespace Tools
