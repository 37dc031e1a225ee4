/*
 * Makes a movie without an entity handle and later returns it to the global heap; deletion does
 * not call DoExit, so the owner must do that first.
 */
#include "Game/UI/zUIMainMovie.h"

#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"
#include "Engine/Memory/Memory.h"
#include "Game/UI/zScaleform.h"

zScaleform* zUIMainMovieCreate(const void* asset) {
  if (!asset || !World::GetScaleformMovieHost()) return nullptr;
  auto* movie = static_cast<zScaleform*>(Vuva::zScaleformAsset::Create(nullptr, const_cast<void*>(asset)));
  if (!movie) return nullptr;
  movie->DoSetup();
  return movie;
}

void zUIMainMovieDelete(zScaleform* movie) {
  if (movie) Memory::Delete(Memory::GlobalHeap, movie);
}
