/*
 * Returns NotSupported for whatever path it gets, touching no file and ignoring the options.
 */
#include "jet/database_builder.h"

namespace jet {

platform::Status CreateDatabase(const std::string& path, const CreateDatabaseOptions&) {
  return platform::Status::NotSupported(path + ": creating databases is not available yet");
}

}  // namespace jet
