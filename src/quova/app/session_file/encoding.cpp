/*
 * Holds the session file's encoding helpers: bodies stored plain or as zstd, plug-in states as
 * base64, and the reader version check. On reading, decode_body inflates no further than one byte
 * past what the row limit and the shared DecodedBudget allow, charges the budget, then checks the
 * text for UTF-8. The caller passes the same budget to successive calls to bound their total.
 * Problems in the data are returned as damaged errors, while a file that needs a newer reader has
 * its own kind.
 */
#include "quova/app/session_file/encoding.h"

#include <zstd.h>

#include <chrono>
#include <limits>

#include "base/base64.h"
#include "base/debug_text.h"
#include "base/utf8.h"

namespace quova_app_session_file {

// For NeedsNewerReader the detail is the file's version string. NotSession and Cancelled ignore
// the detail.
std::string SessionError::message() const {
    switch (kind) {
        case SessionErrorKind::Open:
            return "could not open session: " + detail;
        case SessionErrorKind::NotSession:
            return "not a quova session file";
        case SessionErrorKind::NeedsNewerReader:
            return "session needs a newer quova (min reader version " + detail + ")";
        case SessionErrorKind::Damaged:
            return "session file is damaged: " + detail;
        case SessionErrorKind::File:
            return "file error: " + detail;
        case SessionErrorKind::Cancelled:
            return "session load cancelled";
    }
    return detail;
}

// A refused charge leaves used unchanged. With limit 100 and used 90, a length of 10 is accepted
// and fills the budget, while 11 fails and used stays 90.
SessionResult<void> DecodedBudget::charge(std::string_view label, std::uint64_t length) {
    // Rules out wrap-around first, so the sum below can be compared with the limit.
    if (length > std::numeric_limits<std::uint64_t>::max() - used) {
        return base::fail(damaged("decoded session metadata exceeds the aggregate size limit"));
    }
    std::uint64_t next = used + length;
    if (next > limit) {
        return base::fail(
            damaged("decoded session metadata exceeds the aggregate size limit while reading " + std::string(label)));
    }
    used = next;
    return {};
}

namespace {

// Inclusive: a body of 512 bytes stays plain, one of 513 is compressed.
constexpr std::size_t kPlainBodyMax = 512;
constexpr int kZstdLevel = 3;

SessionError per_row(std::string_view label) {
    return damaged(std::string(label) + " exceeds the per-row decoded size limit");
}

// Returns at most cap bytes. Reaching cap ends the loop without an error, so the caller must pass
// a cap one above its real limit and treat a result of that size as too long.
SessionResult<std::string> inflate_bounded(std::span<const std::uint8_t> bytes, std::uint64_t cap) {
    ZSTD_DStream* stream = ZSTD_createDStream();
    if (stream == nullptr) {
        return base::fail(damaged("bad zstd body: could not create a decoder"));
    }
    // Frees the decoder on every way out, including the early error returns.
    struct Release {
        ZSTD_DStream* s;
        ~Release() { ZSTD_freeDStream(s); }
    } release{stream};
    std::size_t init = ZSTD_initDStream(stream);
    if (ZSTD_isError(init) != 0U) {
        return base::fail(damaged(std::string("bad zstd body: ") + ZSTD_getErrorName(init)));
    }
    std::string out;
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    std::size_t chunk = ZSTD_DStreamOutSize();
    bool finished = false;
    while (out.size() < cap) {
        // The last chunk is cut to what is left below cap, so the output cannot grow past it.
        std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, cap - out.size()));
        std::size_t start = out.size();
        out.resize(start + room);
        ZSTD_outBuffer buffer{out.data() + start, room, 0};
        std::size_t result = ZSTD_decompressStream(stream, &buffer, &in);
        // Drops the part of the chunk the decoder did not fill, so out.size() counts real output
        // in the loop condition and as the next start.
        out.resize(start + buffer.pos);
        if (ZSTD_isError(result) != 0U) {
            return base::fail(damaged(std::string("bad zstd body: ") + ZSTD_getErrorName(result)));
        }
        if (result == 0) {
            // One frame ended; a further frame may follow in the same body.
            if (in.pos == in.size) {
                finished = true;
                break;
            }
            continue;
        }
        // Input used up with room left in the output means the decoder has nothing more to give,
        // yet the frame is not complete. A full chunk is different: more output may be waiting, so
        // the loop goes on. An empty body also ends here.
        if (in.pos == in.size && buffer.pos < room) {
            return base::fail(damaged("bad zstd body: the body ends inside a frame"));
        }
    }
    (void)finished;
    return out;
}

}  // namespace

