#include "platform/file_retry.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/message_box.h"

namespace platform {

namespace {

std::mutex g_observer_mutex;
FileRetryObserver& Observer() {
  static FileRetryObserver* observer = new FileRetryObserver();
  return *observer;
}

// Set while this thread writes the log line: the log's own open may meet a
// hold too, and must not log about it.
thread_local bool t_logging = false;

}  // namespace

bool WaitBeforeRetry(const char* operation, const std::string& path, int attempt) {
  if (attempt >= kFileRetryWaits) return false;
  if (attempt == 0 && !t_logging) {
    t_logging = true;
    LogLine("waiting for '" + path + "': held by another program (" + operation + ")");
    t_logging = false;
  }
  FileRetryObserver observer;
  {
    std::lock_guard<std::mutex> lock(g_observer_mutex);
    observer = Observer();
  }
  if (observer) observer(operation, path, attempt);
  std::this_thread::sleep_for(std::chrono::milliseconds((attempt + 1) * kFileRetryStepMs));
  return true;
}

void SetFileRetryObserver(FileRetryObserver observer) {
  std::lock_guard<std::mutex> lock(g_observer_mutex);
  Observer() = std::move(observer);
}

}  // namespace platform
