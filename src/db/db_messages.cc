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
  // The platform's message box has one look; the icon is not passed on.
  platform::ShowMessage(text);
}

void SetMessageSink(MessageSink sink) { Sink() = std::move(sink); }

}  // namespace db
