// The disc description: parsing, errors by line, and the written folder.
#include "tools/DiscDescription.h"

#include "Core/x/xCounter.h"
#include "Core/x/xTimer.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTCommonConditions.h"
#include "Game/AI/zBTSet.h"
#include "Game/Camera/zCameraCurve.h"
#include "Game/JORV/zExerciseSession.h"
#include "Game/Player/zPlayerAsset.h"
#include "Game/Scene/zTrigger.h"
#include "Game/World/zFloatingCollectible.h"
#include "Engine/AssetManager/PackFile.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/Program.h"
#include "tests/Support/TempFolder.h"
#include "tools/CurveWriter.h"
#include "tools/CinematicWriter.h"
#include "tools/FlashMovieWriter.h"
#include "tools/PackWriter.h"
#include "tools/WallNetWriter.h"
#include "Core/x/xGroup.h"
#include "tools/SoundProjectWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

TEST(DiscDescription, ParsesPacksDomainsSectionsAndCopies) {
  // One line of each command, with the options of a section in mixed order. Numbers are given both
  // in decimal and in hex, and quotes keep words with a space together.
  const std::string text =
      "# sample\n"
      "copy boot.ini\n"
      "put notes/a.txt text one\n"
      "put notes/a.txt hex 0a\n"
      "directory dir.bin\n"
      "pack packs/a.pak sector 512\n"
      "domain Boot uid 0x100000002\n"
      "section PTEX lang 5 key 1 align 64 flags 0x10000 name other extern \"e f\"\n"
      "text \"hi there\" x\n"
      "hex 00 ff\n"
      "meta PSL hex 01 02\n"
      "domain Two flags 1\n"
      "section P\n";
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Tools::ParseDiscDescription(text, "content/disc.txt", disc, &error)) << error;
  EXPECT_EQ(disc.directoryName, "dir.bin");
  ASSERT_EQ(disc.copies.size(), 1u);
  // The source is looked up beside the description, so it gains the folder of "content/disc.txt";
  // the place on the disc stays as written.
  EXPECT_EQ(disc.copies[0].from, "content/boot.ini");
  EXPECT_EQ(disc.copies[0].to, "boot.ini");
  // Two put lines name the same file and add up to one entry: the text "one" followed by the byte
  // 0a, which is the newline.
  ASSERT_EQ(disc.files.size(), 1u);
  EXPECT_EQ(disc.files[0].to, "notes/a.txt");
  EXPECT_EQ(std::string(disc.files[0].bytes.begin(), disc.files[0].bytes.end()), "one\n");
  ASSERT_EQ(disc.packs.size(), 1u);
  const Tools::PackRecipe& p = disc.packs[0];
  EXPECT_EQ(p.sectorSize, 512);
  ASSERT_EQ(p.domains.size(), 2u);
  // The uid needs 33 bits; cut to 32 it would come back as 2.
  EXPECT_EQ(p.domains[0].uid, 0x100000002ull);
  EXPECT_EQ(p.domains[1].attributeFlags, 1);
  const Tools::SectionRecipe& s = p.domains[0].sections.at(0);
  EXPECT_EQ(s.sectionType, KZStructs::FourCC('P', 'T', 'E', 'X'));
  EXPECT_EQ(s.langID, 5);
  EXPECT_EQ(s.userKey, 1);
  EXPECT_EQ(s.memoryAlignment, 64);
  EXPECT_EQ(s.attributeFlags, 0x10000);
  EXPECT_EQ(s.name, "other");
  EXPECT_EQ(s.externName, "e f");
  // The text line joins its words with one space and adds no newline. The hex line then appends 00
  // and ff to the same section, which is why the string stops two bytes before the end.
  EXPECT_EQ(std::string(s.bytes.begin(), s.bytes.end() - 2), "hi there x");
  EXPECT_EQ(s.bytes.back(), 0xFF);
  ASSERT_EQ(s.metas.size(), 1u);
  EXPECT_EQ(s.metas[0].type, "PSL");
  // A kind shorter than four letters is filled up with spaces, not zeros.
  EXPECT_EQ(p.domains[1].sections.at(0).sectionType, KZStructs::FourCC('P', ' ', ' ', ' '));
}

TEST(DiscDescription, ParcelsListTablesOfBlobs) {
  // A type may be given by its name in the type table or as a plain hash, and a blob's uid in hex
  // or decimal.
  const std::string text =
      "pack p.pak\n"
      "domain D\n"
      "parcel PFST lang 5\n"
      "table\n"
      "blob 0x10 RawBlob flags 0 subtype 3 text abc\n"
      "blob 17 0xDEADBEEF hex 01\n"
      "slice 2 hex 00 00\n"
      "table\n"
      "blob 18 Curve text x\n";
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Tools::ParseDiscDescription(text, "d.txt", disc, &error)) << error;
  const Tools::SectionRecipe& s = disc.packs.at(0).domains.at(0).sections.at(0);
  EXPECT_TRUE(s.isParcel);
  EXPECT_EQ(s.langID, 5);
  // A table line opens a new piece and so does a slice: table, slice, table make three. The blobs
  // go to the table opened last, so the Curve lands in piece 2 and not beside the first two.
  ASSERT_EQ(s.parcel.pieces.size(), 3u);
  const Tools::BlobRecipe& b = s.parcel.pieces[0].blobs.at(0);
  EXPECT_EQ(b.uid, 0x10u);
  EXPECT_EQ(b.wmlTypeID, 0xBDE21A8Du) << "the type table's hash of RawBlob";
  EXPECT_EQ(b.flags, 0);
  EXPECT_EQ(b.subType, 3);
  // A hash given as a number is taken as it stands, even when no type is known for it.
  EXPECT_EQ(s.parcel.pieces[0].blobs.at(1).wmlTypeID, 0xDEADBEEFu);
  // The slice's number becomes the type of its piece.
  EXPECT_EQ(s.parcel.pieces[1].type, 2);
  EXPECT_EQ(s.parcel.pieces[2].blobs.at(0).wmlTypeID, 0xA39020D3u);

  // In order: a blob before a table is open, a type name that is not known, a table in a plain
  // section, and section bytes in a parcel.
  for (const char* bad : {"pack p.pak\ndomain D\nparcel P\nblob 1 RawBlob text x\n",
                          "pack p.pak\ndomain D\nparcel P\ntable\nblob 1 NoSuchType text x\n",
                          "pack p.pak\ndomain D\nsection P\ntable\n",
                          "pack p.pak\ndomain D\nparcel P\ntext x\n"}) {
    EXPECT_FALSE(Tools::ParseDiscDescription(bad, "d.txt", disc, &error)) << bad;
  }
}

