// The Windows file layer as Windows programs meet it: devices and pipes among file names,
// files held open by the simulator or by another run, the read-only attribute, names that
// the ANSI code page cannot hold, and 8.3 short names.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "navglow/backlight/backlight.h"
#include "shared/file/directory.h"
#include "shared/file/file_image.h"
#include "shared/file/file_system.h"
#include "support/file_holder_win32.h"
#include "support/gau_builder.h"
#include "support/image_run.h"
#include "support/temp_dir.h"
#include "support/two_region_file.h"
#include "tintgau/run/patch_run.h"

namespace gau::test {
namespace {

// The helper program that HeldFile and RunHolderToEnd start, so that the other user of a file is a
// real second process.
const std::filesystem::path kHolder = FILE_HOLDER_PATH;

// A small file with words to patch, in two write calls, so that a refused run is seen to
// change nothing and a run can be met between its calls.
std::vector<std::uint8_t> SampleFile() {
  return TwoFarRegions();
}

// A small file with no word to change: a run leaves it as it is.
std::vector<std::uint8_t> NothingToChange() {
  GauBuilder b;
  b.Gap(40, 0x5A).Marker().Gap(3).Entry(0x1234);
  b.Element(3, GauBuilder::Keyed(0x1234), 6).Gap(10).Entry(0x2222).Gap(30).Terminator();
  return b.Bytes();
}

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address through
// the buffer argument, which is why the address of the pointer is cast. The caller must release it
// with LocalFree, which accepts null. If no message is found the pointer stays null and the result
// is an empty string.
std::string SystemWords(DWORD error) {
  wchar_t* text = nullptr;
  ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0,
      nullptr);
  // Going through a path lets DisplayName turn the UTF-16 text into the same UTF-8 form that the
  // reasons use.
  const std::string words = text != nullptr ? DisplayName(std::filesystem::path(text)) : "";
  ::LocalFree(text);
  return words;
}

TEST(WindowsFileTest, DevicesPipesAndDirectoriesAreRefusedBeforeAnyOpen) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder.gau");
  // A named pipe that exists: opening it for real would connect to this end.
  const HANDLE pipe = ::CreateNamedPipeW(L"\\\\.\\pipe\\gau-test-pipe", PIPE_ACCESS_DUPLEX,
                                         PIPE_TYPE_BYTE, 1, 64, 64, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  // Windows reserves device names whatever extension follows, so nul.gau and com1.gau count as
  // devices even inside a directory. The superscript one in COM¹ counts as a digit, and the space
  // in "aux .gau" does not make it an ordinary name.
  const std::filesystem::path cases[] = {
      dir / "folder.gau", dir / "NUL",
      dir / "nul.gau",    dir / "CON",
      dir / "com1.gau",   dir / "LPT1",
      dir / "CONOUT$",    dir.path() / u8"COM\u00B9.gau",
      dir / "aux .gau",   L"\\\\.\\pipe\\gau-test-pipe",
      L"\\\\.\\NUL",      L"NUL",
  };
  for (const std::filesystem::path& name : cases) {
    SCOPED_TRACE(DisplayName(name));
    // Both ways of opening are tried because a name that is refused must not be created either.
    for (Creation creation : {Creation::kMustExist, Creation::kCreateIfMissing}) {
      std::unique_ptr<File> file;
      const FileError e = NativeFileSystem().Open(name, Access::kReadWrite, creation, file);
      EXPECT_EQ(e.kind, FileErrorKind::kNotRegularFile) << e.reason;
      EXPECT_FALSE(e.reason.empty());
      EXPECT_EQ(file, nullptr);
    }
    // The whole run has to give the same verdict as the bare open, not a general failure.
    const PatchReport report = PatchRun(name, TintOptions{});
    EXPECT_EQ(report.outcome, RunOutcome::kNotRegularFile) << report.reason;
  }
  ::CloseHandle(pipe);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder.gau"));
  EXPECT_FALSE(std::filesystem::exists(dir / "nul.gau.gau"));
}

// A file with words to change, held as the simulator holds its gauges, is refused; one with
// nothing to change is only read, and is handled where another program lets it be read.
TEST(WindowsFileTest, FileHeldOpenByAnotherProgramIsRefusedInPlainWordsAndUnchanged) {
  for (const char* mode : {"hold-exclusive", "hold-reading"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const auto file = dir / "panel.gau";
    const auto nothing = dir / "clock.gau";
    WriteFileBytes(file, TwoFarRegions());
    WriteFileBytes(nothing, NothingToChange());
    if (std::string(mode) == "hold-reading") {
      const HeldFile simulator(kHolder, mode, nothing);
      ASSERT_TRUE(simulator.holding());
      const PatchReport report = PatchRun(nothing, TintOptions{});
      EXPECT_EQ(report.outcome, RunOutcome::kPatched) << report.reason;
      EXPECT_EQ(report.ChangedWords(), 0);
    }
    {
      const HeldFile simulator(kHolder, mode, file);
      ASSERT_TRUE(simulator.holding());
      std::unique_ptr<File> f;
      const FileError e =
          NativeFileSystem().Open(file, Access::kReadWrite, Creation::kMustExist, f);
      EXPECT_EQ(e.kind, FileErrorKind::kInUse);
      EXPECT_EQ(e.reason, kInUseByProgram);
      const PatchReport report = PatchRun(file, TintOptions{});
      EXPECT_TRUE(IsFailure(report.outcome));
      EXPECT_EQ(report.reason, kInUseByProgram);
    }
    EXPECT_EQ(ReadFileBytes(file), TwoFarRegions());
    EXPECT_EQ(ReadFileBytes(nothing), NothingToChange());
  }
}

TEST(WindowsFileTest, BacklightWriteOnAFileInUseIsRefused) {
  TempDir dir;
  WriteFileBytes(dir / "GPS.GAU", PatternedBytes(40000));
  {
    const HeldFile simulator(kHolder, "hold-exclusive", dir / "GPS.GAU");
    ASSERT_TRUE(simulator.holding());
    // A file in use comes back as an error in the result, and the pattern compared below shows
    // that no byte was written before the refusal.
    const BacklightResult result = WriteBacklight(BacklightWord::Pink, dir.path());
    EXPECT_EQ(result.error.kind, FileErrorKind::kInUse);
    EXPECT_EQ(result.error.reason, kInUseByProgram);
  }
  EXPECT_EQ(ReadFileBytes(dir / "GPS.GAU"), PatternedBytes(40000));
}

TEST(WindowsFileTest, SecondRunOnAFileHeldByARunIsRefused) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, TwoFarRegions());
  {
    SCOPED_TRACE("two processes");
    const HeldFile firstRun(kHolder, "run", file);
    ASSERT_TRUE(firstRun.holding());
    std::unique_ptr<File> f;
    const FileError e = NativeFileSystem().Open(file, Access::kReadWrite, Creation::kMustExist, f);
    EXPECT_EQ(e.kind, FileErrorKind::kInUse);
    EXPECT_EQ(e.reason, kLockedByOther);
    // A lock on Windows always has a live holder: refused at once, not waited for.
    const PatchReport report = PatchRun(file, TintOptions{});
    EXPECT_EQ(report.outcome, RunOutcome::kInUse);
    EXPECT_EQ(report.reason, AnotherRunText(0));
    EXPECT_EQ(report.reason, "another run is patching it; not tinted again");
  }
  {
    SCOPED_TRACE("two handles");
    std::unique_ptr<File> first;
    ASSERT_TRUE(
        NativeFileSystem().Open(file, Access::kReadWrite, Creation::kMustExist, first).ok());
    ASSERT_TRUE(first->LockForRun().ok());
    std::unique_ptr<File> second;
    const FileError writing =
        NativeFileSystem().Open(file, Access::kReadWrite, Creation::kMustExist, second);
    EXPECT_EQ(writing.kind, FileErrorKind::kInUse);
    EXPECT_EQ(writing.reason, kLockedByOther);
    // A reading open shares the file; its lock is what stops it.
    ASSERT_TRUE(
        NativeFileSystem().Open(file, Access::kReadOnly, Creation::kMustExist, second).ok());
    const FileError locked = second->LockForRun();
    EXPECT_EQ(locked.kind, FileErrorKind::kInUse);
    EXPECT_EQ(locked.reason, kLockedByOther);
    // The lock byte lies past the end: reading the file's own bytes is not stopped by it.
    std::uint8_t head[4];
    std::size_t got = 0;
    EXPECT_TRUE(second->ReadAt(0, head, sizeof head, got).ok());
    EXPECT_EQ(got, sizeof head);
    ASSERT_TRUE(first->Close().ok());
    EXPECT_TRUE(second->LockForRun().ok());
  }
  EXPECT_EQ(ReadFileBytes(file), TwoFarRegions());
}

