#include "Core/x/xEnt.h"

namespace {

xMat4x3 MakeIdentity() {
  xMat4x3 m;
  xMat4x3Identity(&m);
  return m;
}

// Read by entities without a model.
xMat4x3 gEntIdentity = MakeIdentity();

}  // namespace

xMat4x3* xEnt::GetMat() const { return jqModel.data ? &jqModel.data->Mat : &gEntIdentity; }

xEnt* xBaseAsEnt(xBase* b) { return b && xBaseIsEntity(b) ? dynamic_cast<xEnt*>(b) : nullptr; }

void xEntShow(xEnt* e) { e->flags |= eEntFlag_Visible; }
void xEntHide(xEnt* e) { e->flags &= static_cast<u8>(~eEntFlag_Visible); }