// Blob lines the description refuses, each with the words of its error.
struct RefusedBlob {
  const char* line;
  const char* error;
};
// Parses each line by itself inside the smallest pack, domain, parcel and table that can hold it,
// so an error has to come from that line. The words are looked for anywhere in the message, which
// leaves the file name and line number in front of them free.
void ExpectRefused(std::initializer_list<RefusedBlob> cases) {
  for (const RefusedBlob& c : cases) {
    // A fresh recipe and error for each case, so that words left from an earlier refusal cannot
    // satisfy this one.
    Tools::DiscRecipe disc;
    std::string error;
    const std::string bad = "pack p.pak\ndomain D\nparcel P\ntable\n" + std::string(c.line) + "\n";
    EXPECT_FALSE(Tools::ParseDiscDescription(bad, "d.txt", disc, &error)) << c.line;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(DiscDescription, TriggerRecordsTakeTheirHeaderFromTheSharedTriggerHead) {
  const std::string text =
      "pack p.pak\n"
      "domain D\n"
      "parcel P\n"
      "table\n"
      "blob 0x30 TriggerJQ record head.subtype=1 head.Radius=2.5 head.OneShot=1 Team=2 KillTrigger=0 KillType=1\n";
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Tools::ParseDiscDescription(text, "d.txt", disc, &error)) << error;
  const auto& blobs = disc.packs.at(0).domains.at(0).sections.at(0).parcel.pieces.at(0).blobs;
  ASSERT_EQ(blobs.size(), 1u);
  // The size is checked before the bytes are read as a record, since a short blob would be read
  // past its end.
  ASSERT_GE(blobs[0].bytes.size(), sizeof(Vuva::zTriggerAsset));
  const auto* t = reinterpret_cast<const Vuva::zTriggerAsset*>(blobs[0].bytes.data());
  // Neither the id nor the type is on the line: the writer takes them from the blob's own uid and
  // type name. The path head.base shows that this also works when the header sits two records
  // deep.
  EXPECT_EQ(t->head.base.id, 0x30u);
  EXPECT_EQ(t->head.base.baseType, Tools::TypeHash("TriggerJQ"));
  // The shape is given on the line as the number 1, so this also ties that number to the sphere.
  EXPECT_EQ(t->head.subtype, eTriggerShape_Sphere);
  EXPECT_EQ(t->head.Radius(), 2.5f);
  EXPECT_EQ(t->head.OneShot, 1);
  EXPECT_EQ(t->Team, 2u);
  // The line gives KillTrigger=0 and still gets a kill trigger, so the raw field must not be read
  // as a plain yes or no; ask IsKillTrigger().
  EXPECT_TRUE(t->IsKillTrigger());
  EXPECT_EQ(t->KillType, 1u);
}

TEST(DiscDescription, RecordBlobsAreWrittenFromTheirDeclarations) {
  // The header flags are set through a dotted path, after the record's own field: the order on the
  // line need not follow the order in the record.
  const std::string text =
      "pack p.pak\n"
      "domain D\n"
      "parcel P\n"
      "table\n"
      "blob 0x0000000300000010 Counter flags 1 record Value=-3 base.baseFlags=3\n"
      "blob 0x11 Timer record Value=2.5\n";
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Tools::ParseDiscDescription(text, "d.txt", disc, &error)) << error;
  const auto& blobs = disc.packs.at(0).domains.at(0).sections.at(0).parcel.pieces.at(0).blobs;
  ASSERT_EQ(blobs.size(), 2u);
  const auto* counter = reinterpret_cast<const Vuva::xCounterAsset*>(blobs[0].bytes.data());
  ASSERT_GE(blobs[0].bytes.size(), sizeof(Vuva::xCounterAsset));
  // The uid has bits above the low 32, so an id cut to 32 bits would show up here as 0x10.
  EXPECT_EQ(counter->base.id, 0x0000000300000010ull) << "the header takes the blob's uid";
  EXPECT_EQ(counter->base.baseType, Tools::TypeHash("Counter"));
  // A value given on the line replaces the default of 1 that the Timer below keeps.
  EXPECT_EQ(counter->base.baseFlags, 3);
  EXPECT_EQ(counter->Value, -3);
  const auto* timer = reinterpret_cast<const Vuva::xTimerAsset*>(blobs[1].bytes.data());
  EXPECT_EQ(timer->base.baseFlags, 1) << "enabled unless given";
  EXPECT_EQ(timer->Value, 2.5f);

  // The cases follow the steps of reading one field: the type has a declaration, the name is a
  // field of it, there is a value, the value is a number, and a path stops at a number and passes
  // only through embedded records.
  ExpectRefused({{"blob 1 RawBlob record", "no record declaration"},
                 {"blob 1 Counter record Nope=1", "Counter has no field \"Nope\""},
                 {"blob 1 Counter record Value", "name=value"},
                 {"blob 1 Counter record Value=x", "bad number \"x\""},
                 {"blob 1 Counter record base=1", "\"base\" is not a number field"},
                 {"blob 1 Counter record Value.x=1", "\"Value\" is not an embedded record"}});
}

