// What a window tells the user after an action (a tint run, a backlight write), in message
// boxes, with the offer to start again as administrator.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "shared/file/action_messages.h"
#include "shared/file/start_request.h"

namespace gau::win32 {

// Shows `messages`, each in a box titled `caption` and where not empty, in their order: the
// information; the warning, with what the user can do about refused rights and the offer
// after it where there is an offer, and on Yes the
// program started again as administrator with `again` (its folder and the request refused);
// then the note. A start that is itself that start again (`again` null) offers nothing: it
// says that it was refused too, so that the offer never comes round again. True when the
// program has started again and this one is to end (the note is then left out).
bool ShowActionMessages(HWND owner, const wchar_t* caption, const StartRequest* again,
                        const ActionMessages& messages);

}  // namespace gau::win32
