/*
 * Fails, kills at or lists the Win32 file calls of its own process by rewriting the import address
 * tables of loaded modules. Each known file-family import slot is pointed at a Hook made for that
 * function, and each GetProcAddress import at resolved(), so a lookup at run time gets the same
 * hook. arm() reads the plan from the environment, fetches the system's DeleteFileW and
 * GetProcAddress, patches every module it can list, and only then sets armed. Every hooked call
 * passes through enter() under the one lock of the shared State, which numbers the counted calls
 * and decides which one fails or ends the process. Hooks add the handles that counted opens return
 * and drop them once closed, so later calls on those handles count too. disarm() stops counting,
 * notes modules loaded meanwhile and, for a listing plan, writes the calls and notes to the named
 * file.
 */
#include "Win32Faults.h"

#include "Skydash.h"

// clang-format off
#include <windows.h>
#include <winternl.h>
#include <psapi.h>
// clang-format on

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace win32_faults {

namespace {

// What the call's first argument is, for telling the record's calls from the rest.
enum class Subject {
  Path,    // a file's name: every call made while armed counts
  Handle,  // a handle: counts when a counted call opened it
  Closes,  // a handle as for Handle, which is no longer the file's once closed
  Opens,   // a name, and returns a handle that later calls use
  Other,   // neither (a temporary name made in a folder): counts
};

// How the call says it failed: FALSE or 0, all bits set (INVALID_HANDLE_VALUE,
// INVALID_FILE_ATTRIBUTES, INVALID_SET_FILE_POINTER), or an NTSTATUS.
enum class Failure { Zero, AllOnes, Status };

// One row of the table of known calls: the function's name, how its first argument is matched and
// how it fails, the hook an import slot is pointed at, and the address of that hook's real
// pointer, which patchModule() or resolved() fills with the system function the first time they
// meet it.
struct Convention {
  const char* name;
  Subject subject;
  Failure failure;
  void* hook;
  void** real;
};

// --- the plan --------------------------------------------------------------------------------

enum class Kind { None, List, Kill, Once, Same, All };

struct Plan {
  Kind kind = Kind::List;
  // The 0-based index of the counted call the plan acts at; it stays -1 for none and list, whose
  // kinds no test in enter() matches.
  long at = -1;
  // readPlan() never accepts 0 here, since enter() returns 0 for a call that is to be made.
  DWORD error = 0;
  std::set<std::string> refused;  // every call of these names fails with refusedError
  DWORD refusedError = 0;
};

// One counted call as disarm() lists it: the function's name, the lowercased file name of the
// module it came from (or '?'), and what targetOf() made of its first argument.
struct Call {
  std::string name;
  std::string caller;
  std::string target;  // record, pending, other (a name) or handle
};

// The one instance that every hook, arm() and disarm() share; hooks may run on any thread, so
// enter(), opened(), closed() and resolved() touch it only while holding lock.
struct State {
  std::mutex lock;
  bool armed = false;
  Plan plan;
  std::vector<Call> calls;
  std::string failingName;  // Kind::Same, once reached
  // The handles that Opens calls returned while armed; a Handle or Closes call is counted only
  // when its first argument is among them, so a console's or pipe's handle never takes an index.
  std::set<HANDLE> handles;
  std::vector<std::string> notes;  // unknown and unpatched lines
  // Modules patchModule() has already walked: a second walk is skipped, and disarm() reports any
  // loaded module not in it as loaded after arming.
  std::set<HMODULE> patched;
  decltype(&::DeleteFileW) removeFile = nullptr;  // the system's own, never a hook
  // The real GetProcAddress that resolved() forwards every lookup to; arm() fetches it before any
  // table is rewritten, since afterwards this module's own GetProcAddress import leads to
  // resolved() itself.
  decltype(&::GetProcAddress) resolve = nullptr;
};

State& state() {
  static State* const instance = new State;  // never destroyed: hooks may run at exit
  return *instance;
}

// Walks back from the end of the full path to the last slash, prepending each character lowercased
// and cut to 7 bits, so 'C:\Windows\System32\KERNEL32.DLL' gives 'kernel32.dll'; when
// GetModuleFileNameW fails and returns 0, nothing is taken and the name is '?'.
std::string moduleName(HMODULE module) {
  wchar_t wide[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, wide, MAX_PATH);
  std::string name;
  for (DWORD i = length; i > 0 && wide[i - 1] != L'\\' && wide[i - 1] != L'/'; --i) {
    name.insert(name.begin(), static_cast<char>(std::tolower(wide[i - 1] & 0x7f)));
  }
  return name.empty() ? "?" : name;
}

// UNCHANGED_REFCOUNT makes the lookup add no reference to the module; an address inside no module
// gives '?'.
std::string callerOf(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    return "?";
  }
  return moduleName(module);
}

// The NTSTATUS that a Status call returns in place of the plan's Win32 error; any error not listed
// here becomes the default's status.
NTSTATUS statusOf(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
      return static_cast<NTSTATUS>(0xC000007F);  // STATUS_DISK_FULL
    case ERROR_SHARING_VIOLATION:
      return static_cast<NTSTATUS>(0xC0000043);
    case ERROR_LOCK_VIOLATION:
      return static_cast<NTSTATUS>(0xC0000054);  // STATUS_FILE_LOCK_CONFLICT
    case ERROR_WRITE_FAULT:
      return static_cast<NTSTATUS>(0xC0000185);  // STATUS_IO_DEVICE_ERROR
    case ERROR_FILE_NOT_FOUND:
      return static_cast<NTSTATUS>(0xC0000034);  // STATUS_OBJECT_NAME_NOT_FOUND
    default:
      return static_cast<NTSTATUS>(0xC0000022);  // STATUS_ACCESS_DENIED
  }
}

