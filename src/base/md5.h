// MD5, computed by the system's crypto library. Used only where a file format names it, never for identity.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace base {

using Md5Digest = std::array<std::uint8_t, 16>;

namespace detail {
class DigestContext;
}  // namespace detail

/// An incremental MD5. `finish` returns the digest and starts the hasher afresh.
class Md5 {
  public:
    Md5();
    ~Md5();
    Md5(Md5&&) noexcept;
    Md5& operator=(Md5&&) noexcept;

    Md5& update(std::span<const std::uint8_t> bytes);
    Md5& update(std::string_view text);
    [[nodiscard]] Md5Digest finish();

  private:
    std::unique_ptr<detail::DigestContext> context_;
};

[[nodiscard]] Md5Digest md5(std::span<const std::uint8_t> bytes);

}  // namespace base
