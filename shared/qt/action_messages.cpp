// The messages after a Qt window's action, in their one order.
#include "shared/qt/action_messages.h"

#include "shared/qt/layout_widgets.h"

namespace gau::qt {

void ShowActionMessages(const ActionMessages& messages, const MessageSink& inform,
                        const MessageSink& warn) {
  if (!messages.information.empty()) {
    inform(ToQString(messages.information));
  }
  if (!messages.warning.empty()) {
    warn(ToQString(messages.warning));
  }
  if (!messages.note.empty()) {
    inform(ToQString(messages.note));
  }
}

}  // namespace gau::qt
