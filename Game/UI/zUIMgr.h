// The UI manager: the scene-wide list of UI elements (Game/UI/zUI.h), in
// drawing order, and the global UI input state. The scene's set-up collects,
// sorts, sets up and resets the elements; the scene update updates them once
// per frame (only while something in the UI is active); the game loop draws
// them at the end of the frame, the deepest first.
//
//   zUIMgrInit(scene);                  // scene set-up
//   zUIMgrUpdate(dt);                   // scene update, after the text boxes
//   zUIMgrRender();                     // the end of the game frame
//   zUIMgrResetDisabledPointerTimer(0); // port 0's pointer is locked out for 2 s
//
// Elements are scene objects; the list owns none of them. It holds at most
// zUIMgrMaxElements: more are refused with a report. Main thread only.
#pragma once

#include "Platform/Types.h"

class zUI;
struct zScene;

constexpr int zUIMgrMaxElements = 512;

namespace UIMgr {
extern zUI* uiElements[zUIMgrMaxElements];
extern int uiElementCount;
// Some element was focused, visible or moving in the last update, or was
// made visible since; while false the update skips every element.
extern bool uiAnyActive;
extern bool pauseEnabled;
extern u32 activeUIPads;  // bit p: the pad on port p may drive UI elements
extern float padDisabledTimer[4];
extern bool noPressStart;
extern bool returningToTitle;
extern bool uiDisabledWhenPadMissing;
}  // namespace UIMgr

// Cleared at the start of every update and by each element's input pass.
extern bool zSystemUIShowingChanged;

void zUIMgrInit(zScene* scene);
void zUIMgrReset();
void zUIMgrUpdate(float dt);
void zUIMgrRender();
void zUIMgrExit(zScene* scene);
void zUIMgrUpdateOrder();
// Sorts any list with the element order: deeper elements later; at one
// depth the greater sort key first; null entries first.
void zUIMgrSortList(zUI** list, int n);
void zUIMgrGetUIElementList(zUI**& list, int& count);
// Appends without re-sorting; refused with a report on a full list.
void zUIMgrAddElement(zUI* element);
void zUIMgrRemoveElement(zUI* element);
void zUIMgrSignalActive();
void zUIMgrEnablePause(bool enable);
void zUIMgrSetActivePadMask(u32 mask);
u32 zUIMgrGetActivePadMask();
void zUIMgrResetDisabledPointerTimer(int port);
bool zUIMgrIsPointerDisabled(u32 portMask);
u32 zUIMgrGetPointerDisabled();
bool zUIMgrIsStickDisabled(u32 portMask);

// The manager's state back to its start value, the list empty (tests).
void zUIMgrResetForTests();

// Registers the UI's frame steps, scene steps and services with the game
// (start-up).
void zUIRegisterServices();
