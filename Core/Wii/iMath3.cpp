/*
 * Tests points and rays against spheres, upright cylinders and boxes, with a negative penned for a
 * hit or a point inside. The cylinder and box tests write penned alone.
 */
#include "Core/Wii/iMath3.h"

#include "Core/x/xMath.h"

void iSphereIsectVec(const xSphere* s, const xVec3* p, xIsect* isx) {
  isx->norm = *p - s->center;
  isx->dist = isx->norm.length();
  isx->penned = isx->dist - s->r;
}

void iSphereIsectRay(const xSphere* s, const xRay3* r, xIsect* isx) {
  const float minT = (r->flags & XRAY3_USE_MIN) ? r->min_t : 0.0f;
  const float maxT = (r->flags & XRAY3_USE_MAX) ? r->max_t : 1.0f;
  const xVec3 d = r->origin - s->center;
  float t1 = 0.0f, t2 = 0.0f;
  // Putting origin + t * dir into the sphere's equation gives a quadratic in t, so dist is a
  // multiple of dir's length.
  const int roots = xMathSolveQuadratic(r->dir.dot(r->dir), 2.0f * r->dir.dot(d), d.dot(d) - s->r * s->r, &t1, &t2);
  isx->penned = 1.0f;
  isx->contained = 1.0f;
  // On a miss dist is left unwritten.
  if (roots == 0) return;
  if (roots == 1) {
    isx->dist = t1;
    if (t1 >= minT && t1 <= maxT) isx->penned = -1.0f;
    return;
  }
  // t1 is taken as the entry; t2, the exit, matters only when the entry lies before the range.
  if (t1 >= minT) {
    isx->dist = t1;
    if (t1 <= maxT) isx->penned = -1.0f;
    return;
  }
  isx->dist = t2;
  // The exit is not compared with maxT, so a ray ending inside still hits.
  if (t2 >= minT) {  // the ray starts inside
    isx->penned = -1.0f;
    isx->contained = -1.0f;
  }
}

void iSphereInitBoundBox(xSphere* s, const xBox* b) {
  s->center = (b->upper + b->lower) * 0.5f;
  s->r = (b->upper - s->center).length();
}

void iCylinderIsectVec(const xCylinder* c, const xVec3* p, xIsect* isx) {
  const float dx = p->x - c->center.x, dz = p->z - c->center.z;
  const bool inHeight = p->y >= c->center.y - c->h && p->y <= c->center.y + c->h;
  isx->penned = (inHeight && dx * dx + dz * dz <= c->r * c->r) ? -1.0f : 1.0f;
}

void iBoxIsectVec(const xBox* b, const xVec3* p, xIsect* isx) {
  const bool inside = p->x >= b->lower.x && p->x <= b->upper.x && p->y >= b->lower.y && p->y <= b->upper.y &&
                      p->z >= b->lower.z && p->z <= b->upper.z;
  isx->penned = inside ? -1.0f : 1.0f;
}
