// Running a test where a file cannot be written, a file may not grow, or a file system is small.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace gau::test {

// Runs `body` where `file` cannot be opened for writing, also when the tests run as root
// (where permission bits do not stop a write): the file is made read-only and, as root, the
// body runs in a child process that has dropped to an unprivileged user. The body's return
// value is its verdict (true: as expected). When neither way is open, `skipReason` says why
// and the result is false.
bool RunWhereUnwritable(const std::filesystem::path& file, const std::function<bool()>& body,
                        std::string& skipReason);

// The reason a writing open of such a file gives: the system's words on POSIX, the file
// layer's own words for the read-only attribute on Windows.
std::string UnwritableReason();

// Runs `body` in a child process whose writes beyond byte offset `limit` of any file fail
// (as on a full disk). The body's return value is its verdict.
bool RunWithFileSizeLimit(long limit, const std::function<bool()>& body);

// Why RunWithFileSizeLimit cannot be used on this system, or empty when it can.
std::string FileSizeLimitUnavailable();

// Runs `body` in a child process that sees a fresh, empty file system of `bytes` bytes (a
// tmpfs in a mount namespace of its own) at `dir`, to fill up as a full disk would be; the
// parent and other processes never see it. The body's return value is its verdict. Where no
// such namespace can be made (Linux without user namespaces, other systems), `skipReason`
// says why and the result is false.
bool RunOnASmallFileSystem(const std::filesystem::path& dir, std::size_t bytes,
                           const std::function<bool()>& body, std::string& skipReason);

// Runs `body` in a child process that sees, at `dir`, a fresh ext4 file system of `bytes`
// bytes with blocks of `blockSize` bytes, made in an image on a loop device in a mount
// namespace of its own. Where that cannot be done (it needs root, mkfs.ext4 and loop
// devices), `skipReason` says why and the result is false.
bool RunOnAnExt4Image(const std::filesystem::path& dir, std::size_t bytes, int blockSize,
                      const std::function<bool()>& body, std::string& skipReason);

}  // namespace gau::test
