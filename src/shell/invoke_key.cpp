/*
 * Makes a random key as printable text and compares such keys. invoke_key_make() draws 16 bytes
 * and passes them to z85_encode(), which accepts them since 16 is a multiple of 4.
 */
#include "shell/invoke_key.h"

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace tk {

namespace {
constexpr char kZ85Alphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

Result<std::string> z85_encode(std::span<const uint8_t> bytes) {
    if (bytes.size() % 4 != 0) return fail("Z85 hanya menyandikan kelipatan 4 bita");
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t value = (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) |
                         (uint32_t{bytes[i + 2]} << 8) | uint32_t{bytes[i + 3]};
        char group[5];
        // The remainder gives the last digit first, so the group is filled from its end. Five
        // digits are enough: 85^5 is 4,437,053,125, above the 2^32 values of four bytes.
        for (int d = 4; d >= 0; --d) {
            group[d] = kZ85Alphabet[value % 85];
            value /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

Result<std::string> invoke_key_make() {
    std::array<uint8_t, 16> raw{};
    if (getentropy(raw.data(), raw.size()) != 0)
        return fail(fmt::format("Sumber acak sistem gagal: {}", std::strerror(errno)));
    return z85_encode(raw);
}

bool invoke_key_equal(const std::string& a, const std::string& b) {
    // sodium_memcmp reads the same number of bytes from both sides, so unequal lengths must stop
    // here.
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tk
