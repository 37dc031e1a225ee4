/*
 * Opens disc files as read-only file devices on top of DVDWrap. The module registers the factory
 * at start-up; the factory first gets an open handle and only then builds a device around it, so a
 * device begins life with an open file. The position lives in the handle: Tell reports it, Read
 * starts from it and relative seeks add to it. Closing frees the handle first and then the device
 * itself.
 */
#include "Engine/IO/File/Wii/LFDevice.h"

#include "Engine/IO/File/Wii/DVDWrap.h"
#include "Engine/Memory/Memory.h"

namespace IO {

namespace {
constexpr int kReadAlign = 32;

// Write and at-end modes pass on their own; otherwise the mode needs read with neither create nor
// truncate. So read with create is refused, while at-end alone passes. OpenHandle then turns write
// modes away separately.
bool ModeAcceptable(int mode) {
  if (mode & (FileDevice::MODE_WRITE | FileDevice::MODE_AT_END)) return true;
  return (mode & FileDevice::MODE_READ) && !(mode & (FileDevice::MODE_CREATE | FileDevice::MODE_TRUNC));
}
}  // namespace

bool LFDevice::Close(FileError& err) {
  bool ok = CloseHandle(handle, err);
  handle = nullptr;
  // The factory deletes this device here, so the result waits in a local and no member may be
  // touched afterwards.
  owner->FreeDevice(this);
  return ok;
}

bool LFDevice::Seek(long long offset, File::SeekOrigin origin, FileError& err) {
  long long pos;
  switch (origin) {
    case File::ORIGIN_START: pos = offset; break;
    case File::ORIGIN_CURR: pos = handle->curPos + offset; break;
    case File::ORIGIN_END: pos = Size(err) - offset; break;
    default: pos = offset; break;
  }
  return DVDWrap::Seek(handle, static_cast<s32>(pos), false);
}

long long LFDevice::Tell(FileError&) { return handle->curPos; }

long long LFDevice::Size(FileError&) { return DVDGetLength(handle); }

// Adding 31 and clearing the low five bits rounds up: 100 gives 128, 128 stays 128 and 0 stays 0.
long long LFDevice::ReadSize(FileError& err) { return (Size(err) + kReadAlign - 1) & ~static_cast<long long>(kReadAlign - 1); }

long long LFDevice::ReadAlign(FileError&) { return kReadAlign; }

int LFDevice::Read(void* buffer, int size, FileError&) { return DVDWrap::Read(handle, buffer, size, handle->curPos); }

int LFDevice::Write(const void*, int, FileError&) { return -1; }

FileHandleData* LFDevice::OpenHandle(const char* fname, int mode, FileError&, bool) {
  if (!ModeAcceptable(mode) || (mode & MODE_WRITE)) return nullptr;
  FileHandleData* h = new (Memory::GlobalHeap, eMemMgrTag_IO) FileHandleData;
  if (!DVDWrap::Open(fname, h)) {
    Memory::Delete(Memory::GlobalHeap, h);
    return nullptr;
  }
  return h;
}

bool LFDevice::CloseHandle(FileHandleData* handle, FileError&) {
  if (!handle) return false;
  bool ok = DVDWrap::Close(handle) != FALSE;
  Memory::Delete(Memory::GlobalHeap, handle);
  return ok;
}

bool LFDeviceFactory::Accepts(const char*, int) { return true; }

FileDevice* LFDeviceFactory::OpenDevice(const char* name, int mode, FileError& err, bool isGameINI) {
  FileHandleData* h = LFDevice::OpenHandle(name, mode, err, isGameINI);
  if (!h) return nullptr;
  LFDevice* device = new (Memory::GlobalHeap, eMemMgrTag_IO) LFDevice(h, this);
  // At-end mode starts at the file's size, given as an offset from the start.
  if (mode & FileDevice::MODE_AT_END) device->Seek(device->Size(err), File::ORIGIN_START, err);
  return device;
}

void LFDeviceFactory::FreeDevice(LFDevice* device) { Memory::Delete(Memory::GlobalHeap, device); }

// --- Module ------------------------------------------------------------------------------

LFDeviceModule lfDeviceModule;
static System::ModuleRegistrator lfDeviceModuleReg(&lfDeviceModule, "IO::LFDeviceModule");

LFDeviceModule::LFDeviceModule() { events.stage[0] = EventBit(EventType::Startup); }

const System::RelativePriority* LFDeviceModule::GetPriority(int& count) const {
  static System::RelativePriority relations[] = {{System::PRIORITY_AFTER, &fileModule, EventBit(EventType::Startup)}};
  count = 1;
  return relations;
}

void LFDeviceModule::Startup(int phase) {
  if (phase == 0) factory.Register();
}

}  // namespace IO
