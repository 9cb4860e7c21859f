#include "base/digest_context.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include <new>

#include "base/invariant.h"

namespace base::detail {

namespace {

// The crypto library frees its tables at exit unless asked not to; a background job that is still hashing while
// the process ends (a cancelled render runs out on its own thread) would then crash the exit. The system frees
// them anyway. This runs before main, ahead of any other use of the library.
[[maybe_unused]] const bool kNoCleanupAtExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

const EVP_MD* algorithm_of(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::Sha256:
            return EVP_sha256();
        case DigestAlgorithm::Sha384:
            return EVP_sha384();
        case DigestAlgorithm::Md5:
            return EVP_md5();
    }
    invariant_failed("digest algorithm is one of the enumeration");
}

}  // namespace

DigestContext::DigestContext(DigestAlgorithm algorithm)
    : algorithm_(algorithm_of(algorithm)), context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr) {
        throw std::bad_alloc();
    }
    start();
}

DigestContext::DigestContext(const DigestContext& other) : algorithm_(other.algorithm_), context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr) {
        throw std::bad_alloc();
    }
    invariant(EVP_MD_CTX_copy_ex(context_, other.context_) == 1, "the crypto library copies a digest");
}

DigestContext::~DigestContext() {
    EVP_MD_CTX_free(context_);
}

void DigestContext::start() {
    invariant(EVP_DigestInit_ex(context_, algorithm_, nullptr) == 1, "the crypto library starts a digest");
}

void DigestContext::update(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    invariant(EVP_DigestUpdate(context_, bytes.data(), bytes.size()) == 1, "the crypto library takes digest input");
}

void DigestContext::finish(std::span<std::uint8_t> out) {
    invariant(out.size() == static_cast<std::size_t>(EVP_MD_get_size(algorithm_)), "digest buffer fits the algorithm");
    unsigned int written = 0;
    invariant(EVP_DigestFinal_ex(context_, out.data(), &written) == 1 && written == out.size(),
              "the crypto library finishes a digest");
    start();
}

MacContext::MacContext(std::span<const std::uint8_t> key) : mac_(EVP_MAC_fetch(nullptr, "HMAC", nullptr)) {
    invariant(mac_ != nullptr, "the crypto library offers HMAC");
    context_ = EVP_MAC_CTX_new(mac_);
    if (context_ == nullptr) {
        EVP_MAC_free(mac_);
        throw std::bad_alloc();
    }
    char digest_name[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                           OSSL_PARAM_construct_end()};
    // An empty key is legal for HMAC; the library wants a non-null pointer for it.
    static const std::uint8_t no_key = 0;
    const std::uint8_t* key_bytes = key.empty() ? &no_key : key.data();
    invariant(EVP_MAC_init(context_, key_bytes, key.size(), params) == 1, "the crypto library starts an HMAC");
}

MacContext::~MacContext() {
    EVP_MAC_CTX_free(context_);
    EVP_MAC_free(mac_);
}

void MacContext::update(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    invariant(EVP_MAC_update(context_, bytes.data(), bytes.size()) == 1, "the crypto library takes HMAC input");
}

void MacContext::finish(std::span<std::uint8_t> out) {
    std::size_t written = 0;
    invariant(EVP_MAC_final(context_, out.data(), &written, out.size()) == 1 && written == out.size(),
              "the crypto library finishes an HMAC");
    // Passing no key restarts the MAC under the key it already holds.
    invariant(EVP_MAC_init(context_, nullptr, 0, nullptr) == 1, "the crypto library restarts an HMAC");
}

}  // namespace base::detail
