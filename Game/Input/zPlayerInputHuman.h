// The input over one console controller slot: a remote with or without
// Nunchuk or MotionPlus, a Classic Controller, a GameCube controller or a
// balance board. It reads the controller layer's per-frame record
// (IO::PadInput) and applies the game's rules: pad types, the button map,
// disabled types, the camera-shift chord, accessory requests.
//
//   zPlayerInputHuman& in = ...;               // one of the pad manager's four
//   in.Update(gamePort);                       // the pad manager, once per frame
//   in.SetPadType(zPlayerInputNS::PADTYPE_MENU);
//   zPlayerInputNS::TapHoldStatus s;
//   if (in.TapHold(s, zPlayerInputNS::GAMEACTION_A) && s == zPlayerInputNS::TapHold_Hold) ...
//
// Durations (tap or hold, the pointer's grace, shakes) are measured on the
// console's time base; the tilt idle time adds up the game's frame times.
// Every query of an input without a pad answers zero or false.
#pragma once

#include "Engine/System/Time.h"
#include "Game/Input/zPlayerInput.h"

namespace IO {
class Pad;
class PadDevice;
struct PadInput;
struct PadTilt;
}  // namespace IO

class zPlayerInputHuman : public zPlayerInput {
 public:
  enum pendingConnectStatus { Connect_None = 0, Connect_Enable = 1, Connect_Disable = 2 };

  struct ShakeRecognition {
    bool shakeInProgress;
    System::Time prevShakeTime;
    float prevShake;
    System::Time shakeStartTime;
    u32 shakeCounter;
  };

  // No pad, disabled, every type enabled, camera control off with the game
  // type, all four ports allowed.
  zPlayerInputHuman();

  bool IsAI() const override { return false; }
  PadType GetPadType() const override { return curPadType; }
  void SetPadType(PadType type) override { curPadType = type; }
  // Binds the pad attached at port, releases a pad that went away or sits
  // on another port, and carries out accessory requests made without a pad.
  void Update(u32 port) override;
  void Reset() override;
  void DisablePad() override { isDisabled = true; }
  void EnablePad() override;
  bool IsPadDisabled() const override { return isDisabled; }
  void DisablePadType(PadType type, bool cameraOff) override;
  void EnablePadType(PadType type) override;
  bool IsPadTypeDisabled(PadType type) const override;
  bool IsButtonInUseByInteraction(u32 button) const override { return (buttonTakenByInteraction & button) != 0; }
  void SetButtonInUseByInteraction(u32 button, bool on) override;
  void ClearPressed(u32 button) override;
  u32 GetPlayerInputPort() const override { return curPort; }
  int GetPadLayout() const override;
  int GetPadSubLayout() const override;

  bool Pressed(u32 which, bool any, bool mapped) override;
  // The controller assignment's press (mapped, every chord bit): it answers
  // even while a pad type is switched off for play, as in the front-end
  // menu, whose avatar never has control.
  bool PressedForAssignment(u32 which);
  bool On(u32 which, bool any, bool mapped) override;
  bool Released(u32 which, bool any, bool mapped) override;
  float Analog(u32 which) override;
  bool TapHold(zPlayerInputNS::TapHoldStatus& status, u32 which) override;

  bool ValidateStick(int idx, PadType type) override;
  xVec2 GetStickOffset(int idx, PadType type) override;
  xVec2 GetStickDir(int idx, PadType type) override;
  float GetStickMag(int idx, PadType type) override;
  float GetStickNormMag(int idx, PadType type) override;
  float GetStickAng(int idx, PadType type) override;
  InputDirection StickOn(int idx, PadType type) override;

  xVec3 GetTiltAxisAccel(Vuva::ePad pad, int sample, PadType type) override;
  int GetTiltAxisAccelBufferLength(PadType type) override;
  xVec3 GetTiltAxisAccelAux(int sample, PadType type) override;
  xVec2 GetTiltAngles(Vuva::ePad pad, PadType type) override;
  bool GetTiltAsDigital(Vuva::ePad pad, Vuva::ePadTilt dir, float threshold) override;
  float GetTiltAsAnalog(Vuva::ePad pad, Vuva::ePadTilt dir) override;
  bool GetTiltIsMoving(Vuva::ePad pad) override;
  float GetTiltIdleTime(Vuva::ePad pad) override;
  bool GetSwing(Vuva::ePad pad, Vuva::ePadSwing dir, float threshold) override;
  xVec2 GetSwing2D(Vuva::ePad pad, int& stability) override;
  xVec3 GetSwing3D(Vuva::ePad pad, int& stability) override;
  InputDirection SwingOn(Vuva::ePad pad, PadType type) override;
  float GetShakeSpeed(Vuva::ePad pad, Vuva::ePadShake dir) override;
  int GetShakeCount(Vuva::ePad pad) override;
  int GetAccRecordCount(Vuva::ePad pad) override;
  void GetAccRecord(Vuva::ePad pad, int i, xVec3& vec) override;

