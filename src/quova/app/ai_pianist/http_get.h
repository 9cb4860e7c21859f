// One streamed HTTP GET: the body is handed over in chunks as it arrives, and the receiver may stop the transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace quova_app_ai_pianist {

/// Bodies are handed over in chunks of at most this many bytes.
inline constexpr std::size_t download_chunk_bytes = 262'144;

struct HttpGetFailure {
    enum class Kind : std::uint8_t {
        Request,      // refused or not delivered before the body began
        Interrupted,  // the body broke off
        Stopped,      // the receiver said why it stopped
    };
    Kind kind = Kind::Request;
    std::string text;
};

/// Takes a chunk and says nothing to go on, or why the transfer stops.
using ChunkReceiver = std::function<std::optional<std::string>(std::span<const std::uint8_t>)>;
/// Asked between reads: a reason to stop, or nothing.
using StopCheck = std::function<std::optional<std::string>()>;

/// Connects within 20 s, gives up when no byte arrives for 60 s, follows at most 5 redirects and sends no header
/// of its own. An answer the server marks as an error is a failed request.
[[nodiscard]] std::optional<HttpGetFailure> http_get(const std::string& url, const ChunkReceiver& receive,
                                                     const StopCheck& stop);

}  // namespace quova_app_ai_pianist