// What happens at a call about to be made: 0 to make it, else the error it fails with. Ends the
// process at a kill.
DWORD enter(const char* name, Subject subject, HANDLE handle, const std::string& target,
            const void* from) {
  // The whole decision runs under the lock, so two threads never take the same index and
  // failingName is set before any later call compares with it.
  State& s = state();
  const std::lock_guard<std::mutex> held(s.lock);
  const bool onHandle = subject == Subject::Handle || subject == Subject::Closes;
  // A call made while disarmed, or on a handle no counted call opened, is made as it stands and
  // takes no index.
  if (!s.armed || (onHandle && !s.handles.contains(handle))) {
    return 0;
  }
  // The call is recorded before any plan applies, so a faulted or refused call is listed too. With
  // 'once 3 ERROR', calls 0, 1 and 2 are made and call 3 fails.
  const long index = static_cast<long>(s.calls.size());
  s.calls.push_back({name, callerOf(from), target});
  const Plan& plan = s.plan;
  // TerminateProcess on the own process does not return: no destructor, flush or later line runs.
  if (plan.kind == Kind::Kill && index == plan.at) {
    TerminateProcess(GetCurrentProcess(), kKilledExitCode);  // at once, as a crash ends it
  }
  // If call 5 is WriteFile under 'same 5 ERROR', every later counted WriteFile fails as well,
  // while a ReadFile at call 7 is made.
  if (plan.kind == Kind::Same && index == plan.at) {
    s.failingName = name;
  }
  // once fails only the call at N, all every call from N on, same the calls from N on that share
  // call N's name.
  if ((plan.kind == Kind::Once && index == plan.at) ||
      (plan.kind == Kind::All && index >= plan.at) ||
      (plan.kind == Kind::Same && index >= plan.at && s.failingName == name)) {
    return plan.error;
  }
  // Refusals are looked at after the plan, so where both apply, the plan's error is the one given.
  if (plan.refused.contains(name)) {
    return plan.refusedError;
  }
  return 0;
}

// INVALID_HANDLE_VALUE and null, the two failure values, are never added, and nothing is added
// while disarmed.
void opened(HANDLE handle) {
  State& s = state();
  const std::lock_guard<std::mutex> held(s.lock);
  if (s.armed && handle != INVALID_HANDLE_VALUE && handle != nullptr) {
    s.handles.insert(handle);
  }
}

// A closed handle's value may come back for something that is no file.
void closed(HANDLE handle) {
  // Erased even while disarmed; erasing a handle that is not in the set does nothing.
  State& s = state();
  const std::lock_guard<std::mutex> held(s.lock);
  s.handles.erase(handle);
}