// If compression reports an error the body falls through to plain, so encoding itself has no
// failure result.
EncodedBody encode_body(std::string_view body) {
    if (body.size() > kPlainBodyMax) {
        std::vector<std::uint8_t> compressed(ZSTD_compressBound(body.size()));
        std::size_t written = ZSTD_compress(compressed.data(), compressed.size(), body.data(), body.size(), kZstdLevel);
        if (ZSTD_isError(written) == 0U) {
            compressed.resize(written);
            return {"zstd", std::move(compressed)};
        }
    }
    return {"plain", std::vector<std::uint8_t>(body.begin(), body.end())};
}

SessionResult<std::string> decode_body(std::string_view encoding, std::span<const std::uint8_t> bytes,
                                       std::string_view label, DecodedBudget& budget, std::uint64_t row_limit) {
    std::string text;
    if (encoding == "zstd") {
        // Guards the unsigned subtraction for a budget already past its limit.
        std::uint64_t remaining = budget.used > budget.limit ? 0 : budget.limit - budget.used;
        // The extra byte makes an overrun visible. With 100 left and a row limit of 40, cap is 41,
        // and a longer body comes back as 41 bytes and fails the row check. With 10 left, cap is
        // 11 and the charge fails instead.
        std::uint64_t cap = std::min(remaining, row_limit) + 1;
        text = TRY(inflate_bounded(bytes, cap));
        if (text.size() > row_limit) {
            return base::fail(per_row(label));
        }
        TRY(budget.charge(label, text.size()));
    } else if (encoding == "plain") {
        // A plain body's decoded size is its stored size, so both limits are checked before
        // anything is copied.
        if (bytes.size() > row_limit) {
            return base::fail(per_row(label));
        }
        TRY(budget.charge(label, bytes.size()));
        text.assign(bytes.begin(), bytes.end());
    } else {
        return base::fail(damaged("unknown encoding " + base::debug_text(std::string(encoding))));
    }
    // Runs after the charge, so a body with bad UTF-8 has still used up budget.
    if (auto bad = base::first_invalid_utf8(text)) {
        return base::fail(damaged("bad utf-8 body: invalid utf-8 sequence from index " + std::to_string(*bad)));
    }
    return text;
}

std::string data_b64(std::span<const std::uint8_t> bytes) {
    return base::base64_encode(bytes);
}

// Gives the decoded size without decoding: "QUI=" yields 2. "QUJ=" is refused, because its last
// character sets bits that the padding leaves unused.
SessionResult<std::uint64_t> validated_state_b64_decoded_len(std::string_view text) {
    auto length = base::base64_decoded_length(text);
    if (!length) {
        switch (length.error()) {
            case base::Base64Error::LengthNotMultipleOfFour:
                return base::fail(damaged("plug-in state base64 length is not a multiple of four"));
            case base::Base64Error::InvalidCharacter:
                return base::fail(damaged("plug-in state contains invalid base64"));
            case base::Base64Error::NoncanonicalPadding:
                return base::fail(damaged("plug-in state contains noncanonical base64 padding bits"));
        }
    }
    return static_cast<std::uint64_t>(*length);
}

// The length check runs first so that a bad text gets its specific message; the decode error below
// is only a general one.
SessionResult<std::vector<std::uint8_t>> data_unb64(std::string_view text) {
    TRY(validated_state_b64_decoded_len(text));
    auto bytes = base::base64_decode(text);
    if (!bytes) {
        return base::fail(damaged("plug-in state contains invalid base64"));
    }
    return std::move(*bytes);
}

// A system clock set before 1970 gives 0, so the result is never negative.
std::int64_t now_unix_secs() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

// One character per layer in the order given: true, false, true becomes "101", and no layers give
// an empty string.
std::string interpretation_flags(std::span<const bool> layers) {
    std::string text;
    for (bool on : layers) {
        text += on ? '1' : '0';
    }
    return text;
}

namespace {

/// The part before the first ".", as an unsigned 32-bit decimal with an optional "+".
std::optional<std::uint32_t> major_of(std::string_view version) {
    std::string_view major = version.substr(0, version.find('.'));
    if (!major.empty() && major.front() == '+') {
        major.remove_prefix(1);
    }
    if (major.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : major) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the number is.
        // 4294967295 is accepted, 4294967296 is not.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// Only major numbers count: file "2.0" is refused by reader "1.9", while file "1.9" passes with
// reader "1.2". If either major cannot be read, the check passes.
SessionResult<void> check_reader_version_against(std::string_view file_version, std::string_view reader_version) {
    auto file_major = major_of(file_version);
    auto reader_major = major_of(reader_version);
    if (file_major && reader_major && *file_major > *reader_major) {
        return base::fail(SessionError{SessionErrorKind::NeedsNewerReader, std::string(file_version)});
    }
    return {};
}

}  // namespace quova_app_session_file
