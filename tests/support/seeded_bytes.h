// Test bytes that are the same on every run: a header only, so that every
// test binary (the Windows ones too) can use it without linking the
// process helpers of test_files.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_files {

// `size` bytes of a linear congruential sequence started from `seed`: the
// same bytes for the same seed, different ones for neighbouring seeds.
inline std::string SeededBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

}  // namespace test_files
