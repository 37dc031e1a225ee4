// The animation effects in tests: owners that effects attach to (with a
// surface to stand on), the pooled effect spawners seen from outside,
// surface services that record what they are asked, the sounds the audio
// stand-in starts and stops, and effect sets built in memory.
//
//   TestSupport::SoundStage sound;  sound.Start(AnimFXTest::EffectSounds());
//   AnimFXTest::Records rec;                 // registered while it lives
//   AnimFXTest::EffectSet set;               // scripts 0x900... placed in the scene
//   set.Vfx(0.1f, 0.0f, 0x900).Sound(0.0f, 0.0f, 1);
//   AnimEffectStart(&owner, &set.fx, 0.2f, "Idle");
//   EXPECT_EQ(rec.Take(), "spawn 900, play 1 for 10");
#pragma once

#include "Core/x/xJQEntity.h"
#include "Game/Effects/zAnimFX.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Scene/zEnt.h"
#include "Game/Sound/zSoundEvent.h"
#include "Platform/FMOD/FMODHost.h"
#include "tests/Support/PooledEffects.h"
#include "tests/Support/SoundTestSupport.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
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

// Sources by number: 0 to 7 name the events "s0" to "s7" of project "FX",
// 8 its event "line"; 9 names its group "surface", whose event is chosen by
// the surface's sound event name ("default" when it has none the group holds).
constexpr int kSources = 10;
constexpr int kLineSource = 8;
constexpr int kSurfaceSource = 9;

// "FX": group "fx" with "s0" to "s7" (2-D, looping, 256 at once) of which
// "s1" plays once (a one-shot of 60 s), and "line" (a one-shot of 60 s); its
// sub-group "surface" holds "default", "grass" and "water" (looping).
inline Tools::SoundProjectRecipe EffectSounds() {
  Tools::SoundProjectRecipe r;
  r.name = "FX";
  const int fx = r.AddGroup("fx");
  for (int i = 0; i < 8; ++i)
    r.AddEvent({.name = "s" + std::to_string(i), .group = fx, .oneShot = i == 1, .maxPlaybacks = 256,
                .lengthMs = i == 1 ? 60000u : 400u});
  r.AddEvent({.name = "line", .group = fx, .maxPlaybacks = 16, .lengthMs = 60000});
  const int surface = r.AddGroup("surface", fx);
  for (const char* name : {"default", "grass", "water"})
    r.AddEvent({.name = name, .group = surface, .oneShot = false, .maxPlaybacks = 8, .lengthMs = 400});
  return r;
}

// Logs, joined by ", ":
//   "return <script>", "spawn <script>"   (pooled copies of the script, by its id, given back or started
//                                          since the last Take, in slot order; the returns first)
//   "play <source> for <owner>", "stop <source> now|fade"      (sounds the stand-in starts and stops;
//                                                                 a surface's event by its name)
// The pooled spawners are the real ones, over scene tables of the
// recorder's life. Sounds are heard only while a sound world is up
// (TestSupport::SoundStage or SoundFixture with EffectSounds()).
class Records : public zAnimFXServices {
 public:
  Records() {
    zAnimFXSetServices(nullptr);
    zAnimFXSetServices(this);
    for (int n = 0; n < kSources; ++n)
      sources_.push_back(std::make_unique<TestSupport::Source>(
          "FX.fdp", std::vector<int>{0, n == kSurfaceSource ? 0x8000 : n}));
    current_ = this;
    Platform::AudioKit::ClearCalls();
  }
  ~Records() override {
    current_ = nullptr;
    zAnimFXSetServices(nullptr);
  }
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;

  // Source n of the living recorder.
  static const Vuva::SoundBankSource* Source(int n) { return &current_->sources_[static_cast<size_t>(n)]->record(); }

