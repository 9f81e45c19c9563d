// Folder listings of instrument files, unreadable folders, and names shown in text.
#include "shared/file/directory.h"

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
  const InstrumentListing listing = ListInstrumentFiles(dir.path());
  // Byte order would put GPS.GAU first, since capitals sort before small letters; the expected
  // order ignores case.
  EXPECT_EQ(listing.names, (std::vector<std::filesystem::path>{"a.Gau", "b.gau", "GPS.GAU"}));
  EXPECT_EQ(listing.error, "");
}

TEST(DirectoryTest, UnreadableDirectoryGivesTheReason) {
  TempDir dir;
  const InstrumentListing listing = ListInstrumentFiles(dir / "no such directory");
  EXPECT_TRUE(listing.names.empty());
  EXPECT_NE(listing.error, "");
}

TEST(DirectoryTest, InvalidUtf8IsEscapedAndValidTextKept) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain.gau", "plain.gau"},
      {"caf\xC3\xA9.gau", "caf\xC3\xA9.gau"},
      {"\xE6\x97\xA5.gau", "\xE6\x97\xA5.gau"},
      {"bad\xFF.gau", "bad\\xFF.gau"},
      {"cut\xC3", "cut\\xC3"},
      {"overlong\xC0\xAF", "overlong\\xC0\\xAF"},
      {"surrogate\xED\xA0\x80", "surrogate\\xED\\xA0\\x80"},
      // One line whatever a name holds.
      {"two\nlines.gau", "two\\x0Alines.gau"},
      {"tab\t\x1B[31mred.gau", "tab\\x09\\x1B[31mred.gau"},
      {"del\x7F.gau", "del\\x7F.gau"},
      // The C1 controls, two bytes each in UTF-8 (CSI, NEL); the character after them kept.
      {"csi\xC2\x9B"
       "2J.gau",
       "csi\\xC2\\x9B2J.gau"},
      {"nel\xC2\x85.gau", "nel\\xC2\\x85.gau"},
      {"nbsp\xC2\xA0.gau", "nbsp\xC2\xA0.gau"},
      // Escaping what is escaped changes nothing.
      {"bad\\xFF.gau", "bad\\xFF.gau"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(EscapeInvalidUtf8(c.in), c.out);
  }
}

}  // namespace
}  // namespace gau::test
