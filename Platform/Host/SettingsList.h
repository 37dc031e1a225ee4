// Every platform setting, defined in one place.
//
//   PLATFORM_SETTING(id, "name", Kind, "default", "help")
//
// A setting is read, highest first, from a value set by a test
// (Platform::Settings::Set), the command line ("--name=value"), the
// environment ("PLATFORM_NAME", upper case, '-' as '_'), and the default.
// Kind is Int (decimal, hex with 0x, or with a K/M/G suffix), Bool
// (1/0, true/false, yes/no, on/off) or String.
//
// Keep one block per platform area, so areas grow without touching each other.

// -- Memory arenas ----------------------------------------------------------
PLATFORM_SETTING(Mem1Size, "mem1-size", Int, "64M", "bytes of the MEM1 arena (at most 192M)")
PLATFORM_SETTING(Mem2Size, "mem2-size", Int, "512M", "bytes of the MEM2 arena (at most 768M)")

// -- OS: clock, run length, report output -----------------------------------

// -- Disc -------------------------------------------------------------------

// -- Internal storage -------------------------------------------------------

// -- System settings --------------------------------------------------------

// -- Controllers ------------------------------------------------------------

// -- Graphics and video -----------------------------------------------------

// -- HOME menu, messages and friends ----------------------------------------
PLATFORM_SETTING(Nwc24UserId, "nwc24-user-id", Int, "1", "this console's friend id for console messages")
PLATFORM_SETTING(Nwc24Mailbox, "nwc24-mailbox", String, "nwc24-mailbox", "host folder of the console mailboxes, shared by programs that message each other")
PLATFORM_SETTING(Nwc24Friends, "nwc24-friends", String, "", "roster file of this console's friends (empty: no friends)")
PLATFORM_SETTING(Nwc24OpenScript, "nwc24-open-script", String, "", "results of the first message-library opens, comma separated (\"-22,-22,0\": busy twice, then open)")

// -- Flash kit ---------------------------------------------------------------

// -- Audio kit ---------------------------------------------------------------

// -- Video kit ---------------------------------------------------------------
