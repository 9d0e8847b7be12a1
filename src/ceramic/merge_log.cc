#include "ceramic/merge_log.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <span>

#include "db/ado_database.h"
#include "db/ado_recordset.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace ceramic {

namespace {

constexpr char kTimestampFormat[] = "%Y-%m-%dT%H:%M:%SZ";

std::string UtcTimestamp() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &now);
#else
  gmtime_r(&now, &tm);
#endif
  char buffer[32];
  std::strftime(buffer, sizeof buffer, kTimestampFormat, &tm);
  return buffer;
}

}  // namespace

void AppendLogLine(const std::string& text) {
  const std::string& path = platform::GetMessageOptions().log_path;
  if (path.empty()) return;
  const std::string line =
      platform::FormatLogLine(UtcTimestamp(), platform::ApplicationTitle(), text);
  platform::FileSystem* fs = platform::FileSystem::Default();
  std::unique_ptr<platform::RandomAccessFile> file;
  platform::Status s = fs->Open(path, platform::OpenMode::kReadWrite, &file);
  if (s.code() == platform::StatusCode::kNotFound) {
    s = fs->Open(path, platform::OpenMode::kCreateNew, &file);
  }
  if (!s.ok()) return;
  uint64_t size = 0;
  if (!file->Size(&size).ok()) return;
  file->WriteAt(size, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(line.data()),
                                               line.size()));
}

void LogFailedStatement(const db::CADODataBase& database, const std::string& statement) {
  AppendLogLine("statement failed: " + statement + ": " + database.GetLastErrorText());
}

void LogFailedCommit(const db::CADORecordset& recordset) {
  AppendLogLine("commit failed: " + recordset.GetLastErrorText());
}

}  // namespace ceramic
