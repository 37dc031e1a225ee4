// Checkpoints: the record written by the tools and built by its row's create
// routine, activation through its trigger and by index (earlier ones store
// respawn points but do not become current), the players moved unless they
// stand in a trigger or are driven by the AI, team respawn points drawn from
// a group, the reverb event, the scene's start and reset, and the saved uid.
#include "Game/World/zCheckpoint.h"

#include "Core/x/xEvent.h"
#include "Core/x/xGroup.h"
#include "Core/x/xString.h"
#include "Core/x/xserializer.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGame.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Sound/ReverbManager.h"
#include "Game/World/zDirection.h"
#include "Platform/OS/OS.h"
#include "tests/Support/DirectionTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/TriggerTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace checkpoint_test {
namespace {

constexpr u32 kRowHash = 0x2DE7AB98;  // "CheckPoint"
// The scene-reset test expects kScript in its log in decimal: 0x8003 is 32771. kCheckpoint and
// kGroup are only starting values; Make and Team count up from them, so one test can hold several
// checkpoints or groups without two sharing a uid.
constexpr u64 kOwnTrigger = 0x8001, kTeleport = 0x8002, kScript = 0x8003, kProbe = 0x8010, kGroup = 0x8300;
constexpr u64 kMarker0 = 0x8100, kMarker1 = 0x8101, kMarkerLate = 0x8102;
constexpr u64 kCheckpoint = 0x8200;
// The fixture's triggers are spheres of radius 2 around kOwnAt and kTeleportAt, 20 apart, so they
// do not overlap. kOutside is 30 from the nearer one and lies in neither.
const xVec3 kOwnAt{0, 0, 0}, kTeleportAt{20, 0, 0}, kOutside{50, 0, 0};

// What Blob turns into a record. The defaults give a normal checkpoint that names no trigger,
// script, group or marker, so a test sets just the fields it is about. The order of positions
// matters: entry i is the marker of the player whose index is i.
struct Recipe {
  u32 type = Vuva::eCheckpointTypeNormal;
  u32 team = 0;
  u64 respawnGroup = 0;
  s32 index = 0;
  u64 trigger = 0;
  u64 script = 0;
  std::vector<u64> teleports;
  std::vector<u64> positions;
  bool savePoint = false;
};

// What reached a player.
struct Moved {
  const xBase* player;
  // The marker travels as its uid, not as a pointer, so tests compare it with kMarker0 and
  // kMarker1.
  u64 marker;
  bool keepCamera;
};

// A player whose events are kept; AI-driven when the test says so.
class Body : public TestSupport::StandingPlayer {
 public:
  // Replacing eventFunc means a SetPlayerPosition event is noted and not carried out: the body
  // stays where the test put it, and moves shows what the checkpoint asked for.
  explicit Body(const xVec3& at = kOutside) : StandingPlayer(at) {
    baseFlags = eBaseFlag_Enabled;
    eventFunc = Record;
  }
  bool IsAI() const override { return ai; }
  // The parameters are read by byte offset: the marker's uid in bytes 0 to 7, the keep-camera flag
  // at byte 8. Other events, and this one without parameters, leave no entry.
  static void Record(xBase*, xBase* to, u32 event, Vuva::EventAny* p) {
    if (event == zCheckpoint::eEvent_SetPlayerPosition && p) moves.push_back({to, p->U64(0), p->Bool(8)});
  }
  bool ai = false;
  // Static because Record is a plain function with no fixture to reach. Both bodies write to the
  // one list, in the order the events arrive, and it outlives a test, so SetUp empties it and
  // tests that activate twice clear it in between.
  static inline std::vector<Moved> moves;
};

// The record as the tools write it.
std::vector<u8> Blob(u64 uid, const Recipe& r) {
  // Builds the bytes through the schema, so the tests read what the tools would write and not a
  // copy of the in-memory struct.
  Tools::SchemaWriter w(Vuva::kCheckpointRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, kRowHash, eBaseFlag_Enabled);
  root.Set("type", r.type).Set("team", r.team).SetU64("respawnGroup", r.respawnGroup).Set("index", r.index);
  root.SetU64("triggerID", r.trigger).SetU64("scriptID", r.script).Set("savePoint", r.savePoint ? 1 : 0);
  // The uid arrays are gathered first and attached only when they hold something. An empty list
  // therefore leaves the field without pointed data, which is the case where the built checkpoint
  // has null positions or teleportTriggers.
  TestSupport::RecordBytes teleports, positions;
  for (u64 t : r.teleports) teleports.U64(t);
  for (u64 p : r.positions) positions.U64(p);
  if (!r.teleports.empty()) root.PointData("TeleportTriggers", teleports.bytes);
  if (!r.positions.empty()) root.PointData("Positions", positions.bytes);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

// Gives each test two players, two triggers and two markers already in the world, since a
// checkpoint looks up the objects it names while it is being built. Checkpoints are left to the
// tests.
class CheckpointTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    // Taken before anything here can touch the globals, so TearDown brings back the values from
    // before the test.
    saved = Saved::Take();
    Body::moves.clear();
    zCheckpoint::currentActivePtr = nullptr;
    // Lends the two bodies to the game as its players. Their indices pick their entries in a
    // checkpoint's positions, so body 0 goes with kMarker0 and body 1 with kMarker1 in Placed.
    players.list = {&bodies[0], &bodies[1]};
    for (int i = 0; i < 2; ++i) bodies[i].playerIndex = i;
    ownTrigger = MakeTrigger(kOwnTrigger, kOwnAt);
    teleport = MakeTrigger(kTeleport, kTeleportAt);
    // Place and yaw both differ between the markers, so a respawn point taken from the wrong one
    // fails in Holds.
    markers[0] = MakeMarker(kMarker0, {1, 2, 3}, 0.5f);
    markers[1] = MakeMarker(kMarker1, {4, 5, 6}, -1.0f);
  }
  // The current pointer is dropped before the world destroys its objects, so it cannot be left
  // pointing at one of them. The globals are restored last, which also undoes whatever the
  // tear-down itself changes.
  void TearDown() override {
    zCheckpoint::currentActivePtr = nullptr;
    ObjectWorld::TearDown();
    saved.Restore();
  }
  zTrigger* MakeTrigger(u64 uid, const xVec3& at) {
    TriggerTest::TriggerRecipe r;
    r.uid = uid;
    r.Sphere(at, 2.0f);
    auto* t = Activate<zTrigger>(Insert(uid, TriggerTest::kTriggerHash, TriggerTest::TriggerBlob(r)));
    EXPECT_NE(t, nullptr);
    return t;
  }
  zDirection* MakeMarker(u64 uid, const xVec3& at, float yaw) {
    auto* d = Activate<zDirection>(Insert(uid, Tools::TypeHash("Direction"), TestSupport::DirectionBlob(uid, at, yaw)));
    EXPECT_NE(d, nullptr);
    return d;
  }
  zCheckpoint* Make(const Recipe& r) {
    // The uids follow the order of creation: the first checkpoint is 0x8200, the second 0x8201.
    // The scene start test names its saved checkpoint by this order, so adding a Make call ahead
    // of the others there shifts its expected uids.
    const u64 uid = kCheckpoint + made++;
    auto* cp = Activate<zCheckpoint>(Insert(uid, kRowHash, Blob(uid, r)));
    EXPECT_NE(cp, nullptr);
    return cp;
  }
  // A checkpoint with both players' markers, its own trigger and the
  // teleport trigger.
  Recipe Placed(s32 index = 0) const {
    Recipe r;
    r.index = index;
    r.trigger = kOwnTrigger;
    r.teleports = {kTeleport};
    r.positions = {kMarker0, kMarker1};
    return r;
  }
  // Wipes what an activation stores on the player, so that a later check can pass only through a
  // new activation. The floor position is left as it was.
  static void Forget(Body& b) {
    b.hasValidCheckPoint = false;
    b.checkPoint = {};
    b.teamCheckpoint = nullptr;
  }
  // True when the player's respawn point is exactly this marker's place and yaw and the floor
  // position agrees. A normal checkpoint is recorded as the widget with no owner, a team
  // checkpoint as the owner with no widget; passing both pointers checks that the other one is
  // null too.
  static bool Holds(const Body& b, const zDirection* m, const zCheckpoint* widget, const zCheckpoint* owner) {
    const xVec3 at = m->Location();
    return b.hasValidCheckPoint && std::memcmp(&b.checkPoint.position, &at, sizeof at) == 0 &&
           b.checkPoint.rotation == m->GetYaw() && b.checkPoint.checkPointWidget == widget &&
           b.teamCheckpoint == owner && std::memcmp(b.GetFloorPosition(), &at, sizeof at) == 0;
  }