TEST(WindowsFileTest, ReadOnlyAttributeIsRefusedWithTheReasonButReadingWorks) {
  TempDir dir;
  const auto file = dir / "locked.gau";
  WriteFileBytes(file, SampleFile());
  // Nobody holds the file here, so the refusal must be kNoAccess with the attribute as its reason
  // and not kInUse.
  ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  std::unique_ptr<File> f;
  const FileError e = NativeFileSystem().Open(file, Access::kReadWrite, Creation::kMustExist, f);
  EXPECT_EQ(e.kind, FileErrorKind::kNoAccess);
  EXPECT_EQ(e.reason, kReadOnlyAttribute);
  EXPECT_TRUE(NativeFileSystem().Open(file, Access::kReadOnly, Creation::kMustExist, f).ok());
  f->Close();
  ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadFileBytes(file), SampleFile());
}

TEST(WindowsFileTest, ReasonsAreTheSystemsOwnWords) {
  TempDir dir;
  std::unique_ptr<File> f;
  const FileError missing =
      NativeFileSystem().Open(dir / "missing.gau", Access::kReadWrite, Creation::kMustExist, f);
  EXPECT_EQ(missing.kind, FileErrorKind::kNotFound);
  // The expected words are asked of the system at run time, because they depend on the language
  // Windows is set to.
  const std::string words = SystemWords(ERROR_FILE_NOT_FOUND);
  // An empty text would make the comparison below meaningless. That comparison, rfind from
  // position 0, is a test for a prefix: the reason must be how the system's message begins.
  ASSERT_FALSE(words.empty());
  // Without the full stop and line end that FormatMessageW puts after them.
  EXPECT_EQ(words.rfind(missing.reason, 0), 0u) << words;
  EXPECT_EQ(missing.reason.find_first_of(".\r\n"), std::string::npos) << missing.reason;
  EXPECT_EQ(missing.reason.find("system error"), std::string::npos);
}

