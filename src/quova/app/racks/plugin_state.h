// A plug-in's saved state as one immutable blob shared by every copy of a rack, with the content hash that every
// "did the state change" test compares.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quova_app_racks {

/// SipHash-1-3 with zero keys over the byte count (64-bit little-endian) and then the bytes. Stored in session
/// files, so it must never change.
[[nodiscard]] std::uint64_t plugin_state_hash(std::span<const std::uint8_t> bytes);

class SharedPluginState {
  public:
    struct Blob {
        std::vector<std::uint8_t> bytes;
        std::uint64_t content_hash = 0;
    };

    /// The empty state.
    SharedPluginState();
    explicit SharedPluginState(std::vector<std::uint8_t> bytes);

    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return blob_->bytes; }
    [[nodiscard]] std::uint64_t content_hash() const { return blob_->content_hash; }
    /// Identifies this very value without keeping it alive (an editor token holds it).
    [[nodiscard]] std::weak_ptr<const Blob> weak() const { return blob_; }
    /// True when both are the same shared value, not merely equal bytes.
    [[nodiscard]] bool same_value(const SharedPluginState& other) const { return blob_ == other.blob_; }
    [[nodiscard]] bool is(const std::weak_ptr<const Blob>& weak) const {
        return !weak.owner_before(blob_) && !blob_.owner_before(weak) && !weak.expired();
    }

    /// Equal when the same value or equal bytes.
    friend bool operator==(const SharedPluginState& a, const SharedPluginState& b) {
        return a.blob_ == b.blob_ || a.blob_->bytes == b.blob_->bytes;
    }

  private:
    std::shared_ptr<const Blob> blob_;
};

}  // namespace quova_app_racks
