// The animation effects in tests: owners that effects attach to (with a
// surface to stand on), a spawn-point pool and sound, one-liner and surface
// services that record what they are asked, and effect sets built in memory.
//
//   AnimFXTest::Records rec;                 // registered while it lives
//   AnimFXTest::EffectSet set;
//   set.Vfx(0.1f, 0.0f, 0x900).Sound(0.0f, 0.0f, 1);
//   AnimEffectStart(&owner, &set.fx, 0.2f, "Idle");
//   EXPECT_EQ(rec.Take(), "spawn 0 <- 900, play 1 for 10");
#pragma once

#include "Core/x/xJQEntity.h"
#include "Game/Effects/zAnimFX.h"
#include "Game/Player/zPlayerWorld.h"
#include "Game/Scene/zEnt.h"

#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace AnimFXTest {

class Owner : public xEffectAttachIntf {
 public:
  explicit Owner(u64 uid) : xEffectAttachIntf(nullptr) { id = uid; }
  World::xJQModelHandle* GetModelHandle() override { return nullptr; }
  xMat4x3* GetAttachMat(int) override { return nullptr; }
  void* EffectHook() override { return nullptr; }
  const xVec3* GetSoundPosition() override { return nullptr; }
  void* GetSurface() override { return surface; }
  void* surface = nullptr;
};

inline std::string Hex(u64 v) {
  char b[24];
  std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
  return b;
}

// Sound sources by number (the tag a record names a source by).
inline const Vuva::SoundBankSource* Source(int n) {
  static Vuva::SoundBankSource sources[16] = {};
  return &sources[n];
}
inline int SourceNumber(const void* s) { return static_cast<int>(static_cast<const Vuva::SoundBankSource*>(s) - Source(0)); }

// Logs, joined by ", ":
//   "spawn <slot> <- <spawner uid>", "return <slot>"          (spawn points)
//   "play <source> for <owner>[ on <event name>]", "stop <source> now|fade",
//   "detach <source>", "line <uid> for <owner>"                 (sounds, one-liners)
// Spawn slots run out after `slots`; sources in oneShot are self-terminating.
class Records : public zPlayerWorld, public zAnimFXServices {
 public:
  static constexpr int kSlots = 600;
  Records() {
    zPlayerWorldRegister(nullptr);  // the holder before gives way (one holder at a time)
    zPlayerWorldRegister(this);
    zAnimFXSetServices(nullptr);
    zAnimFXSetServices(this);
  }
  ~Records() override {
    zPlayerWorldRegister(nullptr);
    zAnimFXSetServices(nullptr);
  }
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;

  // Spawn points.
  void* GetPoolSpawnPoint(const char* name) override {
    for (int i = 0; i < slots; ++i)
      if (!taken[i]) {
        taken[i] = true;
        names.push_back(name ? name : "");
        return &slot[i];
      }
    return nullptr;
  }
  void StartSpawn(void* spawn, void* source, xEnt*, const xVec3*, const xMat3x3*) override {
    Log("spawn " + std::to_string(SlotOf(spawn)) + " <- " + Hex(static_cast<xBase*>(source)->id));
  }
  void ReturnPoolSpawnPoint(void* spawn) override {
    taken[SlotOf(spawn)] = false;
    Log("return " + std::to_string(SlotOf(spawn)));
  }
  int Taken() const {
    int n = 0;
    for (int i = 0; i < kSlots; ++i) n += taken[i];
    return n;
  }

