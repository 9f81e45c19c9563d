// gaulight's UTF-8 output on a Windows console, written as UTF-16 whole characters at a time;
// what it says to a console of its own.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>

#include "gaulight/console_win32.h"
#include "gaulight/output.h"
#include "shared/file/directory.h"

namespace gau {

namespace {

// Gathers UTF-8 and writes whole characters to the console as UTF-16; a character split
// across two writes waits for its last bytes.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      pending_ += static_cast<char>(c);
      if (c == '\n') {
        return Flush() ? c : traits_type::eof();
      }
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    return Flush() ? n : 0;
  }

  int sync() override { return Flush() ? 0 : -1; }

 private:
  // The length of pending_ that ends on a character boundary.
  std::size_t CompleteLength() const {
    std::size_t end = pending_.size();
    std::size_t back = 0;
    while (back < 3 && back < end &&
           (static_cast<unsigned char>(pending_[end - 1 - back]) & 0xC0) == 0x80) {
      ++back;
    }
    if (back < end) {
      const auto lead = static_cast<unsigned char>(pending_[end - 1 - back]);
      const std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (want > back + 1) {
        end -= back + 1;  // the last character is not all there yet
      }
    }
    return end;
  }

  bool Flush() {
    const std::size_t n = CompleteLength();
    if (n == 0) {
      return true;
    }
    const int wide =
        ::MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(n), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(wide > 0 ? wide : 0), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(n), text.data(), wide);
    pending_.erase(0, n);
    DWORD done = 0;
    std::size_t at = 0;
    while (at < text.size()) {
      if (!::WriteConsoleW(console_, text.data() + at, static_cast<DWORD>(text.size() - at), &done,
                           nullptr) ||
          done == 0) {
        return false;
      }
      at += done;
    }
    return true;
  }

  HANDLE console_;
  std::string pending_;
};

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

// Puts the stream back on its own buffer when the program ends, before the library's last
// flush of the standard streams, so that no stream is left pointing at a destroyed buffer.
class ConsoleStream {
 public:
  ConsoleStream(std::ostream& stream, HANDLE console)
      : stream_(stream), buffer_(console), original_(stream.rdbuf(&buffer_)) {}
  ~ConsoleStream() {
    stream_.flush();
    stream_.rdbuf(original_);
  }
  ConsoleStream(const ConsoleStream&) = delete;
  ConsoleStream& operator=(const ConsoleStream&) = delete;

 private:
  std::ostream& stream_;
  ConsoleBuffer buffer_;
  std::streambuf* original_;
};

// The folder of the running program, as it may be typed after "cd /d".
std::filesystem::path ProgramFolder() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) {
      return {};
    }
    if (n < name.size()) {
      name.resize(n);
      return std::filesystem::path(name).parent_path();
    }
    name.resize(name.size() * 2);  // cut short: try again with room for more
  }
}

// Any key but a lone Shift, Ctrl or Alt, as "press any key" means.
void WaitForAKey(HANDLE input) {
  for (;;) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &read)) {
      return;
    }
    if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
      const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
      if (key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU) {
        return;
      }
    }
  }
}

}  // namespace

bool ExplainToALoneConsole(std::size_t arguments) {
  if (arguments != 0) {
    return false;  // asked for something: never waits
  }
  DWORD processes[2] = {};
  const DWORD count = ::GetConsoleProcessList(processes, 2);
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (!ExplainsAndWaits(arguments, count, IsConsole(input))) {
    return false;
  }
  // In place of the program's path, which says nothing to the user.
  ::SetConsoleTitleW(kLoneConsoleTitle);
  WriteOut(
      "gaulight is a command-line program: it works in a command prompt, told what to\n"
      "do by a command such as \"gaulight tint --color white *.gau\".\n"
      "\n"
      "To open a command prompt in this folder, type cmd in the address bar of this\n"
      "folder's window and press Enter (Windows 7 and later); or open the Start menu,\n"
      "choose Run..., type cmd, press Enter, and type:\n"
      "    cd /d \"" +
      DisplayName(ProgramFolder()) +
      "\"\n"
      "There \"gaulight --help\" lists its commands; README.txt tells more.\n"
      "tintgau.exe and navglow.exe do the same work in windows of their own.\n"
      "\n"
      "Press any key to close this window.\n");
  (void)FinishOutput();
  WaitForAKey(input);
  return true;
}

void WriteUtf8ToConsoles() {
  // Also for the C runtime's own output, should anything print through it.
  ::SetConsoleOutputCP(CP_UTF8);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  // Pipes and files get the UTF-8 bytes unchanged.
  if (IsConsole(out)) {
    static ConsoleStream console(std::cout, out);
  }
  if (IsConsole(err)) {
    static ConsoleStream console(std::cerr, err);
  }
}

}  // namespace gau
