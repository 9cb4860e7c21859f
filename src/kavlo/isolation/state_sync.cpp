#include "kavlo/isolation/state_sync.h"

#include <algorithm>
#include <cstring>

namespace kavlo_isolation::statesync {
namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'K', 'V', 'O', 'S', 'S', 'R', '2', 0};
constexpr std::size_t kStatusOffset = 8;

}  // namespace

std::array<std::uint8_t, kStateSyncReplyBytes> encode_state_sync_reply(StateSyncStatus status) {
    std::array<std::uint8_t, kStateSyncReplyBytes> bytes{};
    std::copy(kMagic.begin(), kMagic.end(), bytes.begin());
    bytes[kStatusOffset] = static_cast<std::uint8_t>(status);
    return bytes;
}

base::Result<StateSyncStatus, const char*> decode_state_sync_reply(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kStateSyncReplyBytes) {
        return base::fail("state-sync reply has the wrong length");
    }
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
        return base::fail("state-sync reply magic does not match");
    }
    if (bytes[kStatusOffset] > static_cast<std::uint8_t>(StateSyncStatus::ResumeFailed)) {
        return base::fail("state-sync reply status is unknown");
    }
    if (std::any_of(bytes.begin() + kStatusOffset + 1, bytes.end(), [](std::uint8_t b) { return b != 0; })) {
        return base::fail("state-sync reply reserved bytes are not zero");
    }
    return static_cast<StateSyncStatus>(bytes[kStatusOffset]);
}

}  // namespace kavlo_isolation::statesync
