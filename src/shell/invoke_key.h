// The per-process key that every IPC request from the window must carry.
// Only the bridge script injected by the shell knows it, so a page that did
// not get the script (a remote page, an injected frame) cannot call the core.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "lib/error.h"

namespace tk {

// ZeroMQ's base-85 text: each group of 4 bytes, read big-endian, becomes 5
// characters, most significant first. The length must be a multiple of 4.
Result<std::string> z85_encode(std::span<const uint8_t> bytes);

// 16 bytes from the system's random source, as 20 characters of Z85.
Result<std::string> invoke_key_make();

// Compares in time independent of where the texts differ.
bool invoke_key_equal(const std::string& a, const std::string& b);

}  // namespace tk
