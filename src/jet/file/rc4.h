// RC4 stream cipher, as Jet uses it to mask the header page's key region
// and, in encoded databases, every page after the first.
#pragma once

#include <cstdint>
#include <span>

namespace jet {

// XORs data in place with the RC4 key stream of key.
// REQUIRES: key is 1..256 bytes.
void Rc4Apply(std::span<const uint8_t> key, std::span<uint8_t> data);

}  // namespace jet
