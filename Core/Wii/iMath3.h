// Point and ray tests against the game core's bounding volumes.
//
//   xIsect isx;
//   iBoxIsectVec(&box, &p, &isx);
//   if (isx.penned < 0.0f) ...            // inside, faces included
#pragma once

#include "Core/x/xMath3.h"

// norm = p - center, dist = its length, penned = dist - r.
void iSphereIsectVec(const xSphere* s, const xVec3* p, xIsect* isx);
// The ray's entry into the sphere: dist and penned (-1 on a hit within the
// ray's range), contained -1 when the ray starts inside. Without the flags
// XRAY3_USE_MIN and XRAY3_USE_MAX the range is 0 to 1.
void iSphereIsectRay(const xSphere* s, const xRay3* r, xIsect* isx);
// The sphere around the box: centre between the corners, radius to upper.
void iSphereInitBoundBox(xSphere* s, const xBox* b);
// penned -1 inside the upright cylinder (height center.y +- h), else 1.
void iCylinderIsectVec(const xCylinder* c, const xVec3* p, xIsect* isx);
// penned -1 inside the box, bounds included, else 1.
void iBoxIsectVec(const xBox* b, const xVec3* p, xIsect* isx);
