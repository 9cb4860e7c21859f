#include "gui/id.h"

#include "base/fnv1a.h"

namespace gui {

std::uint64_t Id::hash_text(std::string_view text) {
    // FNV-1a, then length-mixed so that "ab" + "c" and "a" + "bc" salts differ once combined.
    return base::fnv1a64(text) ^ (std::uint64_t(text.size()) << 56);
}

std::uint64_t Id::mix(std::uint64_t a, std::uint64_t b) {
    // splitmix64 finaliser over the pair: stable across runs and platforms.
    std::uint64_t z = a * 0x9e3779b97f4a7c15ull + b + 0x632be59bd9b4e019ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return z == 0 ? 1 : z;
}

}  // namespace gui
