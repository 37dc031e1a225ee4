/*
 * Keeps the list of attached pads and matches it to the registered devices. Devices register
 * during startup phase 0; phase 1 sorts them into a fixed table, and from then on a port number is
 * an index into both that table and gPortPads. Each step polls the attached pads first, then
 * Update drops those whose device has disconnected and attaches newly found ones. Pads live in
 * pool nodes, so a pointer from GetPadFromPort must not be kept after its pad is detached.
 */
#include "Engine/IO/Pad/Pad.h"

#include "Engine/IO/Pad/PadNative.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/Module.h"
#include "Engine/Util/PoolList.h"
#include "Engine/Util/Sort.h"

#include <new>

namespace IO {

namespace {

constexpr int kMaxAttachedPads = 4;
constexpr int kNodeBytes = static_cast<int>(sizeof(Util::PoolList<Pad>::NodeType)) * kMaxAttachedPads;

Util::PoolList<Pad> gAttachedPads;
Util::PoolList<Pad>::NodeType* gAttachedPadNodes = nullptr;
// Entry i belongs to Pad::devices[i]; null means that nothing is attached there.
Pad** gPortPads = nullptr;  // one entry per registered device
int gPortPadCount = 0;
int gDeletedThisFrame = 0;

}  // namespace

PadDevice* Pad::registryHead = nullptr;
PadDevice** Pad::devices = nullptr;
int Pad::deviceCount = 0;

// --- Devices ----------------------------------------------------------------

PadDevice::PadDevice() : name(""), owner(nullptr), connected(false), priority(0), registryNext(nullptr) {}
PadDevice::~PadDevice() = default;

void PadDevice::Setup(const char* n, int p) {
  name = n;
  priority = p;
  owner = nullptr;
  connected = false;
}

// --- Pads -----------------------------------------------------------------------

Pad::Pad() : isActive(false), mDeviceID(0), device(nullptr) { istate.Reset(); }

// The link is stored in the device itself, so nothing is allocated and a device must not be
// registered twice. Registration has to fall between the pad module's phase 0, which empties the
// list, and phase 1, which reads it.
void Pad::RegisterDevice(PadDevice* d) {
  d->registryNext = registryHead;
  registryHead = d;
}

void Pad::Create(PadDevice* d) {
  device = d;
  d->owner = this;
  // The ID is the device's index in the sorted table; it stays 0 for a device not found there.
  for (int i = 0; i < deviceCount; ++i)
    if (devices[i] == d) mDeviceID = static_cast<unsigned>(i);
}

Pad* Pad::Attach(PadDevice* d) {
  Pad* slot = gAttachedPads.PushBack();
  if (!slot) return nullptr;
  // The node is raw memory, so the pad is constructed in place; Detach runs the destructor by hand
  // to match.
  Pad* pad = new (slot) Pad;
  pad->Create(d);
  d->Poll(pad->istate);
  return pad;
}

void Pad::Detach(Pad* pad) {
  if (pad->device) {
    pad->device->owner = nullptr;
    pad->device = nullptr;
  }
  for (auto it = gAttachedPads.Begin(); it != gAttachedPads.End(); ++it) {
    if (&*it == pad) {
      pad->~Pad();
      gAttachedPads.Erase(it);
      // Leave at once: the iterator's node has just been erased, so the loop must not advance it.
      return;
    }
  }
}

void Pad::Poll() {
  if (device) device->Poll(istate);
}

int Pad::GetDevicePort() const {
  // Every device of this system is a console device.
  return device ? static_cast<const ConsolePadDevice*>(device)->port : 0;
}

void Pad::ResetZeroPoint() {
  istate.zeroPointSet = false;
  PadNative::ResetBalanceBoardZeroPoint();
}

void Pad::CalculateBalanceBoardAvgWeight() { PadNative::CalculateBalanceBoardAvgWeight(); }
bool Pad::IsBalanceBoardAvgWeightSet() { return PadNative::IsBalanceBoardAvgWeightSet(); }
float Pad::GetBalanceBoardAvgWeight() { return PadNative::GetBalanceBoardAvgWeight(); }
bool Pad::IsBalanceBoardSensorWorking() { return PadNative::IsBalanceBoardSensorWorking(); }

Pad* GetPadFromPort(unsigned port) {
  // A negative port converted to unsigned becomes very large and is refused here. With no devices
  // the count is 0, so the array is not touched.
  if (port >= static_cast<unsigned>(gPortPadCount)) return nullptr;
  return gPortPads[port];
}

Pad* GetAttachedPadFromPort(unsigned port) {
  Pad* pad = GetPadFromPort(port);
  return (pad && pad->device) ? pad : nullptr;
}

// --- The pad module -------------------------------------------------------------

namespace {

struct SortEntry {
  PadDevice* device;
  s32 priority;
  s32 order;  // 0 for the first registered
};

// Registered devices in try order: priority, then registration order.
void CommitRegistry() {
  int count = 0;
  for (PadDevice* d = Pad::registryHead; d; d = d->registryNext) ++count;
  Pad::deviceCount = count;
  if (count == 0) return;
  SortEntry* entries = NewArray<SortEntry>(Memory::GlobalHeap, eMemMgrTag_IO, count);
  // Filling from the back restores registration order. Ports 0 to 3 registered in turn are listed
  // 3, 2, 1, 0; the first one visited gets index 3 and the last gets 0.
  int i = count;
  for (PadDevice* d = Pad::registryHead; d; d = d->registryNext) {
    --i;  // the list is last-in first-out
    entries[i] = SortEntry{d, d->priority, i};
  }
  Util::QuickSort(entries, count, sizeof(SortEntry), [](const void* a, const void* b) {
    const SortEntry& x = *static_cast<const SortEntry*>(a);
    const SortEntry& y = *static_cast<const SortEntry*>(b);
    // Compared rather than subtracted, which could overflow for priorities far apart.
    if (x.priority != y.priority) return x.priority < y.priority ? -1 : 1;
    // The order field settles ties, so the result does not depend on the sort being stable. The
    // console devices all have priority 100 and thus keep the order of their ports.
    return x.order < y.order ? -1 : (x.order > y.order ? 1 : 0);
  });
  Pad::devices = NewArray<PadDevice*>(Memory::GlobalHeap, eMemMgrTag_IO, count);
  for (int k = 0; k < count; ++k) Pad::devices[k] = entries[k].device;
  DeleteArray(Memory::GlobalHeap, entries, count);
}

void DetachAll() {
  for (int port = 0; port < gPortPadCount; ++port) {
    if (gPortPads[port]) Pad::Detach(gPortPads[port]);
    gPortPads[port] = nullptr;
  }
}

class PadModule : public System::Module {
 public:
  PadModule() {
    events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::StepBegin) |
                      EventBit(EventType::FinalStepEnd) | EventBit(EventType::Update);
    // The second startup phase gives device modules the whole of phase 0 to register.
    events.stage[1] = EventBit(EventType::Startup);
  }

