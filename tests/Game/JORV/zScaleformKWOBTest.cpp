// The fitness layer's movie commands made through a menu movie: the profile
// written into the player database, the workout menus' lists, the exercise
// flow's retry and skip, the workout results' grades, and the challenges'
// replies; and a demo whose movie-call script writes the profile and sets
// the music volume.
#include "Core/x/xBase.h"
#include "Core/x/xDate.h"
#include "Core/x/xMemMgr.h"
#include "Engine/IO/FriendList/FriendMessageModule.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zDLCGroups.h"
#include "Game/JORV/zHudJORV.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zExercise.h"
#include "Game/JORV/zExerciseProgram.h"
#include "Game/JORV/zExerciseSession.h"
#include "Game/JORV/zMATSItem.h"
#include "Game/JORV/zScaleformKWOB.h"
#include "Game/JORV/zWorkoutHooks.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zHudBase.h"
#include "Game/UI/zUIMgr.h"
#include "Platform/DVD/DVD.h"
#include "Platform/FMOD/FMODHost.h"
#include "tests/Game/JORV/CalendarTestSupport.h"
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tests/Game/JORV/WorkoutCallTestSupport.h"
#include "tests/Game/UI/MovieCallTestSupport.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SoundFixtures.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace MovieWorkoutCommandsTest {

using MovieCallTest::Strings;
using WorkoutCallTest::WorkoutCommands;
using WorkoutCallTest::WorkoutMenuDemo;

// Weight commands work on the last row of the body table, creating it when the table is empty. The
// weight and the day's flag are written together, and the award and the weigh-in progress are
// reported to the workout hooks.
TEST_F(WorkoutCommands, SetWeightGivesAnEmptyBodyTableItsFirstRowAndCountsTheWeighInDays) {
  Menu();
  DB::Table* body = Table("UserDataTable");
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->GetEntriesNum(), 0u);
  Command("STAT:SetWeight", "172.5");
  ASSERT_EQ(body->GetEntriesNum(), 1u);
  EXPECT_FLOAT_EQ(*body->GetFieldOfLast<MainColumn<DB::DT_Float>>("weight"), 172.5f);
  EXPECT_EQ(*body->GetFieldOfLast<MainColumn<DB::DT_Int16>>("is_set_weight_today"), 1);
  EXPECT_EQ(*body->GetFieldOfLast<MainColumn<DB::DT_Int64>>("received_timestamp"), 0);
  EXPECT_TRUE(body->IsLocked());
  Command("STAT:SetHeight", "70");
  Command("STAT:SetWeight", "170");
  EXPECT_EQ(body->GetEntriesNum(), 1u) << "later writes go to the last row";
  EXPECT_FLOAT_EQ(*body->GetFieldOfLast<MainColumn<DB::DT_Float>>("height"), 70.0f);
  // SetHeight adds no line. The second weigh-in writes to the same row, so the progress is again 1
  // and not 2.
  EXPECT_EQ(workout.log, (Strings{"award 24", "progress 25 = 1", "award 24", "progress 25 = 1"}));
  // Deleting sets the weight to 0 and keeps the row, which also holds the height.
  Command("STAT:DeleteWeight");
  EXPECT_FLOAT_EQ(*body->GetFieldOfLast<MainColumn<DB::DT_Float>>("weight"), 0.0f);
  EXPECT_EQ(body->GetEntriesNum(), 1u);
}

TEST_F(WorkoutCommands, TheProfileCommandsWriteTheUserRowAndANewNameForgetsTheProgramme) {
  Menu();
  // Both ids are given a value first, so the zeros checked below can only come from the commands.
  GetEPM()->currentProgramID = GetEPM()->previousProgramID = 0x7000;
  // The name is 36 characters long and the column holds 32 bytes with the terminator, so the
  // stored text is the first 31: "Annabelle-Marguerite-Josephine-".
  Command("STAT:SetName", "Annabelle-Marguerite-Josephine-Smith");
  Command("STAT:SetGenderMale");
  Command("STAT:SetAge", "41");
  DB::Table* user = Table("UserTable");
  // Name, gender and age are three commands but one row: the first write adds it and the others
  // fill it in.
  ASSERT_EQ(user->GetEntriesNum(), 1u);
  EXPECT_STREQ(*user->GetFieldOfLast<MainColumn<DB::DT_CharString32>>("player_name"),
               std::string("Annabelle-Marguerite-Josephine-Smith").substr(0, 31).c_str());
  EXPECT_TRUE(user->IsLocked());
  EXPECT_EQ(*user->GetFieldOfLast<MainColumn<DB::DT_Int32>>("gender_id_fk"), 2);
  EXPECT_EQ(*user->GetFieldOfLast<MainColumn<DB::DT_Int16>>("age"), 41);
  EXPECT_EQ(GetEPM()->currentProgramID, 0u);
  EXPECT_EQ(GetEPM()->previousProgramID, 0u);
  Command("STAT:SetGenderFemale");
  EXPECT_EQ(*user->GetFieldOfLast<MainColumn<DB::DT_Int32>>("gender_id_fk"), 1);
}

// The scene's HUD: the events it is sent, recorded.
class EventHud : public zHudBase {
 public:
  EventHud() : zHudBase(nullptr, 0x5A0) { xBaseEnable(this); }
  // The event is written down as eight hex digits and reported as handled; nothing else happens,
  // so a test sees which events reach the HUD and in what order.
  bool DoHandleEvent(xBase*, u32 event, Vuva::EventAny*) override {
    char line[32];
    std::snprintf(line, sizeof line, "hud %08x", event);
    log.push_back(line);
    return true;
  }
  Strings log;
};

