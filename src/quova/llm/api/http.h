// The blocking HTTP client of the provider calls: one client per call, a connect timeout and a per-read timeout,
// certificates checked, redirects never followed (they would carry the API key to another host), and the
// response body read as a stream while it arrives.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "quova/llm/api/body_reader.h"

namespace quova_llm::api::http {

struct Header {
    std::string name;
    std::string value;
};

struct Timeouts {
    std::chrono::milliseconds connect{15'000};
    /// The longest wait for the response to start or for any further bytes of it.
    std::chrono::milliseconds read{90'000};
    /// A bound on the whole exchange, when the caller has a deadline.
    std::optional<std::chrono::milliseconds> total;
};

/// No response at all: name resolution, connection, certificates, a timeout. The text is the client's own.
struct TransportError {
    std::string message;
};

struct Response {
    long status = 0;
    std::unique_ptr<BodyReader> body;

    [[nodiscard]] bool success() const { return status >= 200 && status < 300; }
};

[[nodiscard]] base::Result<Response, TransportError> post(std::string_view url, const std::vector<Header>& headers,
                                                          std::string body, const Timeouts& timeouts);

[[nodiscard]] base::Result<Response, TransportError> get(std::string_view url, const std::vector<Header>& headers,
                                                         const std::vector<std::pair<std::string, std::string>>& query,
                                                         const Timeouts& timeouts);

/// The whole body as text, at most `max_bytes` of it (the rest is left unread); nothing when reading fails.
[[nodiscard]] base::Result<std::string, std::string> read_text(BodyReader& body, std::size_t max_bytes);

}  // namespace quova_llm::api::http
