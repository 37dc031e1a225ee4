// A behaviour tree that leaves with its pack while a character runs it: the
// studio's trainer (a generic NPC that the NPC manager makes and ticks, its
// own tree running the tree it is handed) runs the tree of an exercise whose
// part two the custom session streams in, and the session's loader lets the
// pack go during the exercise's wrap-up, the trainer still in that tree, as
// when the exercise names no wrap-up tree. The pack's tree leaves the depot
// through the scene's removal step and its memory goes with the pack: the
// trainer has stopped every task of it by then, runs on (the sanitizer's
// stage reports any read of what went), and runs the next tree it is
// handed.
#include "Core/x/xString.h"
#include "Core/x/xutil.h"
#include "Game/AI/zBTDepot.h"
#include "Game/AI/zBTNode.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/JORV/zExercise.h"
#include "Game/Scene/zScene.h"
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tools/DiscDescription.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace pack_tree_leaves_test {

using namespace ProgramTest;

constexpr u32 kStudio = xUtil_MakeTag('G', 'B', 'C', 'D');
const char kDomain[] = "jorv/ex/trees";
constexpr u64 kTrainer = 0x800, kExercise = 0x100, kNextExercise = 0x101, kPart2 = 0x200, kNextPart2 = 0x201;
constexpr u64 kPackTree = 0x300;  // the domain's: the trainer's tree of the first exercise
constexpr u64 kLaterTree = 0x301;  // the studio's: the trainer's tree of the next exercise
const u32 kCue = xStrHash("Cue");

// A tree the sample's trainer trees are like: it writes its mark into "Cue",
// then holds while "HasNewBehavior" is 0. The pack's holds in a parallel of
// two monitors, one task nested in another.
std::vector<u8> TreeBlob(u64 uid, int mark, bool nested) {
  char id[24];
  std::snprintf(id, sizeof id, "0x%016llx", static_cast<unsigned long long>(uid));
  auto monitor = [](int index, int node, int order) {
    const std::string c = " conditionNodes[" + std::to_string(index) + "].";
    return c + "base.id=" + std::to_string(node) + c + "base.order=" + std::to_string(order) + c +
           "conditionType=1" + c + "condition:Condition_CheckVariable.VariableName=hash:HasNewBehavior" + c +
           "condition:Condition_CheckVariable.reference.bytes[7]=1";
  };
  std::string record = std::string("id=") + id +
                       " sequenceNodes[0].base.id=1 actionNodes[0].base.id=2"
                       " actionNodes[0].action:Action_WriteMathToBlackboard.DestinationVariable=hash:Cue"
                       " actionNodes[0].action:Action_WriteMathToBlackboard.Argument1.rest[7]=" +
                       std::to_string(mark) + " edges[0].b=1 edges[1].a=1 edges[1].b=2";
  if (nested) {
    record += " parallelNodes[0].base.id=3 parallelNodes[0].base.order=1 parallelNodes[0].SuccessPolicy=0"
              " parallelNodes[0].FailPolicy=0 edges[2].a=1 edges[2].b=3" +
              monitor(0, 4, 0) + monitor(1, 5, 1) + " edges[3].a=3 edges[3].b=4 edges[4].a=3 edges[4].b=5";
  } else {
    record += monitor(0, 3, 1) + " edges[2].a=1 edges[2].b=3";
  }
  const std::string text =
      std::string("pack trees.pak\ndomain trees\nparcel P\ntable\nblob ") + id + " BehaviorTree flags 1 record " + record + "\n";
  Tools::DiscRecipe disc;
  std::string error;
  EXPECT_TRUE(Tools::ParseDiscDescription(text, "trees.txt", disc, &error)) << error;
  if (disc.packs.empty()) return {};
  return disc.packs[0].domains[0].sections[0].parcel.pieces[0].blobs.at(0).bytes;
}

// The tasks the interpreter holds (scheduled or released, not yet closed)
// whose nodes are among these; the nodes are only compared, never read.
int TasksOn(const zBTInterpreter& in, const std::set<const void*>& nodes) {
  int n = 0;
  for (const Util::CircularQueue<zScheduler::Entry*>* q : {&in.scheduler.active, &in.scheduler.entries})
    for (zScheduler::Entry* e : *q)
      if (!e->duplicate && nodes.count(static_cast<const zBTTask*>(e->task)->node)) ++n;
  for (s32 i = 0; i < in.deadSize; ++i) n += static_cast<int>(nodes.count(in.dead[i]->node));
  return n;
}

std::set<const void*> NodesOf(const zBT* tree) {
  std::set<const void*> nodes;
  for (s32 i = 0; tree && i < tree->nodeCount; ++i) nodes.insert(tree->nodes[i]);
  return nodes;
}

class PackTreeLeavesTest : public ProgramWorld {
 protected:
  // The studio: the trainer, the two exercises (the first one's part two in
  // the domain, the next one's here) and the next exercise's tree; the
  // trainer ticked once, so that it runs its own tree.
  void EnterStudio() {
    std::vector<World::EntityHandleBase*> studio =
        TrainerNPCHandles({.uid = kTrainer, .dispatching = true, .intVariables = {"Cue"}});
    studio.push_back(ExerciseHandle({.uid = kExercise, .part2 = kPart2, .part2Scene = kDomain}));
    studio.push_back(ExerciseHandle({.uid = kNextExercise, .part2 = kNextPart2}));
    studio.push_back(Part2Handle({.uid = kNextPart2, .part1 = kNextExercise, .startTrainerTree = kLaterTree}));
    studio.push_back(Insert(kLaterTree, xStrHash("BehaviorTree"), TreeBlob(kLaterTree, 7, false)));
    assets.AddPack(kStudio, "/JORV/Levels/GBCD", studio);
    ASSERT_TRUE(InitScene(kStudio, "/JORV/Levels/GBCD"));
    trainer = dynamic_cast<zNPCGeneric*>(zSceneFindObject(kTrainer));
    ASSERT_NE(trainer, nullptr);
    hooks.trainer = trainer;
    TickNPCs();
    ASSERT_NE(trainer->GetBTClient(), nullptr);
  }
  // The domain: the first exercise's part two and its trainer's tree.
  void DomainPack() {
    assets.AddPack(xStrHash(kDomain), kDomain,
                   {Part2Handle({.uid = kPart2, .part1 = kExercise, .startTrainerTree = kPackTree}),
                    Insert(kPackTree, xStrHash("BehaviorTree"), TreeBlob(kPackTree, 5, true))});
  }
  // The part two hands the trainer its tree, as the programme does.
  static void Hand(u64 part2, u64 tree) {
    auto* p = dynamic_cast<zExercise2*>(zSceneFindObject(part2));
    ASSERT_NE(p, nullptr);
    p->FindTrainer();
    p->SetBehaviorTrees(0, tree);
  }
  int Cue() const {
    int v = -1;
    trainer->GetBTClient()->blackboard.Read(kCue, v);
    return v;
  }
  zBTInterpreter& Interpreter() const { return trainer->GetBTClient()->interpreter; }

  zNPCGeneric* trainer = nullptr;
};

TEST_F(PackTreeLeavesTest, TheTrainerStopsThePacksTreeBeforeItGoesAndRunsTheNextTreeItIsHanded) {
  EnterStudio();
  DomainPack();
  StreamInSession(kExercise, kNextExercise, kDomain);
  const std::set<const void*> packNodes = NodesOf(zBTDepot::FindTree(kPackTree));
  ASSERT_EQ(packNodes.size(), 5u) << "the domain's tree joined the depot";

  // The trainer runs the pack's tree: its sequence, the parallel under it
  // and the parallel's two monitors are open.
  Hand(kPart2, kPackTree);
  for (int i = 0; i < 3; ++i) TickNPCs();
  EXPECT_EQ(Cue(), 5) << "the pack's tree ran";
  EXPECT_EQ(TasksOn(Interpreter(), packNodes), 4);

  // The exercise is done: the loader lets the pack go, the trainer still in
  // its tree.
  StreamOutFirst(kDomain);
  EXPECT_EQ(zBTDepot::FindTree(kPackTree), nullptr);
  EXPECT_EQ(TasksOn(Interpreter(), packNodes), 0) << "every task of the tree stopped before its memory went";
  for (int i = 0; i < 10; ++i) TickNPCs();
  EXPECT_EQ(TasksOn(Interpreter(), packNodes), 0);
  EXPECT_TRUE(trainer->IsActivated());

  // The next exercise hands the trainer the studio's tree, which runs.
  Hand(kNextPart2, kLaterTree);
  for (int i = 0; i < 3; ++i) TickNPCs();
  EXPECT_EQ(Cue(), 7) << "the later tree ran";
  EXPECT_EQ(TasksOn(Interpreter(), NodesOf(zBTDepot::FindTree(kLaterTree))), 2) << "its sequence and monitor are open";
  EXPECT_EQ(TasksOn(Interpreter(), packNodes), 0);
}

}  // namespace pack_tree_leaves_test
