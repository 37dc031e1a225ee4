// The game core's console glue: start-up of the core services, the
// calendar behind "today" and the game clock.
//
//   iSystemInit(0);                       // once, after xrand_RandomInit
//   int month = iGetMonth();              // 1 to 12, read afresh each call
//   iTimeSetGame(0);                      // a game handed over from the front end
//   iTimeGameAdvance(dt);                 // each frame spent playing
#pragma once

// The watermark stack (xMemInit), then the math constants (xMath3Init). The
// argument is not used.
void iSystemInit(unsigned int flags);

// The console clock's local date, read afresh on every call.
int iGetDay();    // 1 to 31
int iGetMonth();  // 1 to 12
int iGetYear();   // e.g. 2011
int iGetWDay();   // 0 Sunday to 6 Saturday

// The length of one display frame as the game reads it: 0 until the game's
// settings file is read, then 1 / 60 or 1 / 50 by its "VideoSystem".
extern float SECS_PER_VBLANK;

// The game clock: seconds of play. The start-up sets it when it hands a game
// over from the front end; the game frame advances it by its step time only
// while the game is being played.
void iTimeSetGame(float seconds);
void iTimeGameAdvance(float dt);
float iTimeGetGame();