  void Startup(int phase) override {
    if (phase == 0) {
      // Raw nodes: a pad is built in its node when it is attached.
      gAttachedPadNodes = reinterpret_cast<Util::PoolList<Pad>::NodeType*>(
          NewArray<unsigned char>(Memory::GlobalHeap, eMemMgrTag_IO, kNodeBytes, 16));
      gAttachedPads.SetPool(gAttachedPadNodes, kMaxAttachedPads);
      Pad::registryHead = nullptr;
      return;
    }
    CommitRegistry();
    gPortPadCount = Pad::deviceCount;
    // At least one entry is allocated even without devices; FinalStepEnd must pass the same size
    // when freeing.
    gPortPads = NewArray<Pad*>(Memory::GlobalHeap, eMemMgrTag_IO, gPortPadCount > 0 ? gPortPadCount : 1);
    for (int i = 0; i < gPortPadCount; ++i) {
      gPortPads[i] = nullptr;
      PadDevice* d = Pad::devices[i];
      if (d->owner) continue;
      PadInput scratch;
      // Polled into a scratch record first, so that a pool node is taken only for a connected
      // device.
      d->Poll(scratch);
      if (d->Connected()) gPortPads[i] = Pad::Attach(d);
    }
  }

  void StepBegin(int) override {
    for (Pad& pad : gAttachedPads) pad.Poll();
  }

  void Update(int) override {
    gDeletedThisFrame = 0;
    for (int port = 0; port < gPortPadCount; ++port) {
      Pad* pad = gPortPads[port];
      if (pad && pad->device && !pad->device->Connected()) {
        Pad::Detach(pad);
        gPortPads[port] = nullptr;
        ++gDeletedThisFrame;
      }
    }
    // When a pad was dropped, attaching waits for a later Update, so the port reads as empty in
    // between, even if the controller is already back.
    if (gDeletedThisFrame > 0) return;
    for (int port = 0; port < gPortPadCount; ++port) {
      if (gPortPads[port]) continue;
      PadDevice* d = Pad::devices[port];
      PadInput scratch;
      d->Poll(scratch);
      // This tests the sample bit in the record, not the device's own connected flag: a device
      // that answers but delivered no sample is tried again at the next Update.
      if (scratch.Connected()) gPortPads[port] = Pad::Attach(d);
    }
  }

  void FinalStepEnd(int) override {
    DetachAll();
    DeleteArray(Memory::GlobalHeap, gPortPads, gPortPadCount > 0 ? gPortPadCount : 1);
    gPortPads = nullptr;
    gPortPadCount = 0;
  }

  // The program never quits, so this only runs when tests take the pads down.
  void Shutdown(int) override {
    // Pads must be detached while their pool still exists, so this comes before the nodes are
    // released. The null test skips it if FinalStepEnd has already run.
    if (gPortPads) FinalStepEnd(0);
    gAttachedPads.SetPool(nullptr, 0);
    DeleteArray(Memory::GlobalHeap, reinterpret_cast<unsigned char*>(gAttachedPadNodes), kNodeBytes);
    gAttachedPadNodes = nullptr;
    // The count is the array's allocated length, so it is cleared only after the free.
    DeleteArray(Memory::GlobalHeap, Pad::devices, Pad::deviceCount);
    Pad::devices = nullptr;
    Pad::deviceCount = 0;
    Pad::registryHead = nullptr;
  }
};

PadModule gPadModule;
System::ModuleRegistrator gPadModuleRegistration(&gPadModule, "IO::PadModule");

}  // namespace
}  // namespace IO
