/*
 * Pins numeric helpers to hand-computed results: angle wrapping, clamped inverse trigonometry,
 * quadratic roots, piecewise polynomials and response curves. The polynomial tests chain pieces
 * through next, evaluate by walking that chain, and write derivatives into a second chain the
 * caller has linked. The curve test sends several lookups through one object, so the active_node
 * left by one lookup is the state the next one meets.
 */
#include "Core/x/xMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(xMath, AngleWrapping) {
  const float pi = xPI;
  EXPECT_NEAR(xDangleClamp(1.5f * pi), -0.5f * pi, 1e-6f);
  EXPECT_NEAR(xAngleClamp(-0.5f * pi), 1.5f * pi, 1e-6f);
  // Three whole turns plus pi: adding or subtracting a single turn would not bring this into
  // range.
  EXPECT_NEAR(xAngleClamp(7.0f * pi), pi, 1e-5f);
  EXPECT_NEAR(xDangleClamp(-5.0f), -5.0f + x2PI, 1e-6f);
  EXPECT_NEAR(xDangleClamp(pi), -pi, 1e-6f);  // [-pi, pi)
  // -1e-9 plus a full turn rounds to x2PI itself in float, which the half-open range excludes, so
  // both bounds are checked.
  EXPECT_GE(xAngleClamp(-1e-9f), 0.0f);
  EXPECT_LT(xAngleClamp(-1e-9f), x2PI);
  EXPECT_NEAR(xClampAnglePI_PI(4.0f), 4.0f - x2PI, 1e-6f);
  EXPECT_NEAR(xClampAnglePI_PI(-4.0f), -4.0f + x2PI, 1e-6f);
  EXPECT_EQ(xClampAnglePI_PI(1.0f), 1.0f);
  EXPECT_NEAR(xClampAngle0_2PI(-1.0f), x2PI - 1.0f, 1e-6f);
  EXPECT_EQ(range_limit(-2.0f, -1.0f, 1.0f), -1.0f);
  EXPECT_EQ(range_limit(3.0f, -1.0f, 1.0f), 1.0f);
  EXPECT_EQ(range_limit(0.5f, -1.0f, 1.0f), 0.5f);
  EXPECT_NEAR(xasin(2.0f), 0.5f * pi, 1e-6f);  // clamped
  EXPECT_NEAR(xacos(-3.0f), pi, 1e-6f);
  float r;
  xsqrtfast(r, 16.0f);
  EXPECT_FLOAT_EQ(r, 4.0f);
}

