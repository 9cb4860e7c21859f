#include "quova/app/views/studio/strip_set.h"

#include <random>

namespace quova_app_views_studio {
namespace {

// Seeded once per process so that cache keys cannot be chosen to collide.
std::uint64_t process_seed() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }();
    return seed;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdULL;
}

}  // namespace

std::size_t StripKeyHash::operator()(const StripKey& key) const {
    std::uint64_t h = process_seed();
    h = mix(h, key.revision);
    h = mix(h, (std::uint64_t{key.first_column} << 32) | key.last_column);
    h = mix(h, key.bucket);
    return static_cast<std::size_t>(h);
}

}  // namespace quova_app_views_studio