TEST(WindowsFileTest, NamesBeyondTheAnsiCodePageAreListedOpenedAndPatched) {
  TempDir dir;
  // Accented Latin, Greek and Cyrillic (outside code page 1252), CJK, and a letter outside
  // the Basic Multilingual Plane (a surrogate pair in UTF-16).
  const std::filesystem::path names[] = {
      u8"café.gau", u8"Ωμέγα.gau", u8"приборы.GAU", u8"計器.gau", u8"𝔾ps.gau",
  };
  const TintOptions options;
  for (const std::filesystem::path& name : names) {
    WriteFileBytes(dir.path() / name, SampleFile());
  }
  // Set to TRUE when the Greek name has a letter the ANSI code page lacks; WC_NO_BEST_FIT_CHARS
  // keeps look-alike letters from hiding that. It only goes into the trace, to tell on a failure
  // which kind of machine it was, and the test expects the same on both.
  BOOL lost = FALSE;
  const std::wstring greek = std::filesystem::path(u8"Ωμέγα").native();
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, greek.c_str(), -1, nullptr, 0, nullptr,
                        &lost);
  SCOPED_TRACE("ANSI code page " + std::to_string(::GetACP()) +
               (lost ? " cannot hold Greek" : " holds Greek"));

  const InstrumentListing listing = ListInstrumentFiles(dir.path());
  ASSERT_EQ(listing.error, "");
  ASSERT_EQ(listing.names.size(), std::size(names));
  for (const std::filesystem::path& listed : listing.names) {
    SCOPED_TRACE(DisplayName(listed));
    // The listing's order is not part of this test, so each listed name is looked up among the
    // expected ones. With the equal counts asserted above, a wrong or altered name shows up here.
    EXPECT_NE(std::find(std::begin(names), std::end(names), listed), std::end(names));
    const PatchReport report = PatchRun(dir.path() / listed, options);
    EXPECT_EQ(report.outcome, RunOutcome::kPatched) << report.reason;
    // The expected bytes come from running the same sample and options in memory, so the name of
    // the file must make no difference to the patch.
    EXPECT_EQ(ReadFileBytes(dir.path() / listed), RunPlain(SampleFile(), options).bytes);
  }
  // The name goes from UTF-8 to the path's UTF-16 and back: the two characters return as three
  // bytes each, E8 A8 88 and E5 99 A8.
  EXPECT_EQ(DisplayName(u8"計器.gau"), "\xE8\xA8\x88\xE5\x99\xA8.gau");
}

