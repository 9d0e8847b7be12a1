// Waiting out another program's momentary hold on a file.
//
// Virus scanners, indexers and backup agents open a file for a moment right
// after it changes; on Windows an open, delete, rename or copy that meets
// such a hold fails with a sharing violation, a lock violation or access
// denied. The Win32 file system retries exactly those errors: it calls
// WaitBeforeRetry after each failed attempt and tries again while it says
// so. The waits grow by kFileRetryStepMs each time (25 ms, 50 ms, ...), at
// most kFileRetryWaits of them: about 2 s in all, after which the operation
// fails with the error it met. POSIX has no such holds and never waits.
//
// The first wait of an operation appends one line to the message log
// (message_box.h), "waiting for '<path>': held by another program (<operation>)",
// so a run that was slowed, or failed, says why.
#pragma once

#include <functional>
#include <string>

namespace platform {

inline constexpr int kFileRetryWaits = 12;
inline constexpr int kFileRetryStepMs = 25;

// Called by an operation whose attempt number `attempt` (0 for the first)
// met a transient hold. Sleeps (attempt + 1) * kFileRetryStepMs and returns
// true while waits remain; returns false at once when they are spent.
bool WaitBeforeRetry(const char* operation, const std::string& path, int attempt);

// Called before each wait with the same arguments, after the log line; for
// tests that release a hold once an operation has met it. nullptr removes it.
using FileRetryObserver =
    std::function<void(const char* operation, const std::string& path, int attempt)>;
void SetFileRetryObserver(FileRetryObserver observer);

}  // namespace platform
