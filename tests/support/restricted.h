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

}  // namespace gau::test
