// SHA-256, SHA-384 and HMAC-SHA-256, computed by the system's crypto library.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace base {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha384Digest = std::array<std::uint8_t, 48>;

namespace detail {
class DigestContext;
class MacContext;
}  // namespace detail

/// An incremental SHA-256. `finish` returns the digest and starts the hasher afresh. A copy goes on from the same
/// point as the original, independently of it.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    Sha256& update(std::span<const std::uint8_t> bytes);
    Sha256& update(std::string_view text);
    [[nodiscard]] Sha256Digest finish();

  private:
    std::unique_ptr<detail::DigestContext> context_;
};

/// An incremental SHA-384. `finish` returns the digest and starts the hasher afresh.
class Sha384 {
  public:
    Sha384();
    ~Sha384();
    Sha384(Sha384&&) noexcept;
    Sha384& operator=(Sha384&&) noexcept;

    Sha384& update(std::span<const std::uint8_t> bytes);
    Sha384& update(std::string_view text);
    [[nodiscard]] Sha384Digest finish();

  private:
    std::unique_ptr<detail::DigestContext> context_;
};

/// An incremental HMAC with SHA-256 under one key. `finish` returns the tag and starts again under the same key.
class HmacSha256 {
  public:
    explicit HmacSha256(std::span<const std::uint8_t> key);
    ~HmacSha256();
    HmacSha256(HmacSha256&&) noexcept;
    HmacSha256& operator=(HmacSha256&&) noexcept;

    HmacSha256& update(std::span<const std::uint8_t> bytes);
    HmacSha256& update(std::string_view text);
    [[nodiscard]] Sha256Digest finish();

  private:
    std::unique_ptr<detail::MacContext> context_;
};

[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> bytes);
[[nodiscard]] Sha256Digest sha256(std::string_view text);
[[nodiscard]] Sha384Digest sha384(std::span<const std::uint8_t> bytes);
[[nodiscard]] Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

}  // namespace base
