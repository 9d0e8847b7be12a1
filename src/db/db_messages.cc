/*
 * Sends each database message to a process-wide replaceable function while one is set, and
 * otherwise converts the icon to the platform's enum and opens its message box.
 */
#include "db/db_messages.h"

#include <utility>

#include "platform/message_box.h"

namespace db {
namespace {

MessageSink& Sink() {
  static MessageSink sink;
  return sink;
}

}  // namespace

void ShowDbMessage(const std::string& text, MessageIcon icon) {
  if (Sink()) {
    Sink()(text, icon);
    return;
  }
  platform::ShowMessage(text, icon == MessageIcon::kError ? platform::MessageIcon::kError
                                                         : platform::MessageIcon::kNone);
}

void SetMessageSink(MessageSink sink) { Sink() = std::move(sink); }

}  // namespace db