// A record kind with no row of the type table (a collectible's item) is
// written by its name under the name's hash, the hash its declaration is
// registered and fixed up under; a name that is neither stays unknown.
TEST(DiscDescription, ARecordKindWithoutATypeRowIsWrittenUnderItsNamesHash) {
  const std::string text =
      "pack p.pak\n"
      "domain D\n"
      "parcel P\n"
      "table\n"
      "blob 0x12 InventoryItemAsset flags 1 record PickupModel=0x34 InventoryItemCount=3\n";
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Tools::ParseDiscDescription(text, "d.txt", disc, &error)) << error;
  const auto& blob = disc.packs.at(0).domains.at(0).sections.at(0).parcel.pieces.at(0).blobs.at(0);
  EXPECT_EQ(blob.wmlTypeID, xStrHash("InventoryItemAsset"));
  // Zero is the answer for a name that is not in the table, so this proves that the hash above did
  // not come from there.
  EXPECT_EQ(Tools::TypeHash("InventoryItemAsset"), 0u) << "no row of the type table holds it";
  ASSERT_GE(blob.bytes.size(), sizeof(Vuva::InventoryItemAsset));
  const auto* item = reinterpret_cast<const Vuva::InventoryItemAsset*>(blob.bytes.data());
  EXPECT_EQ(item->base.id, 0x12u);
  EXPECT_EQ(item->base.baseType, xStrHash("InventoryItemAsset"));
  // The record's fields are wrapped numbers, and the casts turn them into plain ones that the test
  // can compare and print.
  EXPECT_EQ(static_cast<u64>(item->PickupModel), 0x34u);
  EXPECT_EQ(static_cast<s32>(item->InventoryItemCount), 3);

  // One letter too many: the name has neither a table row nor a declaration. It must be refused,
  // because any word can be hashed and a misspelt type would otherwise pass unnoticed.
  ExpectRefused({{"blob 1 InventoryItemAssets record InventoryItemCount=1", "unknown type \"InventoryItemAssets\""}});
}

// Texts, records and numbers pointed at (counted by their highest index),
// inline arrays, name hashes and lines that go on in the next: the blob fixes
// up as the loader fixes it and reads back what the line gave.
TEST(DiscDescription, RecordLinesGiveTextsArraysAndHashes) {
  // The quotes go around the whole DisplayName=Quick Three, since the space would otherwise end
  // the field. A backslash at the end of a line carries the record on, and the exercises come in
  // the order 2, 0, 1 to show that the index decides the place.
  const std::string text =
      "pack p.pak\n"
      "domain D\n"
      "parcel P\n"
      "table\n"
      "blob 0x20 ExerciseSession record \"DisplayName=Quick Three\" Studio=2 \\\n"
      "    Exercises[2].Exercise=0x103 Exercises[0].Exercise=0x101 Exercises[0].Variant=1 \\\n"
      "    Exercises[1].Exercise=0x102\n"
      "blob 0x21 UIDReference record nameHash=hash:PLYX aid=0x4100\n"
      "blob 0x22 PlayerJQ record PlayerIndex=1 ent.Pos[2]=-4.5 ent.Scale[0]=1\n"
      "blob 0x23 BehaviorSet record RootBehavior=0x30 VariableDefinitions[1].key=hash:HasNewBehavior \\\n"
      "    VariableDefinitions[1].value.bytes[3]=1 VariableDefinitions[1].type=1\n"
      "blob 0x24 BehaviorTree record id=0x24 conditionNodes[0].base.id=1 conditionNodes[0].conditionType=1 \\\n"
      "    conditionNodes[0].condition:Condition_CheckVariable.VariableName=hash:HasNewBehavior \\\n"
      "    conditionNodes[0].Negate=1 actionNodes[0].base.id=2 actionNodes[0].action=0x1234 \\\n"
      "    actionNodes[1].base.id=3 actionNodes[1].action:Condition_CheckVariable= edges[0].b=1\n";
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Tools::ParseDiscDescription(text, "d.txt", disc, &error)) << error;
  // A copy, because the fix-up below writes into the bytes and the recipe should stay as parsed.
  auto blobs = disc.packs.at(0).domains.at(0).sections.at(0).parcel.pieces.at(0).blobs;
  ASSERT_EQ(blobs.size(), 5u);
  for (auto& b : blobs) {
    // The fix-up goes by the row of the type table, while the blob carries only the hash, so the
    // row is looked up first.
    const unsigned tid = Util::RTTID_FindTypeByHash(b.wmlTypeID);
    // This must come before the reads below: pointer fields may be followed with Get() only once
    // the blob has been fixed up.
    ASSERT_EQ(Schema::FixBlob(tid, b.bytes.data(), static_cast<u32>(b.bytes.size())), Schema::FixResult::Fixed) << tid;
  }
  const auto* session = reinterpret_cast<const Vuva::zExerciseSessionAsset*>(blobs[0].bytes.data());
  ASSERT_NE(session->DisplayName.Get(), nullptr);
  EXPECT_STREQ(session->DisplayName.Get(), "Quick Three");
  EXPECT_EQ(session->Studio, 2u);
  ASSERT_EQ(session->Exercises.count, 3u) << "the highest index counts";
  // Entries are found by their index, not by the order on the line: 0x103 was given first and is
  // read from entry 2.
  const Vuva::SessionExercise* e = session->Exercises.data.Get();
  EXPECT_EQ(e[0].Exercise, 0x101u);
  EXPECT_EQ(e[0].Variant, 1u);
  EXPECT_EQ(e[1].Exercise, 0x102u);
  EXPECT_EQ(e[2].Exercise, 0x103u);
  // Variant was given for entry 0 only; a field left out is zero.
  EXPECT_EQ(e[2].Variant, 0u);
  const auto* ref = reinterpret_cast<const Vuva::UIDReference*>(blobs[1].bytes.data());
  // The hash: prefix stores the hash of the word after it, so descriptions can use names where
  // records hold hashes.
  EXPECT_EQ(ref->nameHash, xStrHash("PLYX"));
  EXPECT_EQ(ref->aid, 0x4100u);
  const auto* placed = reinterpret_cast<const Vuva::xEntPlayerAsset*>(blobs[2].bytes.data());
  EXPECT_EQ(placed->PlayerIndex, 1);
  EXPECT_EQ(placed->ent.base.id, 0x22u);
  // An inline array has a fixed size, so one element can be set alone and the rest stay 0, unlike
  // pointed-at arrays, whose count grows with the index.
  EXPECT_EQ(placed->ent.Pos[2], -4.5f);
  EXPECT_EQ(placed->ent.Pos[0], 0.0f);
  EXPECT_EQ(placed->ent.Scale[0], 1.0f);
  const auto* set = reinterpret_cast<const Vuva::BehaviorSet*>(blobs[3].bytes.data());
  EXPECT_EQ(set->RootBehavior, 0x30u);
  // Only index 1 is named. The count is still 2, with an entry 0 that nothing on the line gave.
  ASSERT_EQ(set->VariableDefinitions.count, 2u);
  const Vuva::BehaviorVariableDefinition& flag = set->VariableDefinitions.data.Get()[1];
  EXPECT_EQ(flag.key, xStrHash("HasNewBehavior"));
  EXPECT_EQ(flag.type, 1u);
  // Byte 3 alone was set to 1 and the number reads 1, so byte 3 is the lowest one: the value is
  // stored with its high byte first.
  EXPECT_EQ(flag.value.Integer, 1) << "a field whose name holds a dot (value.bytes), by element";
  // Typed slots: a declared record with its fields, a bare type word, a
  // zeroed record.
  const auto* tree = reinterpret_cast<const Vuva::BehaviorTree*>(blobs[4].bytes.data());
  ASSERT_EQ(tree->conditionNodes.count, 1u);
  const Vuva::ConditionNode& monitor = tree->conditionNodes.data.Get()[0];
  EXPECT_EQ(monitor.conditionType, 1u);
  EXPECT_EQ(monitor.Negate, 1);
  // The slot keeps its type as a signed word while hashes are unsigned. Going through s32 to u32
  // keeps the bits, so a hash with its top bit set still compares equal.
  EXPECT_EQ(static_cast<u32>(static_cast<s32>(monitor.condition.type)), xStrHash("Condition_CheckVariable"));
  ASSERT_NE(monitor.condition.v.Get(), nullptr);
  EXPECT_EQ(static_cast<const Vuva::Condition_CheckVariable*>(monitor.condition.v.Get())->VariableName,
            xStrHash("HasNewBehavior"));
  ASSERT_EQ(tree->actionNodes.count, 2u);
  // A plain number after action= sets only the type word of the slot; no record is named for it.
  EXPECT_EQ(tree->actionNodes.data.Get()[0].action.type, 0x1234);
  const auto* zeroed = static_cast<const Vuva::Condition_CheckVariable*>(tree->actionNodes.data.Get()[1].action.v.Get());
  // A slot type followed by an empty value still makes a record, so the pointer is set and its
  // fields read as zero.
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(zeroed->VariableName, 0u);
  ASSERT_EQ(tree->edges.count, 1u);
  EXPECT_EQ(tree->edges.data.Get()[0].b, 1);

  // Arrays and slots each have their own refusals. Pos holds 3 numbers, so index 3 is one too far;
  // "hosh:" is no known prefix and is therefore read as a bad number; and one slot cannot take
  // both a plain type word and a typed record.
  ExpectRefused({{"blob 1 ExerciseSession record DisplayName[1]=x", "\"DisplayName\" takes one text"},
                 {"blob 1 ExerciseSession record Exercises[0]=3", "points at records: name their fields"},
                 {"blob 1 ExerciseSession record Exercises[x].Variant=3", "bad index in \"Exercises[x]\""},
                 {"blob 1 ExerciseSession record Exercises[0].Nope=3", "SessionExercise has no field \"Nope\""},
                 {"blob 1 PlayerJQ record ent.Pos[3]=1", "\"Pos\" holds 3 numbers"},
                 {"blob 1 PlayerJQ record ent=1", "\"ent\" is not a number field"},
                 {"blob 1 UIDReference record nameHash=hosh:PLYX", "bad number \"hosh:PLYX\""},
                 {"blob 1 BehaviorTree record actionNodes[0].action:Nope.x=1", "no record declaration for the slot type \"Nope\""},
                 {"blob 1 BehaviorTree record actionNodes[0].action=1 actionNodes[0].action:Condition_CheckVariable.VariableName=1",
                  "\"action\" is one typed slot"},
                 {"blob 1 BehaviorTree record actionNodes[0].action:Condition_CheckVariable=3", "takes fields, not a value"},
                 {"blob 1 BehaviorTree record actionNodes[0].action=x", "takes a type word"}});
}

