/*
 * Turns a recipe into the bytes of a project file: a header with the counts, then the category,
 * group, event and preset records back to back in that order. The Add methods only append to the
 * recipe and check nothing. WriteSoundProject builds the whole file in the caller's buffer and
 * then runs the format's own checker over it, so a bad index or range is found at the end. On
 * every failure the buffer is left empty.
 */
#include "tools/SoundProjectWriter.h"

#include "Platform/FMOD/FMODFormat.h"

#include <cstring>

namespace Tools {

// The index is the position in the list and becomes the record's position in the file, so
// reordering the list afterwards would break parents and events that hold it. The first category
// gets 0, the next 1.
int SoundProjectRecipe::AddCategory(const std::string& category, int parent) {
  categories.push_back({category, parent});
  return static_cast<int>(categories.size()) - 1;
}

int SoundProjectRecipe::AddGroup(const std::string& group, int parent) {
  groups.push_back({group, parent});
  return static_cast<int>(groups.size()) - 1;
}

int SoundProjectRecipe::AddEvent(const Event& event) {
  events.push_back(event);
  return static_cast<int>(events.size()) - 1;
}

int SoundProjectRecipe::AddPreset(const std::string& preset, const FMOD_REVERB_PROPERTIES& properties) {
  presets.push_back({preset, properties});
  return static_cast<int>(presets.size()) - 1;
}

namespace {

// Copies a name into its field; false when it does not fit with its end.
template <size_t N>
bool PutName(char (&field)[N], const std::string& name) {
  std::memset(field, 0, N);
  // A name of exactly N characters is refused because the last byte must stay zero: a field of 32
  // takes at most 31.
  if (name.size() >= N) return false;
  std::memcpy(field, name.data(), name.size());
  return true;
}

template <class T>
void Append(std::vector<u8>& out, const T& record) {
  // The object's raw bytes go out, padding and host byte order included, so T must be trivially
  // copyable and value-initialised first.
  const u8* p = reinterpret_cast<const u8*>(&record);
  out.insert(out.end(), p, p + sizeof record);
}

bool Fail(std::string* error, const std::string& why, std::vector<u8>& out) {
  out.clear();
  if (error) *error = why;
  return false;
}

}  // namespace

bool WriteSoundProject(const SoundProjectRecipe& recipe, std::vector<u8>& out, std::string* error) {
  using namespace Platform::AudioKit;
  out.clear();
  if (recipe.categories.size() > kMaxCategories || recipe.groups.size() > kMaxGroups ||
      recipe.events.size() > kMaxEvents || recipe.presets.size() > kMaxPresets)
    return Fail(error, "more records than a project may hold", out);

  ProjectFileHeader h{};
  std::memcpy(h.magic, kProjectMagic, 4);
  h.version = kProjectVersion;
  if (!PutName(h.name, recipe.name)) return Fail(error, "the project name \"" + recipe.name + "\" is too long", out);
  h.categoryCount = static_cast<u32>(recipe.categories.size());
  h.groupCount = static_cast<u32>(recipe.groups.size());
  h.eventCount = static_cast<u32>(recipe.events.size());
  h.presetCount = static_cast<u32>(recipe.presets.size());
  h.reserved[0] = h.reserved[1] = 0u;
  Append(out, h);

  // Categories and groups: a name and an earlier parent each.
  auto appendTree = [&]<class Record>(const auto& items, const char* what) {
    for (const auto& item : items) {
      Record r{};
      if (!PutName(r.name, item.name))
        return Fail(error, std::string("the ") + what + " name \"" + item.name + "\" is too long", out);
      // The index is copied unchecked, -1 included.
      r.parent = item.parent;
      r.reserved = 0u;
      Append(out, r);
    }
    return true;
  };
  // Record appears in no argument, so it has to be named through operator(). On false, Fail has
  // already set the error and emptied out.
  if (!appendTree.operator()<CategoryRecord>(recipe.categories, "category")) return false;
  if (!appendTree.operator()<GroupRecord>(recipe.groups, "group")) return false;
  for (const auto& e : recipe.events) {
    EventRecord r{};
    if (!PutName(r.name, e.name)) return Fail(error, "the event name \"" + e.name + "\" is too long", out);
    r.group = e.group;
    r.category = e.category;
    r.mode = e.threeD ? u32{FMOD_3D} : u32{FMOD_2D};
    r.oneShot = e.oneShot ? 1u : 0u;
    r.maxPlaybacks = e.maxPlaybacks;
    r.lengthMs = e.lengthMs;
    r.maxDistance = e.maxDistance;
    r.variants = e.variants;
    Append(out, r);
  }
  for (const auto& p : recipe.presets) {
    PresetRecord r{};
    if (!PutName(r.name, p.name)) return Fail(error, "the preset name \"" + p.name + "\" is too long", out);
    SetPresetProperties(r, p.properties);
    Append(out, r);
  }

  // What the kit would refuse is not written.
  u32 at = 0;
  // Null means the file is accepted; otherwise the answer is the reason and `at` its offset. The
  // message is built before Fail clears the bytes.
  if (const char* why = CheckProjectFile(out.data(), static_cast<u32>(out.size()), &at))
    return Fail(error, std::string(why) + " (offset " + std::to_string(at) + ")", out);
  return true;
}

}  // namespace Tools
