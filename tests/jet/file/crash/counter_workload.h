// The counter workload of the pager's crash tests: commit i writes the
// number i into a few places of a few pages (and now and then appends a
// page), so the file after any number of commits is known exactly and a mix
// of two commits shows up as a wrong number somewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/file/pager.h"
#include "platform/status.h"

namespace jet_crash {

inline constexpr uint32_t kPageSize = 4096;
inline constexpr uint32_t kInitialPages = 8;
// The workload stops appending pages at this many.
inline constexpr uint32_t kMaxPages = 40;

// The file before any commit: kInitialPages pages, page p filled with byte p.
std::vector<uint8_t> InitialFile();

// Runs commit i (i >= 1) in the pager's running transaction (writes only;
// the caller begins and commits).
platform::Status WriteCommit(jet::Pager* pager, uint32_t i);

// The file image after commits 1..n, built on `image` which holds the file
// after commits 1..from (from < n). Start with InitialFile() and from = 0.
void ApplyCommits(std::vector<uint8_t>* image, uint32_t from, uint32_t n);

// The number of the last commit whose counter page 1 holds (0: none).
uint32_t LastCommitIn(const std::vector<uint8_t>& image);

// Reads the whole file through a pager opened read-only on fs (which
// applies a pending log first).
platform::Status ReadThroughPager(platform::FileSystem* fs, const std::string& path,
                                  std::vector<uint8_t>* image);

// A new empty folder for one test's files (under the system's temporary
// folder), and whole-file helpers for the tests.
std::string NewTestFolder(const std::string& tag);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadWholeFile(const std::string& path);

}  // namespace jet_crash
