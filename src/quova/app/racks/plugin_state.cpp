/*
 * Builds the immutable blob behind each state and hashes its bytes once, at construction.
 */
#include "quova/app/racks/plugin_state.h"

#include "base/siphash.h"

namespace quova_app_racks {

std::uint64_t plugin_state_hash(std::span<const std::uint8_t> bytes) {
    base::SipHasher13 hasher(0, 0);
    hasher.update_u64(bytes.size());
    hasher.update(bytes);
    return hasher.finish();
}

namespace {

std::shared_ptr<const SharedPluginState::Blob> make_blob(std::vector<std::uint8_t> bytes) {
    auto blob = std::make_shared<SharedPluginState::Blob>();
    // Hashed before the move below, which takes the bytes out of the vector.
    blob->content_hash = plugin_state_hash(bytes);
    blob->bytes = std::move(bytes);
    return blob;
}

}  // namespace

SharedPluginState::SharedPluginState() {
    // Built once, so same_value holds between default states.
    static const std::shared_ptr<const Blob> empty = make_blob({});
    blob_ = empty;
}

SharedPluginState::SharedPluginState(std::vector<std::uint8_t> bytes) : blob_(make_blob(std::move(bytes))) {}

}  // namespace quova_app_racks
