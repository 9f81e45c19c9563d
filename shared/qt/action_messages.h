// What a Qt window tells the user after an action (a tint run, a backlight write).
#pragma once

#include <QString>
#include <functional>

#include "shared/file/action_messages.h"

namespace gau::qt {

// Where a message goes: a message box, or what a test puts there.
using MessageSink = std::function<void(const QString& message)>;

// Tells `messages`, each where not empty, in their order: the information and then the note
// to `inform`, the warning to `warn` in between. The offer is left out: these programs have
// no start again as administrator.
void ShowActionMessages(const ActionMessages& messages, const MessageSink& inform,
                        const MessageSink& warn);

}  // namespace gau::qt
