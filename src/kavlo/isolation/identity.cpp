#include "kavlo/isolation/identity.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "base/siphash.h"

namespace kavlo_isolation::identity {

namespace {

std::atomic<std::uint64_t> g_nonce_counter{0};

struct ThreadKeys {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

ThreadKeys draw_keys() {
    std::uint64_t keys[2] = {0, 0};
    auto* bytes = reinterpret_cast<std::uint8_t*>(keys);
    std::size_t filled = 0;
    while (filled < sizeof(keys)) {
        const ssize_t got = getrandom(bytes + filled, sizeof(keys) - filled, 0);
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    if (filled < sizeof(keys)) {
        // No random source: the clock and the thread's own address still differ between threads and runs.
        keys[0] ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        keys[1] ^= reinterpret_cast<std::uintptr_t>(&filled);
    }
    return {keys[0], keys[1]};
}

/// The thread's keys; the first grows by one for every hasher made from them.
ThreadKeys& thread_keys() {
    thread_local ThreadKeys keys = draw_keys();
    return keys;
}

}  // namespace

Nonce fresh_nonce() {
    for (;;) {
        const auto pid = static_cast<std::uint64_t>(getpid());
        const std::uint64_t counter = g_nonce_counter.fetch_add(1, std::memory_order_relaxed);
        Nonce nonce{};
        for (std::uint64_t i = 0; i < 4; ++i) {
            ThreadKeys& keys = thread_keys();
            base::SipHasher<1, 3> hasher(keys.k0, keys.k1);
            keys.k0 += 1;
            hasher.update_u64(pid).update_u64(counter).update_u64(i);
            const std::uint64_t word = hasher.finish();
            for (std::size_t b = 0; b < 8; ++b) {
                nonce[8 * i + b] = static_cast<std::uint8_t>(word >> (8 * b));
            }
        }
        if (std::any_of(nonce.begin(), nonce.end(), [](std::uint8_t b) { return b != 0; })) {
            return nonce;
        }
    }
}

}  // namespace kavlo_isolation::identity