TEST_F(WorkoutCommands, SkipDoesNothingAtAllUnlessTheManagerAllowsIt) {
  EventHud hud;
  Menu();
  Exercise({.uid = 0x1000});
  // The session has no entry yet and the manager does not allow a skip, so the command must end
  // before its first effect.
  Command("KWOB:ExerciseSkip", "1");
  EXPECT_TRUE(UIMgr::pauseEnabled) << "not even the pause is forbidden";
  EXPECT_EQ(hud.log, Strings{});

  ExerciseProgramManager* epm = GetEPM();
  epm->customSession.AddExerciseToSession(0x1000, 0, 0, 0);
  // An entry in the session and the exercising state together make CanSkip true; the assertion
  // below stops the test if that premise fails.
  epm->exerciseState = eES_Exercising;
  ASSERT_TRUE(epm->CanSkip());
  Command("KWOB:ExerciseSkip", "1");
  EXPECT_FALSE(UIMgr::pauseEnabled);
  EXPECT_EQ(hud.log, (Strings{"hud f1368e47"}));

  UIMgr::pauseEnabled = true;
  Command("KWOB:ExerciseRetry", "1");
  EXPECT_FALSE(UIMgr::pauseEnabled);
  EXPECT_EQ(hud.log, (Strings{"hud f1368e47", "hud 3157568c"}));
}

TEST_F(WorkoutCommands, OnlyPremadeChangesTheSessionType) {
  Menu();
  ExerciseProgramManager* epm = GetEPM();
  epm->SetSessionType(eSessionType_Custom);
  // 2 is a value the command would overwrite with -1, so an unchanged 2 shows that nothing was
  // touched.
  epm->quickPlayType = 2;
  // The word is compared exactly: other case, a trailing space or an empty text leave both fields
  // alone.
  for (const char* arg : {"", "premade", "Custom", "Premade "}) {
    Command("KWOB:SetSessionType", arg);
    EXPECT_EQ(epm->sessionType, eSessionType_Custom) << arg;
    EXPECT_EQ(epm->quickPlayType, 2) << arg;
  }
  Command("KWOB:SetSessionType", "Premade");
  EXPECT_EQ(epm->sessionType, eSessionType_Premade);
  EXPECT_EQ(epm->quickPlayType, -1);
}

TEST_F(WorkoutCommands, TheMediaListGivesTheEntriesOfOneKindWithTheUidTheMenuUses) {
  Menu();
  // Entries made from the tools' records through their own type row.
  const u32 hash = Tools::TypeHash("MATSItem");
  ASSERT_EQ(Util::RTTID_FindTypeByHash(hash), Util::RTTID_MATSItem);
  struct Entry {
    u64 uid;
    u32 kind;
    const char* title;
    const char* movie;
    bool hidden;
    u64 alternative;
  };
  // The Hidden flag decides two of the four values sent. With it clear, 0x7001 is sent as true
  // with its own uid although it has the alternative 0x9001; with it set, 0x7003 is sent as false
  // with its alternative, 0x9003. The middle entry is of kind 1 and falls out when kind 2 is asked
  // for.
  const Entry entries[] = {{0x7001, 2, "Warm Up", "V612", false, 0x9001},
                           {0x7002, 1, "Other Kind", "V608", false, 0},
                           {0x7003, 2, "From The Disc", "V999", true, 0x9003}};
  for (const Entry& e : entries) {
    Tools::SchemaWriter w(Vuva::kMATSItemRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), e.uid, hash, 1);
    root.Set("Kind", e.kind).Set("Hidden", e.hidden ? 1 : 0).SetU64("AlternativeUID", e.alternative);
    root.PointText("FirstText", e.title);
    root.PointText("SecondText", e.movie);
    ASSERT_NE(Make<zMATSItem>(e.uid, hash, w.Finish()), nullptr);
  }
  Group(0x6100, {0x7001, 0x7002, 0x7003}, "MATSList_MainMenu_Wii_ref");

  Command("KWOB:GetMATS", "2");
  EXPECT_EQ(Replies(), (Strings{"SetArray _root.mainMenu.matsData \"V612\" \"Warm Up\" true \"0x7001\" \"V999\" "
                                "\"From The Disc\" false \"0x9003\"",
                                "Invoke _root.mainMenu.SetupMATSData"}));
  Command("KWOB:GetMATS", "5");
  EXPECT_EQ(Replies(), (Strings{"SetArray _root.mainMenu.matsData", "Invoke _root.mainMenu.SetupMATSData"}))
      << "no entry of the kind: an empty list";
}

TEST_F(WorkoutCommands, SavedSessionsWithoutAStudioListEveryStudio) {
  Menu();
  Exercise({.uid = 0x1000, .variants = {{.time = 30.0f}}});
  Exercise({.uid = 0x1001, .variants = {{.time = 45.0f}}});
  zExerciseSession* a = Session({.uid = 0x5000});
  zExerciseSession* b = Session({.uid = 0x5001});
  zExerciseSession* empty = Session({.uid = 0x5002});
  // A save with an exercise count of 0 is an unused one and is left out of the lists, whatever its
  // name.
  zSavedExerciseData da{"Morning", eStudio_GBC, 2, {0x1000, 0x1001}};
  zSavedExerciseData db{"Evening", eStudio_GHH, 1, {0x1001}};
  zSavedExerciseData de{"Nothing", eStudio_GBC, 0, {}};
  // persistentData holds plain pointers to these locals, so the test sets them to null again
  // before the locals go.
  a->persistentData[0].savedExercises = &da;
  b->persistentData[0].savedExercises = &db;
  empty->persistentData[0].savedExercises = &de;
  Group(0x6000, {0x5000, 0x5001, 0x5002}, "SaveSession_Group_reference");

  // The time sums the exercises' variants, 30 + 45 = 75 for Morning and 45 for Evening, and the
  // last value is the studio, 0 and 2 here.
  Command("KWOB:GetSavedSessions");
  EXPECT_EQ(Replies(), (Strings{"SetArray _root.mainMenu.sessionData \"Morning\" \"0x5000\" 75 0 0 \"Evening\" \"0x5001\" 45 0 2",
                                "Invoke _root.mainMenu.SetupSessionData"}));
  // The portal name stands for the studio: index 2 is GHH, so Morning, saved for GBC, is dropped.
  Command("KWOB:GetSavedSessions", zMyCustomSession::portalNames[0][2]);
  EXPECT_EQ(Replies(), (Strings{"SetArray _root.mainMenu.sessionData \"Evening\" \"0x5001\" 45 0 2",
                                "Invoke _root.mainMenu.SetupSessionData"}));
  // Two replies before the movie's next update keep their own uid texts.
  Command("KWOB:GetSavedSessions", zMyCustomSession::portalNames[0][0]);
  Command("KWOB:GetSavedSessions", zMyCustomSession::portalNames[0][2]);
  EXPECT_EQ(Replies(), (Strings{"SetArray _root.mainMenu.sessionData \"Morning\" \"0x5000\" 75 0 0",
                                "Invoke _root.mainMenu.SetupSessionData",
                                "SetArray _root.mainMenu.sessionData \"Evening\" \"0x5001\" 45 0 2",
                                "Invoke _root.mainMenu.SetupSessionData"}));
  for (zExerciseSession* s : {a, b, empty}) s->persistentData[0].savedExercises = nullptr;
}