// Makes the value a failing call returns in place of calling the system. A Status call that
// returns NTSTATUS gets statusOf(error) and no last error. Every other call sets the last error
// first and then returns all bits set or zero: CreateFileW, a HANDLE with AllOnes, gets
// INVALID_HANDLE_VALUE; SetFilePointer, a DWORD, gets 0xFFFFFFFF; a BOOL with Zero gets FALSE.
template <typename R>
R failed(Failure failure, DWORD error) {
  if (failure == Failure::Status) {
    if constexpr (std::is_same_v<R, NTSTATUS>) {
      return statusOf(error);
    }
  }
  SetLastError(error);
  if constexpr (std::is_pointer_v<R>) {
    return failure == Failure::AllOnes ? reinterpret_cast<R>(~std::uintptr_t{0}) : nullptr;
  } else {
    return failure == Failure::AllOnes ? static_cast<R>(~R{0}) : R{0};
  }
}

// Which of the record's files a name is: the timer's names are all it touches.
std::string targetNamed(const std::filesystem::path& path) {
  // Only file names are compared, never folders: RECORD_PATH's file name is 'record', a name that
  // starts with it followed by PENDING_RECORD_SUFFIX is 'pending', and anything else is 'other'.
  const std::string record = std::filesystem::path(skydash::RECORD_PATH).filename().string();
  const std::string name = path.filename().string();
  if (name == record) {
    return "record";
  }
  return name.starts_with(record + skydash::PENDING_RECORD_SUFFIX) ? "pending" : "other";
}

// A null name counts as 'other'; a HANDLE first argument is 'handle', and any other kind of first
// argument is 'other'.
template <typename First>
std::string targetOf(First first) {
  if constexpr (std::is_same_v<First, LPCWSTR> || std::is_same_v<First, LPCSTR>) {
    return first == nullptr ? "other" : targetNamed(std::filesystem::path(first));
  } else {
    return std::is_same_v<First, HANDLE> ? "handle" : "other";
  }
}

// A name that "is not found" was removed by another program first: removed here, so that the
// error tells the truth.
template <typename First>
void removedByAnother(First first, DWORD error) {
  // Acts only for wide names, ERROR_FILE_NOT_FOUND and a pending file; removeFile is the system's
  // DeleteFileW, so the removal passes no hook and is neither counted nor faulted.
  if constexpr (std::is_same_v<First, LPCWSTR>) {
    if (error == ERROR_FILE_NOT_FOUND && first != nullptr && state().removeFile != nullptr &&
        targetOf(first) == "pending") {
      state().removeFile(first);
    }
  }
}

template <typename First>
HANDLE handleIn(First first) {
  if constexpr (std::is_same_v<First, HANDLE>) {
    return first;
  } else {
    return nullptr;
  }
}

// One hook per function, made from its declaration: counts the call, fails it or makes it.
template <int Id, typename Function>
struct Hook;

// Id gives each table row its own statics even where two functions share one type: DeleteFileW and
// RemoveDirectoryW are both BOOL(LPCWSTR), and without Id they would share name, subject and real.
template <int Id, typename R, typename First, typename... Rest>
struct Hook<Id, R(WINAPI*)(First, Rest...)> {
  // Set by patchModule() from the first import slot it meets for the function, or by resolved()
  // from the first lookup; neither changes it afterwards.
  static inline void* real = nullptr;
  static inline const char* name = nullptr;
  static inline Subject subject = Subject::Path;
  static inline Failure failure = Failure::Zero;

  // Asks enter() first. A faulted call returns the failure value without reaching the system
  // function; a call that is made is followed by the handle bookkeeping.
  static R WINAPI call(First first, Rest... rest) {
    const DWORD error =
        enter(name, subject, handleIn(first), targetOf(first), __builtin_return_address(0));
    if (error != 0) {
      removedByAnother(first, error);
      return failed<R>(failure, error);
    }
    const R result = reinterpret_cast<R(WINAPI*)(First, Rest...)>(real)(first, rest...);
    // Opens calls that return a HANDLE (CreateFile and FindFirstFile alike) hand it to opened().
    if constexpr (std::is_same_v<R, HANDLE>) {
      if (subject == Subject::Opens) {
        opened(result);
      }
    }
    // Only a close that succeeded forgets the handle; a faulted close returned earlier and so
    // leaves it counted.
    if constexpr (std::is_same_v<First, HANDLE> && std::is_same_v<R, BOOL>) {
      if (subject == Subject::Closes && result) {
        closed(first);
      }
    }
    return result;
  }

