/*
 * Checks the matrix library against results worked out by hand: products, inversion, quaternions,
 * the view matrix and projections. An Mtx has three rows of four with the translation in the last
 * column; an Mtx44 adds a fourth row, which yields w. Points go through the library's own
 * multiply, except in the projection test, where Project does the arithmetic and the divide by w.
 */
#include "Platform/MTX/MTX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

void Set(Mtx m, const float (&v)[12]) { std::memcpy(m, v, sizeof(Mtx)); }

void ExpectIdentity(const Mtx m, float tol) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m[r][c], r == c ? 1.0f : 0.0f, tol) << r << "," << c;
}

// m applied to (x, y, z, 1), projected: x/w, y/w, z/w.
void Project(const Mtx44 m, float x, float y, float z, float out[3]) {
  float v[4];
  for (int r = 0; r < 4; ++r) v[r] = m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3];
  for (int i = 0; i < 3; ++i) out[i] = v[i] / v[3];
}

TEST(MTX, ConcatAppliesTheRightOperandFirst) {
  Mtx translate, rotate, ab;
  PSMTXIdentity(translate);
  translate[0][3] = 1.0f;
  Set(rotate, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0});  // +x -> -z
  // The origin moves to (1, 0, 0) and then turns to (0, 0, -1). In the other order it would end at
  // (1, 0, 0), so the two checks below tell the orders apart.
  PSMTXConcat(rotate, translate, ab);                  // translate, then rotate
  Vec p{0, 0, 0};
  PSMTXMultVec(ab, &p, &p);  // the output may be the input
  EXPECT_NEAR(p.x, 0.0f, 1e-7f);
  EXPECT_NEAR(p.z, -1.0f, 1e-7f);
  // The comparison is bit for bit, so the aliased call has to do the same arithmetic as the one
  // with a separate output.
  PSMTXConcat(rotate, translate, rotate);  // aliasing the output
  EXPECT_EQ(std::memcmp(rotate, ab, sizeof(Mtx)), 0);

  Vec d{1, 0, 0};
  PSMTXMultVecSR(ab, &d, &d);  // no translation for a direction
  EXPECT_NEAR(d.z, -1.0f, 1e-7f);
}

TEST(MTX, InverseAndSingular) {
  Mtx m, inv, prod;
  Set(m, {2, 0.5f, 0, 3, 0.25f, 1.5f, -0.5f, -1, 0, 0.3f, 4, 2});
  ASSERT_EQ(PSMTXInverse(m, inv), 1u);
  PSMTXConcat(m, inv, prod);
  ExpectIdentity(prod, 2e-6f);
  PSMTXConcat(inv, m, prod);
  ExpectIdentity(prod, 2e-6f);
  Mtx self;
  std::memcpy(self, m, sizeof(Mtx));
  PSMTXInverse(self, self);
  EXPECT_EQ(std::memcmp(self, inv, sizeof(Mtx)), 0);

  Mtx flat, untouched;
  // The middle row is all zero, so the determinant is 0. The output starts as the identity, and
  // the zero tolerance shows that the refused call wrote nothing to it.
  Set(flat, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0});
  PSMTXIdentity(untouched);
  EXPECT_EQ(PSMTXInverse(flat, untouched), 0u);
  ExpectIdentity(untouched, 0.0f);
}

TEST(MTX, QuatIsNormalised) {
  const float h = 0.70710678f;
  Qtrn q{0, h, 0, h};  // a quarter turn about +y: +z -> +x
  // Twice the length but the same turn, so both must give the same matrix.
  Qtrn q2{0, 2 * h, 0, 2 * h};
  Mtx m, m2;
  PSMTXQuat(m, &q);
  PSMTXQuat(m2, &q2);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m[r][c], m2[r][c], 1e-6f);
  Vec z{0, 0, 1};
  PSMTXMultVec(m, &z, &z);
  EXPECT_NEAR(z.x, 1.0f, 1e-6f);
  EXPECT_NEAR(z.z, 0.0f, 1e-6f);
}

TEST(MTX, LookAtPutsTheCameraAtTheOrigin) {
  Mtx view;
  const Point3d eye{1, 2, 3}, target{1, 2, -7};
  const Vec up{0, 1, 0};
  C_MTXLookAt(view, &eye, &up, &target);
  Vec p = eye;
  PSMTXMultVec(view, &p, &p);
  EXPECT_NEAR(p.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.z, 0.0f, 1e-6f);
  p = target;
  PSMTXMultVec(view, &p, &p);
  EXPECT_NEAR(p.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.y, 0.0f, 1e-6f);
  EXPECT_NEAR(p.z, -10.0f, 1e-5f);  // the camera looks along -z
  Vec above{1, 3, 3};
  PSMTXMultVec(view, &above, &above);
  EXPECT_NEAR(above.y, 1.0f, 1e-6f);
  Vec right{2, 2, 3};
  PSMTXMultVec(view, &right, &right);
  EXPECT_NEAR(right.x, 1.0f, 1e-6f);
}

TEST(MTX, Projections) {
  Mtx44 p;
  float o[3];
  // Depth runs from -1 at the near plane to 0 at the far one, not up to 1. At distance 10, half of
  // 90 degrees reaches 10 up, and aspect 2 makes that 20 across.
  C_MTXPerspective(p, 90.0f, 2.0f, 1.0f, 100.0f);
  Project(p, 0, 0, -1, o);
  EXPECT_NEAR(o[2], -1.0f, 1e-6f);  // near plane
  Project(p, 0, 0, -100, o);
  EXPECT_NEAR(o[2], 0.0f, 1e-6f);  // far plane
  Project(p, 0, 10, -10, o);  // on the top edge of a 90-degree field of view
  EXPECT_NEAR(o[1], 1.0f, 1e-6f);
  Project(p, 20, 0, -10, o);  // aspect 2: twice as wide
  EXPECT_NEAR(o[0], 1.0f, 1e-6f);

  Mtx44 f;
  // The arguments are top, bottom, left, right, near, far. At near distance 1 the perspective
  // above spans 1 up and 2 across, so both calls must build the same matrix.
  C_MTXFrustum(f, 1, -1, -2, 2, 1, 100);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(f[r][c], p[r][c], 1e-6f);

  Mtx44 ortho;
  C_MTXOrtho(ortho, 10, -10, -20, 20, 1, 5);
  Project(ortho, 20, 10, -1, o);
  EXPECT_NEAR(o[0], 1.0f, 1e-6f);
  EXPECT_NEAR(o[1], 1.0f, 1e-6f);
  EXPECT_NEAR(o[2], -1.0f, 1e-6f);
  Project(ortho, -20, -10, -5, o);
  EXPECT_NEAR(o[0], -1.0f, 1e-6f);
  EXPECT_NEAR(o[2], 0.0f, 1e-6f);
}

}  // namespace