  // The game globals a checkpoint changes.
  struct Saved {
    // Take fills this struct by position, so the order of the members and of its initialiser must
    // stay the same. A global added here needs its line in Restore as well, or its change leaks
    // into the next test.
    bool needAutoSave, timingGame, loadSavedCheckpoint;
    u64 gameTimer, lastGameTick, curCheckPointUID;
    Teams_MIRB teams[8];
    static Saved Take() {
      Saved s{globals.needAutoSave, globals.timingGame,   globals.loadSavedCheckpoint, globals.gameTimer,
              globals.lastGameTick, globals.curCheckPointUID, {}};
      // Copies eight entries, the size of the local array. The team tests overwrite the first two.
      std::memcpy(s.teams, globals.TeamsArray, sizeof s.teams);
      return s;
    }
    void Restore() const {
      globals.needAutoSave = needAutoSave;
      globals.timingGame = timingGame;
      globals.loadSavedCheckpoint = loadSavedCheckpoint;
      globals.gameTimer = gameTimer;
      globals.lastGameTick = lastGameTick;
      globals.curCheckPointUID = curCheckPointUID;
      std::memcpy(globals.TeamsArray, teams, sizeof teams);
    }
  };
  Saved saved{};
  TestSupport::LentPlayers players;
  Body bodies[2];
  zTrigger* ownTrigger = nullptr;
  zTrigger* teleport = nullptr;
  zDirection* markers[2] = {};
  int made = 0;
};

