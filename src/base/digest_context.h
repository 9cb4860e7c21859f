// The crypto library's digest and MAC contexts, shared by the digest classes of base. Private to base's .cpp files.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace base::detail {

enum class DigestAlgorithm { Sha256, Sha384, Md5 };

class DigestContext {
  public:
    explicit DigestContext(DigestAlgorithm algorithm);
    ~DigestContext();
    /// A copy goes on from the same point as the original, independently of it.
    DigestContext(const DigestContext& other);
    DigestContext& operator=(const DigestContext&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    /// Writes the digest into `out`, whose size must be the algorithm's, and starts afresh.
    void finish(std::span<std::uint8_t> out);

  private:
    void start();

    const EVP_MD* algorithm_;
    EVP_MD_CTX* context_;
};

class MacContext {
  public:
    explicit MacContext(std::span<const std::uint8_t> key);
    ~MacContext();
    MacContext(const MacContext&) = delete;
    MacContext& operator=(const MacContext&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    void finish(std::span<std::uint8_t> out);

  private:
    EVP_MAC* mac_;
    EVP_MAC_CTX* context_;
};

}  // namespace base::detail
