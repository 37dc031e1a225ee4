// The event ids of the game core: each is the xStrHash of its identifier,
// except where a row is marked as known by its id alone.
//
//   XEVENT(identifier, id)          -- id == xStrHash("identifier")
//   XEVENT_BY_ID(identifier, id)    -- the id is all there is
//
// Game layers name further events in their own lists; keep this one to the
// events that the game core itself sends or tests.

// -- Base objects and delivery ----------------------------------------------
XEVENT(Enable, 0x2C9D0683)
XEVENT(Disable, 0x71E42988)
XEVENT(Reset, 0xA8B93047)
XEVENT(DebugReset, 0x389E01C0)
XEVENT(Visible, 0x27858BA2)
XEVENT(Invisible, 0xAE72E9E5)
XEVENT(FastVisible, 0x5D2208CA)
XEVENT(FastInvisible, 0x85B4C84D)
XEVENT(CollisionOn, 0x4B1B1469)
XEVENT(CollisionOff, 0x6EDB6DE9)
XEVENT(Collision_Visible_On, 0x34716A29)
XEVENT(Collision_Visible_Off, 0xD6094F29)
XEVENT(ReachedHitpoint, 0xC0648E27)
XEVENT(ReachedHitpointPercent, 0xD03C54AA)
XEVENT(MovieStopped, 0x8F3CDD31)
XEVENT(DrivenBy, 0x3FE52B13)

// -- Counters -----------------------------------------------------------------
XEVENT(Increment, 0x27A20803)
XEVENT(Decrement, 0x77B7EB7B)
XEVENT(SetCount, 0x944D1B0D)
XEVENT(RandomCount, 0x208D0210)
XEVENT(IncrementMP, 0xCCCB38D2)
XEVENT(DecrementMP, 0x5818A00A)
XEVENT(SetCountMP, 0x64CA822C)
XEVENT(ResetMP, 0x66256F36)
XEVENT(CountChanged, 0xF878CBE1)
XEVENT(CountIs, 0xC7296509)
XEVENT(CountChangedMP, 0x599B35A0)
XEVENT(CountIsMP, 0xD5E61008)
XEVENT(Expired, 0xAFC4A7FD)
XEVENT(ExpiredMP, 0xA5E1469C)

// -- Timers and function generators ------------------------------------------
XEVENT(Run, 0x0015A4AF)
XEVENT(Stop, 0x0B3550F2)
XEVENT(TimerPause, 0x5B8DD96D)
XEVENT(TimerResume, 0x1691A22A)
XEVENT(TimerAdd, 0x215C4DE8)
XEVENT(TimerSet, 0x2161051D)
XEVENT(Start, 0xBC44C2B2)
XEVENT_BY_ID(FrequencyOverride, 0x0E3E0B4F)
XEVENT(ResetFrequency, 0xD705C3ED)
XEVENT(True, 0x0B571B82)
XEVENT(False, 0xD5899FEB)

// -- Move points and entity motion ---------------------------------------------
XEVENT(On, 0x000028BB)
XEVENT(Off, 0x0014D3DF)
XEVENT(OnDepart, 0x7BF15DE7)
XEVENT(OnArrive, 0x6DDD7326)
XEVENT(OnStartDecelerate, 0x1F251163)
XEVENT(OnStopAccelerate, 0xD64217F2)

// -- Groups and templates -----------------------------------------------------
XEVENT(GroupAddItem, 0x5F7DA29D)
XEVENT(GroupRemoveItem, 0xC37F95C6)
XEVENT(GroupEmptyList, 0x7394FF04)
XEVENT(GroupAddAllPlayers, 0x9EFFA91B)
XEVENT(EnableGroupContents, 0xE0577656)
XEVENT(DisableGroupContents, 0x6CDC0AF5)
XEVENT(ResetGroupContents, 0x25C248E2)

// -- Screen fades ---------------------------------------------------------------
XEVENT_BY_ID(StartFade, 0x8BA8870E)     // "Start Fade"
XEVENT_BY_ID(StopFade, 0x2427094E)      // "Stop Fade"
XEVENT_BY_ID(WaitFade, 0xF9998CF1)      // "Wait Fade"
XEVENT_BY_ID(FadeDownDone, 0xE3F74304)  // "Fade Down Done"
XEVENT_BY_ID(FadeUpDone, 0xBDA54EFD)    // "Fade Up Done"
XEVENT_BY_ID(FadeReset, 0x2DE3146B)     // a second reset a fade answers
