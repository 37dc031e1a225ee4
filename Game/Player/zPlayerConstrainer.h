// Keeps the players framed by the game cameras: a test of how player
// positions pass a camera's near wall, far wall and side edges, the centre
// between the players, and two corrections, one that moves a camera and one
// that turns it so the visible players stay in view. All state is the
// class's own; the scene start resets the walls, cameras and dispatcher
// commands change them.
//
//   zPlayerConstrainer::ResetConstraints();                 // near 5, far 30, tether 8
//   zPlayerConstrainer::OOBExtent e;
//   if (zPlayerConstrainer::PlayersOOB(e, cam, ref, 2) & zPlayerConstrainer::kOOBFar) ...
//   zPlayerConstrainer::AdjustCameraPosition(cam.mat, viewport);
//   zPlayerConstrainer::AdjustCameraMatrix(cam.mat, viewport);
//
// Main thread only.
#pragma once

#include "Core/x/xMath3.h"

class xCam;

class zPlayerConstrainer {
 public:
  enum : unsigned { kOOBNear = 1, kOOBFar = 2, kOOBLeft = 4, kOOBRight = 8 };
  // With this option bit the side margins are measured.
  static constexpr unsigned kOptMargins = 2;

  struct OOBExtent {
    unsigned flags = 0;
    float nearFarDist = 0.0f;
    float sideDist = 0.0f;
    xVec3 position{0, 0, 0};
    xVec3 depen{0, 0, 0};
    float magDepen = 0.0f;
    float leftXMargin = 1e38f;
    float rightXMargin = 1e38f;
  };

  // Sets the switches only.
  zPlayerConstrainer();

  static void ResetConstraints();
  static void SetConstraintsNear(float nearWall) { sNearWall = nearWall; }
  static void SetConstraintsFar(float farWall) { sFarWall = farWall; }
  static void SetConstraints(float nearWall, float farWall) {
    sNearWall = nearWall;
    sFarWall = farWall;
  }
  static void SetTether(float ratio) { sTetherRatio = ratio; }
  static void GetDefaults(float& nearWall, float& farWall) {
    nearWall = kDefaultNearWall;
    farWall = kDefaultFarWall;
  }

  // One position against the camera matrix cam with field of view fov
  // (radians); the flags. ref is not read.
  static unsigned PositionOOB(OOBExtent& e, const xMat4x3& cam, float fov, const xVec3& ref, const xVec3& pos,
                              unsigned opts);
  // Every player that is a camera focus; the flags of them all.
  static unsigned PlayersOOB(OOBExtent& e, const xCam& cam, const xVec3& ref, unsigned opts);
  // The centre between the visible players (the last one found for two or
  // more while none is visible; the origin at first).
  static xVec3 GetPlayerCenter();
  // viewport: with split screen only its players count (-1 for none).
  static void AdjustCameraPosition(xMat4x3& cam, int viewport);
  static void AdjustCameraMatrix(xMat4x3& cam, int viewport);
  // The reference vectors of the left (a) and right (b) edges.
  static void FrustrumSideNormals(xVec3& a, xVec3& b, const xMat4x3& cam, float fov);

  // The width factor is chosen once, at the first AdjustCameraMatrix; tests
  // choose again.
  static void ForgetWidthFactor() { sWidthFactor = 0.0f; }

  static constexpr float kDefaultNearWall = 5.0f;
  static constexpr float kDefaultFarWall = 30.0f;
  static constexpr float kDefaultTether = 8.0f;

  static inline float sNearWall = kDefaultNearWall;
  static inline float sFarWall = kDefaultFarWall;
  static inline float sTetherRatio = kDefaultTether;
  static inline bool sEnabled = true;
  static inline bool sDebugRender = false;
  static inline bool sPlayerDisable = false;
  static inline bool sCameraDisable = false;
  static inline int sDrawnFrame = -1;
  static inline xVec3 lastGoodPlayerCenter{0, 0, 0};

 private:
  static inline float sWidthFactor = 0.0f;
};
