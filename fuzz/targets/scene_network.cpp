// Network messages received in game play (fuzz/SceneFuzz.h): a scene of
// counters, objects with destructibles, collectibles and their spawner, and
// pooled NPCs runs, and in its frames messages of all 25 classes arrive:
// each read from its payload by its own reader and applied as the receiving
// side applies it.
//
// The input: Split into two parts; the first is a scene's input (records and
// script), the second the messages: entries of a frame (of the scene's
// frames), a class (one of the 25, by its number modulo 25), a big-endian
// 16-bit payload length and the payload.
#include "Engine/Util/SmartPtr.h"
#include "Game/App/zMainJQModule.h"
#include "Game/Scene/zNetworkMessages.h"
#include "Platform/BigEndian.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/SceneFuzz.h"

#include <algorithm>
#include <memory>

namespace Fuzz {

namespace {

using namespace zNetworkMessages;

// Feeds a running scene with network messages taken from the same input. Run splits the input,
// parks the message half in gMessages and plays the scene half; kArea hands ReceiveFrame to the
// scene as its frame callback, and that is why it is declared ahead of its definition. On a frame,
// ReceiveFrame walks gMessages, has Make build the class an entry names, fills it from the payload
// and applies it unless ShouldIgnoreMessage objects. Entry writes the same layout for Seeds, so
// reader and writer must change together.
void ReceiveFrame(int frame);

const Scene::Area kArea = {{"Counter", "SimpleObjectJQ", "Destructible", "FloatingCollectible",
                            "CollectibleSpawner", "NPCGeneric", "NPCTemplate", "Icon", "Objective"},
                           &ReceiveFrame};

// Has to equal the number of classes Make can build: it is the modulus for the class byte and the
// bound of the loop that seeds each class.
constexpr int kClasses = 25;

// The case numbers are part of the input format, so renumbering them changes what stored inputs
// mean. The default serves 24, the highest result of the modulo, and keeps the returned pointer
// from being null.
std::unique_ptr<BaseMessage> Make(int c) {
  switch (c) {
    case 0: return std::make_unique<ClientPlayerJoinRequestMessage>();
    case 1: return std::make_unique<ServerPlayersChangedNotificationMessage>();
    case 2: return std::make_unique<ServerPlayersRemoveMessage>();
    case 3: return std::make_unique<ServerPortalToLevelMessage>();
    case 4: return std::make_unique<ServerStartGameMessage>();
    case 5: return std::make_unique<ZCollectibleCollectMessage>();
    case 6: return std::make_unique<ZCollectibleRequestMessage>();
    case 7: return std::make_unique<ZCollectibleSpawnMessage>();
    case 8: return std::make_unique<ZExplosionExplodeMessage>();
    case 9: return std::make_unique<NPCPoolSpawnMessage>();
    case 10: return std::make_unique<NPCUpdateMessage>();
    case 11: return std::make_unique<NPCPlayFXMessage>();
    case 12: return std::make_unique<NPCPlayHitFXMessage>();
    case 13: return std::make_unique<NPCLookAtMessage>();
    case 14: return std::make_unique<CounterUpdateMessage>();
    case 15: return std::make_unique<ZTeamStatsUpdateMessage>();
    case 16: return std::make_unique<ZTeamPlayerStatsUpdateMessage>();
    case 17: return std::make_unique<EntitySimpleMessage>();
    case 18: return std::make_unique<EntSetColorMultiplierMessage>();
    case 19: return std::make_unique<UISimpleMessage>();
    case 20: return std::make_unique<UIPlayerActionMessage>();
    case 21: return std::make_unique<DestructibleAdvanceState>();
    case 22: return std::make_unique<VoiceMessage>();
    case 23: return std::make_unique<IconChangeAttachedMessage>();
    default: return std::make_unique<UpdateTeamMessage>();
  }
}

// Carries the messages to ReceiveFrame, which is given only a frame number. Filled just for the
// length of a Play call.
std::vector<u8> gMessages;

// Rescans the buffer from its start on each call, so messages of one frame apply in buffer order,
// while the frame byte alone decides the order between frames.
void ReceiveFrame(int frame) {
  // Set again on each call, so this frame's messages meet game play whatever earlier frames did to
  // the state.
  EngineJQ::GetMainModule().gameState = EngineJQ::eSceneGameplay;
  // An entry needs its whole four-byte header; one to three bytes left at the end are dropped.
  for (std::size_t at = 0; at + 4 <= gMessages.size();) {
    const int when = gMessages[at], c = gMessages[at + 1] % kClasses;
    // Cuts a length that runs past the buffer down to what is left. With 10 bytes and a first
    // entry claiming 0xFFFF, n is min(65535, 10 - 0 - 4) = 6, and the next position, 10, ends the
    // loop.
    const std::size_t n = std::min<std::size_t>(Platform::LoadBE<u16>(&gMessages[at + 2]), gMessages.size() - at - 4);
    const std::vector<u8> payload(gMessages.begin() + static_cast<long>(at + 4),
                                  gMessages.begin() + static_cast<long>(at + 4 + n));
    // Advances before the frame test; otherwise the continue below would stay on the same entry
    // forever.
    at += 4 + n;
    if (when % Scene::kFrames != frame) continue;
    std::unique_ptr<BaseMessage> m = Make(c);
    Read(*m, payload);
    if (!ShouldIgnoreMessage(*m)) m->ReceiveMessage(Util::SmartWeakPtr<MessageChannel>());
  }
}

// A message's entry.
std::vector<u8> Entry(int frame, BaseMessage& m, int c) {
  // The payload must stay below 65536 bytes, as its size is stored in 16 bits.
  std::vector<u8> payload = Write(m);
  std::vector<u8> e = {static_cast<u8>(frame), static_cast<u8>(c), 0, 0};
  Platform::StoreBE<u16>(&e[2], static_cast<u16>(payload.size()));
  e.insert(e.end(), payload.begin(), payload.end());
  return e;
}

// Seeds addresses these records by uid: counter 0x20, object 0x70, its destructible 0x71 and
// collectible 0x51. A uid changed here must change there too.
const char kScene[] =
    "blob 0x20 Counter flags 1 record Value=3\n"
    "blob 0x80 SkeletonBlob flags 1 skeleton joint 0 0 0\n"
    "blob 0x81 Model flags 1 skinnedmodel skeleton 0x80 joints 1 part 0 -0.5 -0.5 0.5 0.5 808080\n"
    "blob 0x90 UIDModelReference flags 1 record mia.modelPrototypeID=0x81\n"
    "blob 0x71 Destructible flags 1 record HitPoints=100 DefaultDamageMultiplier=1 \\\n"
    "    States[0].Percent=50 States[1].Percent=100 States[1].CollectibleSpawner=0x74\n"
    "blob 0x70 SimpleObjectJQ flags 1 record ent.base.baseFlags=1 ent.flags=1 ent.Scale[0]=1 ent.Scale[1]=1 \\\n"
    "    ent.Scale[2]=1 ent.modelInstance.modelPrototypeID=0x81 Destructible=0x71\n"
    "blob 0x74 CollectibleSpawner flags 1 record base.baseFlags=1\n"
    "blob 0x50 InventoryItemAsset flags 1 record PickupModel=0x90 InventoryItemCount=1\n"
    "blob 0x51 FloatingCollectible flags 1 record InventoryItem=0x50 CollectDistance=1 Position[2]=3\n";

}  // namespace

void Setup() { Scene::Start(kArea); }

void Run(const u8* data, std::size_t size) {
  if (size > 0x40000) return;
  const std::vector<std::vector<u8>> parts = Split(data, size, 2);
  // Must precede Play, whose frames read the buffer.
  gMessages = parts[1];
  Scene::Play(parts[0].data(), parts[0].size());
  gMessages.clear();
}

std::vector<std::vector<u8>> Seeds() {
  std::vector<u8> messages;
  // The class number passed in is not checked against the message's type; it has to be that type's
  // case in Make.
  const auto add = [&](int frame, BaseMessage& m, int c) {
    const std::vector<u8> e = Entry(frame, m, c);
    messages.insert(messages.end(), e.begin(), e.end());
  };
  CounterUpdateMessage counter;
  counter.mCounterID = 0x20;
  counter.mCounterValue = 7;
  add(1, counter, 14);
  DestructibleAdvanceState advance;
  advance.mEntID = 0x70;
  advance.mNextState = 1;
  add(2, advance, 21);
  ZCollectibleCollectMessage collect;
  collect.mCollectibleAssetID = 0x51;
  add(3, collect, 5);
  ZExplosionExplodeMessage boom;
  boom.mExplosionAssetID = 0x71;
  add(4, boom, 8);
  EntitySimpleMessage simple;
  simple.mEntID = 0x70;
  add(5, simple, 17);
  UpdateTeamMessage team;
  team.mPlayerIndex = 1;
  team.mTeam = 2;
  add(6, team, 24);
  std::vector<std::vector<u8>> seeds;
  // The scene comes first and the messages second, the order in which Run splits them. The script
  // is empty, so what happens beyond the scene's own running comes from the messages.
  seeds.push_back(Join({Scene::Seed(kScene, {}), messages}));
  // Every class once, with an empty payload.
  std::vector<u8> each;
  for (int c = 0; c < kClasses; ++c) {
    const std::vector<u8> e = {static_cast<u8>(c % Scene::kFrames), static_cast<u8>(c), 0, 0};
    each.insert(each.end(), e.begin(), e.end());
  }
  seeds.push_back(Join({Scene::Seed(kScene, {}), each}));
  return seeds;
}

}  // namespace Fuzz