TEST(xMath, Quadratics) {
  // Roots are expected in ascending order whatever the sign of a. With a = 0 the equation is
  // linear: 2x - 4 = 0 has the one root 2. A double root counts once.
  struct Case {
    float a, b, c;
    int roots;
    float r1, r2;
  } cases[] = {
      {1, 0, -4, 2, -2, 2}, {-1, 0, 4, 2, -2, 2}, {0, 2, -4, 1, 2, 0},  {1, -2, 1, 1, 1, 0},
      {1, 0, 4, 0, 0, 0},   {0, 0, 3, 0, 0, 0},   {2, -10, 12, 2, 2, 3}, {-2, 10, -12, 2, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
    // 99 is a root of none of the cases, so an output that was not written stays recognisable.
    float r1 = 99, r2 = 99;
    ASSERT_EQ(xMathSolveQuadratic(c.a, c.b, c.c, &r1, &r2), c.roots);
    if (c.roots >= 1) {
      EXPECT_FLOAT_EQ(r1, c.r1);
    }
    if (c.roots == 2) {
      EXPECT_FLOAT_EQ(r2, c.r2);
    } else {
      EXPECT_EQ(r2, 99.0f);  // untouched
    }
  }
}

TEST(xFuncPiece, EvaluateDeriveAndShift) {
  // 1 + 2x + 3x^2 up to 1, then 5 - x up to 3.
  xFuncPiece second = {{5, -1, 0, 0, 0}, 3.0f, 1, nullptr};
  xFuncPiece first = {{1, 2, 3, 0, 0}, 1.0f, 2, &second};
  xFuncPiece* found;
  EXPECT_FLOAT_EQ(xFuncPiece_Eval(&first, 0.5f, &found), 2.75f);
  EXPECT_EQ(found, &first);
  // The second piece would give about 4 here, so the value 6 shows that the first piece still
  // answers.
  EXPECT_FLOAT_EQ(xFuncPiece_Eval(&first, 1.000005f, &found), 6.00004f);  // within 1e-5 of the end
  EXPECT_EQ(found, &first);
  // Pieces take x as given, not measured from their own start: 5 - 2 = 3.
  EXPECT_FLOAT_EQ(xFuncPiece_Eval(&first, 2.0f, &found), 3.0f);
  EXPECT_EQ(found, &second);
  EXPECT_EQ(xFuncPiece_Eval(&first, 3.5f, &found), 0.0f);
  EXPECT_EQ(found, nullptr);

  xFuncPiece d2 = {};
  xFuncPiece d1 = {};
  // The destination chain must be linked beforehand: the one call below fills d2 through d1.next.
  d1.next = &d2;
  xFuncPiece_Derivative(&d1, &first);
  EXPECT_EQ(d1.order, 1);
  EXPECT_EQ(d1.coef[0], 2.0f);
  EXPECT_EQ(d1.coef[1], 6.0f);
  EXPECT_EQ(d1.end, 1.0f);
  EXPECT_EQ(d2.order, 0);
  EXPECT_EQ(d2.coef[0], -1.0f);
  xFuncPiece constant = {{7, 0, 0, 0, 0}, 1.0f, 0, nullptr};
  xFuncPiece_Derivative(&constant, &constant);
  EXPECT_EQ(constant.coef[0], 0.0f);

  xFuncPiece quartic = {{1, -2, 0.5f, 3, -1}, 2.0f, 4, nullptr};
  xFuncPiece shifted;
  xFuncPiece_ShiftPiece(&shifted, &quartic, 0.75f);
  EXPECT_FLOAT_EQ(shifted.end, 1.25f);
  // The samples stay below the shifted end 2 - 0.75 = 1.25, because past the last piece the
  // evaluation answers 0 instead of the polynomial.
  for (float x : {-1.0f, 0.0f, 0.3f, 1.1f})
    EXPECT_NEAR(xFuncPiece_Eval(&shifted, x, nullptr), xFuncPiece_Eval(&quartic, x + 0.75f, nullptr), 1e-4f) << x;
}

TEST(xFuncPiece, CubicFromInitialValues) {
  xFuncPiece p;
  p.next = nullptr;  // one piece: the derivative walk stops after it
  // Four conditions fix the cubic: value 1 at x = 2, value -4 at x = 5, and at x = 2 a first
  // derivative of 0.5 and a second of 2.
  xFuncPiece_EndPointsAllInitial(&p, 2.0f, 5.0f, 1.0f, -4.0f, 0.5f, 2.0f);
  EXPECT_EQ(p.order, 3);
  EXPECT_FLOAT_EQ(p.end, 5.0f);
  EXPECT_NEAR(xFuncPiece_Eval(&p, 2.0f, nullptr), 1.0f, 1e-4f);
  EXPECT_NEAR(xFuncPiece_Eval(&p, 5.0f, nullptr), -4.0f, 1e-4f);
  xFuncPiece d, dd;
  d.next = &dd;
  dd.next = nullptr;
  xFuncPiece_Derivative(&d, &p);
  EXPECT_NEAR(xFuncPiece_Eval(&d, 2.0f, nullptr), 0.5f, 1e-4f);
  xFuncPiece_Derivative(&dd, &d);
  EXPECT_NEAR(xFuncPiece_Eval(&dd, 2.0f, nullptr), 2.0f, 1e-4f);
}

TEST(xResponseCurve, InterpolatesAndExtrapolates) {
  // Input, then two outputs per node.
  const float nodes[] = {0.0f, 0.0f, 10.0f,  //
                         1.0f, 2.0f, 10.0f,  //
                         1.0f, 5.0f, 0.0f,   // a step: same input twice
                         3.0f, 9.0f, 4.0f};
  xResponseCurve c;
  c.reset(2, nodes, 4);
  EXPECT_EQ(c.active_node, 0u);
  float out[2];
  c.eval_linear(0.5f, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 10.0f);
  // Halfway from node 2 (input 1) to node 3 (input 3): 5 to 9 gives 7, and 0 to 4 gives 2.
  c.eval_linear(2.0f, out);
  EXPECT_EQ(c.active_node, 2u);
  EXPECT_FLOAT_EQ(out[0], 7.0f);
  EXPECT_FLOAT_EQ(out[1], 2.0f);
  // Both outputs rise by 2 per unit of input on the last segment: 5 + 4 * 2 = 13 and 0 + 4 * 2 =
  // 8.
  c.eval_linear(5.0f, out);  // beyond the last node: along the last segment
  EXPECT_FLOAT_EQ(out[0], 13.0f);
  EXPECT_FLOAT_EQ(out[1], 8.0f);
  c.eval_linear(-1.0f, out);  // below the first: along the first
  EXPECT_EQ(c.active_node, 0u);
  EXPECT_FLOAT_EQ(out[0], -2.0f);
  // Input 1 touches segments 0, 1 and 2, so the segment is chosen by hand. Its width is 0, so
  // interpolating would divide by zero.
  c.active_node = 1;  // between two nodes with one input: the first node's outputs
  c.eval_linear(1.0f, out);
  EXPECT_EQ(c.active_node, 1u);
  EXPECT_FLOAT_EQ(out[0], 2.0f);
  EXPECT_FLOAT_EQ(out[1], 10.0f);
}

}  // namespace