TEST(WindowsFileTest, NameWithALoneSurrogateIsShownEscapedAndPatched) {
  EXPECT_EQ(DisplayName(std::wstring(L"\xDC00\xD83D\xDE00.gau")), "\\uDC00\xF0\x9F\x98\x80.gau");
  TempDir dir;
  // Legal in a Windows name, though not valid UTF-16.
  const std::filesystem::path name(std::wstring(L"odd\xD800.gau"));
  // Made with the bare system call, so that a file system that cannot hold such a name leads to a
  // skip and not to a failure of the file layer.
  const HANDLE made = ::CreateFileW((dir.path() / name).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (made == INVALID_HANDLE_VALUE) {
    GTEST_SKIP() << "no such name can be made here (Wine keeps names as UTF-8 on Linux)";
  }
  ::CloseHandle(made);
  const std::filesystem::path path = dir.path() / name;
  std::unique_ptr<File> file;
  // The file was created empty; filling it through the layer also checks that this name can be
  // opened and written.
  ASSERT_TRUE(NativeFileSystem().Open(path, Access::kReadWrite, Creation::kMustExist, file).ok());
  const std::vector<std::uint8_t> bytes = SampleFile();
  ASSERT_TRUE(file->WriteAt(0, bytes.data(), bytes.size()).ok());
  ASSERT_TRUE(file->Close().ok());
  const InstrumentListing listing = ListInstrumentFiles(dir.path());
  ASSERT_EQ(listing.names.size(), 1u);
  EXPECT_TRUE(listing.names[0] == name);
  EXPECT_EQ(DisplayName(listing.names[0]), "odd\\uD800.gau");
  const PatchReport report = PatchRun(dir.path() / listing.names[0], TintOptions{});
  EXPECT_EQ(report.outcome, RunOutcome::kPatched) << report.reason;
}

TEST(WindowsFileTest, ShortNamesDoNotMakeOtherExtensionsMatch) {
  // Windows may give a file an 8.3 short name with the extension cut to three letters, so
  // beta.gauge can also be BETA~1.GAU. A search for *.gau can match that short name, and the
  // listing must still leave the file out.
  TempDir dir;
  for (const char* name :
       {"alpha.gau", "beta.gauge", "gamma.gaux", "delta.ga", "epsilon.gau.txt"}) {
    WriteFileBytes(dir / name, {1});
  }
  const InstrumentListing listing = ListInstrumentFiles(dir.path());
  EXPECT_EQ(listing.names, (std::vector<std::filesystem::path>{"alpha.gau"}));
}

TEST(WindowsFileTest, LetterCaseOfTheGpsFileIsKeptAsTheDirectoryHoldsIt) {
  TempDir dir;
  WriteFileBytes(dir / "Gps.Gau", PatternedBytes(40000));
  // Windows finds the existing file whatever its letter case, so nothing is created, and the
  // result must report the name as the directory spells it.
  const BacklightResult result = WriteBacklight(BacklightWord::Pink, dir.path());
  ASSERT_TRUE(result.error.ok()) << result.error.reason;
  EXPECT_FALSE(result.created);
  EXPECT_EQ(result.fileName, "Gps.Gau");
  const InstrumentListing listing = ListInstrumentFiles(dir.path());
  EXPECT_EQ(listing.names, (std::vector<std::filesystem::path>{"Gps.Gau"}));
  // Offset 34465 lies within the 40000 bytes written above, so the word goes into the existing
  // contents.
  EXPECT_EQ(ReadFileBytes(dir / "Gps.Gau")[34465], 0x40);
}

// A file held by a writing run can be neither renamed over nor removed by another program,
// as an editor's save would: Windows refuses, and the run patches the file it has. (Wine
// says yes to both and leaves the file where it was.) Either way a run reports the file
// patched only where the name holds the patched file.
TEST(WindowsFileTest, AFileCannotBeReplacedOrRemovedWhileARunHasIt) {
  // Each way of interfering is tried at two moments, once the scan is done and again with the
  // write-back under way.
  const struct {
    const char* name;
    RunPoint when;
    bool replace;  // else removed
  } cases[] = {
      {"replaced by rename before the write-back", RunPoint::kScanned, true},
      {"replaced by rename during the write-back", RunPoint::kBetweenCalls, true},
      {"removed before the write-back", RunPoint::kScanned, false},
      {"removed during the write-back", RunPoint::kBetweenCalls, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "panel.gau";
    WriteFileBytes(file, SampleFile());
    WriteFileBytes(dir / "panel.new", {1, 2, 3});
    bool acted = false;
    RunControl control;
    // The run calls this at its various points, and a point may come round more than once. The
    // acted flag limits the interference to the first time the chosen point is reached.
    control.at = [&](RunPoint point) {
      if (point != c.when || acted) {
        return;
      }
      acted = true;
      (void)(c.replace ? ::MoveFileExW((dir / "panel.new").c_str(), file.c_str(),
                                       MOVEFILE_REPLACE_EXISTING)
                       : ::DeleteFileW(file.c_str()));
    };
    const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    const std::vector<std::uint8_t> patched = RunPlain(SampleFile(), TintOptions{}).bytes;
    if (report.outcome == RunOutcome::kPatched) {
      EXPECT_EQ(ReadFileBytes(file), patched);
    } else {
      // If the run does not claim success, the only other outcome allowed is kReplaced, and the
      // name must then not hold the patched bytes.
      EXPECT_EQ(report.outcome, RunOutcome::kReplaced) << report.reason;
      EXPECT_NE(ReadFileBytes(file), patched);
    }
  }
}

// The file's folder moved away during a run and another put under its name, holding a file of
// the same name: that one is never touched, and the file run on is as it was or patched. Before
// the write-back the name is seen to lead to another file. Where the system refuses to move a
// folder with a file open in it (Wine does not), the run patches the file.
TEST(WindowsFileTest, AFolderSwappedForAnotherDuringARunLeavesTheNewcomerAlone) {
  const std::vector<std::uint8_t> patched = RunPlain(SampleFile(), TintOptions{}).bytes;
  ASSERT_NE(patched, SampleFile());
  for (const RunPoint when : {RunPoint::kScanned, RunPoint::kBetweenCalls}) {
    SCOPED_TRACE(when == RunPoint::kScanned ? "before the write-back" : "during the write-back");
    TempDir dir;
    const auto panel = dir / "panel";
    const auto moved = dir / "moved";
    std::filesystem::create_directory(panel);
    WriteFileBytes(panel / "panel.gau", SampleFile());
    bool swapped = false;
    RunControl control;
    control.at = [&](RunPoint point) {
      if (point == when && !swapped && ::MoveFileExW(panel.c_str(), moved.c_str(), 0)) {
        swapped = true;
        std::filesystem::create_directory(panel);
        WriteFileBytes(panel / "panel.gau", SampleFile());
      }
    };
    const PatchReport report =
        PatchRun(panel / "panel.gau", TintOptions{}, RunMode::kWrite, control);
    if (!swapped) {
      EXPECT_EQ(report.outcome, RunOutcome::kPatched) << report.reason;
      EXPECT_EQ(ReadFileBytes(panel / "panel.gau"), patched);
      continue;
    }
    EXPECT_EQ(ReadFileBytes(panel / "panel.gau"), SampleFile());
    const std::vector<std::uint8_t> ran = ReadFileBytes(moved / "panel.gau");
    EXPECT_TRUE(ran == SampleFile() || ran == patched) << report.reason;
    if (report.outcome == RunOutcome::kPatched) {
      EXPECT_EQ(ran, patched);
    }
    if (when == RunPoint::kScanned) {
      EXPECT_EQ(report.outcome, RunOutcome::kReplaced) << report.reason;
      EXPECT_EQ(ran, SampleFile());
    }
  }
}

TEST(WindowsFileTest, StampChangesWhenAnotherProgramWrites) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, SampleFile());
  std::unique_ptr<File> f;
  // This handle stays open through both writes. It has to share writing, or the helper could not
  // open the file and would end with 3 instead of 0.
  ASSERT_TRUE(NativeFileSystem().Open(file, Access::kReadOnly, Creation::kMustExist, f).ok());
  FileStamp before;
  ASSERT_TRUE(f->Stamp(before).ok());
  EXPECT_EQ(before.length, static_cast<std::int64_t>(SampleFile().size()));
  ::Sleep(20);  // the write time's clock must move on
  // Writing at offset 0 replaces a byte in place, so the length stays and only the write time can
  // show the change.
  ASSERT_EQ(RunHolderToEnd(kHolder, L"write \"" + file.native() + L"\" 0"), 0);
  FileStamp rewritten;
  ASSERT_TRUE(f->Stamp(rewritten).ok());
  EXPECT_EQ(rewritten.length, before.length);
  EXPECT_NE(rewritten.modified, before.modified);
  // The offset equal to the length is one past the last byte, so this write makes the file one
  // byte longer.
  ASSERT_EQ(RunHolderToEnd(kHolder,
                           L"write \"" + file.native() + L"\" " + std::to_wstring(before.length)),
            0);
  FileStamp grown;
  ASSERT_TRUE(f->Stamp(grown).ok());
  EXPECT_EQ(grown.length, before.length + 1);
}

