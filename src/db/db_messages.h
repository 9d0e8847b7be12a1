// The message boxes of the database layer, with or without the error icon.
//
// The layer shows a few fixed texts and the error texts of failed opens.
// They go to the platform's message box; a test installs a sink to see
// each text and icon instead.
#pragma once

#include <functional>
#include <string>

namespace db {

enum class MessageIcon { kNone, kError };

// Shows `text` (UTF-8) in the application's message box.
void ShowDbMessage(const std::string& text, MessageIcon icon);

// Replaces where the messages go; an empty function restores the message box.
using MessageSink = std::function<void(const std::string& text, MessageIcon icon)>;
void SetMessageSink(MessageSink sink);

}  // namespace db
