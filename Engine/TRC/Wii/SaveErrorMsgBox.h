// The message box of storage errors: its texts per kind, and the console
// actions its answers trigger (leaving for the data manager or the console's
// menu, or the corrupted-data choice).
#pragma once

#include "Engine/TRC/TRCMessageBox.h"

namespace TRC {

class SaveData;

enum eSaveErrorMsgBoxType {
  eSEMBT_NAND02 = 0,  // no free blocks
  eSEMBT_NAND03 = 1,  // no free files
  eSEMBT_NAND05 = 2,  // too many blocks
  eSEMBT_NAND06 = 3,  // too many files
  eSEMBT_NAND07 = 4,  // corrupted data
  eSEMBT_NAND08 = 5,  // corrupted storage
  eSEMBT_NAND11 = 6,  // storage busy or out of memory
  eSEMBT_RVLDWC_MESSAGE_0002 = 7,
};

class SaveErrorMsgBox : public TRCMsgBox {
 public:
  SaveErrorMsgBox();

  // The answer: the base close, then the kind's action (none when preempted).
  void Close(ResponseType response) override;
  // Sets the texts, image, buttons, priority and input of a kind; any other
  // kind leaves the box as it is.
  virtual void Init(eSaveErrorMsgBoxType kind);
  void SetPlayerIndex(int index) { playerIndex = index; }

  eSaveErrorMsgBoxType type;
  s32 playerIndex;
  SaveData* owner;  // the save data whose facade hears the corrupted-data answer
};

}  // namespace TRC
