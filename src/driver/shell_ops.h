// What the driver asks of the operating system outside the archive: the
// registry values of the destination memory, starting and waiting for
// programs, shell file operations, delayed deletion, special folders and shell
// links, the temporary folder, the environment and the current folder.
//
// One global record of function pointers (gShell). The Windows build fills it
// with thin wrappers of the Win32 and shell calls (shell_ops_win32.cpp); the
// host build with a layer that does the file-system parts for real and fails
// quietly for the registry and the shell (shell_ops_posix.cpp). Tests replace
// single entries with recording fakes and restore the record afterwards.
//
// Names are ANSI in the system code page. Every operation fails silently: the
// result is a bool or a value, nothing is reported.
#pragma once

#include "platform/base.h"
#include "platform/find_file.h"
#include "platform/folders.h"

enum RegistryRoot { kRegistryLocalMachine = 0, kRegistryCurrentUser = 1 };

// The members of a shell start request that the driver sets; everything else
// of the system's record is zero.
constexpr u32 kSeeMaskNoCloseProcess = 0x40;
constexpr u32 kSeeMaskConnectNetDrv = 0x80;
constexpr u32 kSeeMaskFlagDdeWait = 0x100;
constexpr u32 kSeeMaskFlagNoUi = 0x400;
constexpr int kShowNormal = 1;

struct ProgramStart {
  u32 mask;
  const char* verb;        // null: the default verb
  const char* file;
  const char* parameters;  // null: none
  int show;
  void* process;           // out: the process handle, or null
};

// Results of waiting for a process.
enum WaitResult { kWaitSignaled = 0, kWaitTimeout = 258, kWaitFailed = -1 };

// Shell folder ids of the shortcut targets.
enum SpecialFolder {
  kFolderPrograms = 2,
  kFolderStartup = 7,
  kFolderStartMenu = 11,
  kFolderDesktop = 16,
};

// The fields of a shell link; null members are not set.
struct ShellLink {
  const char* target;
  const char* description;  // set also when null
  const char* arguments;
  const char* iconFile;     // icon index 0
  const char* workingFolder;
  const char* linkFile;     // where the link is saved
};

// One search over a mask (a path whose name part may hold '*' and '?'):
// the backends walk it with the directory scanner; a replacement may keep its
// own state. Entries "." and ".." are never returned.
struct FolderScan {
  DirScanner scanner;
  void* state;  // a replacement's own state, null at the start
  bool first;
};

struct ShellOps {
  // Registry: a string value into size bytes (always terminated); false when
  // the key or the value cannot be read.
  bool (*readRegistryString)(RegistryRoot root, const char* key, const char* valueName, char* data, u32 size);
  // Creates or opens the key and sets a string value (its NUL included).
  bool (*writeRegistryString)(RegistryRoot root, const char* key, const char* valueName, const char* data);

  // Starting programs through the shell and waiting for them.
  bool (*startProgram)(ProgramStart& request);
  void (*waitForInputIdle)(void* process, u32 milliseconds);
  int (*waitForProcess)(void* process, u32 milliseconds);
  // Removes one pending window message of this thread without dispatching it.
  void (*discardOneMessage)();
  void (*closeProcess)(void* process);
  void (*sleep)(u32 milliseconds);

  // Files and folders by name.
  u32 (*getFileAttributes)(const char* name);
  bool (*setFileAttributes)(const char* name, u32 attributes);
  bool (*deleteFile)(const char* name);
  bool (*moveFile)(const char* from, const char* to);
  // Schedules name for deletion at the next restart.
  bool (*deleteAtRestart)(const char* name);
  // Removes a file or a folder with everything in it, silently and without
  // confirmation.
  void (*deleteTree)(const char* name);
  // The next entry of a scan, its name being the folder part of the mask
  // followed by the found name; false at the end. scanClose ends a scan early
  // or after its end.
  bool (*scanNext)(FolderScan& scan, FindData& entry);
  void (*scanClose)(FolderScan& scan);
  // The name resolved against the current folder into kNameSize bytes; on
  // failure the name itself.
  void (*getFullName)(const char* name, char* dest);
  // Creates every folder along path (the last name too unless skipLastName).
  void (*createPath)(const char* path, bool skipLastName);
  bool (*getCurrentFolder)(char* dest, u32 size);
  bool (*setCurrentFolder)(const char* path);
  // The user's temporary folder (normally ending with a slash).
  void (*getTempFolder)(char* dest, u32 size);

  // Environment: %name% references replaced by their values; false when the
  // result does not fit (dest is then undefined).
  bool (*expandEnvironment)(const char* src, char* dest, u32 size);
  void (*setEnvironment)(const char* name, const char* value);

  // Shell: the path of a special folder (empty when it has none), saving a
  // link, telling the shell that a folder's contents changed.
  void (*specialFolderPath)(int folderId, char* path);
  bool (*saveShellLink)(const ShellLink& link);
  void (*notifyFolderChanged)(const char* folder);

  // Creates one folder: kFolderCreated only when this call made it;
  // kFolderParentMissing, or kFolderFailed for every other failure (an
  // existing name included).
  int (*createFolder)(const char* path);
};

extern ShellOps gShell;

// Starts a scan over mask.
void ScanStart(FolderScan& scan, const char* mask);

inline bool FileExistsByName(const char* name) { return gShell.getFileAttributes(name) != kInvalidAttributes; }
