/*
 * Opens files through a prioritised set of device factories and ties that set's life to module
 * events. Factories link themselves into a registration list, CommitRegistry sorts it into the try
 * order, and OpenAny walks that order for File::Open. A factory must register after
 * CreateRegistry, which empties the list, and before CommitRegistry to be tried. A File holds at
 * most one device and gives it up through Close.
 */
#include "Engine/IO/File/File.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Util/Sort.h"

namespace IO {

bool g_FileSystemShuttingDown = false;

FileDeviceFactory* FileDeviceFactory::registryHead = nullptr;
Util::PoolArray<FileDeviceFactory*> FileDeviceFactory::factories;

// --- File -------------------------------------------------------------------------

File::~File() {
  // The result is dropped here; call Close directly to learn whether closing failed.
  FileError err;
  Close(err);
}

bool File::Open(const char* fname, int mode, FileError& err, bool isGameINI) {
  // After a failed close the old device is already let go, so calling Open again can proceed.
  if (!Close(err)) return false;
  stream = FileDeviceFactory::OpenAny(fname, mode, err, isGameINI);
  return stream != nullptr;
}

bool File::Close(FileError& err) {
  if (!stream) return true;
  FileDevice* device = stream;
  // Cleared before the call because the device is gone after it; a second Close then finds nothing
  // to do.
  stream = nullptr;
  return device->Close(err);
}

// --- Registry -------------------------------------------------------------------------

namespace {

struct SortEntry {
  FileDeviceFactory* factory;
  s32 priority;
  s32 order;  // 0 for the first factory registered
};

int CompareEntries(const void* a, const void* b) {
  const SortEntry& x = *static_cast<const SortEntry*>(a);
  const SortEntry& y = *static_cast<const SortEntry*>(b);
  if (x.priority != y.priority) return x.priority < y.priority ? -1 : 1;
  // The tie-break leaves no two entries equal, so the result does not depend on the sort being
  // stable.
  if (x.order != y.order) return x.order < y.order ? -1 : 1;
  return 0;
}

}  // namespace

// Register a factory once per registry: pushing the list's head again would link it to itself, and
// CommitRegistry would never finish counting.
void FileDeviceFactory::Register() {
  registryNext = registryHead;
  registryHead = this;
}

void FileDeviceFactory::CreateRegistry() {
  registryHead = nullptr;
  g_FileSystemShuttingDown = false;
}

namespace {
void FreeTryOrder(Util::PoolArray<FileDeviceFactory*>& order) {
  // The capacity is the count CommitRegistry allocated with.
  DeleteArray(Memory::GlobalHeap, order.pool, order.Capacity());
  order.SetPool(nullptr, 0);
}
}  // namespace

void FileDeviceFactory::CommitRegistry() {
  FreeTryOrder(factories);
  int count = 0;
  for (FileDeviceFactory* f = registryHead; f; f = f->registryNext) ++count;
  if (count == 0) return;

  Util::StackPoolArray<SortEntry> stackEntries(count, eMemMgrTag_IO);
  SortEntry* entries = stackEntries.Capacity() == count ? stackEntries.pool : nullptr;
  const bool onHeap = entries == nullptr;  // a thread without a scratch stack
  if (onHeap) entries = NewArray<SortEntry>(Memory::GlobalHeap, eMemMgrTag_IO, count);
  int i = 0;
  for (FileDeviceFactory* f = registryHead; f; f = f->registryNext, ++i) {
    entries[i].factory = f;
    entries[i].priority = f->priority;
    // After registering A, B, C the list reads C, B, A, so C gets order 2 and A gets 0.
    entries[i].order = count - 1 - i;  // the list is last-in first-out
  }
  Util::QuickSortFP(entries, count, sizeof(SortEntry), CompareEntries);

  factories.SetPool(NewArray<FileDeviceFactory*>(Memory::GlobalHeap, eMemMgrTag_IO, count), count);
  for (i = 0; i < count; ++i) factories.PushBack(entries[i].factory);
  if (onHeap) DeleteArray(Memory::GlobalHeap, entries, count);
}

void FileDeviceFactory::DestroyRegistry() {
  FreeTryOrder(factories);
  // Stays set until CreateRegistry runs again.
  g_FileSystemShuttingDown = true;
}

FileDevice* FileDeviceFactory::OpenAny(const char* name, int mode, FileError& err, bool isGameINI) {
  for (FileDeviceFactory* f : factories) {
    if (g_FileSystemShuttingDown) return nullptr;
    if (f->Accepts(name, mode)) return f->OpenDevice(name, mode, err, isGameINI);
  }
  return nullptr;
}

// --- Module ------------------------------------------------------------------------------

FileModule fileModule;
static System::ModuleRegistrator fileModuleReg(&fileModule, "IO::FileModule");

FileModule::FileModule() {
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown);
  events.stage[1] = EventBit(EventType::Startup);
}

// The gap between the phases is where factories register.
void FileModule::Startup(int phase) {
  if (phase == 0) FileDeviceFactory::CreateRegistry();
  else if (phase == 1) FileDeviceFactory::CommitRegistry();
}

void FileModule::Shutdown(int phase) {
  if (phase == 0) FileDeviceFactory::DestroyRegistry();
}

}  // namespace IO