// Follows one record from the tools' bytes to a working checkpoint: the row and schema found by
// hash, the fields and arrays after loading, the objects found by uid, and finally the link that
// lets the trigger activate it.
TEST_F(CheckpointTest, ARecordWrittenByTheToolsIsFixedUpAndBuiltByItsRow) {
  EXPECT_EQ(Util::g_rttidDataTable[Util::RTTID_CheckPoint].wmlType, kRowHash);
  EXPECT_EQ(kRowHash, xStrHash("CheckPoint"));
  EXPECT_EQ(Schema::FindDeclaration(kRowHash), &Vuva::kCheckpointRecord);
  EXPECT_EQ(Schema::FindWmlCase(kRowHash), &Vuva::kCheckpointRecord);
  const struct {
    const char* name;
    u32 id;
  } events[] = {{"CheckpointActivate", zCheckpoint::eEvent_CheckpointActivate},
                {"SetGlobalReverb", zCheckpoint::eEvent_SetGlobalReverb},
                {"EnterAny", zCheckpoint::eEvent_EnterAny},
                {"SetPlayerPosition", zCheckpoint::eEvent_SetPlayerPosition}};
  // Events are identified by the hash of their name, so each constant in the class must equal the
  // hash of the string beside it.
  for (const auto& e : events) EXPECT_EQ(xStrHash(e.name), e.id) << e.name;

  Recipe r = Placed(7);
  r.type = Vuva::eCheckpointTypeMissionStart;
  r.script = kScript;
  r.savePoint = true;
  // 0x9999 names no object. It stands in the middle to show that an unresolved entry keeps its
  // slot as null: were the array closed up, kMarker1 would slide from index 2 to 1 and every later
  // player would get the wrong marker.
  r.positions = {kMarker0, 0x9999, kMarker1};
  zCheckpoint* cp = Make(r);
  ASSERT_NE(cp, nullptr);
  EXPECT_EQ(cp->baseType, zCheckpoint::kRTTID);
  EXPECT_EQ(cp->id, kCheckpoint);
  const Vuva::zCheckpointAsset& a = *cp->asset;
  EXPECT_EQ(static_cast<u32>(a.type), 1u);
  EXPECT_EQ(static_cast<s32>(a.index), 7);
  EXPECT_EQ(static_cast<u64>(a.triggerID), kOwnTrigger);
  EXPECT_EQ(static_cast<u64>(a.scriptID), kScript);
  EXPECT_EQ(a.savePoint, 1);
  ASSERT_EQ(static_cast<u32>(a.Positions.count), 3u);
  EXPECT_EQ(static_cast<u64>(a.Positions.data.Get()[2]), kMarker1) << "the array's pointer is fixed";
  ASSERT_EQ(static_cast<u32>(a.TeleportTriggers.count), 1u);
  EXPECT_EQ(static_cast<u64>(a.TeleportTriggers.data.Get()[0]), kTeleport);
  EXPECT_TRUE(cp->IsMissionStart());

  // The objects it names are found; a missing one is none.
  EXPECT_EQ(cp->trigger, ownTrigger);
  ASSERT_NE(cp->positions, nullptr);
  EXPECT_EQ(cp->positions[0], markers[0]);
  EXPECT_EQ(cp->positions[1], nullptr);
  EXPECT_EQ(cp->positions[2], markers[1]);
  ASSERT_NE(cp->teleportTriggers, nullptr);
  EXPECT_EQ(cp->teleportTriggers[0], teleport);

  // The trigger's links are one: whatever enters it activates the checkpoint.
  ASSERT_EQ(ownTrigger->linkArray, &cp->triggerLinkNewAsset);
  EXPECT_EQ(static_cast<u32>(ownTrigger->linkArray->EventLinksArray.count), 1u);
  EXPECT_EQ(zCheckpoint::currentActivePtr, nullptr);
  // The event goes to the trigger and not to the checkpoint, so only the link can make the
  // checkpoint current.
  zEntEvent(&bodies[0], ownTrigger, zCheckpoint::eEvent_EnterAny);
  EXPECT_EQ(zCheckpoint::currentActivePtr, cp);
  EXPECT_TRUE(globals.needAutoSave) << "a save point requests a save";

  // A checkpoint without a trigger has no link.
  Recipe bare;
  // A uid that was never inserted: the checkpoint is still built, just without a trigger and with
  // zero links.
  bare.trigger = 0x7777;
  zCheckpoint* loose = Make(bare);
  EXPECT_EQ(loose->trigger, nullptr);
  EXPECT_EQ(loose->positions, nullptr);
  EXPECT_EQ(loose->teleportTriggers, nullptr);
  EXPECT_EQ(static_cast<u32>(loose->triggerLinkNewAsset.EventLinksArray.count), 0u);
}

