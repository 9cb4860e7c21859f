/*
 * Passes input of either kind to one digest context, which `finish` empties into a fixed 16-byte
 * array, while `md5` runs the same path on a temporary hasher.
 */
#include "base/md5.h"

#include "base/digest_context.h"

namespace base {

Md5::Md5() : context_(std::make_unique<detail::DigestContext>(detail::DigestAlgorithm::Md5)) {}
// Defaulted here because deleting the context through `unique_ptr` needs its complete type.
Md5::~Md5() = default;
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

Md5& Md5::update(std::span<const std::uint8_t> bytes) {
    context_->update(bytes);
    return *this;
}

Md5& Md5::update(std::string_view text) {
    return update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Md5Digest Md5::finish() {
    Md5Digest digest{};
    context_->finish(digest);
    return digest;
}

Md5Digest md5(std::span<const std::uint8_t> bytes) {
    return Md5().update(bytes).finish();
}

}  // namespace base