TEST_F(WorkoutCommands, PremadeSessionsComeFromTheStudiosListWithTheirTimeLimits) {
  Menu();
  Exercise({.uid = 0x1000, .variants = {{.time = 30.0f}}});
  Exercise({.uid = 0x1001, .variants = {{.time = 45.0f}}});
  // 0x1099 is not in the scene. It adds no time, but the session is still listed with 30 + 45 =
  // 75.
  Session({.uid = 0x5000, .exercises = {{0x1000, 1}, {0x1001, 1}, {0x1099, 1}}});
  Group(0x6001, {0x5000}, "PremadeSessionList_ATWK_ref");
  Command("KWOB:GetPremadeSessions", zMyCustomSession::portalNames[0][1]);
  EXPECT_EQ(Replies(), (Strings{"SetArray _root.mainMenu.sessionData \"Session\" \"0x5000\" 75 0 0",
                                "Invoke _root.mainMenu.SetupSessionData"}));
  Command("KWOB:GetPremadeSessions", zMyCustomSession::portalNames[0][0]);
  // A studio whose list group is not loaded gets no reply at all, unlike a media kind without
  // entries, which gets an empty array.
  EXPECT_EQ(Replies(), Strings{}) << "the first studio's list is not in the scene";
}

TEST_F(WorkoutCommands, ADuplicateSessionIsTheFirstSavedOneOfThatNameInTheStudio) {
  Menu();
  zExerciseSession* a = Session({.uid = 0x5000});
  zExerciseSession* b = Session({.uid = 0x5001});
  zExerciseSession* c = Session({.uid = 0x5002});
  zSavedExerciseData da{"Morning", eStudio_GBC, 0, {}};  // no exercises: not a saved session
  // The first two saves share name and studio, so the answer 0x5001 depends on the count of 0
  // taking the earlier one out of the search.
  zSavedExerciseData db{"Morning", eStudio_GBC, 1, {0x1000}};
  zSavedExerciseData dc{"Morning", eStudio_GHH, 1, {0x1000}};
  a->persistentData[0].savedExercises = &da;
  b->persistentData[0].savedExercises = &db;
  c->persistentData[0].savedExercises = &dc;
  Group(0x6000, {0x5000, 0x5001, 0x5002}, "SaveSession_Group_reference");
  const char* gbc = zMyCustomSession::portalNames[0][0];
  const char* ghh = zMyCustomSession::portalNames[0][2];
  struct Case {
    std::vector<GFxValue> args;
    const char* answer;
  };
  // The same name in another studio gives that studio's own session, an unused name gives an empty
  // text, and "morning" shows that case counts.
  const Case cases[] = {
      {{GFxValue("Morning"), GFxValue(gbc)}, "\"0x5001\""},
      {{GFxValue("Morning"), GFxValue(ghh)}, "\"0x5002\""},
      {{GFxValue("Evening"), GFxValue(gbc)}, "\"\""},
      {{GFxValue("morning"), GFxValue(gbc)}, "\"\""},
  };
  for (const Case& k : cases) EXPECT_EQ(Call("SAVE:IsDuplicateSession", k.args).ToString(), k.answer);
  for (zExerciseSession* s : {a, b, c}) s->persistentData[0].savedExercises = nullptr;
}

TEST_F(WorkoutCommands, AccomplishmentAndExerciseQueriesGiveNoValueForMissingObjects) {
  Menu();
  Exercise({.uid = 0x1000, .hasWeight = true});
  for (const char* name : {"ACCO:GetProgressCount", "ACCO:GetProgressRequired", "ACCO:GetName", "ACCO:GetDescription"}) {
    EXPECT_EQ(Call(name, {GFxValue(63.0)}).ToString(), "undefined") << name;
    EXPECT_EQ(Call(name, {GFxValue(64.0)}).ToString(), "undefined") << name;
  }
  EXPECT_EQ(Call("ACCO:GetEntriesCount").ToString(), "0");
  // Undefined tells the movie that the object does not exist, which is different from 0: the
  // unknown exercise 0x1099 gives undefined, and the known 0x1000 without any reps gives 0.
  EXPECT_EQ(Call("XMAS:GetBestReps", {GFxValue("0x1099")}).ToString(), "undefined");
  EXPECT_EQ(Call("XMAS:GetBestReps", {GFxValue("0x1000")}).ToString(), "0");
  EXPECT_EQ(Call("XMAS:IsPersistent", {GFxValue("0x1000")}).kind, Platform::GFx::Value::Bool);
}

