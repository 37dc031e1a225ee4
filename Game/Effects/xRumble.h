// Controller rumble. A rumble effect (Vuva::Rumble) is a scene object; box
// and spherical emitters wrap an effect with a region of space. Game code and
// the emitters' events add an effect's running instance to a pad; once per
// frame the manager ages each pad's effects, mixes their intensities at the
// player's position into one motor intensity, switches the pad's motor and
// drives the camera shake of the player's viewport from the shaking effect
// with the largest magnitude. Up to 32 effects run on each of 4 pads; an
// effect with a priority becomes the pad's exclusive effect and silences the
// others while it lasts.
//
//   xRumble::Manager& m = xRumble::Manager::Get();
//   m.Add(input, emitter->GetInstance());          // start rumbling
//   m.Update(input, playerPos, dt, paused);        // the frame, per input
//   xRumbleStopAndClear();                         // the scene's reset: every pad quiet
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xVec3.h"
#include "Engine/Schema/BaseAsset.h"

class xSerial;
namespace GradientCurve {
class zGenericCurve;
}
class zPlayerInput;
namespace Vuva {
class EventAny;
}

namespace Vuva {

struct RumbleScreenShake {
  BE<float> magnitude;
  BE<float> cycleMax;
  BE<float> rotational_magnitude;
  u8 flags;  // bit 0: the shake also moves vertically
  u8 pad[3];
};
static_assert(sizeof(RumbleScreenShake) == 16);

struct Rumble {
  xBaseAsset base;
  BE<float> time;  // seconds; 0 rumbles until stopped
  BE<float> intensity;
  BE<u32> effectId;  // equal ids are the same effect
  u8 priority;       // 0 mixes; above 0 is exclusive
  u8 rumbleType;
  u8 flags;      // bit 0: keeps rumbling while the game is paused
  u8 focusType;  // 0: any player; n: only player n - 1
  BE<float> param1;
  BE<float> param2;
  BE<u64> IntensityCurve;
  RumbleScreenShake Screen_Shake;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Rumble) == 72 && offsetof(Rumble, priority) == 28 && offsetof(Rumble, IntensityCurve) == 40 &&
              offsetof(Rumble, Screen_Shake) == 48 && offsetof(Rumble, EventLinksNew) == 64);

struct Rumble_Box_Emitter {
  xBaseAsset base;
  BE<u64> effect;  // uid of a Rumble
  BE<float> min_Corner[3];
  BE<float> max_Corner[3];
  u8 flags;  // bit 0: only for a player touching the floor
  u8 pad[3];
  LinkAsset EventLinksNew;
  u8 pad2[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Rumble_Box_Emitter) == 64 && offsetof(Rumble_Box_Emitter, min_Corner) == 24 &&
              offsetof(Rumble_Box_Emitter, flags) == 48 && offsetof(Rumble_Box_Emitter, EventLinksNew) == 52);

enum : u32 {
  kRumbleSphereVertical = 0x1,      // the player within a band of heights
  kRumbleSphereFalloff = 0x100,     // linear fall-off with distance
  kRumbleSphereFloorOnly = 0x10000  // only for a player touching the floor
};

struct Rumble_Spherical_Emitter {
  xBaseAsset base;
  BE<u64> effect;
  BE<float> radius;
  BE<float> position[3];
  BE<u32> flags;
  LinkAsset EventLinksNew;
  u8 pad[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Rumble_Spherical_Emitter) == 56 && offsetof(Rumble_Spherical_Emitter, radius) == 24 &&
              offsetof(Rumble_Spherical_Emitter, flags) == 40 &&
              offsetof(Rumble_Spherical_Emitter, EventLinksNew) == 44);

extern const Schema::Record kScreenShakeRecord;
extern const Schema::Record kRumbleRecord;
extern const Schema::Record kRumbleBoxEmitterRecord;
extern const Schema::Record kRumbleSphericalEmitterRecord;

}  // namespace Vuva

namespace xRumble {

class emitterBase;

// A running instance of an effect.
class SystemInstance {
 public:
  explicit SystemInstance(emitterBase* system) : mSystem(system) {}
  virtual ~SystemInstance() = default;
  virtual void UpdatePosition(const xVec3& position) = 0;
  // The intensity felt by that player at that position; factorOut is the
  // effect's intensity factor there (0 where it is not felt).
  virtual float GetIntensity(float timeToLive, int playerIndex, const xVec3& position, float& factorOut) = 0;
  emitterBase* GetEmitter() const { return mSystem; }

  float GetTimeToLive() const;
  u8 GetPriority() const;
  bool GetRumbleInPause() const;
  bool SameAs(const SystemInstance* other) const;
  // The factor of the effect's rumble type after (time - timeToLive) seconds.
  float GetIntensityFactor(float timeToLive) const;
  // Takes the effect's screen shake scaled by factor when it is above 0 and
  // either isCurrent or at least mag; answers whether it was taken.
  bool GetShakeParams(float factor, float& mag, float& cycle, float& rot, bool& vertical, bool isCurrent) const;
  // Starts (adds to the players' pads) or stops the instance, once per
  // change; params' first word picks the viewport (1-based).
  void SetRunning(bool running, const Vuva::EventAny* params);

