// Makes a Windows console show gaulight's UTF-8 text whatever its code page.
#pragma once

namespace gau {

// Standard output and error that are a console get the program's UTF-8 text as UTF-16
// through WriteConsoleW, which shows every character whatever the console's code page;
// pipes and files keep the UTF-8 bytes. Call once, before anything is printed.
void WriteUtf8ToConsoles();

}  // namespace gau
