// The events of the game layer's entities and players: each id is the
// xStrHash of its identifier.
//
//   ZEVENT(identifier, id)
//
// Included by Game/zEntEvents.h, which turns the list into constants and a
// name table.
ZEVENT(AnimPlay, 0x6A66E1C9)
ZEVENT(AnimPlayLoop, 0x8E0B3921)
ZEVENT(AnimStop, 0x6ACFEA03)
ZEVENT(AnimPause, 0x71316E19)
ZEVENT(AnimResume, 0x2946B62E)
ZEVENT(AnimTogglePause, 0x7BE98441)
ZEVENT(AnimPlayRandom, 0xDD8D2820)
ZEVENT(AnimPlayMaybe, 0xBF6E4B2F)
ZEVENT(SetEnemy, 0xB7420906)
ZEVENT(ControlOff, 0xDE7BABDE)
ZEVENT(ControlOn, 0xA7CE2290)
ZEVENT(SetLightkit, 0x5F75C64E)
ZEVENT(Kill, 0x0A20012A)
ZEVENT(Hit, 0x00130037)
ZEVENT(DamagePlayer, 0x07C60BE0)
ZEVENT(SetTextureBlend, 0x37B8CA1C)
ZEVENT(NPCPerceiveTargetOn, 0xEE71365E)
ZEVENT(NPCPerceiveTargetOff, 0x03EECE48)
ZEVENT(ResetNPCKillCounter, 0x04C99124)
ZEVENT(PlayerDeath, 0xDD61D513)
ZEVENT(PlayerWasDamaged, 0x799C2539)
ZEVENT(HitPlayer, 0x3BB155B8)
ZEVENT(KilledPlayer, 0x3250101E)
ZEVENT(PlayerPerceivedByNPCOn, 0x29C1661B)
ZEVENT(PlayerPerceivedByNPCOff, 0x5DF73BFF)
ZEVENT(Mount, 0x524C336D)
ZEVENT(Dismount, 0x1C261D83)