  // Called once per row while conventions() builds its table, before any hook can run: it sets the
  // statics that call() reads and returns the row.
  static Convention convention(const char* function, Subject what, Failure how) {
    static_assert(!std::is_same_v<R, void>, "a call that cannot fail has no failure convention");
    name = function;
    subject = what;
    failure = how;
    // A Handle or Closes row whose first parameter is not a HANDLE would have handleIn() give null
    // and would never count, so the table is refused at once.
    if ((what == Subject::Handle || what == Subject::Closes) && !std::is_same_v<First, HANDLE>) {
      std::abort();  // a call on a handle takes it first
    }
    return {function, what, how, reinterpret_cast<void*>(&call), &real};
  }
};

// __LINE__ as the Id gives every row on its own line its own Hook; decltype(&::function) takes the
// type from the system header's declaration.
#define FILE_CALL(function, subject, failure) \
  Hook<__LINE__, decltype(&::function)>::convention(#function, Subject::subject, Failure::failure)

// The file family's calls that this injector knows how to fail, each with how it says so.
const std::vector<Convention>& conventions() {
  // Built on the first call, which is also when every Hook's name, subject and failure are set;
  // patchModule() and resolved() reach it through conventionFor() before they point any slot at a
  // hook.
  static const std::vector<Convention> known = {
      FILE_CALL(CreateFileW, Opens, AllOnes),
      FILE_CALL(CreateFileA, Opens, AllOnes),
      FILE_CALL(ReadFile, Handle, Zero),
      FILE_CALL(WriteFile, Handle, Zero),
      FILE_CALL(CloseHandle, Closes, Zero),
      FILE_CALL(SetEndOfFile, Handle, Zero),
      FILE_CALL(SetFilePointer, Handle, AllOnes),
      FILE_CALL(SetFilePointerEx, Handle, Zero),
      FILE_CALL(FlushFileBuffers, Handle, Zero),
      FILE_CALL(GetFileType, Handle, Zero),
      FILE_CALL(GetFileSize, Handle, AllOnes),
      FILE_CALL(GetFileSizeEx, Handle, Zero),
      FILE_CALL(GetFileTime, Handle, Zero),
      FILE_CALL(SetFileTime, Handle, Zero),
      FILE_CALL(LockFile, Handle, Zero),
      FILE_CALL(LockFileEx, Handle, Zero),
      FILE_CALL(UnlockFile, Handle, Zero),
      FILE_CALL(UnlockFileEx, Handle, Zero),
      FILE_CALL(GetFileInformationByHandle, Handle, Zero),
      FILE_CALL(GetFileInformationByHandleEx, Handle, Zero),
      FILE_CALL(SetFileInformationByHandle, Handle, Zero),
      FILE_CALL(GetFinalPathNameByHandleW, Handle, Zero),
      FILE_CALL(NtQueryInformationFile, Handle, Status),
      FILE_CALL(DeviceIoControl, Handle, Zero),
      FILE_CALL(FindFirstFileW, Opens, AllOnes),
      FILE_CALL(FindFirstFileA, Opens, AllOnes),
      FILE_CALL(FindFirstFileExW, Opens, AllOnes),
      FILE_CALL(FindNextFileW, Handle, Zero),
      FILE_CALL(FindNextFileA, Handle, Zero),
      FILE_CALL(FindClose, Closes, Zero),
      FILE_CALL(GetFileAttributesW, Path, AllOnes),
      FILE_CALL(GetFileAttributesA, Path, AllOnes),
      FILE_CALL(GetFileAttributesExW, Path, Zero),
      FILE_CALL(GetFileAttributesExA, Path, Zero),
      FILE_CALL(SetFileAttributesW, Path, Zero),
      FILE_CALL(SetFileAttributesA, Path, Zero),
      FILE_CALL(MoveFileExW, Path, Zero),
      FILE_CALL(MoveFileExA, Path, Zero),
      FILE_CALL(MoveFileW, Path, Zero),
      FILE_CALL(ReplaceFileW, Path, Zero),
      FILE_CALL(CopyFileW, Path, Zero),
      FILE_CALL(DeleteFileW, Path, Zero),
      FILE_CALL(DeleteFileA, Path, Zero),
      FILE_CALL(CreateDirectoryW, Path, Zero),
      FILE_CALL(CreateDirectoryA, Path, Zero),
      FILE_CALL(RemoveDirectoryW, Path, Zero),
      FILE_CALL(RemoveDirectoryA, Path, Zero),
      FILE_CALL(CreateHardLinkW, Path, Zero),
      FILE_CALL(GetTempFileNameW, Other, Zero),
      FILE_CALL(GetTempFileNameA, Other, Zero),
  };
  return known;
}

#undef FILE_CALL

// Names that match the family's pattern and touch no file: time conversions, a module's or the
// process's own folders.
bool touchesNoFile(const std::string& name) {
  // Names that inFileFamily() matches by substring but that are neither hooked nor noted as
  // unknown.
  static const std::set<std::string> kNoFile = {"FileTimeToSystemTime",
                                                "SystemTimeToFileTime",
                                                "GetSystemTimeAsFileTime",
                                                "GetSystemTimePreciseAsFileTime",
                                                "FileTimeToLocalFileTime",
                                                "LocalFileTimeToFileTime",
                                                "CompareFileTime",
                                                "FileTimeToDosDateTime",
                                                "DosDateTimeToFileTime",
                                                "GetModuleFileNameA",
                                                "GetModuleFileNameW",
                                                "GetModuleHandleA",
                                                "GetModuleHandleW",
                                                "GetModuleHandleExA",
                                                "GetModuleHandleExW",
                                                "GetCurrentDirectoryA",
                                                "GetCurrentDirectoryW",
                                                "SetCurrentDirectoryA",
                                                "SetCurrentDirectoryW",
                                                "GetSystemDirectoryA",
                                                "GetSystemDirectoryW",
                                                "GetWindowsDirectoryA",
                                                "GetWindowsDirectoryW",
                                                "RtlPcToFileHeader",
                                                "GetStdHandle",
                                                "SetStdHandle",
                                                "DuplicateHandle",
                                                "SetHandleInformation",
                                                "GetHandleInformation",
                                                "AreFileApisANSI",
                                                "SetFileApisToANSI",
                                                "SetFileApisToOEM",
                                                "RtlDosPathNameToNtPathName_U",
                                                "GetTempPathA",
                                                "GetTempPathW"};
  return kNoFile.contains(name);
}

// A substring test: GetModuleFileNameW matches 'File', which is why touchesNoFile() lists it,
// while a matching name found in neither list, such as CreateFileMappingW, becomes an 'unknown'
// note.
bool inFileFamily(const std::string& name) {
  return name.find("File") != std::string::npos || name.find("Directory") != std::string::npos ||
         name.find("Link") != std::string::npos || name.find("ByHandle") != std::string::npos ||
         name == "CloseHandle" || name == "FindClose" || name == "DeviceIoControl";
}

const Convention* conventionFor(const std::string& name) {
  for (const Convention& known : conventions()) {
    if (name == known.name) {
      return &known;
    }
  }
  return nullptr;
}

// Import tables may name a DLL in any case, such as 'KERNEL32.dll', while the tests below compare
// lowercase names.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The system DLLs that implement the file calls: their calls among themselves are the calls'
// insides, not calls of the process.
bool isFileSystemImplementation(const std::string& module) {
  // These three are never patched, so the calls they make to each other inside one file call are
  // not counted.
  return module == "ntdll.dll" || module == "kernel32.dll" || module == "kernelbase.dll";
}

// The three above, plus the API-set names starting 'api-ms-win-core-', through which a module may
// import the same file calls.
bool isSystemFileApi(const std::string& dll) {
  return isFileSystemImplementation(dll) || dll.starts_with("api-ms-win-core-");
}

bool isSystemModule(HMODULE module) {
  return isSystemFileApi(moduleName(module));
}

// GetProcAddress as the patched modules see it: a family function that a module looks up
// instead of importing is handed the same hook.
FARPROC WINAPI resolved(HMODULE module, LPCSTR name) {
  // Forwards every lookup to the real GetProcAddress first. Its answer comes back unchanged when
  // the lookup failed, when the name is an ordinal (IS_INTRESOURCE), when the module is no system
  // file API, or when the name is outside the family or touches no file.
  State& s = state();
  const FARPROC found = s.resolve(module, name);
  if (found == nullptr || IS_INTRESOURCE(name) || !isSystemModule(module)) {
    return found;
  }
  const std::string function = name;
  if (!inFileFamily(function) || touchesNoFile(function)) {
    return found;
  }
  const Convention* known = conventionFor(function);
  if (known == nullptr) {
    // resolved() runs on whichever thread looks a function up, possibly while hooks are writing
    // the state, so the note is added under the lock.
    const std::lock_guard<std::mutex> held(s.lock);
    s.notes.push_back("unknown " + function + " GetProcAddress");
    return found;
  }
  // The first address found becomes the hook's real; a later lookup of the same name in another
  // system module gets the same hook, which forwards to that first address.
  if (*known->real == nullptr) {
    *known->real = reinterpret_cast<void*>(found);
  }
  return reinterpret_cast<FARPROC>(known->hook);
}

// Makes the slot writable, stores the value, then puts the earlier protection back; false when
// either VirtualProtect fails.
bool writeEntry(void** slot, void* value) {
  DWORD was = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was)) {
    return false;
  }
  *slot = value;
  DWORD ignored = 0;
  return VirtualProtect(slot, sizeof *slot, was, &ignored) != 0;
}

