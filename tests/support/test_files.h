// Files, shell commands and seeded bytes for the tests that run programs:
// the end-to-end cases and the restores under faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "seeded_bytes.h"

namespace test_files {

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Writes `bytes` as the whole file, making its folders first.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// Exit status and standard output of a `sh -c` command (-1 when it did not
// exit normally).
std::pair<int, std::string> Shell(const std::string& command);
// Whether `program` is on the PATH.
bool Have(const std::string& program);
// `text` quoted for sh: in single quotes, each quote written as '\''.
std::string ShellQuote(const std::string& text);

// A positive integer from the environment, else `fallback`.
int EnvInt(const char* name, int fallback);

// A REGEDIT4 registry file whose branch `branch` locates the ceramic
// product folder and, when not empty, the general one.
std::string RegistryText(const std::string& branch, const std::string& ceramic_location,
                         const std::string& general_location);

}  // namespace test_files