TEST_F(WorkoutCommands, AnExerciseInNoAlternativeGroupGetsNoReply) {
  Menu();
  Exercise({.uid = 0x1000});
  Exercise({.uid = 0x1001});
  Exercise({.uid = 0x1002});
  // The master group holds groups, and each of those holds the exercises that can replace one
  // another.
  Group(0x6001, {0x1000, 0x1001});
  Group(0x6002, {0x1002});
  Group(0x6000, {0x6001, 0x6002}, "Alternative_Master_Group_reference");
  Command("KWOB:GetExerciseAlternative", "0x1099");
  EXPECT_EQ(Replies(), Strings{});
  Command("KWOB:GetExerciseAlternative", "0x1002");
  const Strings r = Replies();
  ASSERT_EQ(r.size(), 2u);
  // 0x1002 is alone in its inner group and the reply starts with it, so an exercise counts among
  // its own alternatives.
  EXPECT_EQ(r[0].rfind("SetArray _root.mainMenu.exerciseAlternativeData \"0x1002\"", 0), 0u) << r[0];
  EXPECT_EQ(r[1], "Invoke _root.mainMenu.SetupExerciseAlternativeData");
}

TEST_F(WorkoutCommands, SessionExercisesSkipWarmUpsAndRepeatsAndShowAlternativesOutsideQuickplay) {
  Menu();
  Exercise({.uid = 0x1000, .warmupOrCooldown = true});
  zExercise* squat = Exercise({.uid = 0x1001});
  Exercise({.uid = 0x1002});
  Exercise({.uid = 0x1003});
  Exercise({.uid = 0x1004});
  Exercise({.uid = 0x2001});
  // The entries are built for the filter: 0x1000 is a warm-up, 0x1099 does not exist and 0x1001
  // comes twice. The first mention wins, so 0x1001 is listed with variant 2 and not 1. The reply
  // ends with 0x1003; 0x1004 no longer appears in it.
  Session({.uid = 0x5000,
           .exercises = {{0x1000, 1}, {0x1001, 2}, {0x1099, 1}, {0x1001, 1}, {0x1002, 1}, {0x1003, 3}, {0x1004, 1}}});
  // The alternative changes the title shown to "Exercise 0x2001", and its uid is sent right after
  // the title; an exercise without one sends "0" there.
  squat->SetAlternative(0x2001);
  Command("KWOB:GetSessionExercises", "0x5000");
  EXPECT_EQ(Replies(),
            (Strings{"SetArray _root.mainMenu.sessionExerciseData 40"
                     " \"0x1001\" \"0x0000000000000000\" \"Exercise 0x2001\" \"0x2001\" 2"
                     " \"0x1002\" \"0x0000000000000000\" \"Exercise 0x1002\" \"0\" 1"
                     " \"0x1003\" \"0x0000000000000000\" \"Exercise 0x1003\" \"0\" 3",
                     "Invoke _root.mainMenu.SetupSessionExerciseData"}));
  // Quickplay sends one reply more, the description, ahead of the list, and keeps the exercise's
  // own title while still sending the alternative's uid.
  Command("KWOB:GetQuickplaySessionExercises", "0x5000");
  const Strings r = Replies();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], "Set _root.mainMenu.description \"\"");
  EXPECT_NE(r[1].find("\"0x1001\" \"0x0000000000000000\" \"Exercise 0x1001\" \"0x2001\" 2"), std::string::npos)
      << "quickplay shows the exercise itself: " << r[1];
  Command("KWOB:GetSessionExercises", "0x5099");
  EXPECT_EQ(Replies(), Strings{});
}

TEST_F(WorkoutCommands, ProgrammeListsNeedAProgrammeAndAMissingDayCallsTheMissDayFunction) {
  Menu();
  // These four read the current programme, so none of them may answer while there is none.
  for (const char* name : {"KWOB:GetCalendarDays", "KWOB:GetCalendarTips", "KWOB:GetCompletedWorkoutProgram",
                           "KWOB:GetPrevDaySummary"})
    Command(name, "0");
  EXPECT_EQ(Replies(), Strings{}) << "no programme: no reply";
  Session({.uid = 0x5000});
  Make<zExerciseProgram>(0x7000, ProgramTest::ProgramHash(),
                         ProgramTest::ProgramBlob({.uid = 0x7000, .weeks = 5, .days = {{0x5000}}}));
  GetEPM()->ProgramStart(0x7000);
  ASSERT_NE(GetEPM()->GetProgram(0), nullptr);
  // The programme has five weeks, 35 days, so day 40 lies beyond its end and the movie is told so
  // through a separate function instead of getting a summary.
  Command("KWOB:GetPrevDaySummary", "40");
  EXPECT_EQ(Replies(), (Strings{"Invoke _root.mainMenu.SetupPreviousMissDay"}));
  Command("KWOB:GetCompletedWorkoutProgram");
  const Strings r = Replies();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].rfind("SetArray completedProgramData ", 0), 0u) << r[0];
  EXPECT_EQ(r[1], "Invoke SetupCompletedWorkoutProgram");
  Command("KWOB:GetCalendarTips");
  const Strings tips = Replies();
  ASSERT_EQ(tips.size(), 2u);
  EXPECT_EQ(tips[1], "Invoke SetupCalendarTips");
}

TEST_F(WorkoutCommands, TheCustomExerciseListForgetsTheSavedSessionAndListsEveryExercise) {
  Menu();
  zExercise* run = Exercise({.uid = 0x1000});
  Exercise({.uid = 0x1001});
  // These two reach the reply: unlocked as the fourth value, true, and the repetitions, 120, as
  // the last of the exercise's eight.
  run->persistentData[0].isUnlocked = true;
  run->persistentData[0].tracking.TotalReps = 120;
  Group(0x6000, {0x1000, 0x1001}, "AllExerciseList_reference");
  GetEPM()->customSessionSaved = true;
  Command("KWOB:GetCustomExercises");
  EXPECT_FALSE(GetEPM()->customSessionSaved);
  const Strings r = Replies();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].rfind("SetArray _root.mainMenu.customExerciseData \"Exercise 0x1000\" \"0x0000000000000000\" "
                       "\"0x1000\" true ",
                       0),
            0u)
      << r[0];
  EXPECT_NE(r[0].find(" 120 \"Exercise 0x1001\""), std::string::npos) << r[0];
  EXPECT_EQ(r[1], "Invoke _root.mainMenu.SetupExerciseData");
}