TEST(DiscDescription, MovieBlobsAreWrittenWithTheMovieWriter) {
  // Each case pairs an options line with the movie it should describe. The recipe starts from its
  // defaults and fill sets only what the line names, so options left out are checked against the
  // writer's defaults as well.
  const struct {
    const char* options;
    void (*fill)(Tools::FlashMovieRecipe&);
  } cases[] = {
      {"width 320 frames 30", [](Tools::FlashMovieRecipe& m) { m.width = 320, m.frameCount = 30; }},
      {"rect 0 -4 640 57 000000FF rect 1 2 3 4 ff40c0a0 when icon width 320",
       [](Tools::FlashMovieRecipe& m) {
         m.shapes.push_back({false, 0, -4, 640, 57, 0x000000FF, 0, "", "", ""});
         // The word after "when" belongs to the rectangle just before it, so the first one keeps
         // an empty name. The colour is accepted in small letters too.
         m.shapes.push_back({false, 1, 2, 3, 4, 0xFF40C0A0, 0, "icon", "", ""});
         // The width comes after the shapes on this line: options may be given in any order.
         m.width = 320;
       }},
      {"text 84 80 212 32 24 C0FFC0FF title \"Hi there\" text 0 0 9 9 12 FFFFFFFF - frames 2",
       [](Tools::FlashMovieRecipe& m) {
         // On the line the letter size, 24, stands before the colour; in the shape it comes after
         // it.
         m.shapes.push_back({true, 84, 80, 212, 32, 0xC0FFC0FF, 24, "title", "Hi there", ""});
         // A dash leaves the name empty. No text follows it, and "frames" is read as the next
         // option rather than as the text.
         m.shapes.push_back({true, 0, 0, 9, 9, 0xFFFFFFFF, 12, "", "", ""});
         m.frameCount = 2;
       }},
      {"function Show 2 a b function Hide 0 rect 0 0 1 1 000000FF",
       [](Tools::FlashMovieRecipe& m) {
         // The number after the function's name says how many parameter names follow, which tells
         // the parser where the list ends and the next option begins.
         m.functions.push_back({"Show", {"a", "b"}});
         m.functions.push_back({"Hide", {}});
         m.shapes.push_back({false, 0, 0, 1, 1, 0x000000FF, 0, "", "", ""});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    Tools::DiscRecipe disc;
    std::string error;
    ASSERT_TRUE(Tools::ParseDiscDescription(
        std::string("pack p.pak\ndomain D\nparcel P\ntable\nblob 0x30 ScaleformBlob flags 1 movie menu.swf ") +
            c.options + "\n",
        "d.txt", disc, &error))
        << error;
    Tools::MovieBlobRecipe want{"menu.swf"};
    Tools::FlashMovieRecipe movie;
    c.fill(movie);
    want.movie = Tools::WriteFlashMovie(movie);
    // Comparing whole blobs covers the parsed options and the wrapping at once: a shape out of
    // order or a wrong default would change the bytes.
    EXPECT_EQ(disc.packs.at(0).domains.at(0).sections.at(0).parcel.pieces.at(0).blobs.at(0).bytes,
              Tools::WriteMovieBlob(want));
  }
  // Besides unknown and missing words, values out of range are refused: 0 frames, a width of
  // 99999, a letter size of 0. The last case promises two parameters and gives one.
  ExpectRefused({{"blob 1 ScaleformBlob movie", "movie takes a file name"},
                 {"blob 1 ScaleformBlob movie m.swf frames 0", "movie options"},
                 {"blob 1 ScaleformBlob movie m.swf depth 3", "movie options"},
                 {"blob 1 ScaleformBlob movie m.swf rect 0 0 10 10", "movie options"},
                 {"blob 1 ScaleformBlob movie m.swf rect 0 0 10 10 red", "movie options"},
                 {"blob 1 ScaleformBlob movie m.swf rect 0 0 99999 10 000000FF", "movie options"},
                 {"blob 1 ScaleformBlob movie m.swf text 0 0 10 10 0 FFFFFFFF v", "movie options"},
                 {"blob 1 ScaleformBlob movie m.swf text 0 0 10 10 12 FFFFFFFF", "movie options"},
                 {"blob 1 ScaleformBlob movie m.swf function Show 2 a", "movie options"}});
}

// A wall net given by its vertices, triangles and outline is the net the
// wall-net writer makes of them (edges and connections derived); a net the
// writer could not make is refused with what is wrong, and nothing is kept.
TEST(DiscDescription, WallNetBlobsAreWrittenWithTheWallNetWriter) {
  const std::string text =
      "pack p.pak\n"
      "domain D\n"
      "parcel P\n"
      "table\n"
      "blob 0x40 WallNet flags 1 wallnet vertex 0 0 0 vertex 2 0 0 vertex 2 0.5 3 vertex 0 0 3 \\\n"
      "    triangle 0 1 2 triangle 0 2 3 bound 0 4\n";
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Tools::ParseDiscDescription(text, "d.txt", disc, &error)) << error;
  const auto& blob = disc.packs.at(0).domains.at(0).sections.at(0).parcel.pieces.at(0).blobs.at(0);
  // The writer's own constant for the type has to agree with the hash found through the name
  // WallNet.
  EXPECT_EQ(blob.wmlTypeID, Tools::kWallNetTypeHash);
  Tools::WallNetDescription d;
  d.uid = 0x40;
  // A four-cornered floor cut along the diagonal from vertex 0 to vertex 2. That edge belongs to
  // both triangles, so the net has a connection to derive, and one raised corner keeps the heights
  // from being all alike.
  d.vertices = {{0, 0, 0}, {2, 0, 0}, {2, 0.5f, 3}, {0, 0, 3}};
  d.triangles = {{0, 1, 2}, {0, 2, 3}};
  // An outline is a first vertex and a number of vertices: {0, 4} runs over vertices 0 to 3.
  d.bounds = {{0, 4}};
  EXPECT_TRUE(blob.bytes == Tools::WriteWallNet(d)) << "the writer's net, under the blob's uid";

  // With 3 vertices the valid indices are 0 to 2, so "vertex 3 of 3" is just past the end, and an
  // outline of 3 from vertex 1 would need vertex 3 as well. An outline of 2 encloses nothing and
  // is refused while the options are read. In the longest case, three triangles share the edge
  // 0-1, where two are the limit.
  ExpectRefused({{"blob 1 WallNet wallnet vertex 0 0 0 vertex 1 0 0 vertex 1 0 1 bound 0 3", "has no triangle"},
                 {"blob 1 WallNet wallnet vertex 0 0 0 vertex 1 0 0 vertex 1 0 1 triangle 0 1 2", "has no outline"},
                 {"blob 1 WallNet wallnet vertex 0 0 0 vertex 1 0 0 vertex 1 0 1 triangle 0 1 3 bound 0 3",
                  "triangle 0 names vertex 3 of 3"},
                 {"blob 1 WallNet wallnet vertex 0 0 0 vertex 1 0 0 vertex 1 0 1 triangle 0 1 2 bound 0 2",
                  "wall net options"},
                 {"blob 1 WallNet wallnet vertex 0 0 0 vertex 1 0 0 vertex 1 0 1 triangle 0 1 1 bound 0 3",
                  "triangle 0 names a vertex twice"},
                 {"blob 1 WallNet wallnet vertex 0 0 0 vertex 1 0 0 vertex 1 0 1 vertex 0 0 1 vertex 0 0 -1 "
                  "triangle 0 1 2 triangle 0 1 3 triangle 0 1 4 bound 0 3",
                  "edge 0-1 is shared by more than two triangles"},
                 {"blob 1 WallNet wallnet vertex 0 0 0 vertex 1 0 0 vertex 1 0 1 triangle 0 1 2 bound 1 3",
                  "outline of 3 vertices from 1 is not inside its 3 vertices"},
                 {"blob 1 WallNet wallnet vertex 0 0", "wall net options"},
                 {"blob 1 WallNet wallnet edge 0 1", "wall net options"}});
}

// The numbers that follow a record (a group's items) are given by [index]
// like numbers pointed at: the count field takes their number.
TEST(DiscDescription, ARecordsTrailingNumbersAreGivenByIndex) {
  const std::string text =
      "pack p.pak\n"
      "domain D\n"
      "parcel P\n"
      "table\n"
      "blob 0x50 Group flags 1 record maxDynamicSize=-1 items[0]=0x51 items[2]=hash:X\n";
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Tools::ParseDiscDescription(text, "d.txt", disc, &error)) << error;
  const auto& blob = disc.packs.at(0).domains.at(0).sections.at(0).parcel.pieces.at(0).blobs.at(0);
  // The items lie right behind the record, 8 bytes each. The highest index is 2, so there are 3 of
  // them and 24 bytes more than the record itself.
  ASSERT_EQ(blob.bytes.size(), sizeof(Vuva::xGroupAsset) + 3 * 8);
  const auto* group = reinterpret_cast<const Vuva::xGroupAsset*>(blob.bytes.data());
  EXPECT_EQ(static_cast<u16>(group->itemCount), 3u) << "counted by the highest index";
  // The count next to it is unsigned but this field is signed, so -1 has to come back as -1 and
  // not as 65535.
  EXPECT_EQ(static_cast<s16>(group->maxDynamicSize), -1);
  EXPECT_EQ(static_cast<u64>(group->Items()[0]), 0x51u);
  EXPECT_EQ(static_cast<u64>(group->Items()[1]), 0u) << "one not given is 0";
  EXPECT_EQ(static_cast<u64>(group->Items()[2]), xStrHash("X"));

  // The trailing items are bare numbers: they have no fields to name, and their values go through
  // the same number check as other fields.
  ExpectRefused({{"blob 1 Group record items[0].x=1", "\"items\" follows the record as numbers"},
                 {"blob 1 Group record items[0]=zz", "bad number \"zz\" for items"}});
}

