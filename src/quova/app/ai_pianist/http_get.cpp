/*
 * Runs one blocking GET through libcurl and passes the body to the caller's receiver as it
 * arrives. A Transfer on the stack of http_get is shared with both callbacks, which libcurl calls
 * during curl_easy_perform; they note there whether the body began and why it was stopped.
 * Afterwards http_get derives the kind of failure from these notes and the curl code.
 */
#include "quova/app/ai_pianist/http_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace quova_app_ai_pianist {

namespace {

// These limits are long because curl_easy_setopt is variadic and reads numeric options as long; an
// int would not be converted.
constexpr long connect_timeout_seconds = 20;
// A read times out when less than one byte a second arrives for this long.
constexpr long read_timeout_seconds = 60;
constexpr long max_redirects = 5;

struct Transfer {
    const ChunkReceiver* receive = nullptr;
    const StopCheck* stop = nullptr;
    bool body_began = false;
    std::optional<std::string> stopped;
};

// The stop check comes before the receiver, so a cancelled transfer hands over no further chunk.
// The span points into libcurl's buffer and is valid only during the call.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    transfer.body_began = true;
    auto stopped = (*transfer.stop)();
    if (!stopped) {
        stopped = (*transfer.receive)(std::span(reinterpret_cast<const std::uint8_t*>(data), bytes));
    }
    if (stopped) {
        transfer.stopped = std::move(stopped);
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

int on_progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    // Before the body begins the stop check is not asked here. Once a reason is set it is kept,
    // not overwritten by a second check.
    if (transfer.stopped || !transfer.body_began) {
        return 0;
    }
    // A stalled download still notices that it was cancelled.
    transfer.stopped = (*transfer.stop)();
    return transfer.stopped ? 1 : 0;
}

void initialise_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<HttpGetFailure> http_get(const std::string& url, const ChunkReceiver& receive, const StopCheck& stop) {
    initialise_once();
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        return HttpGetFailure{HttpGetFailure::Kind::Request, "the HTTP client could not be started"};
    }
    Transfer transfer{&receive, &stop, false, std::nullopt};
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Makes a status of 400 or above fail with CURLE_HTTP_RETURNED_ERROR instead of delivering the
    // error page as the body.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, read_timeout_seconds);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(download_chunk_bytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    // libcurl calls the progress function only while NOPROGRESS is 0.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode code = curl_easy_perform(handle);
    // Checked before the code, because a stop by either callback also makes curl report an error,
    // whose text would hide the real reason.
    if (transfer.stopped) {
        return HttpGetFailure{HttpGetFailure::Kind::Stopped, std::move(*transfer.stopped)};
    }
    if (code == CURLE_OK) {
        return std::nullopt;
    }
    std::string text = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
    // A timeout after the first chunk is Interrupted, the same timeout before it is Request.
    const bool interrupted = transfer.body_began && code != CURLE_HTTP_RETURNED_ERROR;
    return HttpGetFailure{interrupted ? HttpGetFailure::Kind::Interrupted : HttpGetFailure::Kind::Request,
                          std::move(text)};
}

}  // namespace quova_app_ai_pianist