TEST(WindowsFileTest, TruncateShortensAndLengthens) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, PatternedBytes(100));
  std::unique_ptr<File> f;
  ASSERT_TRUE(NativeFileSystem().Open(file, Access::kReadWrite, Creation::kMustExist, f).ok());
  ASSERT_TRUE(f->Truncate(10).ok());
  std::int64_t length = 0;
  ASSERT_TRUE(f->Length(length).ok());
  EXPECT_EQ(length, 10);
  // Lengthening again after the cut must give zeros at offsets 10 and 11, not the pattern bytes
  // that stood there before.
  ASSERT_TRUE(f->Truncate(12).ok());
  ASSERT_TRUE(f->Close().ok());
  std::vector<std::uint8_t> expected = PatternedBytes(10);
  expected.resize(12, 0);
  EXPECT_EQ(ReadFileBytes(file), expected);
}

TEST(WindowsFileTest, OneFileUnderSeveralNamesHasOneIdentity) {
  TempDir dir;
  WriteFileBytes(dir / "a.gau", {1, 2});
  WriteFileBytes(dir / "b.gau", {1, 2});
  ASSERT_TRUE(::CreateHardLinkW((dir / "link.gau").c_str(), (dir / "a.gau").c_str(), nullptr));
  // The first four are the same file reached by its own name, another letter case, a path with a
  // dot in it and a hard link. b.gau has equal contents but is another file, so identity cannot
  // rest on the bytes.
  FileIdentity a, upper, dotted, link, b;
  ASSERT_TRUE(NativeFileSystem().IdentityOf(dir / "a.gau", a).ok());
  ASSERT_TRUE(NativeFileSystem().IdentityOf(dir / "A.GAU", upper).ok());
  ASSERT_TRUE(NativeFileSystem().IdentityOf(dir.path() / "." / "a.gau", dotted).ok());
  ASSERT_TRUE(NativeFileSystem().IdentityOf(dir / "link.gau", link).ok());
  ASSERT_TRUE(NativeFileSystem().IdentityOf(dir / "b.gau", b).ok());
  EXPECT_EQ(a, upper);
  EXPECT_EQ(a, dotted);
  EXPECT_EQ(a, link);
  EXPECT_NE(a, b);
  {
    // Asking needs no access to the contents: it works while the simulator holds the file.
    const HeldFile simulator(kHolder, "hold-exclusive", dir / "a.gau");
    ASSERT_TRUE(simulator.holding());
    FileIdentity held;
    EXPECT_TRUE(NativeFileSystem().IdentityOf(dir / "a.gau", held).ok());
    EXPECT_EQ(held, a);
  }
  // A device name is refused here too, with the same kind of error as an open gives.
  FileIdentity none;
  EXPECT_EQ(NativeFileSystem().IdentityOf(dir / "NUL", none).kind, FileErrorKind::kNotRegularFile);
}

