// "IO::FriendListModule": the console's friend roster, read once when the
// game starts (friend ids and names in UTF-8), for the challenge lists and
// the menus.
//
//   IO::friendListMod.Initialize();                 // the game's start-up
//   for (unsigned i = 0; i < IO::friendListMod.GetNumFriends(); ++i) {
//     unsigned long long id;
//     if (IO::friendListMod.GetID(i, &id)) Show(IO::friendListMod.GetName(i), id);
//   }
#pragma once

#include "Engine/System/Module.h"

namespace IO {

struct FriendListItem {
  static constexpr int kNameSize = 32;

  unsigned long long userId;
  char name[kNameSize];  // UTF-8, always terminated
};

// A request to refresh the roster; told when the refresh has ended.
class UpdateFriendListContext {
 public:
  virtual void Completed() = 0;

 protected:
  ~UpdateFriendListContext() = default;
};

class ShowFriendSelectorContext;

bool IsIdEqual(unsigned long long a, unsigned long long b);

class FriendListModule : public System::Module {
 public:
  static constexpr unsigned kVFWorkSize = 16 * 1024;
  // Room FriendIdToString needs: 16 digits and the terminator.
  static constexpr int kIdStringSize = 17;

  FriendListModule();

  void Shutdown(int phase) override;

  // Starts the file system the messaging library needs (when nobody has
  // yet), then reads the roster.
  void Initialize();
  // Reads the roster: friends whose slot holds a console with an
  // established friendship. The list stays empty when the library cannot
  // be opened or a slot cannot be read.
  void InitFriendList();
  // Opens the messaging library for the roster read; false when it cannot.
  bool NWC24Start();
  void NWC24Stop();

  unsigned GetNumFriends() const { return numFriends; }
  // False without a list or for an index beyond it.
  bool GetID(unsigned index, unsigned long long* id) const;
  // "" without a list or for an index beyond it.
  const char* GetName(unsigned index) const;
  // The name of the first friend with that id, or null.
  const char* FindNameById(unsigned long long id) const;
  // This console's own friend id; false when it cannot be read.
  bool GetMyFriendID(unsigned long long* id) const;
  // The id as 16 decimal digits with leading zeros, cut to the buffer's
  // size (kIdStringSize holds it whole); nothing for a null buffer or a
  // size below 1.
  static void FriendIdToString(unsigned long long id, char* buffer, int size);

  // The roster is read once at start-up: the context is told at once.
  void UpdateFriendList(UpdateFriendListContext* context);
  bool IsUpdateFriendListDone() const { return true; }

  // Frees the list and clears the counts.
  void ShutdownFriendList();

  // Whether the last roster read completed (senders can then be checked
  // against it).
  bool IsRosterRead() const { return rosterRead; }

  ShowFriendSelectorContext* showFriendSelectorContext;
  UpdateFriendListContext* updateFriendListContext;  // never set: refreshes complete at once
  FriendListItem* friendList;
  unsigned numFriends;
  unsigned numFriendInfos;
  bool rosterRead;
  alignas(32) unsigned char vfWorkBuffer[kVFWorkSize];
};

extern FriendListModule friendListMod;

// A roster name (NWC24_FRIEND_NAME_LENGTH UTF-16 units, ending at the first
// zero) in UTF-8: a character that cannot be converted becomes '?', and the
// text is cut at a whole character to fit 31 bytes and a terminator.
void ConvertFriendName(const unsigned short* name, char (&out)[FriendListItem::kNameSize]);

}  // namespace IO
