#include "shared/directory.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace gau::test {
namespace {

TEST(DirectoryTest, ListsRegularGauFilesInAnyCaseSortedByName) {
  TempDir dir;
  for (const char* name : {"b.gau", "GPS.GAU", "a.Gau", "notes.txt", "gau", "x.gau.bak"}) {
    WriteFileBytes(dir / name, {1});
  }
  std::filesystem::create_directory(dir / "folder.gau");
  EXPECT_EQ(ListInstrumentFiles(dir.path()),
            (std::vector<std::string>{"a.Gau", "b.gau", "GPS.GAU"}));
  EXPECT_TRUE(ListInstrumentFiles(dir / "no such directory").empty());
}

}  // namespace
}  // namespace gau::test
