// gaulight.exe as Windows users meet it: wide command lines, UTF-8 output, files in use.
#include <gtest/gtest.h>

#include "shared/directory.h"
#include "shared/file_error.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace gau::test {
namespace {

const std::filesystem::path kGaulight = GAULIGHT_PATH;

TEST(WindowsGaulightTest, NamesBeyondTheAnsiCodePageArriveAndAreShownInUtf8) {
  TempDir dir;
  ASSERT_EQ(RunProgram(kGaulight, {"samples", "."}, dir.path()).exitCode, 0);
  const char* names[] = {"caf\xC3\xA9.gau", "\xCE\xA9\xCE\xBC.gau", "\xE8\xA8\x88.gau",
                         "\xF0\x9D\x94\xBEps.gau"};
  std::vector<std::string> args = {"tint", "--dry-run"};
  for (const char* name : names) {
    std::filesystem::copy_file(dir / "RADIO.GAU", dir.path() / PathFromArgument(name));
    args.push_back(name);
  }
  const ProgramResult r = RunProgram(kGaulight, args, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* name : names) {
    EXPECT_NE(r.out.find(std::string(name) + ": marker at "), std::string::npos) << name << "\n"
                                                                                 << r.out;
  }
}

TEST(WindowsGaulightTest, GpsDirectoryWithAWideNameIsFound) {
  TempDir dir;
  const std::string folder = "\xE8\xA8\x88\xE5\x99\xA8 \xCE\xA9";
  std::filesystem::create_directory(dir.path() / PathFromArgument(folder));
  const ProgramResult r = RunProgram(kGaulight, {"gps", "white", "--dir", folder}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, DisplayName(PathFromArgument(folder) / "gps.gau") +
                       ": wrote 0x0004 (white) at position 34465 (file created)\n");
}

}  // namespace
}  // namespace gau::test
