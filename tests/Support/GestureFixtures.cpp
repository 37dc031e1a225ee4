/*
 * Builds eight sample blobs of the gesture records, one builder for each. A builder hands Written
 * a name, the record's declaration, its type id and a lambda that fills the root node. Where a
 * lambda points a field at data of its own, it stores that data's offset in f.at under the field's
 * name, so that a test can find the array or text inside the blob. GestureAssetFixtures runs the
 * builders and returns the results together.
 */
#include "tests/Support/GestureFixtures.h"

#include "Engine/Util/RTTID.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/Gesture/zGestureOrientation.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Gesture/zGestureRate.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <functional>

namespace TestSupport {

namespace {

using Node = Tools::SchemaWriter::Node;

// Fills the embedded base: the id, the hash of the type's name, and flags of 1. The id goes
// through SetU64 because a double holds whole numbers exactly only up to 2^53.
void Base(Node base, u64 uid, const char* type) {
  base.SetU64("id", uid).Set("baseType", static_cast<double>(Tools::TypeHash(type))).Set("baseFlags", 1);
}

// A list of a sound command, a text command and a pause command.
void Commands(AssetFixture& f, Node list, const std::string& key) {
  // Stores two offsets: the array's under key and the text's under key + ".text", so
  // "FailureCommands" also yields "FailureCommands.text". Each list in a fixture needs a key of
  // its own, or the later one replaces the earlier.
  auto cmds = list.Point("Commands", 3);
  f.at[key] = cmds[0].Offset();
  cmds[0].Set("delay", 0.5).Set("type", Vuva::kExerciseCmd_Sound);
  cmds[1].Set("delay", 0).Set("type", Vuva::kExerciseCmd_Text);
  // The text is reached by a pointer inside the array, which is itself reached by a pointer, so
  // the list covers references two levels deep.
  f.at[key + ".text"] = cmds[1].PointText("text", "Nice one!");
  cmds[2].Set("delay", 1).Set("type", Vuva::kExerciseCmd_Pause);
}

// A double swing that points at no data of its own, so the lambda takes no offsets. Only the
// second swing gets a value, which makes a reader step over the first to find the 30.
AssetFixture QuickGesture() {
  return Written("QuickGesture", Vuva::kQuickGestureRecord, Util::RTTID_QuickGesture,
                 [](AssetFixture&, Tools::SchemaWriter&, Node root) {
                   Base(root.Embed("base"), 0x100, "QuickGesture");
                   root.Set("type", Vuva::eGestureType_DOUBLESWING);
                   root.Embed("u.doubleSwing").Embed("Swing2").Set("Tolerance", 30);
                 });
}

// Mixes the kinds of pointed data: arrays of declared records, sixteen raw bytes, and lists of
// words.
AssetFixture GesturePiece() {
  return Written("GesturePiece", Vuva::kGesturePieceRecord, Util::RTTID_GesturePiece,
                 [](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   Base(root.Embed("base"), 0x200, "GesturePiece");
                   auto wii = root.Point("ForWii", 2);
                   f.at["ForWii"] = wii[0].Offset();
                   // Only the second entry is filled, so the size of an entry counts as well as
                   // the array's start. The id 0x100 is the one QuickGesture gives its record.
                   wii[1].SetU64("quickGesture", 0x100).Set("controllerSlot", 1).Set("condition", 3);
                   f.at["ForPS3"] = root.Point("ForPS3", 1)[0].Offset();
                   f.at["ForNatal"] = root.PointData("ForNatal", std::vector<u8>(16, 1));
                   auto debug = root.Embed("DebugOnlyPad");
                   // PointData takes finished bytes, so the words are made big-endian beforehand.
                   // The three word lists differ in length and share no value (1 and 2, then 3,
                   // then 4 to 6), so a mix-up between them shows.
                   f.at["NotHeld"] = debug.PointData("NotHeld", Tools::BigEndianWords({1, 2}));
                   f.at["Held"] = debug.PointData("Held", Tools::BigEndianWords({3}));
                   f.at["DebugPad"] = root.PointData("DebugPad", Tools::BigEndianWords({4, 5, 6}));
                 });
}

// This builder writes no base, unlike the others here. Its entries name 0x200, 0x201 and 0x202,
// the first being the id of the GesturePiece fixture.
AssetFixture GesturePieceGroup() {
  return Written("GesturePieceGroup", Vuva::kGesturePieceGroupRecord, Util::RTTID_GesturePieceGroup,
                 [](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   root.Set("SwingSpeedMinMain", 2.5);
                   auto entries = root.Point("GesturePieces", 3);
                   f.at["GesturePieces"] = entries[0].Offset();
                   for (int i = 0; i < 3; ++i) entries[i].SetU64("object", 0x200 + i);
                 });
}

// RateType has to agree with the member of u that is filled, here the sequential one. The success
// list sits in entry 1 and the failure list in the root, outside u.
AssetFixture SequentialRate() {
  return Written("GestureRate", Vuva::kGestureRateRecord, Util::RTTID_GestureRate,
                 [](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   Base(root.Embed("base"), 0x700, "GestureRate");
                   root.Set("RateType", Vuva::eRateMode_Sequential);
                   auto entries = root.Embed("u.sequential").Point("Gestures", 2);
                   f.at["Gestures"] = entries[0].Offset();
                   Commands(f, entries[1].Embed("SuccessCommands"), "SuccessCommands[1]");
                   Commands(f, root.Embed("FailureCommands"), "FailureCommands");
                 });
}

AssetFixture NonSequentialRate() {
  return Written("GestureRate non-sequential", Vuva::kGestureRateRecord, Util::RTTID_GestureRate,
                 [](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   Base(root.Embed("base"), 0x710, "GestureRate");
                   root.Set("RateType", Vuva::eRateMode_NonSequential);
                   auto rate = root.Embed("u.nonSequential");
                   Commands(f, rate.Embed("GestureRecognitionCommands"), "GestureRecognitionCommands");
                   auto entries = rate.Point("Gestures", 2);
                   f.at["Gestures"] = entries[0].Offset();
                   // Chains hangs off an entry of Gestures, so it is an array reached through
                   // another array. Again only its second element is filled.
                   auto chains = entries[0].Point("Chains", 2);
                   f.at["Chains"] = chains[0].Offset();
                   chains[1].Set("PreviousGesture", 2).Set("ChainAnimFastID", 9);
                   Commands(f, entries[1].Embed("AnimSuccessCommands"), "AnimSuccessCommands[1]");
                 });
}

// Covers both kinds of entry: the first names a gesture directly, the second names the sub-chain
// 0x650, the id SubChain writes. The three command lists lie in the first entry, the second entry
// and the root.
AssetFixture Combo() {
  return Written("GestureCombo", Vuva::kGestureComboRecord, Util::RTTID_GestureCombo,
                 [](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   Base(root.Embed("base"), 0x600, "GestureCombo");
                   root.SetU64("ReturnGesture", 0x2F0).Set("ComboSizeOverride", 4);
                   auto entries = root.Embed("ComboType").Point("Combo", 2);
                   f.at["Combo"] = entries[0].Offset();
                   entries[0].SetU64("Gesture", 0x200).SetU64("HUDInWorldParams", 0x900).Set("GestureTime", 2.5);
                   entries[1].SetU64("SubChain", 0x650);
                   Commands(f, entries[0].Embed("TooFastCommands"), "TooFastCommands[0]");
                   Commands(f, entries[1].Embed("GestureRecognitionCommands"), "GestureRecognitionCommands[1]");
                   Commands(f, root.Embed("FullSuccessCommands"), "FullSuccessCommands");
                 });
}

AssetFixture SubChain() {
  return Written("GestureSubChain", Vuva::kGestureSubChainRecord, Util::RTTID_GestureSubChain,
                 [](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   Base(root.Embed("base"), 0x650, "GestureSubChain");
                   root.Set("SubchainGestureIgnoreTime", 0.25);
                   auto entries = root.Point("Combo", 2);
                   f.at["Combo"] = entries[0].Offset();
                   entries[1].SetU64("Gesture", 0x210).SetU64("HUDInWorldParams", 0x910);
                   Commands(f, entries[1].Embed("AwaitingGestureCommands"), "AwaitingGestureCommands[1]");
                 });
}

// Holds numbers and one id only. AnimParamCurve is a 64-bit id and not an offset into the blob, so
// there is nothing to store in f.at.
AssetFixture Orientation() {
  return Written("GestureOrientation", Vuva::kGestureOrientationRecord, Util::RTTID_GestureOrientation,
                 [](AssetFixture&, Tools::SchemaWriter&, Node root) {
                   Base(root.Embed("base"), 0x800, "GestureOrientation");
                   root.Set("eOrientationAxisType", Vuva::eOrientationAxis_Roll).Set("TimeToHold", 1.5);
                   root.Set("AngleStart", -45).Set("AngleEnd", 45).Set("GoalStart", 30).Set("GoalEnd", 10);
                   root.Set("AnimAutoStart", 0.4).Set("AnimAutoStop", 0.8).SetU64("AnimParamCurve", 0x5C0);
                 });
}

}  // namespace

// Each call builds the blobs anew. The braced list copies the fixtures into the vector, so
// AssetFixture has to stay copyable.
std::vector<AssetFixture> GestureAssetFixtures() {
  return {QuickGesture(), GesturePiece(), GesturePieceGroup(), SequentialRate(), NonSequentialRate(),
          Combo(),        SubChain(),     Orientation()};
}

}  // namespace TestSupport
