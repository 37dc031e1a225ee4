// The behaviour-tree pool: one paged block factory per scene, from which every
// per-run object of the behaviour system comes (tasks, child iterators and
// their arrays, leaf nodes, resume callbacks, scheduler queues and entries).
// Blocks come back zero-filled; nothing of the pool outlives its scene.
//
//   zBTFactory::SceneInit();                       // a scene step, after the packs are in
//   auto* it = zBTFactory::Create<zBTNode::ChildIterator>();   // null when the pool is full
//   zBTFactory::Destroy(it);                       // no destructor runs
//   zBTFactory::SceneExit();                       // a scene exit step
//
// The console's pool was 729,088 bytes of objects built around 4-byte
// pointers; here pointers take 8, so the pool is scaled to hold as many
// objects. That pool serves as many behaviour clients as the world lets NPCs
// be active at once (35); a scene whose records hold more clients (its NPC
// objects and the players) gets, for each, its scheduler's two queues and
// as large a share for its tasks. Exhaustion is
// reported once per scene. Main thread only.
#pragma once

#include "Platform/Types.h"

#include <new>

class zBTFactory {
 public:
  static constexpr u32 kConsolePoolBytes = 0xB2000;  // 89 pages of 8 KB
  static constexpr u32 kPoolBytes = kConsolePoolBytes / 4 * static_cast<u32>(sizeof(void*));
  static constexpr u32 kPageSize = 8192;
  // However many clients a scene's records hold, the pool stays below this.
  static constexpr u32 kMaxPoolBytes = 256u << 20;

  // The things reported at most once per scene.
  enum Report : u32 {
    eReport_PoolExhausted = 1u << 0,
    eReport_SchedulerFull = 1u << 1,
  };

  // Makes the pool from the scene's memory (the watermark stack), sized for
  // the clients of the scene's records (ClientsInScene); the block goes with
  // the scene's level. A pool already made is forgotten first.
  static void SceneInit();
  // The pool's bytes for that many clients: kPoolBytes, or, when that is
  // more, whole pages of a scheduler's two queues and kPoolBytes /
  // zNPCGenericPool::MAX_POPULATION for each.
  static u32 PoolBytesFor(u32 clients);
  // The behaviour clients the loaded scene's records can make: one for each
  // NPC object and each player.
  static u32 ClientsInScene();
  // Forgets the pool; nothing may use its blocks afterwards. The
  // interpreters known for a tree's removal are forgotten with it
  // (zBTInterpreter::ForgetAll).
  static void SceneExit();
  static bool IsActive();

  // A zero-filled block of size bytes, or null (no pool, or none left).
  static void* Allocate(unsigned int size);
  // Gives a block back; null and foreign blocks are ignored.
  static void Destroy(void* block);
  // A T built in a block of the pool, or null.
  template <class T>
  static T* Create() {
    void* mem = Allocate(static_cast<unsigned int>(sizeof(T)));
    return mem ? ::new (mem) T : nullptr;
  }

  // True the first time what is reported in the current scene.
  static bool FirstReport(Report what);
  // Blocks handed out and not given back (tests).
  static int BlocksInUse();
};
