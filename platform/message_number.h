// Numbers of named messages: every process derives the same number from the same name.
#pragma once

#include <cstdint>
#include <string_view>

namespace kx::platform {

// 32-bit FNV-1a hash of the bytes of `text`.
constexpr uint32_t fnv1a32(std::string_view text) {
    uint32_t h = 2166136261u;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

// Message number of `name`: 0xC000 + (FNV-1a of the name mod 0x4000), in 0xC000..0xFFFF.
constexpr uint32_t messageNumber(std::string_view name) {
    return 0xC000u + fnv1a32(name) % 0x4000u;
}

}  // namespace kx::platform
