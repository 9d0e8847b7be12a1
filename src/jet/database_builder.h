// CreateDatabase: a new, empty Jet 4 file.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "platform/status.h"

namespace jet {

struct CreateDatabaseOptions {
  // Database password (UTF-8, at most 20 UTF-16 code units); empty: none.
  std::string password;
  // File system to write through; nullptr: platform::FileSystem::Default().
  platform::FileSystem* file_system = nullptr;
};

// Writes a new empty database at path. AlreadyExists when the name is taken.
platform::Status CreateDatabase(const std::string& path, const CreateDatabaseOptions& options);

}  // namespace jet
