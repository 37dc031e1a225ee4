/*
 * Turns a kind of storage error into a filled-in message box and carries out the player's answer.
 * Init takes one row of a constant table, indexed by kind, into the base box's fields and
 * remembers the kind. Close later picks the console action from that remembered kind, or hands the
 * corrupted-data choice to the save facade reached through the owner.
 */
#include "Engine/TRC/Wii/SaveErrorMsgBox.h"

#include "Engine/TRC/PowerControl.h"
#include "Engine/TRC/Wii/SaveDataWii.h"
#include "Engine/TRC/Wii/SaveLoadWii.h"

namespace TRC {

namespace {

struct BoxContent {
  const char* message;
  const char* yes;
  const char* no;
  TRCMsgBox::ImageType image;
  TRCMsgBox::ButtonPromptType buttons;
  TRCMsgBox::MessageType kind;
  TRCMsgBox::InputType input;
};

constexpr const char* kContinue = "=MNUS_SAVELOAD_WII_CONTINUE";
constexpr const char* kMenu = "=MNUS_SAVELOAD_WII_MENU";
constexpr const char* kAccept = "=MNUS_NAVHELP_ACCEPT";

using M = TRCMsgBox;
// Init indexes these rows by kind, so they must keep the order of eSaveErrorMsgBoxType: corrupted
// data, kind 4, is the fifth row.
const BoxContent kContents[] = {
    {"=MNUI_SAVELOAD_WII_NAND02", kContinue, kMenu, M::Image_Danger, M::Button_Yes_No_Large, M::MsgType_SaveLoad_Input,
     M::InputTypePrimary},
    {"=MNUI_SAVELOAD_WII_NAND03", kContinue, kMenu, M::Image_Danger, M::Button_Yes_No_Large, M::MsgType_SaveLoad_Input,
     M::InputTypePrimary},
    {"=MNUI_SAVELOAD_WII_NAND05", kAccept, nullptr, M::Image_Danger, M::Button_OK, M::MsgType_SaveLoad_Input,
     M::InputTypePrimary},
    {"=MNUI_SAVELOAD_WII_NAND06", kAccept, nullptr, M::Image_Danger, M::Button_OK, M::MsgType_SaveLoad_Input,
     M::InputTypePrimary},
    {"=UI_TXT_DATA_CORRUPT", "=UI_TXT_DAMAGE_MC", "=UI_TXT_CORRUPT_DATA", M::Image_Danger, M::Button_Yes_No,
     M::MsgType_SaveLoad_Input, M::InputTypePrimary},
    {"=MNUI_SAVELOAD_WII_NAND08", nullptr, nullptr, M::Image_Danger, M::Button_None, M::MsgType_SaveLoad_Status,
     M::InputTypeNone},
    {"=MNUI_SAVELOAD_WII_NAND11", nullptr, nullptr, M::Image_Danger, M::Button_None, M::MsgType_SaveLoad_Status,
     M::InputTypeNone},
    {"=RVLDWC_MESSAGE_0002", kAccept, nullptr, M::Image_None, M::Button_OK, M::MsgType_SaveLoad_Input,
     M::InputTypePrimary},
};
// Compares the count only, 7 + 1 = 8 rows; two swapped rows would still compile and show the wrong
// box.
static_assert(sizeof(kContents) / sizeof(kContents[0]) == eSEMBT_RVLDWC_MESSAGE_0002 + 1);

}  // namespace

SaveErrorMsgBox::SaveErrorMsgBox() : type(eSEMBT_NAND02), playerIndex(0), owner(nullptr) {}

void SaveErrorMsgBox::Init(eSaveErrorMsgBoxType kind) {
  if (kind < eSEMBT_NAND02 || kind > eSEMBT_RVLDWC_MESSAGE_0002) return;
  const BoxContent& c = kContents[kind];
  type = kind;
  message = c.message;
  yesText = c.yes;
  noText = c.no;
  image = c.image;
  promptType = c.buttons;
  msgType = c.kind;
  inputType = c.input;
}

void SaveErrorMsgBox::Close(ResponseType response) {
  TRCMsgBox::Close(response);
  // A preempted box has no answer from the player, so it must neither leave the program nor decide
  // what happens to a save.
  if (response == Response_Preempted) return;
  switch (type) {
    case eSEMBT_NAND02:
    case eSEMBT_NAND03:
      // "Menu" leaves for the data manager; "Continue" goes on without saving.
      if (response == Response_No) WiiDataMgrCallback();
      break;
    case eSEMBT_NAND05:
    case eSEMBT_NAND06:
      WiiMenuCallback();
      break;
    case eSEMBT_NAND07:
      // Yes keeps the data and No empties the slot, so the row's two button texts must stay in
      // that order. Without an owner or facade the answer is dropped.
      if (SaveLoad* facade = owner ? owner->facade : nullptr) {
        if (response == Response_Yes) facade->NAND07Handler(eNAND07_Continue, playerIndex);
        if (response == Response_No) facade->NAND07Handler(eNAND07_Delete, playerIndex);
      }
      break;
    default:
      break;
  }
}

}  // namespace TRC