  bool IsWiiClassicControllerConnected() override;
  bool IsWiiClassicControllerEnabled() override;
  bool IsWiiClassicControllerPrevious() override;
  void EnableWiiClassicController() override;
  void DisableWiiClassicController() override;
  void EnableWiiNunchuk() override;
  void DisableWiiNunchuk() override;
  bool IsGamecubeControllerConnected() override;
  bool IsGamecubeControllerEnabled() override;
  bool IsGamecubeControllerPrevious() override;
  void EnableGamecubeController() override;
  void DisableGamecubeController() override;
  void EnableWiiMotionPlus(bool extension) override;
  void DisableWiiMotionPlus() override;
  bool IsWiiMotionPlusConnected() override;
  float GetWMPCalibration() override;
  void ForceWMPCalibration() override;
  float GetWMPYawSpeed(int i) override;
  float GetWMPPitchSpeed(int i) override;
  float GetWMPRollSpeed(int i) override;
  void GetWMPAngularSpeeds(float* yaw, float* pitch, float* roll, int i) override;
  float GetWMPGlobalYawSpeed() override;
  float GetWMPGlobalPitchSpeed() override;
  void GetWMPGlobalAngularSpeeds(float* yaw, float* pitch, float* roll) override;
  float GetWMPYawAngle() override;
  float GetWMPPitchAngle() override;
  float GetWMPRollAngle() override;
  void GetWMPAngles(float* yaw, float* pitch, float* roll) override;
  xMat3x3 GetWMPOrientation() override;
  xVec2 GetWMPLocalSwing2D() override;
  xVec2 GetWMPGlobalSwing2D() override;
  xVec3 GetWMPCorrectedAcc() override;

  int GetBalanceBoardPressureBufferLength() override;
  float GetBalanceBoardFrontRight(int i) override;
  float GetBalanceBoardFrontLeft(int i) override;
  float GetBalanceBoardBackRight(int i) override;
  float GetBalanceBoardBackLeft(int i) override;
  float GetPadWeight() const override;
  int GetPadWbcErr() const override;
  bool GetZeroPointSet() const override;
  void ResetZeroPoint() override;
  float GetBalanceBoardAvgWeight() override;
  void CalculateBalanceBoardAvgWeight() override;
  bool IsBalanceBoardSensorWorking() override;
  bool IsBalanceBoardAvgWeightSet() override;
  int GetBatteryLevel() override;

  xVec2 GetIR(zPlayerInputNS::IRStatus& status, PadType type) override;
  xVec2 GetIRToScreen(zPlayerInputNS::IRStatus& status, PadType type) override;

  void StartRumble(float intensity) override;
  void StopRumble() override;

  bool UserSceneReset() override;
  bool NunchukConnected() override { return nunchukConnected; }
  bool NunchukPrevious() override;
  bool WiiClassicControllerConnected() override { return wiiClassicControllerConnected; }
  bool WiiRemoteConnected() override { return wiiRemoteConnected; }
  xVec2 GetDpadAsStick() override;
  bool IsControllerConnected() override;
  bool FlyCheat() override;
  bool FlyCheatAI() override;
  bool FlyCheatUp() override;
  bool FlyCheatDown() override;
  bool FlyCheatBoost() override;
  bool DebugStatsToggle() override;

  // The bound pad, null when none.
  IO::Pad* GetPad() const { return curPad; }

  System::Time tapHoldBaseTime;
  u32 tapHoldTimerStart;
  System::Time timerBadIR;  // the last valid pointer reading
  xVec2 prevIR;
  float prevIntensity;
  PadType curPadType;
  IO::Pad* curPad;
  u32 curPort;
  bool isDisabled;
  bool disabledTypes[zPlayerInputNS::PADTYPE_LAST];
  u32 buttonTakenByInteraction;
  bool cameraControlOff;
  xVec3 lastAcc;
  xVec3 swingVec;
  float swingSpeedMax;
  xVec3 swingDir;
  bool wasSwinging[2];  // the shake counter's last above-threshold state, per sensor
  float tiltIdleTime[2];
  pendingConnectStatus shouldEnableWiiClassicController;
  pendingConnectStatus shouldEnableGamecubeController;
  pendingConnectStatus shouldEnableWiiMotionPlus;
  bool wiiClassicControllerEnabled;
  bool gamecubeControllerEnabled;
  bool wiiMotionPlusExtension;
  bool allowedPorts[4];
  ShakeRecognition shakeRecognition[2][5];
  bool wiiRemoteConnected;
  bool nunchukConnected;
  bool wiiClassicControllerConnected;

 private:
  // The pad's record; null without a pad.
  const IO::PadInput* In() const;
  // The record of a motion sensor, null for an unknown sensor or without a pad.
  const IO::PadTilt* Tilt(Vuva::ePad pad) const;
  // Motion queries answer nothing while disabled or with the game type off.
  bool MotionOff() const;
  // Queries of a type: off while disabled, for a disabled type, and for
  // other types than the debug one while the input is in debug mode.
  bool TypeOff(PadType type) const;
  // Two real sticks: a Classic Controller, an enabled GameCube controller or
  // a layout other than the remote's.
  bool HasTwoSticks() const;
  bool UsesClassicLayout() const;
  // The pad type and chord of an action in the layout's map.
  void Lookup(u32 action, PadType& type, u32& chord) const;
  float Corner(int sensor, int pressureIndex, int i);
  // The Classic or GameCube controller (TRC accessory type) allowed or not:
  // with a pad, the controller layer and the console requirements are told;
  // without one, the request waits for a pad.
  void UseAccessory(pendingConnectStatus& request, bool& enabled, void (*allow)(bool, int), int type, bool on);
  // The bound pad is still on the controller layer's attached list, with
  // the device it had when it was bound.
  bool StillAttached() const;
  bool Bind(u32 port);
  // Lets the pad go when the pad manager does (always when it is gone).
  void Release(u32 port, bool gone);

  IO::PadDevice* boundDevice = nullptr;
};