// A name's identity as its folder looks it up (inside the folder held open, the folder's
// volume read once) is the identity of the file it names, as the file's open handle and a
// look-up by path give it, volume included; and it answers for the folder held, not for
// whatever takes the folder's name later.
TEST(WindowsFileTest, AFolderLooksUpANameInsideTheFolderItHolds) {
  TempDir dir;
  const auto panel = dir / "panel";
  std::filesystem::create_directory(panel);
  WriteFileBytes(panel / "a.gau", {1, 2});
  WriteFileBytes(panel / "b.gau", {1, 2});
  std::filesystem::create_directory(panel / "sub.gau");
  std::unique_ptr<Folder> folder;
  ASSERT_TRUE(NativeFileSystem().OpenFolder(panel, nullptr, folder).ok());
  FileIdentity byPath, named, open;
  ASSERT_TRUE(NativeFileSystem().IdentityOf(panel / "a.gau", byPath).ok());
  ASSERT_TRUE(folder->IdentityOf("a.gau", named).ok());
  std::unique_ptr<File> file;
  ASSERT_TRUE(folder->Open("a.gau", Access::kReadOnly, Creation::kMustExist, file).ok());
  ASSERT_TRUE(file->Identity(open).ok());
  file.reset();
  EXPECT_EQ(named, byPath);
  EXPECT_EQ(named, open);
  const struct {
    const char* name;
    FileErrorKind error;  // kNone: the identity of a.gau
  } cases[] = {
      {"A.GAU", FileErrorKind::kNone},
      {"a.gau.", FileErrorKind::kNone},  // Win32 drops a trailing dot: looked up by path
      {"sub.gau", FileErrorKind::kNotRegularFile},
      {"missing.gau", FileErrorKind::kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileIdentity identity;
    const FileError e = folder->IdentityOf(c.name, identity);
    EXPECT_EQ(e.kind, c.error) << e.reason;
    if (e.ok()) {
      EXPECT_EQ(identity, named);
    }
  }
  FileIdentity b;
  ASSERT_TRUE(folder->IdentityOf("b.gau", b).ok());
  EXPECT_NE(b, named);
  {
    // Asking needs no access to the contents: it works while the simulator holds the file.
    const HeldFile simulator(kHolder, "hold-exclusive", panel / "a.gau");
    ASSERT_TRUE(simulator.holding());
    FileIdentity held;
    EXPECT_TRUE(folder->IdentityOf("a.gau", held).ok());
    EXPECT_EQ(held, named);
  }
  // The folder moved away and another put under its name, with another a.gau in it.
  ASSERT_TRUE(::MoveFileExW(panel.c_str(), (dir / "moved").c_str(), 0));
  std::filesystem::create_directory(panel);
  WriteFileBytes(panel / "a.gau", {3, 4});
  FileIdentity after, newcomer;
  ASSERT_TRUE(folder->IdentityOf("a.gau", after).ok());
  ASSERT_TRUE(NativeFileSystem().IdentityOf(panel / "a.gau", newcomer).ok());
  EXPECT_EQ(after, named);
  EXPECT_NE(newcomer, named);
}

TEST(WindowsFileTest, LinkToAMissingFileIsNotFollowed) {
  TempDir dir;
  TempDir elsewhere;
  const auto link = dir / "gps.gau";
  const bool made = ::CreateSymbolicLinkW(link.c_str(), (elsewhere / "target.gau").c_str(),
                                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
  // GetFileAttributesW describes the link itself and does not follow it, so the missing target
  // does not matter, and the reparse point bit proves that a link was really made.
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  if (!made || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "no symbolic link could be made here (Wine's CreateSymbolicLinkW reports "
                    "success and makes nothing; Windows asks for developer mode or a privilege)";
  }
  // A plain create through the link would make target.gau in the other directory. The write must
  // refuse the link instead, and the last check looks for that stray file.
  const BacklightResult result = WriteBacklight(BacklightWord::Pink, dir.path());
  EXPECT_EQ(result.error.kind, FileErrorKind::kNotRegularFile);
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "target.gau"));
}

