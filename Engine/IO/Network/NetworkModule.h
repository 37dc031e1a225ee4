// "IO::NetworkModule": starts the network layer once, when the game's
// initialisation calls Initialize (the Huffman coders for message sizes, the
// message memory lists, the messaging library's work area), then steps and
// stops the network system.
//
//   IO::GetNetworkModule()->Initialize();   // once, before the friend list
#pragma once

#include "Engine/System/Module.h"

namespace IO {

class NetworkModule : public System::Module {
 public:
  NetworkModule();

  virtual void Initialize();
  void Update(int phase) override;
  void Shutdown(int phase) override;
};

extern NetworkModule networkModule;
NetworkModule* GetNetworkModule();

// Set by Initialize; whether the network system was ready after it.
extern bool g_networkInitialized;
extern bool g_networkSystemIsReady;

}  // namespace IO