TEST_F(CheckpointTest, AnEarlierCheckpointStoresRespawnPointsButStaysBehindTheCurrentOne) {
  // The index decides the order. With 5 current, activating 3 leaves 5 current unless forced; with
  // 3 current, 5 takes over; 4 after 4 takes over too, so only a strictly lower index is held
  // back.
  struct Case {
    const char* what;
    s32 first, second;
    bool force;
    bool secondCurrent;
  } cases[] = {
      {"3 after 5", 5, 3, false, false},
      {"3 after 5, forced", 5, 3, true, true},
      {"5 after 3", 3, 5, false, true},
      {"an equal index", 4, 4, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zCheckpoint::currentActivePtr = nullptr;
    Recipe r1 = Placed(c.first);
    // The first checkpoint has the markers swapped. Body 0 holds markers[1] after the first
    // activation and must hold markers[0] after the second, so a respawn point left over from the
    // first cannot pass for the second's.
    r1.positions = {kMarker1, kMarker0};
    zCheckpoint* first = Make(r1);
    Recipe r2 = Placed(c.second);
    r2.savePoint = true;
    zCheckpoint* second = Make(r2);
    first->Activate(false);
    ASSERT_EQ(zCheckpoint::currentActivePtr, first);
    EXPECT_TRUE(Holds(bodies[0], markers[1], first, nullptr));
    // Cleared after the first activation so that the flag seen at the end can come only from the
    // second, which is the save point.
    globals.needAutoSave = false;

    // Capturing starts after the first checkpoint was activated, so its own message stays out of
    // the text compared below.
    TestSupport::ReportCapture reports;
    second->Activate(c.force);
    EXPECT_EQ(zCheckpoint::currentActivePtr, c.secondCurrent ? second : first);
    char stored[64];
    // The uid is printed as sixteen hex digits with leading zeros, for example 0000000000008201
    // for the second checkpoint made.
    std::snprintf(stored, sizeof stored, "Checkpoint %016llx: stored\n", static_cast<unsigned long long>(second->id));
    EXPECT_EQ(reports.text(), c.secondCurrent ? std::string(stored) : std::string())
        << "only the one becoming current says it is stored";
    EXPECT_TRUE(Holds(bodies[0], markers[0], second, nullptr)) << "the respawn points are stored either way";
    EXPECT_TRUE(Holds(bodies[1], markers[1], second, nullptr));
    EXPECT_TRUE(globals.needAutoSave) << "and the save is requested";
  }
}

TEST_F(CheckpointTest, TheCurrentCheckpointActivatedAgainDoesNothing) {
  Recipe r = Placed();
  r.savePoint = true;
  zCheckpoint* cp = Make(r);
  zEntEvent(cp, zCheckpoint::eEvent_CheckpointActivate);
  ASSERT_EQ(zCheckpoint::currentActivePtr, cp);
  // Both players stand outside the triggers, so the first activation moves both. This shows that
  // the empty list after the second one is a real difference.
  ASSERT_EQ(Body::moves.size(), 2u);

  // Everything an activation can change is put in a known state first. With timing on and the last
  // tick at 7, even a timer update alone would move gameTimer away from 100.
  Forget(bodies[0]);
  Forget(bodies[1]);
  Body::moves.clear();
  globals.needAutoSave = false;
  globals.timingGame = true;
  globals.gameTimer = 100;
  globals.lastGameTick = 7;
  zEntEvent(cp, zCheckpoint::eEvent_CheckpointActivate);
  EXPECT_FALSE(bodies[0].hasValidCheckPoint);
  EXPECT_FALSE(bodies[1].hasValidCheckPoint);
  EXPECT_TRUE(Body::moves.empty());
  EXPECT_FALSE(globals.needAutoSave);
  EXPECT_EQ(globals.gameTimer, 100u);
  EXPECT_EQ(globals.lastGameTick, 7u);
}

// Activation adds the time since lastGameTick to gameTimer and moves lastGameTick to now, but only
// while timingGame is set. Otherwise both values stay as they are.
TEST_F(CheckpointTest, ActivationBringsTheGameTimerUpToDateWhileTheGameIsTimed) {
  for (bool timing : {false, true}) {
    SCOPED_TRACE(timing ? "timed" : "not timed");
    zCheckpoint::currentActivePtr = nullptr;
    zCheckpoint* cp = Make(Placed());
    globals.timingGame = timing;
    globals.gameTimer = 1000;
    const u64 before = static_cast<u64>(OSGetTime());
    // The last tick is put 50 before the reading, so a timed activation has at least 50 to add. If
    // it reads the clock 10 after that, lastGameTick becomes before + 10 and gameTimer 1000 + 60 =
    // 1060.
    globals.lastGameTick = before - 50;
    cp->Activate(false);
    const u64 after = static_cast<u64>(OSGetTime());
    if (!timing) {
      EXPECT_EQ(globals.gameTimer, 1000u);
      EXPECT_EQ(globals.lastGameTick, before - 50);
      continue;
    }
    // The exact moment is read inside Activate, so it can only be bracketed by the two readings;
    // the timer is then checked exactly against the tick that was stored.
    EXPECT_GE(globals.lastGameTick, before);
    EXPECT_LE(globals.lastGameTick, after);
    EXPECT_EQ(globals.gameTimer, 1000u + (globals.lastGameTick - (before - 50)));
  }
}

TEST_F(CheckpointTest, PlayersInsideATriggerOrDrivenByTheAIAreNotMoved) {
  // Only body 0 varies. Body 1 stands outside as an ordinary player in every case and shows
  // whether the checkpoint moves anyone at all: it is moved in each case but the last, since
  // without teleport triggers no player is moved.
  struct Case {
    const char* what;
    xVec3 at;
    bool ai;
    bool withTeleports;
    bool moved;
  } cases[] = {
      {"outside both triggers", kOutside, false, true, true},
      {"inside its own trigger", kOwnAt, false, true, false},
      {"inside a teleport trigger", kTeleportAt, false, true, false},
      {"an AI player outside", kOutside, true, true, false},
      {"no teleport triggers", kOutside, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zCheckpoint::currentActivePtr = nullptr;
    Body::moves.clear();
    bodies[0].model.Mat.pos = c.at;
    bodies[0].ai = c.ai;
    bodies[1].model.Mat.pos = kOutside;
    Recipe r = Placed();
    if (!c.withTeleports) r.teleports.clear();
    zCheckpoint* cp = Make(r);
    cp->Activate(false);
    EXPECT_TRUE(Holds(bodies[0], markers[0], cp, nullptr)) << "the respawn point is stored either way";
    std::vector<const xBase*> moved;
    for (const Moved& m : Body::moves) {
      EXPECT_EQ(m.marker, m.player == &bodies[0] ? kMarker0 : kMarker1) << "to its own marker";
      EXPECT_FALSE(m.keepCamera);
      moved.push_back(m.player);
    }
    // Built in player order, the order in which the events are expected. With body 0 inside a
    // trigger the list holds body 1 alone.
    std::vector<const xBase*> expected;
    if (c.moved) expected.push_back(&bodies[0]);
    if (c.withTeleports) expected.push_back(&bodies[1]);
    EXPECT_EQ(moved, expected);
  }
}

// Here the uid names an object that exists but is a probe and not a marker. Its player gets
// neither a respawn point nor a move, and the loop goes on to the next player.
TEST_F(CheckpointTest, APlayerWhosePositionIsNoMarkerIsSkipped) {
  Probe(kProbe);
  Recipe r = Placed();
  r.positions = {kProbe, kMarker1};
  zCheckpoint* cp = Make(r);
  cp->Activate(false);
  EXPECT_FALSE(bodies[0].hasValidCheckPoint);
  EXPECT_TRUE(Holds(bodies[1], markers[1], cp, nullptr));
  ASSERT_EQ(Body::moves.size(), 1u);
  EXPECT_EQ(Body::moves[0].player, &bodies[1]);

  // Fewer positions than players: the rest get nothing.
  Forget(bodies[1]);
  zCheckpoint::currentActivePtr = nullptr;
  // One marker for two players: index 1 lies past the end of the array, so body 1 must be skipped
  // without a read beyond it.
  r.positions = {kMarker0};
  Make(r)->Activate(false);
  EXPECT_TRUE(bodies[0].hasValidCheckPoint);
  EXPECT_FALSE(bodies[1].hasValidCheckPoint);
}

class TeamCheckpointTest : public CheckpointTest {
 protected:
  void SetUp() override {
    CheckpointTest::SetUp();
    // The array is indexed by player: body 0 is on team 2, body 1 on team 1. Team checkpoints made
    // with the default team therefore serve body 0 only. The base fixture's TearDown restores the
    // entries.
    globals.TeamsArray[0] = MIRB_TEAM_2;
    globals.TeamsArray[1] = MIRB_TEAM_1;
  }
  // The group has to be in the world and set up before Make, because the checkpoint looks it up
  // while it is built. The group's uid is used twice and the counter moves on only at the second
  // use, so both refer to the same group. The member group then points at the latest one.
  zCheckpoint* Team(const TestSupport::GroupRecipe& g, u32 team = MIRB_TEAM_2) {
    group = Group(kGroup + groups, g);
    EXPECT_NE(group, nullptr);
    group->Setup();
    Recipe r;
    r.type = Vuva::eCheckpointTypeTeamBased;
    r.team = team;
    r.respawnGroup = kGroup + groups++;
    r.positions = {kMarker0, kMarker1};  // not read for team checkpoints
    zCheckpoint* cp = Make(r);
    EXPECT_EQ(cp->teamRespawnGroup, group);
    EXPECT_EQ(cp->positions, nullptr);
    return cp;
  }
  xGroup* group = nullptr;
  int groups = 0;
};

// Random draws without repeats: an item that was drawn stays out until the bag is filled again.
constexpr u16 kBag = eGroupAsset_Random | eGroupAsset_NoRepeats;

// A team checkpoint shares the activation event with normal ones but only stores respawn points:
// it sends no move and leaves the current checkpoint alone.
TEST_F(TeamCheckpointTest, TheTeamsPlayersDrawTheirRespawnPointsFromTheGroup) {
  Probe(kProbe);
  Probe(kProbe + 1);
  // A bag of three draws each item once: the marker is found however the
  // draws fall.
  zCheckpoint* cp = Team({.items = {kProbe, kMarker1, kProbe + 1}, .flags = kBag});
  zEntEvent(cp, zCheckpoint::eEvent_CheckpointActivate);
  EXPECT_TRUE(Holds(bodies[0], markers[1], nullptr, cp)) << "team 2's player";
  EXPECT_FALSE(bodies[1].hasValidCheckPoint) << "the other team's";
  EXPECT_EQ(zCheckpoint::currentActivePtr, nullptr) << "a team checkpoint does not become current";
  EXPECT_TRUE(Body::moves.empty());

  // A group that does not draw at random gives its first item.
  Forget(bodies[0]);
  zCheckpoint* ordered = Team({.items = {kMarker0, kMarker1}});
  // A null player means everyone on the given team, here body 0.
  ordered->TeamActivate(MIRB_TEAM_2, nullptr);
  EXPECT_TRUE(Holds(bodies[0], markers[0], nullptr, ordered));

  // A given player is served alone, whatever its team.
  Forget(bodies[0]);
  // Body 1 is on team 1, yet it is served, because naming a player bypasses the team test.
  ordered->TeamActivate(MIRB_TEAM_2, &bodies[1]);
  EXPECT_TRUE(Holds(bodies[1], markers[0], nullptr, ordered));
  EXPECT_FALSE(bodies[0].hasValidCheckPoint);

  // An activation of a normal checkpoint through the team path does nothing.
  Forget(bodies[0]);
  zCheckpoint* normal = Make(Placed());
  normal->TeamActivate(MIRB_TEAM_2, nullptr);
  EXPECT_FALSE(bodies[0].hasValidCheckPoint);
}

TEST_F(TeamCheckpointTest, AGroupWithoutAMarkerIsDrawnOncePerItemForAPlayer) {
  Probe(kProbe);
  Probe(kProbe + 1);
  Probe(kProbe + 2);
  zCheckpoint* cp = Team({.items = {kProbe, kProbe + 1, kProbe + 2}, .flags = kBag});
  // A draw before the activation: the checkpoint's reset of the group puts
  // it back in the bag.
  ASSERT_NE(group->GetRandomItem(), nullptr);
  // The early draw leaves two of three in the bag. The activation's reset makes it three again,
  // and the three tries for body 0 bring it to zero. Body 1 is on the other team and draws
  // nothing, so the count belongs to one player.
  ASSERT_EQ(group->unusedItems.Size(), 2);
  cp->TeamActivate(MIRB_TEAM_2, nullptr);
  EXPECT_FALSE(bodies[0].hasValidCheckPoint);
  EXPECT_EQ(group->unusedItems.Size(), 0) << "three draws empty a freshly reset bag of three, no more, no fewer";

  // An empty group skips the player.
  zCheckpoint* empty = Team({.items = {}, .flags = kBag});
  empty->TeamActivate(MIRB_TEAM_2, nullptr);
  EXPECT_FALSE(bodies[0].hasValidCheckPoint);
}

TEST_F(TeamCheckpointTest, APlayerRespawningAtATeamCheckpointDrawsAnewAndStandsThere) {
  zCheckpoint* cp = Team({.items = {kMarker1}});
  bodies[0].team = MIRB_TEAM_2;
  // The stored respawn point is blank and only the owner is set, so the marker's place can come
  // only from a new draw during LoadCheckPoint.
  bodies[0].StoreCheckPoint(zPlayerCheckPoint{}, cp);
  bodies[0].LoadCheckPoint();
  EXPECT_TRUE(Holds(bodies[0], markers[1], nullptr, cp));
  const xVec3 at = markers[1]->Location();
  // Loading puts the body itself at the marker, whereas activating a team checkpoint only records
  // where it would respawn.
  EXPECT_EQ(std::memcmp(&bodies[0].model.Mat.pos, &at, sizeof at), 0);
}

TEST_F(CheckpointTest, SetGlobalReverbFadesToItsPresetAndZerosMeanOffInHalfASecond) {
  ReverbManager& reverb = ReverbManager::Instance();
  // The manager is shared by the whole program, so it is copied whole here and written back at the
  // end. The checks in between are non-fatal, so a failing one still reaches the restore.
  const ReverbManager saved = reverb;
  zCheckpoint* cp = Make(Placed());
  // With two presets loaded, 1 is the only one a case selects; 5 is past the end and falls back to
  // off while keeping its own fade time of 0.25 s. The pair 0, 0 gives off over 0.5 s.
  struct Case {
    const char* what;
    u32 type;
    float fade;
    bool toOff;
    float seconds;
  } cases[] = {
      {"0, 0", 0, 0.0f, true, 0.5f},
      {"preset 1 over 2 s", 1, 2.0f, false, 2.0f},
      {"a preset past the loaded ones", 5, 0.25f, true, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reverb.m_iReverbPropertiesLoaded = 2;
    reverb.m_reverbProperties[0] = reverb.m_reverbProperties[1] = ReverbManager::REVERB_PROPERTIES_OFF;
    // Preset 1 must differ from off in some byte, or the comparison could not tell which target
    // was chosen.
    reverb.m_reverbProperties[1].Room = -1234;
    // Something other than both targets is in force.
    reverb.m_reverbPropertiesAmbient = ReverbManager::REVERB_PROPERTIES_OFF;
    reverb.m_reverbPropertiesAmbient.Room = -42;
    reverb.m_timeFadeRemaining = reverb.m_timeFadeTotalInv = 0.0f;
    // Eight bytes of parameters: the preset's number at offset 0 and the fade time in seconds at
    // offset 4.
    Vuva::EventAny p(8);
    p.SetU32(0, c.type);
    p.SetF32(4, c.fade);
    zEntEvent(cp, zCheckpoint::eEvent_SetGlobalReverb, &p);
    const FMOD_REVERB_PROPERTIES& target = c.toOff ? ReverbManager::REVERB_PROPERTIES_OFF : reverb.m_reverbProperties[1];
    EXPECT_EQ(std::memcmp(&reverb.m_reverbPropertiesAmbientFadeTo, &target, sizeof target), 0);
    EXPECT_FLOAT_EQ(reverb.m_timeFadeRemaining, c.seconds);
  }
  // Without parameters nothing changes.
  reverb.m_timeFadeRemaining = 9.0f;
  zEntEvent(cp, zCheckpoint::eEvent_SetGlobalReverb);
  EXPECT_EQ(reverb.m_timeFadeRemaining, 9.0f);
  reverb = saved;
}

// The two mission starts share an index, so the choice between them comes from their order in the
// scene. Each case begins with checkpoint a current, and the start must replace it.
TEST_F(CheckpointTest, TheSceneStartsAtTheSavedCheckpointElseTheLastMissionStart) {
  Recipe normal = Placed(1), start = Placed(2);
  start.type = Vuva::eCheckpointTypeMissionStart;
  zCheckpoint* a = Make(normal);     // kCheckpoint
  zCheckpoint* b = Make(start);      // + 1
  zCheckpoint* c = Make(start);      // + 2, the later mission start
  zCheckpoint* d = Make(normal);     // + 3
  TriggerTest::TriggerScene scene;
  for (zCheckpoint* cp : {a, b, c, d}) scene.Add(cp);
  struct Case {
    const char* what;
    // The uid of checkpoint a is present here but loadSavedCheckpoint is off, so it must be
    // ignored. In the third case the flag is on and the uid matches nothing, which falls back to
    // the mission start.
    bool loadSaved;
    u64 savedUid;
    zCheckpoint* expected;
  } cases[] = {
      {"no save: the later mission start", false, kCheckpoint, c},
      {"the saved one", true, kCheckpoint + 3, d},
      {"a saved uid naming none", true, 0x1234, c},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    zCheckpoint::currentActivePtr = a;
    globals.loadSavedCheckpoint = k.loadSaved;
    globals.curCheckPointUID = k.savedUid;
    Forget(bodies[0]);
    zCheckpoint::SceneInit(&scene.Scene());
    EXPECT_EQ(zCheckpoint::currentActivePtr, k.expected);
    EXPECT_TRUE(bodies[0].hasValidCheckPoint) << "activated, not only made current";
  }
  scene.Stop();
  TriggerTest::TriggerScene none;
  // Holds just a normal checkpoint. The one left current by the last case must be cleared and not
  // carried into this scene.
  none.Add(a);
  zCheckpoint::SceneInit(&none.Scene());
  EXPECT_EQ(zCheckpoint::currentActivePtr, nullptr) << "no mission start: none";
}

TEST_F(CheckpointTest, TheSceneResetRunsTheCurrentCheckpointsScript) {
  Probe(kScript);
  Recipe r = Placed();
  r.script = kScript;
  zCheckpoint* cp = Make(r);
  zCheckpoint::SceneReset(nullptr);
  EXPECT_EQ(Trace(), "") << "none current";
  // The trace holds a single Run after the activation and the reset together, so activating alone
  // does not run the script.
  cp->Activate(false);
  zCheckpoint::SceneReset(nullptr);
  EXPECT_EQ(Trace(), "32771:Run");
  TestSupport::ProbeObject::log.clear();
  // Index 1 is above the current checkpoint's 0, so this one becomes current; with it in place the
  // earlier checkpoint's script must no longer run.
  Make(Placed(1))->Activate(false);
  zCheckpoint::RunResetScript();
  EXPECT_EQ(Trace(), "") << "a checkpoint without a script";
}

TEST_F(CheckpointTest, SaveWritesTheCurrentUidOrZero) {
  constexpr u32 kPRIM = 0x5052494D;
  static const st_SERIAL_PERCID_SIZE kTable[] = {{kPRIM, 128}, {0, 0}};
  xSerialReset();
  ASSERT_EQ(xSerialStartup(1, kTable), 1);
  xSerial out;
  out.setClient(kPRIM, 0);
  // Saved once with no checkpoint current and once with one, so the stream holds a zero followed
  // by the uid. A value is written in both cases, which keeps whatever follows it at the same
  // place.
  zCheckpoint::Save(&out);
  zCheckpoint* cp = Make(Placed());
  cp->Activate(false);
  zCheckpoint::Save(&out);
  xSerial in;
  in.setClient(kPRIM, 0);
  // Each variable starts at a value other than the one expected, so a read that stored nothing
  // would fail the checks.
  unsigned long long first = 1, second = 0;
  in.Read(&first);
  in.Read(&second);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, kCheckpoint);
  xSerialReset();
}

TEST_F(CheckpointTest, AGoneCheckpointIsNoLongerCurrentAndItsTriggerGetsItsOwnLinksBack) {
  // Noted before the checkpoint exists, while the trigger still has the links from its own record.
  const Vuva::LinkAsset* own = ownTrigger->linkArray;
  zCheckpoint* cp = Make(Placed());
  ASSERT_EQ(ownTrigger->linkArray, &cp->triggerLinkNewAsset);
  cp->Activate(false);
  Deactivate(cp->GetHandle());
  EXPECT_EQ(zCheckpoint::currentActivePtr, nullptr);
  EXPECT_EQ(ownTrigger->linkArray, own);
  // Entering the trigger again shows that the checkpoint's link has really gone, beyond the
  // pointer having been put back.
  zEntEvent(&bodies[0], ownTrigger, zCheckpoint::eEvent_EnterAny);
  EXPECT_EQ(zCheckpoint::currentActivePtr, nullptr);
}

// The game's entry starts the scene at its mission start and its set-up runs
// the reset script; a scene reset runs it again; the scene's end forgets the
// checkpoint.
class CheckpointScene : public SceneTest::SceneFixture {};

TEST_F(CheckpointScene, TheSceneActivatesItsMissionStartAndRunsItsScriptOnSetUpAndReset) {
  Recipe r;
  r.type = Vuva::eCheckpointTypeMissionStart;
  // The log writes uids in decimal: 0x90 appears as 144 in the lines looked for below.
  r.script = 0x90;
  assets.AddPack(SceneTest::LV02, "LV02", {ProbeHandle(0x90), Insert(0x91, kRowHash, Blob(0x91, r))});
  ASSERT_TRUE(EnterScene(SceneTest::LV02, "jorv/levels/lv02"));
  ASSERT_NE(zCheckpoint::currentActivePtr, nullptr);
  EXPECT_EQ(zCheckpoint::currentActivePtr->id, 0x91u);
  EXPECT_EQ(Count("event 144 Run"), 1) << "the set-up's reset step";

  SceneTest::Log().clear();
  zSceneReset(false);
  // The script has to run after the log entry of the checkpoint reset step. The next check makes
  // sure that entry is there at all, since a comparison with a not-found index would prove
  // nothing.
  EXPECT_GT(IndexOf("event 144 Run"), IndexOf("CheckpointSceneReset"));
  EXPECT_GE(IndexOf("CheckpointSceneReset"), 0);
  EXPECT_EQ(Count("event 144 Run"), 1);
  zGameExit();
  EXPECT_EQ(zCheckpoint::currentActivePtr, nullptr) << "gone with the scene";
}

}  // namespace
}  // namespace checkpoint_test
