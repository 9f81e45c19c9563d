// The VirtualStore mapping as a table of paths, and under Windows the lookup of a real copy.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shared/file/virtual_store.h"
#include "support/temp_dir.h"

namespace gau::test {
namespace {

const std::vector<VirtualisedFolder> kFolders = {
    {L"C:\\Program Files", L"C:\\PROGRA~1"},
    {L"C:\\Program Files (x86)", L"C:\\PROGRA~2"},
    {L"C:\\Windows", L""},
    {L"C:\\ProgramData", L"C:\\PROGRA~3"},
};
const std::wstring kLocal = L"C:\\Users\\ann\\AppData\\Local";
const std::wstring kStore = kLocal + L"\\VirtualStore";

struct MappingCase {
  const char* name;
  std::wstring file;
  std::wstring copy;  // empty: no copy is looked for
};

TEST(VirtualStoreTest, PathsMapAsWindowsDocumentsIt) {
  const MappingCase cases[] = {
      {"program_files", L"C:\\Program Files\\FS2000\\Gauges\\a.gau",
       kStore + L"\\Program Files\\FS2000\\Gauges\\a.gau"},
      {"program_files_x86", L"C:\\Program Files (x86)\\FS2000\\a.gau",
       kStore + L"\\Program Files (x86)\\FS2000\\a.gau"},
      {"short_name_of_program_files", L"C:\\PROGRA~1\\FS2000\\a.gau",
       kStore + L"\\Program Files\\FS2000\\a.gau"},
      {"short_name_of_program_files_x86", L"C:\\PROGRA~2\\FS2000\\a.gau",
       kStore + L"\\Program Files (x86)\\FS2000\\a.gau"},
      {"letter_case_ignored_rest_kept", L"c:\\program files\\Fs2000\\A.GAU",
       kStore + L"\\Program Files\\Fs2000\\A.GAU"},
      {"windows_folder", L"C:\\Windows\\gauges\\a.gau", kStore + L"\\Windows\\gauges\\a.gau"},
      {"program_data", L"C:\\ProgramData\\Sim\\a.gau", kStore + L"\\ProgramData\\Sim\\a.gau"},
      {"long_prefix_form", L"\\\\?\\C:\\Program Files\\FS2000\\a.gau",
       kStore + L"\\Program Files\\FS2000\\a.gau"},
      {"forward_slashes", L"C:/Program Files/FS2000/a.gau",
       kStore + L"\\Program Files\\FS2000\\a.gau"},
      {"a_folder_whose_name_only_begins_alike", L"C:\\Program Files Extra\\a.gau", L""},
      {"the_folder_itself", L"C:\\Program Files\\", L""},
      {"the_users_own_folder", L"C:\\Users\\ann\\FS2000\\a.gau", L""},
      {"another_drive", L"D:\\Program Files\\FS2000\\a.gau", L""},
      {"unc_share", L"\\\\server\\c$\\Program Files\\FS2000\\a.gau", L""},
      {"unc_long_prefix", L"\\\\?\\UNC\\server\\share\\Program Files\\a.gau", L""},
      {"relative_name", L"Program Files\\a.gau", L""},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VirtualStorePath(c.file, kFolders, kLocal), c.copy);
  }
  // A local application data folder given with its backslash makes the same path.
  EXPECT_EQ(VirtualStorePath(L"C:\\Windows\\a.gau", kFolders, kLocal + L"\\"),
            kStore + L"\\Windows\\a.gau");
  // Windows XP: no such folder, no VirtualStore.
  EXPECT_EQ(VirtualStorePath(L"C:\\Program Files\\a.gau", kFolders, L""), L"");
}

#ifdef _WIN32
std::filesystem::path EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::filesystem::path() : std::filesystem::path(value);
}

TEST(VirtualStoreTest, AnExistingCopyIsFoundAndOnlyThere) {
  const std::filesystem::path programFiles = EnvironmentPath("ProgramFiles");
  const std::filesystem::path local = EnvironmentPath("LOCALAPPDATA");
  if (programFiles.empty() || local.empty()) {
    GTEST_SKIP() << "ProgramFiles or LOCALAPPDATA is not set: no VirtualStore here (Windows XP)";
  }
  const std::wstring folder = L"gau-virtual-store-" + std::to_wstring(::GetCurrentProcessId());
  const std::filesystem::path gauges = programFiles / folder / L"Gauges";
  const std::filesystem::path store =
      local / L"VirtualStore" / programFiles.relative_path() / folder / L"Gauges";
  std::filesystem::create_directories(gauges);
  std::filesystem::create_directories(store);
  WriteFileBytes(gauges / L"a.gau", {1, 2});
  WriteFileBytes(gauges / L"b.gau", {1, 2});
  WriteFileBytes(store / L"a.gau", {3, 4});
  EXPECT_EQ(FindVirtualStoreCopy(gauges / L"a.gau"), store / L"a.gau");
  EXPECT_EQ(FindVirtualStoreCopy(gauges / L"b.gau"), std::filesystem::path());
  // A file still to be made (navglow's gps.gau) has its copy looked for too.
  WriteFileBytes(store / L"gps.gau", {5});
  EXPECT_EQ(FindVirtualStoreCopy(gauges / L"gps.gau"), store / L"gps.gau");
  // The copy itself, named, lies outside every virtualised folder.
  EXPECT_EQ(FindVirtualStoreCopy(store / L"a.gau"), std::filesystem::path());
  EXPECT_EQ(ReadFileBytes(store / L"a.gau"), (std::vector<std::uint8_t>{3, 4}));
  std::filesystem::remove_all(programFiles / folder);
  std::filesystem::remove_all(local / L"VirtualStore" / programFiles.relative_path() / folder);
}
#endif

}  // namespace
}  // namespace gau::test
