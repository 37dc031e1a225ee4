#include "Core/x/xFFX.h"

#include "Core/x/xEnt.h"

void xFFXApply(xEnt* ent, xScene* scene, float dt) {
  // The list is newest first: walked to its end, run on the way back. An
  // entity counts its effects in a byte, so 255 is the most.
  xFFX* list[256];
  int n = 0;
  for (xFFX* f = ent->ffx; f && n < 256; f = f->next) list[n++] = f;
  while (n > 0) {
    xFFX* f = list[--n];
    if ((f->flags & kFFXEnabled) && f->doEffect) f->doEffect(ent, scene, dt, f->fdata);
  }
}
