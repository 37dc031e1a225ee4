// Copies of a disc with one of its files damaged, as a user who changes a
// disc folder by hand makes them, and what a run of the program said last.
//
//   const std::string disc = TestSupport::CopyFolder(SAMPLE_DISC, base + "/disc");
//   TestSupport::FlipBytesAfter(disc + "/packs/mnus.pak", "mainmenu.swf", 20, 30);
//   ASSERT_EQ(TestSupport::RewriteHashList(disc), "");   // the disc's list lists the damage
//   EXPECT_EQ(TestSupport::LastLine(result.err), "...");
#pragma once

#include "Engine/AssetManager/Parcel.h"
#include "tools/DiscDescription.h"
#include "tools/DiscHashList.h"
#include "tools/PackWriter.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace TestSupport {

// The day's row after two sample workouts on one console day: the history
// the second run found and added to (a damaged disc's run in between left
// it as it was).
constexpr const char* kTwoWorkoutsRow =
    "Player database: the row of 2026-1-5 in \"WorkoutDataTable\": 52 calories, 24 repetitions, 2400 points";
// What a last line that tells of a failure or an interrupt ends with once
// the sample's session was saved.
constexpr const char* kSampleSessionSaved = "; the finished workout session (3 exercises, 1200 points) was saved";

// The file's bytes ("" when it cannot be read).
inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The text's last line (without its line end).
inline std::string LastLine(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

// A copy of a folder; the copy's path.
inline std::string CopyFolder(const std::string& from, const std::string& to) {
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
  return to;
}

// Every third byte of `count` bytes changed, from `offset` bytes after the
// first place the file holds `text` (an asset's name inside a pack: its
// movie data after it, say; a negative offset reaches its record before
// it); false when the file does not hold the text or the bytes run past
// either end.
inline bool FlipBytesAfter(const std::string& file, const std::string& text, long offset, size_t count) {
  std::string bytes = ReadFileBytes(file);
  const size_t at = bytes.find(text);
  if (at == std::string::npos || offset < -static_cast<long>(at)) return false;
  const size_t from = static_cast<size_t>(static_cast<long>(at) + offset);
  if (from + count > bytes.size()) return false;
  for (size_t i = from; i < from + count; i += 3) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  return true;
}

// One bit of the byte at `at` changed; false when the file is shorter.
inline bool FlipByte(const std::string& file, size_t at) {
  std::string bytes = ReadFileBytes(file);
  if (at >= bytes.size()) return false;
  bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  return true;
}

// The record of `uid` in a pack cut short to `size` bytes: its entry in the
// pack's table of contents (the first place the pack holds the uid) says so,
// the bytes after it left where they were; false when the pack does not hold
// the uid or the record is not longer.
inline bool CutRecordShort(const std::string& pack, u64 uid, s32 size) {
  std::string bytes = ReadFileBytes(pack);
  const BE<u64> key = uid;
  const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&key), sizeof key));
  constexpr size_t kUidAt = offsetof(Domains::TOCEntry, uidSelf);
  if (at == std::string::npos || at < kUidAt || at - kUidAt + sizeof(Domains::TOCEntry) > bytes.size()) return false;
  Domains::TOCEntry entry;
  std::memcpy(static_cast<void*>(&entry), bytes.data() + at - kUidAt, sizeof entry);
  if (entry.blobSize.Get() <= size || entry.elementSize.Get() < entry.blobSize.Get()) return false;
  entry.blobSize = size;
  std::memcpy(bytes.data() + at - kUidAt, static_cast<const void*>(&entry), sizeof entry);
  std::ofstream(pack, std::ios::binary | std::ios::trunc) << bytes;
  return true;
}

// A pack of a disc copy written again from the disc's description with a
// text of the description changed (its first place), as one who edits the
// readable sources and writes the pack anew makes it: a record's field
// changed, its uid. "" or the reason it was not.
//
//   TestSupport::RewritePack(SAMPLE_CONTENT "/disc.txt", disc, "packs/global.pak", "Variant=1", "Variant=0");
inline std::string RewritePack(const std::string& description, const std::string& disc, const std::string& packFile,
                               const std::string& from, const std::string& to) {
  std::string text = ReadFileBytes(description);
  const size_t at = text.find(from);
  if (at == std::string::npos) return "the description holds no \"" + from + "\"";
  text.replace(at, from.size(), to);
  Tools::DiscRecipe recipe;
  std::string error;
  if (!Tools::ParseDiscDescription(text, description, recipe, &error)) return error;
  for (const Tools::PackRecipe& pack : recipe.packs) {
    if (pack.path != packFile) continue;
    Tools::PackImage image;
    if (!Tools::BuildPack(pack, image, &error)) return error;
    std::ofstream out(disc + "/" + packFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
    return out ? "" : "cannot write " + packFile;
  }
  return "the description holds no pack " + packFile;
}

// The disc's hash list written anew over the files as they are now (as the
// disc writer does): "" or the reason it was not.
inline std::string RewriteHashList(const std::string& disc) {
  std::string error;
  return Tools::WriteDiscHashList(disc, &error) ? "" : error;
}

}  // namespace TestSupport
