// Looks at the windows of another program as the tests need, and holds files open as the
// simulator does. Prints UTF-8 on standard output; exit status 0 when the question could be
// answered.
//   gui_probe text CLASS ID          caption of a control (ID 0: of the window)
//   gui_probe window CLASS           visible flag, client size and style of the window
//   gui_probe position CLASS         the window's top-left corner on the screen
//   gui_probe items CLASS ID         the names in a list box, one a line
//   gui_probe point CLASS ID [ROW]   screen point at the middle of a control or list row
//   gui_probe rect CLASS ID          a control's left,top,width,height in the client area
//   gui_probe focus CLASS            ID of the control that has the focus
//   gui_probe close CLASS            asks the window to close (WM_CLOSE)
//   gui_probe dialog                 title and texts of the message box shown
//   gui_probe wait CLASS SECONDS [gone]   until the window exists (or is gone)
//   gui_probe selected CLASS ID      the row selected in a list box (-1: none)
//   gui_probe hold FILE READY SECONDS     keeps FILE open without write sharing until
//                                          READY is removed (at most SECONDS)
//   gui_probe serve                  reads the questions above from standard input, one a
//                                    line (UTF-8, words apart by spaces), and answers each
//                                    with its lines and then "= STATUS": many questions, one
//                                    Wine program
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

void Print(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  bytes += '\n';
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

HWND Window(const wchar_t* className) {
  return FindWindowW(className, nullptr);
}

HWND Control(const wchar_t* className, const wchar_t* id) {
  HWND window = Window(className);
  if (window == nullptr) {
    return nullptr;
  }
  const int number = std::wcstol(id, nullptr, 10);
  return number == 0 ? window : GetDlgItem(window, number);
}

int Text(HWND control) {
  wchar_t text[512] = {};
  SendMessageW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
  Print(text);
  return 0;
}

int Describe(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  const auto style = static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE));
  wchar_t line[128];
  std::swprintf(line, 128, L"visible=%d client=%ldx%ld style=0x%08lx",
                IsWindowVisible(window) ? 1 : 0, client.right, client.bottom, style);
  Print(line);
  return 0;
}

int Items(HWND list) {
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    Print(text);
  }
  return 0;
}

int Point(HWND control, const wchar_t* row) {
  RECT client{};
  GetClientRect(control, &client);
  POINT point{client.right / 2, client.bottom / 2};
  if (row != nullptr) {
    const auto height = static_cast<int>(SendMessageW(control, LB_GETITEMHEIGHT, 0, 0));
    const auto top = static_cast<int>(SendMessageW(control, LB_GETTOPINDEX, 0, 0));
    point = {client.right / 4,
             (static_cast<int>(std::wcstol(row, nullptr, 10)) - top) * height + height / 2};
  }
  ClientToScreen(control, &point);
  wchar_t line[64];
  std::swprintf(line, 64, L"%ld %ld", point.x, point.y);
  Print(line);
  return 0;
}

int Selected(HWND list) {
  Print(std::to_wstring(SendMessageW(list, LB_GETCURSEL, 0, 0)));
  return 0;
}

int Focus(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ||
      info.hwndFocus == nullptr) {
    Print(L"none");
    return 0;
  }
  Print(std::to_wstring(GetDlgCtrlID(info.hwndFocus)));
  return 0;
}

BOOL CALLBACK PrintChildText(HWND child, LPARAM) {
  wchar_t text[512] = {};
  if (GetWindowTextW(child, text, 512) > 0) {
    Print(text);
  }
  return TRUE;
}

int Dialog() {
  HWND box = FindWindowW(L"#32770", nullptr);
  if (box == nullptr) {
    return 1;
  }
  Text(box);
  EnumChildWindows(box, PrintChildText, 0);
  return 0;
}

int Wait(const wchar_t* className, const wchar_t* seconds, bool gone) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(std::wcstol(seconds, nullptr, 10)) * 1000;
  for (;;) {  // looks once at least, also for no time at all
    if ((Window(className) != nullptr) != gone) {
      return 0;
    }
    if (GetTickCount() >= end) {
      return 1;
    }
    Sleep(50);
  }
}

int Hold(const wchar_t* file, const wchar_t* ready, const wchar_t* seconds) {
  // Read sharing only, as a program that has the file loaded keeps it.
  HANDLE held = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    return 1;
  }
  HANDLE flag =
      CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (flag != INVALID_HANDLE_VALUE) {
    CloseHandle(flag);
  }
  const DWORD end = GetTickCount() + static_cast<DWORD>(std::wcstol(seconds, nullptr, 10)) * 1000;
  while (GetTickCount() < end && GetFileAttributesW(ready) != INVALID_FILE_ATTRIBUTES) {
    Sleep(50);
  }
  CloseHandle(held);
  return 0;
}

int Ask(const std::vector<std::wstring>& words) {
  const std::size_t count = words.size();
  const std::wstring command = count > 0 ? words[0] : L"";
  if (command == L"hold" && count == 4) {
    return Hold(words[1].c_str(), words[2].c_str(), words[3].c_str());
  }
  if (command == L"wait" && count >= 3) {
    return Wait(words[1].c_str(), words[2].c_str(), count > 3 && words[3] == L"gone");
  }
  if (command == L"dialog") {
    return Dialog();
  }
  if (count < 2) {
    return 2;
  }
  HWND window = Window(words[1].c_str());
  if (window == nullptr) {
    return 1;
  }
  if (command == L"window") {
    return Describe(window);
  }
  if (command == L"close") {
    return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (command == L"position") {
    RECT rect{};
    GetWindowRect(window, &rect);
    Print(std::to_wstring(rect.left) + L"," + std::to_wstring(rect.top));
    return 0;
  }
  if (command == L"focus") {
    return Focus(window);
  }
  HWND control = count > 2 ? Control(words[1].c_str(), words[2].c_str()) : nullptr;
  if (control == nullptr) {
    return 1;
  }
  if (command == L"text") {
    return Text(control);
  }
  if (command == L"items") {
    return Items(control);
  }
  if (command == L"selected") {
    return Selected(control);
  }
  if (command == L"point") {
    return Point(control, count > 3 ? words[3].c_str() : nullptr);
  }
  if (command == L"rect") {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    Print(std::to_wstring(rect.left) + L"," + std::to_wstring(rect.top) + L"," +
          std::to_wstring(rect.right - rect.left) + L"," + std::to_wstring(rect.bottom - rect.top));
    return 0;
  }
  return 2;
}

std::vector<std::wstring> Words(const std::string& utf8) {
  std::vector<std::wstring> words;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const std::size_t end = std::min(utf8.find(' ', at), utf8.size());
    if (end > at) {
      const std::string word = utf8.substr(at, end - at);
      const int size =
          MultiByteToWideChar(CP_UTF8, 0, word.data(), static_cast<int>(word.size()), nullptr, 0);
      std::wstring wide(static_cast<std::size_t>(size), L'\0');
      MultiByteToWideChar(CP_UTF8, 0, word.data(), static_cast<int>(word.size()), wide.data(),
                          size);
      words.push_back(wide);
    }
    at = end + 1;
  }
  return words;
}

int Serve() {
  char line[4096];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    std::string question(line);
    while (!question.empty() && (question.back() == '\n' || question.back() == '\r')) {
      question.pop_back();
    }
    std::printf("= %d\n", Ask(Words(question)));
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Plain line ends, as the tests read them.
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc == 2 && std::wstring(argv[1]) == L"serve") {
    return Serve();
  }
  return Ask(std::vector<std::wstring>(argv + 1, argv + argc));
}
