// Effect scripts (FXSpawn records) written with the tools' writer, for the
// spawner's tests and demos.
#pragma once

#include "Game/Effects/zFXSpawn.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <vector>

namespace TestSupport {

struct ScriptEntry {
  u64 generator = 0;
  float start = 0, stop = 0;
  float varStart = 0, varStop = 0, chance = 1;
  float offset[3] = {0, 0, 0};
  const char* sound = nullptr;
  float velScale = 0;
};

struct SpawnScript {
  std::vector<ScriptEntry> entries = {};
  float playTime = 0, cycleTime = 0;
  bool loop = false;
  float chance = 1;
  bool autoStart = false;
  float position[3] = {0, 0, 0};
  // The attach entity: its uid, bone, velocity scale and volume scaling.
  u64 attach = 0;
  s16 bone = 0;
  float velScale = 0;
  bool volumeScale = false;
  bool unchecked = false;  // written as it is, for the load to refuse
};

inline void WriteTiming(Tools::SchemaWriter::Node t, const SpawnScript& s) {
  t.Set("playTime", s.playTime).Set("cycleTime", s.cycleTime).Set("loop", s.loop).Set("chance", s.chance);
}

inline std::vector<u8> ScriptBlob(u64 uid, const SpawnScript& s) {
  Tools::SchemaWriter w(Vuva::kFXSpawnRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), uid, Tools::TypeHash("FXSpawn"), 1);
  root.Set("autoStart", s.autoStart);
  for (u32 k = 0; k < 3; ++k) root.Set("position", s.position[k], k);
  WriteTiming(root.Embed("Timing"), s);
  root.Embed("Culling").Set("cullDistance", -1.0f).Set("cullDistanceTopDown", -1.0f);
  root.Embed("Entity")
      .SetU64("entity", s.attach)
      .Set("bone", s.bone)
      .Set("velScale", s.velScale)
      .Set("volumeScale", s.volumeScale);
  if (!s.entries.empty()) {
    std::vector<Tools::SchemaWriter::Node> ws = root.Point("ScriptEvents", static_cast<u32>(s.entries.size()));
    for (size_t i = 0; i < s.entries.size(); ++i) {
      const ScriptEntry& e = s.entries[i];
      ws[i].SetU64("Generator", e.generator).Set("velScale", e.velScale);
      for (u32 k = 0; k < 3; ++k) ws[i].Set("Offset", e.offset[k], k);
      ws[i].Set("Timing.Start", e.start).Set("Timing.Stop", e.stop);
      ws[i].Set("Timing.Variance.Start", e.varStart).Set("Timing.Variance.Stop", e.varStop);
      ws[i].Set("Timing.Variance.Chance", e.chance);
    }
    for (size_t i = 0; i < s.entries.size(); ++i)
      if (s.entries[i].sound) ws[i].Embed("Sound").PointText("sourceString", s.entries[i].sound);
  }
  return s.unchecked ? w.FinishUnchecked() : w.Finish();
}

// A placed instance of a script with its own placement and timing (its
// entries' and its attachment's from the script are not written: none).
inline std::vector<u8> InstanceBlob(u64 uid, u64 script, const SpawnScript& s) {
  Tools::SchemaWriter w(Vuva::kFXInstanceRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), uid, Tools::TypeHash("FXInstance"), 1);
  root.SetU64("SpawnID", script).Set("autoStart", s.autoStart);
  for (u32 k = 0; k < 3; ++k) root.Set("position", s.position[k], k);
  WriteTiming(root.Embed("Timing"), s);
  root.Embed("Culling").Set("cullDistance", -1.0f).Set("cullDistanceTopDown", -1.0f);
  return w.Finish();
}

}  // namespace TestSupport
