// The movies main initialisation shows before any scene is entered (the
// strap screen, the HOME-menu icon): a movie entity made from its asset
// outside any scene, set up at once, advanced by its owner's hand and
// deleted by it. Playing, stopping and the rest are the movie's own
// (Game/UI/zScaleform.h).
//
//   zScaleform* strap = zUIMainMovieCreate(asset);   // null without an asset or a Flash host
//   strap->Play();
//   strap->DoUpdate(0.0f);                           // each start-up step
//   if (strap->IsStopped()) { strap->DoExit(); zUIMainMovieDelete(strap); }
#pragma once

class zScaleform;

zScaleform* zUIMainMovieCreate(const void* asset);
void zUIMainMovieDelete(zScaleform* movie);
