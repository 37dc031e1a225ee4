// Camera pools: scene camera objects of one kind (fixed, drivable, point of
// interest, fly-through, ...) own no camera each; the first object of a kind
// fills its kind's pool with a few cameras, and each object borrows the
// pool's next free camera when it is activated. When every camera of a pool
// is running, the next activation stops them all and takes the first one
// (round robin with forced reuse). A table of up to eight pools lets the
// viewport set-up stop every pooled camera at once.
//
//   static zCamPool<MyCam> pool;          // enters the table
//   if (pool.mNumCameras == 0) for (int i = 0; i < 3; ++i) pool.AddCamera("");
//   xCam* cam = pool.GetNextCamera();     // null for an empty pool
//   zCamPoolBase::StopAllPools();         // scene set-up
//   pool.SceneExit();                     // scene end: the cameras go
//
// Cameras live on the global heap (camera tag), zero-filled and then
// constructed. Main thread only.
#pragma once

#include "Engine/Memory/Memory.h"
#include "Game/Camera/xCam.h"

#include <cstring>
#include <new>

class zCamPoolBase {
 public:
  static constexpr int kMaxCameras = 6;
  static constexpr int kMaxPools = 8;

  // Enters the pool into the first empty entry of the table (a ninth pool
  // stays out); the destructor clears its entry.
  zCamPoolBase();
  virtual ~zCamPoolBase();
  // The camera's release hook (destroy).
  virtual void DestroyCamera(xCam* cam);

  // Creates cam and keeps it in the next free slot; false (cam not taken)
  // when the pool is full or cam is null. The name is not used.
  bool AddCamera(xCam* cam, const char* name);
  // The next camera that is not started, going round from the last one
  // handed out; when every camera is started, all stop and slot 0 is
  // handed out. Null for an empty pool.
  xCam* GetNextCamera();
  // The next camera made ready for the scene object owner that activates
  // it: its owner, config priority 129, flag 0x2 set and 0x40 cleared.
  // Null for an empty pool.
  xCam* Lend(u64 owner);
  // The first started camera, in slot order, whose owner is uid; null when
  // none.
  xCam* GetCamera(u64 uid) const;
  void StopAll();
  // Destroys every held camera and empties the pool.
  void SceneExit();

  static void StopAllPools();

  xCam* mCameras[kMaxCameras] = {};
  s32 mNumCameras = 0;
  s32 mNextCamera = 0;
};

// The pool table.
extern zCamPoolBase* gCamPools[zCamPoolBase::kMaxPools];

template <class T>
class zCamPool : public zCamPoolBase {
 public:
  // A new camera of class T, kept when the pool has room, else released.
  void AddCamera(const char* name) {
    void* mem = Memory::AllocGlobalHeap(sizeof(T), Memory::GlobalHeap, alignof(T) > 4 ? 16 : 4, eMemMgrTag_Camera, false);
    if (!mem) return;
    std::memset(mem, 0, sizeof(T));
    T* cam = new (mem) T;
    if (!zCamPoolBase::AddCamera(cam, name)) Release(cam);
  }
  void DestroyCamera(xCam* cam) override {
    zCamPoolBase::DestroyCamera(cam);
    Release(static_cast<T*>(cam));
  }
  T* Camera(int i) const { return i >= 0 && i < mNumCameras ? static_cast<T*>(mCameras[i]) : nullptr; }

 private:
  static void Release(T* cam) {
    cam->~T();
    Memory::FreeGlobalHeap(cam, Memory::GlobalHeap);
  }
};