// Rewrites one module's entries for the family's calls; notes those it cannot fault.
void patchModule(HMODULE module, State& s) {
  const std::string name = moduleName(module);
  if (isFileSystemImplementation(name) || s.patched.contains(module)) {
    return;
  }
  // A module's handle is its load address: the DOS header's e_lfanew leads to the NT headers,
  // whose import directory lists one descriptor per DLL imported.
  auto* const base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // Marked before the test for an empty import directory, so disarm() does not later report a
  // module without imports as loaded during the action.
  s.patched.insert(module);
  if (directory.VirtualAddress == 0) {
    return;
  }
  // The descriptor array ends with an entry whose Name is 0.
  for (auto* import =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       import->Name != 0; ++import) {
    if (!isSystemFileApi(lower(reinterpret_cast<const char*>(base + import->Name)))) {
      continue;
    }
    // OriginalFirstThunk holds the names, which the loader leaves alone; FirstThunk is the array
    // of slots the loader filled with addresses. Without the first, the names are read from the
    // second. thunk and slot step together, so entry n names slot n.
    const DWORD names =
        import->OriginalFirstThunk != 0 ? import->OriginalFirstThunk : import->FirstThunk;
    auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + names);
    auto* slot = reinterpret_cast<void**>(base + import->FirstThunk);
    for (; thunk->u1.AddressOfData != 0; ++thunk, ++slot) {
      // An import by ordinal carries no name to match against the table, so it cannot be hooked.
      if (IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal)) {
        s.notes.push_back("unpatched " + name + " imports a system call by number, not by name");
        continue;
      }
      const std::string function = reinterpret_cast<const char*>(
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData)->Name);
      // Pointing GetProcAddress at resolved() makes the module's run-time lookups reach the hooks
      // too; a slot that already holds it is left alone.
      if (function == "GetProcAddress") {
        if (*slot != reinterpret_cast<void*>(&resolved) &&
            !writeEntry(slot, reinterpret_cast<void*>(&resolved))) {
          s.notes.push_back("unpatched " + name + " its import table cannot be written");
        }
        continue;
      }
      if (!inFileFamily(function) || touchesNoFile(function)) {
        continue;
      }
      const Convention* known = conventionFor(function);
      if (known == nullptr) {
        s.notes.push_back("unknown " + function + " " + name);
        continue;
      }
      // The first slot met gives the system address, taken before the slot is overwritten.
      if (*known->real == nullptr) {
        *known->real = *slot;
      }
      if (*slot != known->hook && !writeEntry(slot, known->hook)) {
        s.notes.push_back("unpatched " + name + " its import table cannot be written");
      }
    }
  }
}

