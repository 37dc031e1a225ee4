// The project file of the audio-kit stand-in (".fev"): a 48-byte big-endian
// header, then the categories, groups, events and reverb presets as
// fixed-size records, nothing else. The kit reads it; tools/SoundProjectWriter
// writes it.
//
//   offset 0   header (ProjectFileHeader)
//          48  categoryCount x CategoryRecord (40 bytes)
//              groupCount x GroupRecord (40 bytes)
//              eventCount x EventRecord (64 bytes)
//              presetCount x PresetRecord (112 bytes)
//
// Names are NUL-terminated within their field and not empty. A record that
// names a parent names one that comes before it (or -1), so the groups and
// categories form trees. A group's sub-groups and events are numbered in file
// order. Categories hang under the event system's "master" (parent -1); an
// event of category -1 plays in "master" itself.
#pragma once

#include "Platform/BigEndian.h"
#include "Platform/FMOD/FMOD.h"

#include <cstddef>

namespace Platform::AudioKit {

struct ProjectFileHeader {
  char magic[4];  // "RFEV"
  BE<u32> version;
  char name[16];  // the project's name
  BE<u32> categoryCount;
  BE<u32> groupCount;
  BE<u32> eventCount;
  BE<u32> presetCount;
  BE<u32> reserved[2];
};
static_assert(sizeof(ProjectFileHeader) == 48);
static_assert(offsetof(ProjectFileHeader, categoryCount) == 24);

struct CategoryRecord {
  char name[32];
  BE<s32> parent;  // an earlier category, or -1: "master"
  BE<u32> reserved;
};
static_assert(sizeof(CategoryRecord) == 40);

struct GroupRecord {
  char name[32];
  BE<s32> parent;  // an earlier group, or -1: a top-level group
  BE<u32> reserved;
};
static_assert(sizeof(GroupRecord) == 40);

struct EventRecord {
  char name[32];
  BE<s32> group;      // the group that holds the event
  BE<s32> category;   // -1: "master"
  BE<u32> mode;       // FMOD_2D or FMOD_3D
  BE<u32> oneShot;    // 1: ends after its length; 0: loops until stopped or keyed off
  BE<u32> maxPlaybacks;
  BE<u32> lengthMs;   // one pass
  BE<f32> maxDistance;
  BE<u32> variants;   // entries of its sound definition (1 to kMaxVariants)
};
static_assert(sizeof(EventRecord) == 64);
static_assert(offsetof(EventRecord, maxDistance) == 56);

struct PresetRecord {
  char name[32];
  BE<s32> Instance;
  BE<s32> Environment;
  BE<f32> EnvDiffusion;
  BE<s32> Room;
  BE<s32> RoomHF;
  BE<s32> RoomLF;
  BE<f32> DecayTime;
  BE<f32> DecayHFRatio;
  BE<f32> DecayLFRatio;
  BE<s32> Reflections;
  BE<f32> ReflectionsDelay;
  BE<s32> Reverb;
  BE<f32> ReverbDelay;
  BE<f32> ModulationTime;
  BE<f32> ModulationDepth;
  BE<f32> HFReference;
  BE<f32> LFReference;
  BE<f32> Diffusion;
  BE<f32> Density;
  BE<u32> Flags;
};
static_assert(sizeof(PresetRecord) == 112);

constexpr char kProjectMagic[4] = {'R', 'F', 'E', 'V'};
constexpr u32 kProjectVersion = 1;
constexpr u32 kMaxCategories = 256;
constexpr u32 kMaxGroups = 4096;
constexpr u32 kMaxEvents = 16384;
constexpr u32 kMaxPresets = 16;
constexpr u32 kMaxPlaybacks = 256;
constexpr u32 kMaxVariants = 256;

constexpr u64 ProjectFileBytes(u32 categories, u32 groups, u32 events, u32 presets) {
  return sizeof(ProjectFileHeader) + u64{categories} * sizeof(CategoryRecord) + u64{groups} * sizeof(GroupRecord) +
         u64{events} * sizeof(EventRecord) + u64{presets} * sizeof(PresetRecord);
}

// The preset record's values as the kit's reverb record, and back.
FMOD_REVERB_PROPERTIES PresetProperties(const PresetRecord& r);
void SetPresetProperties(PresetRecord& r, const FMOD_REVERB_PROPERTIES& p);

// Why the bytes are not a project this kit can load (null when they are),
// with the offset of the fault.
const char* CheckProjectFile(const u8* bytes, u32 size, u32* faultOffset);

}  // namespace Platform::AudioKit