TEST(DiscDescription, CinematicBlobsAreWrittenWithTheCinematicWriter) {
  Tools::DiscRecipe disc;
  std::string error;
  // A key takes seven numbers: its time, the eye's X Y Z and the X Y Z of the point looked at. The
  // second key here is at 2 s, eye {3, 2, 0}, point {0, 0, 4}.
  ASSERT_TRUE(Tools::ParseDiscDescription("pack p.pak\ndomain D\nparcel P\ntable\n"
                                          "blob 0x30 CinematicBlob flags 1 cinematic seconds 2 fps 15 fov 45 clip 0x31 \\\n"
                                          "    key 0 0 2 -6 0 0 2 key 2 3 2 0 0 0 4\n",
                                          "d.txt", disc, &error))
      << error;
  Tools::CinematicRecipe want;
  want.seconds = 2, want.fps = 15, want.fovDegrees = 45, want.clipID = 0x31;
  want.keys = {{0, {0, 2, -6}, {0, 0, 2}}, {2, {3, 2, 0}, {0, 0, 4}}};
  std::vector<u8> bytes;
  ASSERT_TRUE(Tools::WriteCinematic(want, bytes, error)) << error;
  // The writer's output for the same recipe is the yardstick, so this test checks the reading of
  // the options and leaves the blob's contents to the writer's own tests.
  EXPECT_EQ(disc.packs.at(0).domains.at(0).sections.at(0).parcel.pieces.at(0).blobs.at(0).bytes, bytes);
  // Two kinds of refusal: the parser rejects unknown words and a key of six numbers, while the
  // writer rejects what reads well but cannot be played. The last case has its eye and its point
  // both at the origin, and the writer's message names that key.
  ExpectRefused({{"blob 1 CinematicBlob cinematic seconds 3", "at least one key"},
                 {"blob 1 CinematicBlob cinematic seconds 3 key 0 0 0 0 0 0", "cinematic options"},
                 {"blob 1 CinematicBlob cinematic seconds x key 0 0 0 0 0 0 1", "bad number \"x\""},
                 {"blob 1 CinematicBlob cinematic length 3", "cinematic options"},
                 {"blob 1 CinematicBlob cinematic seconds 1 key 0 0 0 0 0 0 1 key 1 0 0 0 0 0 0", "camera key 1"}});
}