// Starts with room for 256 handles. When EnumProcessModules reports that it needs more bytes, the
// vector grows to that size and the call repeats, since a module may load in between: 2400 bytes
// needed with 8-byte handles gives 300 entries. Empty when the call fails.
std::vector<HMODULE> loadedModules() {
  std::vector<HMODULE> modules(256);
  DWORD needed = 0;
  for (;;) {
    if (!EnumProcessModules(GetCurrentProcess(), modules.data(),
                            static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed)) {
      return {};
    }
    if (needed <= modules.size() * sizeof(HMODULE)) {
      modules.resize(needed / sizeof(HMODULE));
      return modules;
    }
    modules.resize(needed / sizeof(HMODULE));
  }
}

DWORD errorNamed(const std::string& text) {
  return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
}

// Parses SKYDASH_WIN32_FAULT, taken as 'none' when unset. False for an unknown word, a missing
// number or an error of 0. 'once 3 32' gives Once at 3 with error 32, and 'kill 7' gives Kill at
// 7.
bool readPlan(Plan& plan) {
  const char* text = std::getenv("SKYDASH_WIN32_FAULT");
  std::istringstream in(text ? text : "none");
  std::string kind;
  in >> kind;
  if (kind == "none" || kind == "list") {
    plan.kind = kind == "none" ? Kind::None : Kind::List;
  } else if (kind == "kill" && in >> plan.at) {
    plan.kind = Kind::Kill;
  } else if (std::string error; in >> plan.at >> error && errorNamed(error) != 0) {
    plan.error = errorNamed(error);
    // The kind is chosen before the word is tested; a word other than once, same or all still
    // returns false on the next line.
    plan.kind = kind == "once" ? Kind::Once : kind == "same" ? Kind::Same : Kind::All;
    if (kind != "once" && kind != "same" && kind != "all") {
      return false;
    }
  } else {
    return false;
  }
  // 'MoveFileExW,ReplaceFileW:5' refuses both names with error 5: the text is cut at its first
  // colon and the names are split at commas.
  if (const char* refused = std::getenv("SKYDASH_WIN32_REFUSE")) {
    const std::string refusal = refused;
    const std::size_t colon = refusal.find(':');
    if (colon == std::string::npos || errorNamed(refusal.substr(colon + 1)) == 0) {
      return false;
    }
    std::istringstream names(refusal.substr(0, colon));
    for (std::string name; std::getline(names, name, ',');) {
      plan.refused.insert(name);
    }
    plan.refusedError = errorNamed(refusal.substr(colon + 1));
  }
  return true;
}

}  // namespace