// Downloaded groups of sessions (for one studio) and of exercises, as the
// writer lays them out.
std::vector<u8> SessionGroupBlob(const std::vector<u64>& sessions, u32 studio) {
  Tools::SchemaWriter w(Vuva::kDLCSessionGroupRecord);
  auto root = w.Root();
  std::vector<u8> uids(8 * sessions.size());
  // PointData takes bytes as they are, so the uids are laid out here by hand, eight bytes each,
  // most significant first.
  for (size_t i = 0; i < sessions.size(); ++i) Platform::StoreBE<u64>(&uids[8 * i], sessions[i]);
  root.PointData("Sessions", uids);
  root.Set("Studio", studio);
  return w.Finish();
}
std::vector<u8> ExerciseGroupBlob(const std::vector<u64>& exercises) {
  Tools::SchemaWriter w(Vuva::kDLCExerciseGroupRecord);
  std::vector<u8> uids(8 * exercises.size());
  for (size_t i = 0; i < exercises.size(); ++i) Platform::StoreBE<u64>(&uids[8 * i], exercises[i]);
  w.Root().PointData("Exercises", uids);
  return w.Finish();
}

TEST_F(WorkoutCommands, DownloadedGroupsFollowTheStudiosSessionsAndTheExerciseList) {
  EXPECT_EQ(Util::RTTID_FindTypeByHash(xStrHash("DLCSessionGroup")), static_cast<unsigned>(Util::RTTID_DLCSessionGroup));
  EXPECT_EQ(Util::RTTID_FindTypeByHash(xStrHash("DLCExerciseGroup")),
            static_cast<unsigned>(Util::RTTID_DLCExerciseGroup));
  EXPECT_EQ(Util::RTTID_DLCSessionGroup, 185);
  EXPECT_EQ(Util::RTTID_DLCExerciseGroup, 186);
  Menu();
  Exercise({.uid = 0x1000, .variants = {{.time = 30.0f}}});
  Exercise({.uid = 0x1001, .variants = {{.time = 45.0f}}});
  Session({.uid = 0x5000, .exercises = {{0x1000, 1}}});
  Session({.uid = 0x5001, .exercises = {{0x1001, 1}}});
  Session({.uid = 0x5002, .exercises = {{0x1000, 1}, {0x1001, 1}}});
  Group(0x6001, {0x5000}, "PremadeSessionList_ATWK_ref");
  // The downloaded groups are not named in a list group; being in the world is enough. They match
  // by studio number: 1 for the studio at index 1 of the portal names, so 0x5001 and 0x5002 are
  // added after the list's own 0x5000.
  world.AddHashed(0x6100, xStrHash("DLCSessionGroup"), SessionGroupBlob({0x5001, 0x5002}, 1));
  world.AddHashed(0x6101, xStrHash("DLCSessionGroup"), SessionGroupBlob({0x5000}, 2));
  Command("KWOB:GetPremadeSessions", zMyCustomSession::portalNames[0][1]);
  EXPECT_EQ(Replies(), (Strings{"SetArray _root.mainMenu.sessionData \"Session\" \"0x5000\" 30 0 0 \"Session\" "
                                "\"0x5001\" 45 0 0 \"Session\" \"0x5002\" 75 0 0",
                                "Invoke _root.mainMenu.SetupSessionData"}))
      << "the studio-2 group adds nothing";

  Group(0x6000, {0x1000}, "AllExerciseList_reference");
  // The unknown uid comes first so that the gap it leaves lies between the two known exercises,
  // where it can be counted.
  world.AddHashed(0x6102, xStrHash("DLCExerciseGroup"), ExerciseGroupBlob({0x1099, 0x1001}));
  Command("KWOB:GetCustomExercises");
  const Strings r = Replies();
  ASSERT_EQ(r.size(), 2u);
  const std::string& values = r[0];
  const std::size_t first = values.find("\"Exercise 0x1000\""), second = values.find("\"Exercise 0x1001\"");
  ASSERT_NE(first, std::string::npos) << values;
  ASSERT_NE(second, std::string::npos) << values;
  // Eight values per exercise: the unknown uid's eight stay undefined.
  const std::string between = values.substr(first, second - first);
  std::size_t undefined = 0;
  // Each search starts one character after the last hit, so every "undefined" between the two
  // titles is counted once. The known exercise's own values contain none, which leaves the eight
  // of 0x1099.
  for (std::size_t at = between.find("undefined"); at != std::string::npos; at = between.find("undefined", at + 1))
    ++undefined;
  EXPECT_EQ(undefined, 8u) << values;
  EXPECT_EQ(r[1], "Invoke _root.mainMenu.SetupExerciseData");
}

TEST_F(WorkoutCommands, TheFighterListGivesEachTrainersDescriptionTwiceThenItsNumber) {
  Menu();
  Command("KWOB:GetUTMFighters");
  EXPECT_EQ(Replies(), Strings{}) << "no fighter group: no reply";
  struct Fighter {
    u64 uid;
    u32 type;
    const char* description;
  };
  const u32 row = Tools::TypeHash("PlayerCustomizationTrainer");
  for (const Fighter& f : {Fighter{0x7100, 4, "Southpaw"}, Fighter{0x7101, 28, "Kick Queen"}}) {
    Tools::SchemaWriter w(Vuva::kPlayerCustomizationTrainerRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), f.uid, row, 1);
    root.Set("TrainerType", f.type).PointText("Description", f.description);
    ASSERT_NE(Make<zPlayerCustomization::Trainer>(f.uid, row, w.Finish()), nullptr);
  }
  Group(0x6000, {0x7100, 0x7101}, "UTM_Fighters_ref");
  Command("KWOB:GetUTMFighters");
  EXPECT_EQ(Replies(), (Strings{"SetArray _root.mainMenu.fighterList \"Southpaw\" \"Southpaw\" 4 \"Kick Queen\" "
                                "\"Kick Queen\" 28",
                                "Invoke _root.mainMenu.SetupFighterList"}));
}

