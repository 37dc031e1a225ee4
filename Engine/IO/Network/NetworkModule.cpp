/*
 * Brings the network layer up in a fixed order, memory lists, Huffman coders, then the network
 * system, and afterwards passes the engine's update and shutdown events on to that system. Both
 * handlers return at once until Initialize has run.
 */
#include "Engine/IO/Network/NetworkModule.h"

#include "Engine/IO/Network/Huffman.h"
#include "Engine/IO/Network/MemMgr.h"
#include "Engine/IO/Network/NetSystem.h"

namespace IO {

bool g_networkInitialized = false;
bool g_networkSystemIsReady = false;

// No Startup bit is set here, so Initialize has to be called directly.
NetworkModule::NetworkModule() { events.stage[0] = EventBit(EventType::Shutdown) | EventBit(EventType::Update); }

void NetworkModule::Initialize() {
  Network::Utility::MemMgr::Inst();
  Network::Utility::Huffman::Initialize();
  Network::Comm::GetSystem()->Initialize();
  g_networkInitialized = true;
  g_networkSystemIsReady = Network::Comm::GetSystem()->IsReady();
}

void NetworkModule::Update(int) {
  if (!g_networkInitialized) return;
  Network::Comm::NetSystemWii* sys = Network::Comm::GetSystem();
  sys->Update();
  // Readiness latches: once true, it is not taken back here.
  if (!g_networkSystemIsReady) g_networkSystemIsReady = sys->IsReady();
}

void NetworkModule::Shutdown(int) {
  if (!g_networkInitialized) return;
  Network::Comm::GetSystem()->Shutdown();
}

NetworkModule networkModule;
System::ModuleRegistrator gNetworkModuleRegistration(&networkModule, "IO::NetworkModule");

NetworkModule* GetNetworkModule() { return &networkModule; }

}  // namespace IO
