// The manager of the game's playing sound events, g_soundEventManager. The
// sound module brings it up at its render start-up, moves its events every
// frame and takes it down at shutdown.
//
//   g_soundEventManager.Init();                   // render start-up
//   g_soundEventManager.UpdateSoundPositions();   // each frame
//   g_soundEventManager.DeInit();                 // shutdown
//
// The events themselves (playing, positions, the kit's callbacks) are not
// built yet: until then the manager holds no entries, so there is nothing to
// start, move or take down.
#pragma once

class zSoundEventManager {
 public:
  void Init();
  void DeInit();
  void UpdateSoundPositions();
};

extern zSoundEventManager g_soundEventManager;