  // Sounds, one-liners, surfaces.
  void PlaySound(zSoundEvent* ev, u64 ownerID, const Vuva::SoundBankSource* source, const World::xJQEntity*,
                 const char* eventName) override {
    ev->fmodEvent = reinterpret_cast<FMOD::Event*>(static_cast<std::uintptr_t>(0x1000 + 16 * SourceNumber(source)));
    playing.insert(ev->fmodEvent);
    Log("play " + std::to_string(SourceNumber(source)) + " for " + Hex(ownerID) +
        (eventName ? std::string(" on ") + eventName : std::string()));
  }
  void StopSound(zSoundEvent* ev, bool immediate) override {
    playing.erase(ev->fmodEvent);
    Log("stop " + std::to_string(Number(ev)) + (immediate ? " now" : " fade"));
  }
  void AttachSound(zSoundEvent* ev, const World::xJQEntity* entity) override {
    if (!entity) Log("detach " + std::to_string(Number(ev)));
  }
  bool IsSelfTerminating(const zSoundEvent* ev) override { return oneShot.count(Number(ev)) > 0; }
  void PlayOneLiner(xBase* line, xBase* target) override { Log("line " + Hex(line->id) + " for " + Hex(target->id)); }
  bool SurfaceInfo(const void* surface, u32* type, const char** name) override {
    auto it = surfaces.find(surface);
    if (it == surfaces.end()) return false;
    if (type) *type = it->second.first;
    if (name) *name = it->second.second;
    return true;
  }

  std::string Take() {
    std::string out;
    for (const std::string& e : log) out += (out.empty() ? "" : ", ") + e;
    log.clear();
    return out;
  }

  int slots = kSlots;
  std::set<int> oneShot;
  std::map<const void*, std::pair<u32, const char*>> surfaces;  // type, sound event name
  std::set<FMOD::Event*> playing;
  std::vector<std::string> names;  // the names spawn points were asked for
  std::vector<std::string> log;

 private:
  static int Number(const zSoundEvent* ev) {
    return static_cast<int>((reinterpret_cast<std::uintptr_t>(ev->fmodEvent) - 0x1000) / 16);
  }
  int SlotOf(void* spawn) const { return static_cast<int>(static_cast<char*>(spawn) - slot); }
  void Log(const std::string& s) { log.push_back(s); }
  char slot[kSlots] = {};
  bool taken[kSlots] = {};
};

// An effect set built in memory, its records kept where they were made.
class EffectSet {
 public:
  EffectSet& Vfx(float start, float end, u64 spawner, std::vector<std::pair<u32, u64>> overrides = {}) {
    auto& o = overrideLists.emplace_back();
    for (auto [type, uid] : overrides) {
      Vuva::AnimVFXSurfaceOverride r{};
      r.SurfaceType = type;
      r.FXSpawn = uid;
      o.push_back(r);
    }
    Vuva::AnimVFX& r = vfxRecords.emplace_back();
    r.StartTime = start;
    r.EndTime = end;
    r.FXSpawnID = spawner;
    r.SurfaceOverrides.count = static_cast<u32>(o.size());
    r.SurfaceOverrides.data = o.empty() ? nullptr : o.data();
    vfx.push_back({start, end, &r});
    return Bind();
  }
  EffectSet& Sound(float start, float end, int source) {
    sounds.push_back({start, end, Source(source)});
    return Bind();
  }
  EffectSet& Line(float start, u64 oneLiner) {
    AnimOneLiner l{};
    l.StartTime = start;
    l.OneLiner = oneLiner;
    lines.push_back(l);
    return Bind();
  }
  EffectSet& Bind() {
    fx.mNumVFXEffects = static_cast<u32>(vfx.size());
    fx.VFXEffects = vfx.data();
    fx.mNumSoundEffects = static_cast<u32>(sounds.size());
    fx.SoundEffects = sounds.data();
    fx.mNumOneLiners = static_cast<u32>(lines.size());
    fx.OneLiners = lines.data();
    return *this;
  }

  xAnimFX fx{};
  std::deque<std::vector<Vuva::AnimVFXSurfaceOverride>> overrideLists;
  std::deque<Vuva::AnimVFX> vfxRecords;
  std::vector<xAnimVFX_Effect> vfx;
  std::vector<xAnimSoundEffect> sounds;
  std::vector<AnimOneLiner> lines;
};

}  // namespace AnimFXTest
