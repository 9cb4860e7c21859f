/*
 * Puts the incremental hashers and the one-call functions on top of the digest and MAC contexts,
 * which do the hashing. A hasher owns its context through a unique_ptr: update hands it bytes, and
 * finish has it fill a fixed-size array that is returned by value. The one-call functions run a
 * temporary hasher through update and finish in a single expression.
 */
#include "base/sha2.h"

#include "base/digest_context.h"

namespace base {

namespace {

// Views the caller's characters as bytes without copying them, so the result is usable only as
// long as the text is.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Sha256::Sha256() : context_(std::make_unique<detail::DigestContext>(detail::DigestAlgorithm::Sha256)) {}
// Defined here, where the context is a complete type; the header only declares it, and unique_ptr
// could not delete it there.
Sha256::~Sha256() = default;
Sha256::Sha256(const Sha256& other) : context_(std::make_unique<detail::DigestContext>(*other.context_)) {}
Sha256& Sha256::operator=(const Sha256& other) {
    if (this != &other) {
        // The new context is complete before the old one is released, so a failed allocation
        // leaves this hasher as it was.
        context_ = std::make_unique<detail::DigestContext>(*other.context_);
    }
    return *this;
}
// A moved-from hasher holds a null context: assign another hasher to it before updating, finishing
// or copying it.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

Sha256& Sha256::update(std::span<const std::uint8_t> bytes) {
    context_->update(bytes);
    return *this;
}

Sha256& Sha256::update(std::string_view text) {
    return update(bytes_of(text));
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    context_->finish(digest);
    return digest;
}

Sha384::Sha384() : context_(std::make_unique<detail::DigestContext>(detail::DigestAlgorithm::Sha384)) {}
Sha384::~Sha384() = default;
Sha384::Sha384(Sha384&&) noexcept = default;
Sha384& Sha384::operator=(Sha384&&) noexcept = default;

Sha384& Sha384::update(std::span<const std::uint8_t> bytes) {
    context_->update(bytes);
    return *this;
}

Sha384& Sha384::update(std::string_view text) {
    return update(bytes_of(text));
}

Sha384Digest Sha384::finish() {
    Sha384Digest digest{};
    context_->finish(digest);
    return digest;
}

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) : context_(std::make_unique<detail::MacContext>(key)) {}
HmacSha256::~HmacSha256() = default;
HmacSha256::HmacSha256(HmacSha256&&) noexcept = default;
HmacSha256& HmacSha256::operator=(HmacSha256&&) noexcept = default;

HmacSha256& HmacSha256::update(std::span<const std::uint8_t> bytes) {
    context_->update(bytes);
    return *this;
}

HmacSha256& HmacSha256::update(std::string_view text) {
    return update(bytes_of(text));
}

Sha256Digest HmacSha256::finish() {
    Sha256Digest tag{};
    context_->finish(tag);
    return tag;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    return Sha256().update(bytes).finish();
}
Sha256Digest sha256(std::string_view text) {
    return Sha256().update(text).finish();
}
Sha384Digest sha384(std::span<const std::uint8_t> bytes) {
    return Sha384().update(bytes).finish();
}

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    return HmacSha256(key).update(message).finish();
}

}  // namespace base
