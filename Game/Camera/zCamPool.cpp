/*
 * Hands out cameras from fixed-size pools and keeps a table of pools so that the registered ones
 * can be stopped together. Lend takes its camera from GetNextCamera, whose cursor mNextCamera
 * carries over between calls, and marks it with the owner that GetCamera later searches for. A
 * camera is free again once it is stopped, so borrowers give nothing back.
 */
#include "Game/Camera/zCamPool.h"

#include "Game/Camera/zCam.h"

// Constant-initialised, so the table is already null when static pools in other source files
// construct themselves.
zCamPoolBase* gCamPools[zCamPoolBase::kMaxPools] = {};

zCamPoolBase::zCamPoolBase() {
  for (zCamPoolBase*& entry : gCamPools) {
    if (entry) continue;
    entry = this;
    return;
  }
}

zCamPoolBase::~zCamPoolBase() {
  for (zCamPoolBase*& entry : gCamPools)
    if (entry == this) entry = nullptr;
}

void zCamPoolBase::DestroyCamera(xCam* cam) {
  if (cam) cam->destroy();
}

bool zCamPoolBase::AddCamera(xCam* cam, const char*) {
  if (!cam || mNumCameras >= kMaxCameras) return false;
  cam->create();
  mCameras[mNumCameras++] = cam;
  return true;
}

xCam* zCamPoolBase::GetNextCamera() {
  for (int i = 0; i < mNumCameras; ++i) {
    xCam* cam = mCameras[mNextCamera];
    if (++mNextCamera >= mNumCameras) mNextCamera = 0;
    if (!cam->started()) return cam;
  }
  StopAll();
  if (mNumCameras == 0) return nullptr;
  if (mCameras[0]->started()) mCameras[0]->stop();
  mNextCamera = mNumCameras > 1 ? 1 : 0;
  return mCameras[0];
}

xCam* zCamPoolBase::Lend(u64 owner) {
  xCam* cam = GetNextCamera();
  if (!cam) return nullptr;
  cam->SetOwner(owner);
  cam->cfg_common.priority = 129;
  cam->SetFlags(0x002, 0x040);
  return cam;
}

xCam* zCamPoolBase::GetCamera(u64 uid) const {
  for (int i = 0; i < mNumCameras; ++i)
    if (mCameras[i]->owner == uid && mCameras[i]->started()) return mCameras[i];
  return nullptr;
}

void zCamPoolBase::StopAll() {
  for (int i = 0; i < mNumCameras; ++i)
    if (mCameras[i]->started()) mCameras[i]->stop();
}

void zCamPoolBase::SceneExit() {
  for (int i = 0; i < mNumCameras; ++i) {
    xCam* cam = mCameras[i];
    mCameras[i] = nullptr;
    // Must come before DestroyCamera, since a zCamPool frees the camera's memory there.
    zCamForgetCamera(*cam);
    DestroyCamera(cam);
  }
  mNumCameras = 0;
  mNextCamera = 0;
}

void zCamPoolBase::StopAllPools() {
  for (zCamPoolBase* pool : gCamPools)
    if (pool) pool->StopAll();
}