TEST(DiscDescription, SoundProjectsAreWrittenWithTheProjectWriter) {
  Tools::DiscRecipe disc;
  std::string error;
  // Events go into the group and the category named last. "hello" comes before the category line,
  // so it stays in the default one, and "fx" can name both a category and a group because the two
  // are kept apart.
  ASSERT_TRUE(Tools::ParseDiscDescription(
      "soundproject media/EN_US/CRS.fev CRS group lines event hello length 1500 category fx group fx "
      "event ding length 300 event hum length 900 loop event buzz length 500 loop 3d 40 event tick length 50 3d 12.5 "
      "reverb hall room -1000 decay 1.5 reverb cave room -400 decay 3\n",
      "d.txt", disc, &error))
      << error;
  Tools::SoundProjectRecipe want;
  want.name = "CRS";
  const int lines = want.AddGroup("lines");
  // The description names no category here, so the field is left at its default; the same goes for
  // a one-shot event, which is what an event is without "loop".
  want.AddEvent({.name = "hello", .group = lines, .lengthMs = 1500});
  const int fx = want.AddCategory("fx");
  const int fxGroup = want.AddGroup("fx");
  want.AddEvent({.name = "ding", .group = fxGroup, .category = fx, .lengthMs = 300});
  want.AddEvent({.name = "hum", .group = fxGroup, .category = fx, .oneShot = false, .lengthMs = 900});
  // "loop" turns oneShot off and "3d 40" turns on threeD with 40 as the greatest distance; the two
  // can be combined.
  want.AddEvent({.name = "buzz", .group = fxGroup, .category = fx, .threeD = true, .oneShot = false, .lengthMs = 500,
                 .maxDistance = 40.0f});
  want.AddEvent(
      {.name = "tick", .group = fxGroup, .category = fx, .threeD = true, .lengthMs = 50, .maxDistance = 12.5f});
  // The presets are a plain room's with the room level and decay given.
  FMOD_REVERB_PROPERTIES hall{0,     0,   1.0f,   -1000, -100, 0,       1.5f,   0.83f,  1.0f,   -2602,
                              0.007f, 200, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3F};
  FMOD_REVERB_PROPERTIES cave = hall;
  // A preset differs from a plain room only in the two values its line gives, so copying "hall"
  // and changing them is enough.
  cave.Room = -400;
  cave.DecayTime = 3.0f;
  want.AddPreset("hall", hall);
  want.AddPreset("cave", cave);
  std::vector<u8> bytes;
  // Group and category numbers come from the Add calls above, so these must be made in the order
  // of the description for the bytes to match.
  ASSERT_TRUE(Tools::WriteSoundProject(want, bytes, &error)) << error;
  ASSERT_EQ(disc.files.size(), 1u);
  EXPECT_EQ(disc.files[0].to, "media/EN_US/CRS.fev");
  EXPECT_EQ(disc.files[0].bytes, bytes);

  // A sound source's event path (a special structure) is given by its words.
  Tools::DiscRecipe named;
  ASSERT_TRUE(Tools::ParseDiscDescription(
      "pack p.pak\ndomain D\nparcel P\ntable\nblob 0x40 SoundsNamed record soundCount=1 Sounds[0].Name=chime "
      "Sounds[0].BankSource.sourceString=CRS.fdp Sounds[0].BankSource.indices[0]=2 "
      "Sounds[0].BankSource.indices[2]=0x101\n",
      "d.txt", named, &error))
      << error;
  const std::vector<u8>& blob = named.packs.at(0).domains.at(0).sections.at(0).parcel.pieces.at(0).blobs.at(0).bytes;
  // Three words, high byte first: indices[0] = 2, the ungiven indices[1] = 0, and indices[2] =
  // 0x101, which ends in 1, 1.
  const std::vector<u8> path = {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 1, 1};
  // Searched for in the whole blob, so the test does not depend on where the writer puts the path.
  EXPECT_NE(std::search(blob.begin(), blob.end(), path.begin(), path.end()), blob.end()) << "count, then the path";

  struct Case {
    const char* text;
    const char* error;
  };
  // The cases go from the command's own words to the options of its parts: an event needs a group
  // before it and a length above 0, "3d" needs a distance above 0, and a reverb needs both a room
  // level within range and a decay above 0.
  for (Case c : {Case{"soundproject a.fev\n", "soundproject takes a disc name and a project name"},
                 Case{"soundproject ../a.fev A\n", "disc name \"../a.fev\" leaves the disc"},
                 Case{"soundproject a.fev A event e length 5\n", "soundproject: event \"e\" before any group"},
                 Case{"soundproject a.fev A group g event e\n", "soundproject: event \"e\" takes length <ms>"},
                 Case{"soundproject a.fev A group g event e length 0\n", "soundproject: event \"e\" takes length"},
                 Case{"soundproject a.fev A group\n", "soundproject: \"group\" without a name"},
                 Case{"soundproject a.fev A group g event e length 5 3d\n", "soundproject: event \"e\": 3d takes"},
                 Case{"soundproject a.fev A group g event e length 5 loop 3d 0\n", "soundproject: event \"e\": 3d"},
                 Case{"soundproject a.fev A voice v\n", "soundproject: category, group, event or reverb"},
                 Case{"soundproject a.fev A reverb r room -100\n", "soundproject: reverb \"r\" takes room"},
                 Case{"soundproject a.fev A reverb r room -20000 decay 1\n", "soundproject: reverb \"r\" takes"},
                 Case{"soundproject a.fev A reverb r room 0 decay 0\n", "soundproject: reverb \"r\" takes"},
                 Case{"soundproject a.fev A reverb r room 0 length 1\n", "soundproject: reverb \"r\" takes"},
                 Case{"soundproject a.fev TOOLONGNAME0123456789012345678901234567890123456789 group g\n",
                      "soundproject: "},
                 Case{"soundproject a.fev A\nsoundproject a.fev B\n", "disc file \"a.fev\" is written twice"}}) {
    Tools::DiscRecipe d;
    EXPECT_FALSE(Tools::ParseDiscDescription(c.text, "d.txt", d, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // A refused project leaves no file (the file written twice is the first one's).
    EXPECT_EQ(d.files.size(), std::string(c.error).find("twice") != std::string::npos ? 1u : 0u) << c.text;
  }
}

TEST(DiscDescription, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (Case c : {Case{"domain x\n", "disc.txt:1: domain outside a pack"},
                 Case{"pack a.pak\nsection P\n", "disc.txt:2: section outside a domain"},
                 Case{"pack a.pak\ndomain d\nhex 00\n", "disc.txt:3: hex outside a section"},
                 Case{"pack ../a.pak\n", "disc.txt:1: pack name \"../a.pak\" leaves the disc"},
                 Case{"pack a.pak sector 1000000000\n", "disc.txt:1: pack options: sector <size>"},
                 Case{"pack a.pak\ndomain d\nsection PTEXX\n", "disc.txt:3: section takes a kind"},
                 Case{"pack a.pak\ndomain d\nsection P\nhex 0g\n", "disc.txt:4: bad hex byte \"0g\""},
                 Case{"copy \"unterminated\n", "disc.txt:1: unterminated quote"},
                 Case{"\n\nfrobnicate\n", "disc.txt:3: unknown command \"frobnicate\""}}) {
    Tools::DiscRecipe disc;
    std::string error;
    EXPECT_FALSE(Tools::ParseDiscDescription(c.text, "disc.txt", disc, &error)) << c.text;
    // rfind from position 0 matches only at the very start, so the message must open with the file
    // name and line, and may go on after the expected words.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

TEST(DiscDescription, WritesTheDiscFolder) {
  const std::string base = TestSupport::MakeTempFolder("discdesc");
  ASSERT_FALSE(base.empty());
  {
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the disc is written from them.
    std::ofstream(base + "/boot.ini") << "[Default]\nFirstDomain = boot\n";
    std::ofstream(base + "/blob.bin") << "0123456789";
  }
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Tools::ParseDiscDescription("copy boot.ini\npack packs/boot.pak\ndomain Boot\nsection P\nfile blob.bin\n",
                                          base + "/disc.txt", disc, &error))
      << error;
  ASSERT_TRUE(Tools::WriteDisc(disc, base + "/disc", &error)) << error;
  EXPECT_EQ(TestSupport::ReadHostFile(base + "/disc/boot.ini").size(), 29u);
  const auto pack = TestSupport::ReadHostFile(base + "/disc/packs/boot.pak");
  // No sector size was given, so the pack is filled up to the default of 2048.
  EXPECT_EQ(pack.size() % 2048, 0u);
  // Without a directory line the directory gets this name, and its bytes are those built from the
  // parsed packs.
  EXPECT_EQ(TestSupport::ReadHostFile(base + "/disc/domainUID.dir"), Tools::BuildDirectory(disc.packs));
  // A disc that cannot be made whole (a copied file is missing) leaves no
  // half-made disc, and the one already there as it was.
  const auto before = TestSupport::FolderContents(base + "/disc");
  // Built by hand with one copy whose source does not exist, and with no packs or files, so the
  // missing source is the only reason to fail.
  const Tools::DiscRecipe broken{"d.dir", {}, {{base + "/missing", "x"}}, {}};
  EXPECT_FALSE(Tools::WriteDisc(broken, base + "/disc", &error));
  EXPECT_NE(error.find(base + "/missing"), std::string::npos) << error;
  EXPECT_EQ(TestSupport::FolderContents(base + "/disc"), before);
  // The same failure where no disc stood before: the target folder must not appear at all.
  EXPECT_FALSE(Tools::WriteDisc(broken, base + "/new-disc", &error));
  EXPECT_FALSE(std::filesystem::exists(base + "/new-disc"));
  // Two blobs of one parcel under one uid (in two tables) would leave the
  // loader one of them: the disc is refused, naming the uid.
  Tools::DiscRecipe twice;
  // The parser accepts the repeated uid, each line being good in itself; the clash is found only
  // when the disc is written.
  ASSERT_TRUE(Tools::ParseDiscDescription("pack packs/two.pak\ndomain Two\nparcel P\ntable\nblob 0x7000000C0 RawBlob hex 01\n"
                                          "table\nblob 0x7000000C0 RawBlob hex 02\n",
                                          base + "/disc.txt", twice, &error))
      << error;
  EXPECT_FALSE(Tools::WriteDisc(twice, base + "/disc", &error));
  EXPECT_NE(error.find("uid 0x7000000C0 is given to two blobs"), std::string::npos) << error;
  EXPECT_EQ(TestSupport::FolderContents(base + "/disc"), before);
  // Nothing is left beside them.
  std::vector<std::string> names;
  // Work folders or temporary files of the refused writes would show up as extra names here. A
  // folder is listed in no fixed order, hence the sort.
  for (const auto& e : std::filesystem::directory_iterator(base)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"blob.bin", "boot.ini", "disc"}));
  TestSupport::RemoveFolder(base);
}

// Curves from the points of a polyline, with the bounds of the points; a
// curve camera's beads by their fields.
TEST(DiscDescription, CurvesAreWrittenFromTheirPointsAndCurveCameraBeadsByName) {
  // A curve's points are plain numbers in groups of three, and "closed" may follow them. The first
  // curve has two points, the fewest allowed.
  const std::string text =
      "pack p.pak\n"
      "domain D\n"
      "parcel P\n"
      "table\n"
      "blob 0x40 Curve flags 1 curve 0 0 0 0 0 24\n"
      "blob 0x41 Curve flags 1 curve -1 3 -6 1 4.5 18 2 3 20 closed\n"
      "blob 0x42 CurveCamera flags 1 record CamType=1 NumCurvesType=1 TwoCurve.Curve1=0x40 TwoCurve.Curve2=0x41 \\\n"
      "    TwoCurve.BeadValues[0].FOV=60 TwoCurve.BeadValues[1].Curve1=1 TwoCurve.BeadValues[1].Curve2=0.5\n";
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Tools::ParseDiscDescription(text, "d.txt", disc, &error)) << error;
  auto blobs = disc.packs.at(0).domains.at(0).sections.at(0).parcel.pieces.at(0).blobs;
  ASSERT_EQ(blobs.size(), 3u);
  EXPECT_EQ(blobs[0].bytes, Tools::WritePolylineCurve({{0, 0, 0}, {0, 0, 24}}, false, {0, 0, 0}, {0, 0, 24}));
  // The bounds are taken for each axis by itself: the upper corner {2, 4.5, 20} has its X and Z
  // from the third point and its Y from the second, and is not a point of the curve.
  EXPECT_EQ(blobs[1].bytes, Tools::WritePolylineCurve({{-1, 3, -6}, {1, 4.5f, 18}, {2, 3, 20}}, true, {-1, 3, -6},
                                                      {2, 4.5f, 20}));
  for (auto& b : blobs) {
    const unsigned tid = Util::RTTID_FindTypeByHash(b.wmlTypeID);
    // Needed before the camera's beads are followed through their pointer below; it also shows
    // that the loader's fix-up takes the written curves.
    ASSERT_EQ(Schema::FixBlob(tid, b.bytes.data(), static_cast<u32>(b.bytes.size())), Schema::FixResult::Fixed) << tid;
  }
  const auto* curve = reinterpret_cast<const Vuva::Curve*>(blobs[1].bytes.data());
  EXPECT_EQ(curve->ClosedCurve, 1);
  // Three points give two lengths although the curve is closed: the flag adds no segment from the
  // last point back to the first.
  ASSERT_EQ(curve->SegmentLengths.count, 2u);
  const auto* cam = reinterpret_cast<const Vuva::CurveCamera*>(blobs[2].bytes.data());
  EXPECT_EQ(cam->TwoCurve.Curve2, 0x41u);
  // The highest bead index on the line is 1, so there are two beads, and the values not given,
  // such as Curve1 of the first, are 0.
  ASSERT_EQ(cam->TwoCurve.BeadValues.count, 2u);
  const Vuva::CurveCamera::TwoCurveBeads* beads = cam->TwoCurve.BeadValues.data.Get();
  EXPECT_EQ(beads[0].FOV, 60.0f);
  EXPECT_EQ(beads[0].Curve1, 0.0f);
  EXPECT_EQ(beads[1].Curve1, 1.0f);
  EXPECT_EQ(beads[1].Curve2, 0.5f);
  // Five numbers do not divide into points of three, and "closed" by itself counts as no points at
  // all.
  ExpectRefused({{"blob 1 Curve curve 0 0 0", "a curve takes at least two points"},
                 {"blob 1 Curve curve 0 0 0 1 1", "a curve's points are X Y Z numbers"},
                 {"blob 1 Curve curve 0 0 0 1 1 x", "a curve's points are X Y Z numbers"},
                 {"blob 1 Curve curve closed", "a curve takes at least two points"}});
}

}  // namespace