// Order matters: the plan first, then the system's own DeleteFileW and GetProcAddress while no
// table is rewritten, then every module patched, and armed set last under the lock, so no call is
// counted while the tables are half rewritten.
bool arm() {
  State& s = state();
  if (!readPlan(s.plan)) {
    std::cerr << "SKYDASH_WIN32_FAULT or SKYDASH_WIN32_REFUSE cannot be read\n";
    return false;
  }
  const HMODULE system = GetModuleHandleW(L"kernel32.dll");
  s.removeFile = reinterpret_cast<decltype(&::DeleteFileW)>(
      reinterpret_cast<void*>(GetProcAddress(system, "DeleteFileW")));
  s.resolve = reinterpret_cast<decltype(&::GetProcAddress)>(
      reinterpret_cast<void*>(GetProcAddress(system, "GetProcAddress")));
  const std::vector<HMODULE> modules = loadedModules();
  // Without the real GetProcAddress, resolved() would have nothing to forward to, so arming stops
  // before any slot is pointed at it.
  if (modules.empty() || s.resolve == nullptr) {
    std::cerr << "the process's modules cannot be listed\n";
    return false;
  }
  for (const HMODULE module : modules) {
    patchModule(module, s);
  }
  const std::lock_guard<std::mutex> held(s.lock);
  s.armed = true;
  return true;
}

// Clears armed first, under the lock, so the list's own file writes below are not counted.
bool disarm() {
  State& s = state();
  {
    const std::lock_guard<std::mutex> held(s.lock);
    s.armed = false;
  }
  // A module missing from patched was loaded after arm(), and its file calls were never hooked.
  for (const HMODULE module : loadedModules()) {
    if (!s.patched.contains(module) && !isFileSystemImplementation(moduleName(module))) {
      s.notes.push_back("unpatched " + moduleName(module) + " loaded during the action");
    }
  }
  // Only a listing plan writes anything; every other plan ends here with success.
  if (s.plan.kind != Kind::List) {
    return true;
  }
  const char* listPath = std::getenv("SKYDASH_WIN32_CALLS");
  if (listPath == nullptr) {
    std::cerr << "SKYDASH_WIN32_CALLS names no file for the list\n";
    return false;
  }
  // Binary, so each line ends in '\n' alone on every platform.
  std::ofstream list(listPath, std::ios::binary);
  for (const Call& call : s.calls) {
    list << "call " << call.name << ' ' << call.caller << ' ' << call.target << '\n';
  }
  // The notes pass through a set, which sorts them and drops duplicates; the calls keep their
  // order, one line each.
  for (const std::string& note : std::set<std::string>(s.notes.begin(), s.notes.end())) {
    list << note << '\n';
  }
  return static_cast<bool>(list.flush());
}

}  // namespace win32_faults
