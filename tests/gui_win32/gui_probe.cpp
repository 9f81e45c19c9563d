// Looks at the windows of another program as the tests need, and holds files open as the
// simulator does. Prints UTF-8 on standard output; exit status 0 when the question could be
// answered.
//   gui_probe text CLASS ID          caption of a control (ID 0: of the window)
//   gui_probe window CLASS           visible flag, client size and style of the window
//   gui_probe position CLASS         the window's top-left corner on the screen
//   gui_probe items CLASS ID         the names in a list box, one a line
//   gui_probe point CLASS ID [ROW]   screen point at the middle of a control or list row
//   gui_probe focus CLASS            ID of the control that has the focus
//   gui_probe close CLASS            asks the window to close (WM_CLOSE)
//   gui_probe dialog                 title and texts of the message box shown
//   gui_probe wait CLASS SECONDS [gone]   until the window exists (or is gone)
//   gui_probe hold FILE READY SECONDS     keeps FILE open without write sharing until
//                                          READY is removed (at most SECONDS)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"hold" && argc == 5) {
    return Hold(argv[2], argv[3], argv[4]);
  }
  if (command == L"wait" && argc >= 4) {
    return Wait(argv[2], argv[3], argc > 4 && std::wstring(argv[4]) == L"gone");
  }
  if (command == L"dialog") {
    return Dialog();
  }
  if (argc < 3) {
    return 2;
  }
  HWND window = Window(argv[2]);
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
  HWND control = argc > 3 ? Control(argv[2], argv[3]) : nullptr;
  if (control == nullptr) {
    return 1;
  }
  if (command == L"text") {
    return Text(control);
  }
  if (command == L"items") {
    return Items(control);
  }
  if (command == L"point") {
    return Point(control, argc > 4 ? argv[4] : nullptr);
  }
  return 2;
}