// Each length as the mapping meets it: room for the padding in the last page or not, a view
// that ends on the address space's granularity or not (then it is read instead).
TEST(WindowsFileTest, AFileIsMappedOrReadWithItsPaddingOfZeros) {
  constexpr std::size_t kPadding = 64;
  const struct {
    std::size_t length;
    bool mapped;
  } cases[] = {{1, true},     {4032, true},           {4033, false},
               {65536, true}, {3 * 65536 + 10, true}, {1 << 20, true}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const auto file = dir / ("panel" + std::to_string(c.length) + ".gau");
    WriteFileBytes(file, PatternedBytes(c.length));
    std::unique_ptr<File> f;
    ASSERT_TRUE(NativeFileSystem().Open(file, Access::kReadOnly, Creation::kMustExist, f).ok());
    const auto length = static_cast<std::int64_t>(c.length);
    FileImage mapped;
    EXPECT_EQ(f->Map(length, kPadding, Paging::kAsRead, mapped).ok(), c.mapped);
    FileImage image;
    ASSERT_TRUE(FileImage::Load(*f, length, kPadding, Paging::kAsRead, image).ok());
    std::vector<std::uint8_t> expected = PatternedBytes(c.length);
    expected.resize(c.length + kPadding, 0);
    EXPECT_TRUE(std::ranges::equal(image.Bytes(), expected));
    EXPECT_FALSE(image.CutShort());
  }
}