  // The script a slot's spawner plays as a started, not given back copy; 0
  // for none.
  static u64 Playing(u32 slot) {
    const FX::zFXSpawn* s = zFXScriptSpawnPtMgr::SlotSpawner(slot);
    if (!s || s->isFree || !(s->mFlags & FX::zFXSpawn::eFlag_SetUp) || (s->mFlags & FX::zFXSpawn::eFlag_AutoRelease))
      return 0;
    return s->id & 0xFFFFFFFFFFFFull;
  }
  // Copies started and not given back.
  static int Taken() {
    int n = 0;
    for (u32 i = 0; i < zFXScriptSpawnPtMgr::kSlots; ++i) n += Playing(i) != 0;
    return n;
  }
  // Every spawner borrowed (as if others held them all), or given back.
  void Exhaust() {
    while (FX::zFXSpawn* s = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("elsewhere")) held_.push_back(s);
  }
  void Release() {
    for (FX::zFXSpawn* s : held_) zFXScriptSpawnPtMgr::ImmediateReturnPoolSpawnPoint(s);
    held_.clear();
  }

  bool SurfaceInfo(const void* surface, u32* type, const char** name) override {
    auto it = surfaces.find(surface);
    if (it == surfaces.end()) return false;
    if (type) *type = it->second.first;
    if (name) *name = it->second.second;
    return true;
  }

  // The emitters the playing sounds of the event ("s1", "grass") follow, in
  // the order they started: their owners' ids, 0 for one playing detached.
  static std::vector<u64> Emitters(const char* event) {
    std::vector<u64> ids;
    for (int i = 0; i < g_soundEventManager.ActiveCount(); ++i) {
      const zSoundEventEntry* e = g_soundEventManager.EntryAt(i);
      zSoundEvent h{e->fmodEvent};
      if (std::strcmp(h.GetEventName(), event) == 0) ids.push_back(e->soundEmitter ? e->soundEmitter->id : 0);
    }
    return ids;
  }

  std::string Take() {
    Spawners();
    DrainSounds();
    std::string out;
    for (const std::string& e : log) out += (out.empty() ? "" : ", ") + e;
    log.clear();
    return out;
  }

  std::map<const void*, std::pair<u32, const char*>> surfaces;  // type, sound event name
  std::vector<std::string> log;

 private:
  // "s3" -> "3"; other events by their name.
  static std::string SourceName(const char* event) {
    return event[0] == 's' && event[1] >= '0' && event[1] <= '9' && !event[2] ? std::string(event + 1) : event;
  }
  static std::string EmitterName(const void* event) {
    for (int i = 0; i < g_soundEventManager.ActiveCount(); ++i) {
      const zSoundEventEntry* e = g_soundEventManager.EntryAt(i);
      if (e->fmodEvent == event) return e->soundEmitter ? Hex(e->soundEmitter->id) : "nobody";
    }
    return "nobody";
  }
  // The stand-in's starts and stops since the last entry, in order.
  void DrainSounds() {
    namespace Kit = Platform::AudioKit;
    for (const Kit::Call& c : Kit::Calls()) {
      if (c.result != FMOD_OK) continue;
      if (c.id == Kit::CallId::EventStart)
        log.push_back("play " + SourceName(c.name) + " for " + EmitterName(c.object));
      else if (c.id == Kit::CallId::EventStop)
        log.push_back("stop " + SourceName(c.name) + (c.arg ? " now" : " fade"));
    }
    Kit::ClearCalls();
  }
  // The copies given back and started since the last look.
  void Spawners() {
    std::vector<std::string> started;
    for (u32 i = 0; i < zFXScriptSpawnPtMgr::kSlots; ++i) {
      const u64 now = Playing(i);
      if (now == seen_[i]) continue;
      if (seen_[i]) log.push_back("return " + Hex(seen_[i]));
      if (now) started.push_back("spawn " + Hex(now));
      seen_[i] = now;
    }
    log.insert(log.end(), started.begin(), started.end());
  }
  static inline Records* current_ = nullptr;
  TestSupport::PooledEffects pool_;
  std::vector<std::unique_ptr<TestSupport::Source>> sources_;
  u64 seen_[zFXScriptSpawnPtMgr::kSlots] = {};
  std::vector<FX::zFXSpawn*> held_;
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
    sounds.push_back({start, end, Records::Source(source)});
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