TEST_F(WorkoutCommands, RegimensListTheChallengeSessionsWithTheirCompletion) {
  Menu();
  zExerciseSession* a = Session({.uid = 0x5000});
  Session({.uid = 0x5001});
  // The rows differ in their uid and last value: false for the session completed twice, true for
  // the other. The 2 in both is thus not the completion count.
  a->persistentData[0].completionCount = 2;
  Group(0x6000, {0x5000, 0x5001}, "Challenge_Exercise_Session_Group_Ref");
  Command("KWOB:GetUTMRegimens");
  EXPECT_EQ(Replies(), (Strings{"SetArray _root.mainMenu.regimenList \"Session\" \"0x0000000000000000\" \"0x5000\" 2 "
                                "true false \"Session\" \"0x0000000000000000\" \"0x5001\" 2 true true",
                                "Invoke _root.mainMenu.SetupRegimenList"}));
}

// A ratio of at least 1 gives grade 1, from 0.9 grade 2, from 0.8 grade 3 and below that grade 4.
// So 90 of 100 is still 2, 89 is 3 and 79 is 4. A target of 0 has its own rule: with reps done, as
// in 3/0, the grade is 1, and with none it is 4.
TEST(WorkoutGrades, TheRepsRatioPicksTheGradeWithoutDividingByZero) {
  struct Case {
    int reps, target, grade;
  };
  const Case cases[] = {{10, 10, 1}, {12, 10, 1}, {9, 10, 2}, {90, 100, 2}, {89, 100, 3}, {8, 10, 3},
                        {79, 100, 4}, {0, 10, 4},  {3, 0, 1},   {0, 0, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(zScaleformKWOBNS::GradeOf(c.reps, c.target), c.grade) << c.reps << "/" << c.target;
}

TEST_F(WorkoutCommands, WorkoutResultsFoldTheSessionIntoFiveGradedRows) {
  Menu();
  // One recipe serves as variant and as intensity, so the target is 10 reps and 50 points
  // whichever of the two is read.
  const std::vector<ProgramTest::VariantRecipe> ten{{.targetPoint = 50, .targetReps = 10}};
  Exercise({.uid = 0x1000, .warmupOrCooldown = true, .variants = ten, .intensities = ten});
  Exercise({.uid = 0x1001, .variants = ten, .intensities = ten});
  Exercise({.uid = 0x1002, .variants = ten, .intensities = ten});
  zMyCustomSession& cs = GetEPM()->customSession;
  const int reps[] = {10, 9, 7};
  const u64 uids[] = {0x1000, 0x1001, 0x1002};
  for (int i = 0; i < 3; ++i) {
    cs.AddExerciseToSession(uids[i], 0, 0, 0);
    cs.repResults[i] = reps[i];
    cs.scoreResults[i] = 100;
    cs.caloriesResults[i] = 2.5f;
  }
  Command("KWOB:GetWorkoutResults");
  const Strings r = Replies();
  ASSERT_EQ(r.size(), 5u);
  // Sums over the three entries: 3 x 50 = 150 target points, 3 x 100 = 300 points, and 3 x 2.5 =
  // 7.5 calories, sent as the whole number 7.
  EXPECT_EQ(r[0], "Set _root.targetPoint 150");
  EXPECT_EQ(r[1], "Set _root.totalPoint 300");
  EXPECT_EQ(r[2], "Set _root.totalCals 7");
  // The five rows are a warm-up, three main exercises and a cool-down. With two main exercises and
  // no cool-down in the session, the fourth and fifth are filled with "NONE" and grade 4. The
  // ratios 10/10, 9/10 and 7/10 give the grades 1, 2 and 4.
  EXPECT_EQ(r[3],
            "SetArray _root.exerciseResults \"Exercise 0x1000\" \"icon_warmup_temp\" 10 10 1 true"
            " \"Exercise 0x1001\" \"0x0000000000000000\" 9 10 2 false"
            " \"Exercise 0x1002\" \"0x0000000000000000\" 7 10 4 false"
            " \"NONE\" \"0\" 0 0 4 false \"NONE\" \"icon_cooldown_temp\" 0 0 4 true");
  EXPECT_EQ(r[4], "Invoke _root.SetupWorkoutResults");
}

TEST_F(WorkoutCommands, ChallengeListsOfAnotherKindReplyEmptyAndTheDateIsFormatted) {
  Menu();
  Session({.uid = 0x5000});
  // Challenges are tied to sessions through this group: with it type 1 yields the title "Session",
  // while the next test, without the group, gets undefined in that place.
  Group(0x000002030000004Bull, {0x5000});
  xDate date;
  // Day, month, year: the reply turns it round to 2011-3-7, with no leading zeros.
  ASSERT_EQ(date.Set(7, 3, 2011), 1);
  xDateCompact day;
  ASSERT_EQ(date.GetCompactDate(&day), 1);
  challenges.lists[zChallengeListHooks::Incoming].push_back(
      {.type = 1, .completed = 1, .senderReps = 12, .recipientReps = 9, .timestamp = day.ldn});
  Command("CHAL:GetChallengeList", "friends");
  EXPECT_EQ(Replies(), (Strings{"SetArray _root.mainMenu.challengeData", "Invoke _root.mainMenu.UpdateChallengeData"}));
  Command("CHAL:GetChallengeList", "incoming");
  EXPECT_EQ(Replies(), (Strings{"SetArray _root.mainMenu.challengeData \"Session\" \"0x0000000000000000\" true false 12 9 "
                                "false \"Anna\" \"Bert\" "
                                "\"2011-3-7\" \"\"",
                                "Invoke _root.mainMenu.UpdateChallengeData"}));
}

TEST_F(WorkoutCommands, AnsweringAChallengeOutsideTheIncomingOnesEndsWithoutReply) {
  Menu();
  challenges.lists[zChallengeListHooks::Incoming].push_back({.type = 1, .senderReps = 12});
  // One incoming challenge means that 0 is the sole valid index, so 1 points past it and neither
  // the reply nor the completion may happen.
  challenges.active = 1;
  Command("CHAL:SendChallengeComplete");
  EXPECT_EQ(Replies(), Strings{});
  EXPECT_EQ(challenges.log, Strings{});
  // Once the active index is valid, the same command both replies and logs the completion; the
  // sender's 12 reps come from the challenge.
  Command("CHAL:SetActiveChallenge", "0");
  Command("CHAL:SendChallengeComplete");
  EXPECT_EQ(Replies(), (Strings{"SetArray _root.mainMenu.challengeData undefined 12 0 \"Anna\" \"Bert\" \"\"",
                                "Invoke _root.mainMenu.UpdateChallengeData"}));
  EXPECT_EQ(challenges.log, (Strings{"complete 0 0"}));
}

TEST_F(WorkoutCommands, TheFriendMessageResultReachesTheMovieAsZeroOneOrTwo) {
  Menu();
  // Index 5 is outside the list, so the command sends nothing, but it still makes this movie the
  // one that later results go to.
  challenges.active = 5;
  Command("CHAL:SendChallengeComplete");  // the movie asks: it gets the answers
  struct Case {
    int result;
    const char* answer;
  };
  // Success, failure and cancel have their own numbers; a result outside them, such as 7, is
  // reported as a failure, 1.
  for (const Case& c : {Case{IO::FriendMessageResult_Success, "0"}, Case{IO::FriendMessageResult_Failed, "1"},
                        Case{IO::FriendMessageResult_Cancelled, "2"}, Case{7, "1"}}) {
    zScaleformKWOBNS::SendChallengeCompleted(c.result);
    EXPECT_EQ(Replies(), (Strings{std::string("Invoke _root.mainMenu.FriendMessageSent ") + c.answer}));
  }
  // This callback takes a bool, and false arrives in the movie as the same 1 as a failed message.
  zScaleformKWOBNS::CompleteChallengeCompleted(false);
  EXPECT_EQ(Replies(), (Strings{"Invoke _root.mainMenu.FriendMessageSent 1"}));
}

TEST_F(WorkoutCommands, TheTimeToTheNextScreenAndThePlayerReachTheirOwners) {
  Menu();
  Command("KWOB:SetTimeToNextScreen", "7");  // no exercise HUD: nothing to tell
  zHudJORV hud(nullptr, nullptr);
  Command("KWOB:SetTimeToNextScreen", "12");
  EXPECT_EQ(hud.timeToNextScreen, 12) << "the exercise HUD's";
  Command("KWOB:SetPlayerUI", "0");
  Command("KWOB:NeedsStartToContinue", "");
  EXPECT_EQ(globals.playerUI, 0);
  Command("KWOB:EnableBalanceBoard", "0");
  // The stored flag is the opposite of the argument: enabling the board with 1 clears the skip
  // flag.
  EXPECT_TRUE(GetEPM()->balanceBoardSkip);
  Command("KWOB:EnableBalanceBoard", "1");
  EXPECT_FALSE(GetEPM()->balanceBoardSkip);
}

// --- The menu's road into a workout, as a movie-call script drives it -----------------------------------

class WorkoutRoad : public WorkoutCommands {
 protected:
  // A five-week programme whose first day is one session of one exercise.
  void Studio() {
    Exercise({.uid = 0x1000, .variants = {{.time = 30.0f}}});
    Session({.uid = 0x5000, .studio = 0, .exercises = {{0x1000, 1}}});
    // The road tests need the programme only as an object with a uid; its type, weeks and days are
    // handed over through workout.programs.
    xBase* program = dynamic_cast<xBase*>(
        movies->Activate(world.AddHashed(0x7000, TestSupport::ProbeObject::kTypeHash, TestSupport::ProbeBlob(0x7000, 1, {})))
            ->GetEntity());
    workout.programs.push_back({.object = program, .type = 1, .weeks = 5, .day = 0, .days = {{0x5000}}});
  }
  void Run(const std::string& script, int frames) {
    std::string error;
    // The script has to be in place before Menu opens the movie it names.
    ASSERT_TRUE(Platform::GFx::LoadScript("movie-calls 1\nmovie menu.gfx\n" + script, &error)) << error;
    Menu();
    // The frame count must reach the highest "after" number in the script, or its last calls would
    // not run.
    for (int i = 0; i < frames; ++i) Step();
    // A call whose answer differs from its "expect" is counted, so the script's own checks fail
    // the test here.
    EXPECT_EQ(Platform::GFx::CheckFailures(), 0);
  }
  static float Weight() { return *Table("UserDataTable")->GetFieldOfLast<MainColumn<DB::DT_Float>>("weight"); }
};

TEST_F(WorkoutRoad, TheMenuSetsTheWeightListensForStartAndLaunchesTheProgramme) {
  Studio();
  globals.nextPadIndex = -1;
  // The frames keep the order: the programme is asked for before and after it is set up, and
  // launched last. The set-up arguments 1 and 5 match the type and weeks given in Studio.
  Run("after 2 command STAT:SetWeight \"165\"\n"
      "after 2 call CTRL:SetListeningForStart 0 0 expect undefined\n"
      "after 2 call KWOB:GetHasWorkoutProgram expect false\n"
      "after 3 call KWOB:SetupNewWorkoutProgram 1 5 expect undefined\n"
      "after 4 call KWOB:GetHasWorkoutProgram expect true\n"
      "after 4 call KWOB:LaunchWorkoutProgramDirectly\n",
      5);
  EXPECT_FLOAT_EQ(Weight(), 165.0f);
  EXPECT_EQ(globals.nextPadIndex, 0) << "the first player's Start press is awaited";
  ExerciseProgramManager* epm = GetEPM();
  EXPECT_EQ(epm->currentProgramID, 0x7000u);
  EXPECT_EQ(epm->sessionType, eSessionType_RecommendedProgram);
  ASSERT_EQ(epm->customSession.totalExerciseIDs, 1u);
  EXPECT_EQ(epm->customSession.exerciseIDs[0].id, 0x1000u);
  ASSERT_TRUE(globals.sceneCur->pendingPortal.IsPending()) << "the portal to the studio is asked for";
  // The portal's path must equal the session's portal name, so launching has to set the studio
  // before it asks for the portal.
  EXPECT_STREQ(globals.sceneCur->pendingPortal.GetScenePath(), epm->customSession.portalName);
  // globals outlives the test, so the listening state is put back.
  globals.nextPadIndex = -1;
}

TEST_F(WorkoutRoad, WithoutAProgrammeThereIsNoWorkoutToday) {
  Menu();
  EXPECT_EQ(Call("KWOB:GetHasProgramWorkoutToday").ToString(), "false");
  Session({.uid = 0x5000});
  Make<zExerciseProgram>(0x7000, ProgramTest::ProgramHash(),
                         ProgramTest::ProgramBlob({.uid = 0x7000, .weeks = 5, .days = {{0x5000}}}));
  GetEPM()->ProgramStart(0x7000);
  ASSERT_NE(GetEPM()->GetProgram(0), nullptr);
  EXPECT_EQ(Call("KWOB:GetHasWorkoutProgram").ToString(), "true");
}

TEST_F(WorkoutRoad, APremadeSessionLaunchesFromItsCommand) {
  Studio();
  // One command is the whole road: it sets the session type, drops the quickplay choice, fills the
  // session with its one exercise and asks for the portal.
  Run("after 2 command KWOB:SetPremadeSession \"0x5000\"\n", 3);
  ExerciseProgramManager* epm = GetEPM();
  EXPECT_EQ(epm->sessionType, eSessionType_Premade);
  EXPECT_EQ(epm->quickPlayType, -1);
  ASSERT_EQ(epm->customSession.totalExerciseIDs, 1u);
  EXPECT_TRUE(globals.sceneCur->pendingPortal.IsPending());
}

TEST_F(WorkoutRoad, AKeptAlternativeStaysAndAnotherIsClearedAfterTheSessionsAreChained) {
  Studio();
  zExercise* other = Exercise({.uid = 0x1001});
  Menu();
  zExercise* first = dynamic_cast<zExercise*>(zSceneFindObject(0x1000));
  Call("KWOB:SetupNewWorkoutProgram", {GFxValue(1.0), GFxValue(5.0)});
  // The arguments come in threes: exercise, alternative and a flag. Flag 0 leaves 0x1000 without
  // an alternative, flag 1 keeps 0x2001 for 0x1001, and the third group names "0", which is no
  // exercise here, so its 0x2002 goes to neither of the two.
  Call("KWOB:LaunchWorkoutProgram", {GFxValue("0x1000"), GFxValue("0x2000"), GFxValue(0.0), GFxValue("0x1001"),
                                     GFxValue("0x2001"), GFxValue(1.0), GFxValue("0"), GFxValue("0x2002"), GFxValue(1.0)});
  EXPECT_EQ(first->alternativeInProgram, 0u);
  EXPECT_EQ(other->alternativeInProgram, 0x2001u);
  EXPECT_EQ(GetEPM()->sessionType, eSessionType_RecommendedProgram);
}


TEST_F(WorkoutMenuDemo, TheMenuScriptWritesTheProfileAndSetsTheMusicVolume) {
  std::string error;
  ASSERT_TRUE(Platform::GFx::LoadScript("movie-calls 1\n"
                                        "movie menu.gfx\n"
                                        "after 2 command STAT:SetName \"Anna\"\n"
                                        "after 2 command STAT:SetWeight \"150.5\"\n"
                                        "after 3 command SNDS:SetMusicVolume \"0.25\"\n",
                                        &error))
      << error;
  Menu();
  for (int i = 0; i < 4; ++i) Step();
  DB::Table* user = Table("UserTable");
  DB::Table* body = Table("UserDataTable");
  ASSERT_EQ(user->GetEntriesNum(), 1u);
  EXPECT_STREQ(*user->GetFieldOfLast<MainColumn<DB::DT_CharString32>>("player_name"), "Anna");
  ASSERT_EQ(body->GetEntriesNum(), 1u);
  EXPECT_FLOAT_EQ(*body->GetFieldOfLast<MainColumn<DB::DT_Float>>("weight"), 150.5f);
  // The volume must arrive in two places, the sound module's master value and the audio kit's
  // category.
  EXPECT_FLOAT_EQ(sound.masterVolumeMusic, 0.25f);
  EXPECT_FLOAT_EQ(Platform::AudioKit::Category("UImusic").volume, 0.25f) << "the audio kit's menu music";
  bool logged = false;
  // 0.25 is exact in binary, so comparing the floats with == works here.
  for (const Platform::AudioKit::Call& c : Platform::AudioKit::CallsOf(Platform::AudioKit::CallId::CategorySetVolume))
    logged |= std::strcmp(c.name, "UImusic") == 0 && c.value == 0.25f;
  EXPECT_TRUE(logged) << "the kit's log shows \"UImusic\" at the volume";
  Strings commands;
  // The view log is filtered by call id, so just the commands are compared, in the order they were
  // made; "taken" shows that a command was accepted and not dropped.
  for (const Platform::GFx::ViewCall& c : Platform::GFx::FindViewLog("menu.gfx", 1)->calls)
    if (c.id == Platform::GFx::ViewCallId::Command) commands.push_back(c.path + (c.ok ? " taken" : " dropped"));
  EXPECT_EQ(commands, (Strings{"STAT:SetName taken", "STAT:SetWeight taken", "SNDS:SetMusicVolume taken"}));
}

}  // namespace MovieWorkoutCommandsTest