// Windows (and Wine) refuse to cut a file short while it is mapped: a run's image cannot lose
// its pages to another program's SetEndOfFile.
TEST(WindowsFileTest, AMappedFileCannotBeCutShort) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, PatternedBytes(100'000));
  std::unique_ptr<File> reader;
  ASSERT_TRUE(NativeFileSystem().Open(file, Access::kReadOnly, Creation::kMustExist, reader).ok());
  {
    FileImage image;
    ASSERT_TRUE(reader->Map(100'000, 64, Paging::kAsRead, image).ok());
    const HANDLE other =
        ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at{};
    at.QuadPart = 10;
    EXPECT_FALSE(::SetFilePointerEx(other, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(other));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_USER_MAPPED_FILE));
    ::CloseHandle(other);
    EXPECT_EQ(image.Bytes()[99'999], PatternedBytes(100'000)[99'999]);
  }
  ASSERT_TRUE(reader->Close().ok());
  EXPECT_EQ(std::filesystem::file_size(file), 100'000u);
}

// A page of a mapped image that cannot come in (a disk or share gone, or the file cut by
// Wine's host, which Wine reports as an access violation: made here by taking the page's
// access away) reads as zeros, and the image says it was cut short, instead of the program
// ending.
TEST(WindowsFileTest, APageThatCannotComeInReadsAsZeros) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  const std::vector<std::uint8_t> bytes = PatternedBytes(3 * 65536);
  WriteFileBytes(file, bytes);
  std::unique_ptr<File> f;
  ASSERT_TRUE(NativeFileSystem().Open(file, Access::kReadOnly, Creation::kMustExist, f).ok());
  FileImage image;
  ASSERT_TRUE(f->Map(3 * 65536, 64, Paging::kAsRead, image).ok());
  const volatile std::uint8_t* at = image.Bytes().data();
  ASSERT_EQ(at[70'000], bytes[70'000]);
  DWORD was = 0;
  ASSERT_TRUE(::VirtualProtect(const_cast<std::uint8_t*>(at + 65536), 4096, PAGE_NOACCESS, &was));
  EXPECT_EQ(at[65536 + 5], 0);
  EXPECT_TRUE(image.CutShort());
  EXPECT_EQ(at[0], 0);  // the whole view is zeros now
  EXPECT_EQ(at[3 * 65536 + 63], 0);
  image = FileImage();
  EXPECT_EQ(ReadFileBytes(file), bytes);
}

}  // namespace
}  // namespace gau::test
