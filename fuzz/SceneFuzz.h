// Scene-level fuzz targets: the whole way a disc goes, for the record kinds
// of one area. The input is a list of records of those kinds and a script of
// events; the tools' pack writer puts the records into the pack of the scene
// 'LV01' ("jorv/levels/lv01"), the engine's loader loads it and the game's
// own scene entry enters it (schema check, fix-up, every create routine and
// set-up). Then a few game frames run, with the script's events sent to the
// scene's objects between them, the scene exits and unloads, and every
// handle the pack brought must be gone.
//
//   // fuzz/targets/scene_mine.cpp
//   const Fuzz::Scene::Area kArea = {{"Ribbon", "FXSpawn"}};
//   void Setup() { Fuzz::Scene::Start(kArea); }
//   void Run(const u8* data, std::size_t size) { Fuzz::Scene::Play(data, size); }
//   std::vector<std::vector<u8>> Seeds() {
//     return {Fuzz::Scene::Seed("blob 0x10 Ribbon flags 1 record life=1", {{2, 0x10, kEvent, 0}})};
//   }
//
// The input: Split into kRecords + 1 parts (fuzz/FuzzTarget.h). Each of the
// first kRecords parts that holds more than twelve bytes is a record: its
// big-endian uid and type-name hash (a hash that names no type and no record
// declaration picks one of the area's kinds by its value), then the
// record's bytes; a second record of a uid is left out. The last part is
// the script: entries of fourteen bytes, each the frame (of kFrames), the
// index of the record whose object receives the event, the event id and two
// parameter words (the first two words of the event's parameter record).
#pragma once

#include "Platform/Types.h"
#include "tools/PackWriter.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Fuzz::Scene {

constexpr int kRecords = 64;
constexpr int kFrames = 8;

struct Area {
  // The type names of the area's record kinds.
  std::vector<const char*> kinds;
  // Called in each frame of a scene that runs, before the frame's events
  // (a target's own input to the scene, such as network messages).
  void (*eachFrame)(int frame) = nullptr;
  // Called once the frames have run, before the scene exits (what the
  // game's own scene exit would do for the target's objects).
  void (*beforeExit)() = nullptr;
};

// One scripted event: in frame `frame`, event `event` (parameter words
// `param`, `param2`) to the object of the record with uid `to`.
struct Event {
  u8 frame;
  u64 to;
  u32 event;
  u32 param = 0;
  u32 param2 = 0;
};

// The game's world with its services (as the game's entry registers them),
// up for the program's life.
void Start(const Area& area);
// One input: the scene from its records entered, played and left.
void Play(const u8* data, std::size_t size);
// A seed from a disc description's blob lines (tools/DiscDescription.h),
// written by the tools, and a script.
std::vector<u8> Seed(const std::string& blobs, const std::vector<Event>& script);
// The same from blobs the tools' writers made (at most kRecords).
std::vector<u8> Seed(const std::vector<Tools::BlobRecipe>& blobs, const std::vector<Event>& script);
// The blobs of a disc description's blob lines, in their order.
std::vector<Tools::BlobRecipe> Blobs(const std::string& blobLines);

}  // namespace Fuzz::Scene
