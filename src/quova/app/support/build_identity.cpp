/*
 * Joins the build's compile-time constants and a hash of the running executable into one line
 * separated by colons; each call reads the whole executable again.
 */
#include "quova/app/support/build_identity.h"

#include <fstream>
#include <vector>

#include "base/hex.h"
#include "base/sha2.h"

namespace quova_app_support {

namespace {
std::string executable_hash() {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    base::Sha256 sha;
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        // The last read usually comes up short and fails the stream but still delivers bytes, so
        // the count decides what is hashed.
        auto n = in.gcount();
        if (n > 0) {
            sha.update(std::string_view(buf.data(), std::size_t(n)));
        }
    }
    auto digest = sha.finish();
    // Sixteen hex digits are the digest's first 8 bytes.
    return base::to_hex(digest).substr(0, 16);
}
}  // namespace

std::string_view package_version() {
    return QUOVA_VERSION;
}

std::string worker_build_identity() {
    std::string line = "quova-worker-identity:v2";
    for (std::string_view field : {QUOVA_VERSION, QUOVA_BUILD_PROFILE, QUOVA_BUILD_OS, QUOVA_BUILD_ARCH}) {
        line += ':';
        line += field;
    }
    line += ':';
    line += executable_hash();
    return line;
}

}  // namespace quova_app_support
