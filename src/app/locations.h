// Where the installed libraries and the update images are.
//
// The installed product records its install folders in the registry under
// HKEY_LOCAL_MACHINE\Software\VARazodova\<branch>\ceramic and ...\general,
// value "Location". Library paths are a folder and a fixed suffix joined as
// they are: a folder that ends in a separator gives a doubled separator,
// which names the same file.
#pragma once

#include <cstddef>
#include <string>

// Key path parts around the branch name.
inline constexpr char kProductKeyPrefix[] = "Software\\VARazodova\\";
inline constexpr char kCeramicKeySuffix[] = "\\ceramic";
inline constexpr char kGeneralKeySuffix[] = "\\general";
inline constexpr char kLocationValueName[] = "Location";
// The key path and the value are read into buffers of these sizes, in
// characters (UTF-16 units, as the system's wide calls count them), each
// including a terminating zero.
inline constexpr size_t kKeyPathBufferSize = 100;
inline constexpr size_t kLocationBufferSize = 200;

// Fixed path suffixes, with the system's path separator.
#ifdef _WIN32
inline constexpr char kCeramicLibrarySuffix[] = "\\library\\00000000.mdb";
inline constexpr char kCeramicUpdateSuffix[] = "\\upgrade.mdb";
inline constexpr char kCadLibrarySystemSuffix[] = "\\acad\\system\\kvlib.mdb";
inline constexpr char kCadLibrarySuffix[] = "\\acad\\kvlib.mdb";
inline constexpr char kCadUpdateSuffix[] = "\\upgradecad.mdb";
#else
inline constexpr char kCeramicLibrarySuffix[] = "/library/00000000.mdb";
inline constexpr char kCeramicUpdateSuffix[] = "/upgrade.mdb";
inline constexpr char kCadLibrarySystemSuffix[] = "/acad/system/kvlib.mdb";
inline constexpr char kCadLibrarySuffix[] = "/acad/kvlib.mdb";
inline constexpr char kCadUpdateSuffix[] = "/upgradecad.mdb";
#endif
// Appended to a library's path to name its backup copy.
inline constexpr char kBackupSuffix[] = ".bak";

// Reads the ceramic install folder of branch. Returns 1 and sets location, or
// returns 0 and leaves location untouched: when the key or the value is
// missing, when the value needs more than 200 characters with its terminator,
// when it is not text (REG_SZ or REG_EXPAND_SZ, the latter unexpanded), or
// when the key path would exceed 99 characters (a branch name over 71).
// Texts are UTF-8.
int ReadCeramicLocation(const char* branch, std::string& location);
// The same for the general install folder, which holds the CAD library.
int ReadGeneralLocation(const char* branch, std::string& location);

// The folder of the executable, without a trailing separator; empty when the
// executable's name is unknown or has no folder.
void GetModuleFolder(std::string& folder);

// 1 when the file system has an entry of that name, file or folder, else 0.
int PathExists(const std::string& path);