  bool mIsRunning = false;

 protected:
  const Vuva::Rumble* Effect() const;
  // Whether the effect is felt by that player at all: its focus and, with
  // floorOnly, the player touching the floor.
  bool FeltBy(int playerIndex, bool floorOnly) const;

  emitterBase* mSystem;
};

class BasicSystemInstance : public SystemInstance {
 public:
  using SystemInstance::SystemInstance;
  void UpdatePosition(const xVec3&) override {}
  float GetIntensity(float timeToLive, int playerIndex, const xVec3& position, float& factorOut) override;
};

class BoxSystemInstance : public SystemInstance {
 public:
  BoxSystemInstance(emitterBase* system, const Vuva::Rumble_Box_Emitter* asset);
  void UpdatePosition(const xVec3& position) override { mCenter = position; }
  float GetIntensity(float timeToLive, int playerIndex, const xVec3& position, float& factorOut) override;

  xVec3 mCenter;
  xVec3 mExtents;
};

class SphereSystemInstance : public SystemInstance {
 public:
  SphereSystemInstance(emitterBase* system, const Vuva::Rumble_Spherical_Emitter* asset);
  void UpdatePosition(const xVec3& position) override { mPosition = position; }
  float GetIntensity(float timeToLive, int playerIndex, const xVec3& position, float& factorOut) override;

  xVec3 mPosition;
};

class emitterBase : public World::xJQEntity {
 public:
  explicit emitterBase(World::EntityHandleBase* handle) : xJQEntity(handle) {}
  // Null when the effect it names is not loaded.
  virtual SystemInstance* GetInstance() = 0;
  // The effect's intensity curve: looked up on the first call that finds
  // it, then kept. Null without one.
  const GradientCurve::zGenericCurve* IntensityCurve();

  const Vuva::Rumble* pEffectAsset = nullptr;
  const GradientCurve::zGenericCurve* pIntensityCurve = nullptr;
};

class basicEmitter : public emitterBase {
 public:
  basicEmitter(World::EntityHandleBase* handle, const Vuva::Rumble* asset);
  SystemInstance* GetInstance() override { return &mInstance; }

  BasicSystemInstance mInstance;
};

class boxEmitter : public emitterBase {
 public:
  boxEmitter(World::EntityHandleBase* handle, const Vuva::Rumble_Box_Emitter* asset);
  SystemInstance* GetInstance() override { return pEffectAsset ? &mInstance : nullptr; }

  const Vuva::Rumble_Box_Emitter* pAsset;
  BoxSystemInstance mInstance;
};

class sphericalEmitter : public emitterBase {
 public:
  static constexpr unsigned kRTTID = 268;

  sphericalEmitter(World::EntityHandleBase* handle, const Vuva::Rumble_Spherical_Emitter* asset);
  SystemInstance* GetInstance() override { return pEffectAsset ? &mInstance : nullptr; }

  const Vuva::Rumble_Spherical_Emitter* pAsset;
  float radiusSqrd;
  SphereSystemInstance mInstance;
};

// The event function of all three emitter kinds.
void EmitterEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

// One pad slot.
struct effectInternal {
  SystemInstance* pEmitter = nullptr;
  float timeToLive = 0.0f;
  bool rumbleForever = false;

  bool IsLive() const { return rumbleForever || timeToLive > 0.0f; }
};

struct padInfo {
  static constexpr int kSlots = 32;
  effectInternal m_effects[kSlots];
  effectInternal* m_currentExclusive = nullptr;
  effectInternal* m_shaking = nullptr;

  void Clear();
  // The live slot of highest priority (the first on ties); null when every
  // live slot mixes.
  void FindNewExclusive();
};

class Manager {
 public:
  static constexpr int kPads = 4;

  static Manager& Get();
  Manager();

  bool Add(u32 port, SystemInstance* instance);
  bool Add(zPlayerInput* input, SystemInstance* instance);
  bool Stop(u32 port, SystemInstance* instance);
  bool Stop(zPlayerInput* input, SystemInstance* instance);
  void Update(zPlayerInput* input, const xVec3& position, float dt, bool paused);
  void Reset();
  void StopRumbling();
  void ClearRumbling();
  void ClearRumbling(zPlayerInput* input);
  void ClearRumbling(u32 port);
  void EnableRumbling(bool enabled) { rumbleEnabledAll = enabled; }
  void EnableRumbling(u32 port, bool enabled);
  bool IsRumblingEnabled(u32 port) const;
  // One byte: the option of the pad on player 0's port.
  void RumbleSave(xSerial* serial);
  void RumbleLoad(xSerial* serial);

  padInfo m_padInfo[kPads];
  bool rumbleEnabled[kPads];
  bool rumbleEnabledAll = true;
};

}  // namespace xRumble

// A player's rumble: the instance of the emitter (a rumble scene object)
// joins the input's pad; nothing for any other object.
void xRumbleAdd(xBase* emitter, zPlayerInput* input);

// The scene's calls: every pad's effects cleared; the same after the motors
// are stopped.
void xRumbleClearPorts();
void xRumbleStopAndClear();
