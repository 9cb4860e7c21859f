// The client over libcurl's multi interface, which lets the caller pull the body at its own pace instead of
// being called back with it.
#include "quova/llm/api/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace quova_llm::api::http {

namespace {

using Clock = std::chrono::steady_clock;

/// How long one wait for network activity lasts before the timeouts are looked at again.
constexpr int kPollSliceMs = 100;

// Runs HTTP requests over a libcurl easy handle that a multi handle drives on the caller's thread.
// post and get both go through open, which makes a Transfer, lets start run until the response
// head is in, and returns the status with that same Transfer as the body reader. Each read then
// calls pump whenever the buffer is empty; the libcurl callbacks run inside pump and fill the
// fields that start and read wait on. The global libcurl set-up has to come before any handle is
// created, hence the once flag.
void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request and its response; start is meant to be called once, before read. It can be neither
// copied nor moved, because libcurl keeps raw pointers to the object, its error buffer and its
// request body.
class Transfer final : public BodyReader {
  public:
    Transfer(const Timeouts& timeouts) : timeouts_(timeouts) {
        initialise_curl_once();
        easy_ = curl_easy_init();
        multi_ = curl_multi_init();
        error_text_[0] = '\0';
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // The easy handle must leave the multi handle before either is cleaned up. Destroying a
    // Transfer whose body is not finished drops the rest of the response.
    ~Transfer() override {
        if (multi_ != nullptr && easy_ != nullptr && attached_) {
            curl_multi_remove_handle(multi_, easy_);
        }
        if (headers_ != nullptr) {
            curl_slist_free_all(headers_);
        }
        if (easy_ != nullptr) {
            curl_easy_cleanup(easy_);
        }
        if (multi_ != nullptr) {
            curl_multi_cleanup(multi_);
        }
    }

    // Blocks until the final response head is complete or the transfer has ended. An HTTP error
    // status counts as success here; the caller reads it from status().
    base::Result<void, TransportError> start(const std::string& url, const std::vector<Header>& headers,
                                             std::optional<std::string> post_body) {
        if (easy_ == nullptr || multi_ == nullptr) {
            return base::fail(TransportError{"the HTTP client could not be created"});
        }
        url_ = url;
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
        // Keeps libcurl from using signals for its timeouts, which would disturb a program with
        // several threads.
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
        if (timeouts_.total) {
            // libcurl takes 0 as "no limit", so a deadline that has already run out, 0 ms or less,
            // is raised to 1 ms.
            curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(timeouts_.total->count())));
        }
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_text_);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        for (const Header& header : headers) {
            const std::string line = header.name + ": " + header.value;
            // curl_slist_append copies the line, so the temporary string may go; the list itself
            // must stay until the transfer is over and is freed in the destructor.
            headers_ = curl_slist_append(headers_, line.c_str());
        }
        // No "Expect: 100-continue" round trip before a large body.
        headers_ = curl_slist_append(headers_, "Expect:");
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        if (post_body) {
            // CURLOPT_POSTFIELDS stores only the pointer, so the body has to be in its member
            // before the address is taken. The explicit size below also lets it contain NUL bytes.
            request_body_ = std::move(*post_body);
            curl_easy_setopt(easy_, CURLOPT_POST, 1L);
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_body_.data());
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_body_.size()));
        } else {
            curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        }
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
            return base::fail(TransportError{"the HTTP client could not start the request"});
        }
        attached_ = true;
        // Silence is measured from here, so the read timeout covers the wait for the first header
        // too.
        last_progress_ = Clock::now();
        while (!headers_done_ && !finished_) {
            if (auto pumped = pump(); !pumped) {
                return base::fail(TransportError{pumped.error()});
            }
        }
        // A failure after the head is not reported here: read returns it once the bytes that did
        // arrive have been handed out.
        if (!headers_done_ && result_ != CURLE_OK) {
            return base::fail(TransportError{failure_text()});
        }
        return {};
    }

    [[nodiscard]] long status() const { return status_; }

    // Blocks until there is at least one byte, the end or a failure. The outcome is looked at only
    // when the buffer is empty, so received bytes come before an error; after a clean end each
    // further call returns 0.
    base::Result<std::size_t, std::string> read(std::span<char> buffer) override {
        while (pending_.size() == taken_) {
            if (finished_) {
                if (result_ != CURLE_OK) {
                    return base::fail(failure_text());
                }
                return 0;
            }
            TRY(pump());
        }
        // With 10 bytes pending, 4 taken and room for 4, this copies 4 and moves taken_ to 8; the
        // next call copies the last 2 and resets the buffer.
        const std::size_t n = std::min(buffer.size(), pending_.size() - taken_);
        std::memcpy(buffer.data(), pending_.data() + taken_, n);
        taken_ += n;
        if (taken_ == pending_.size()) {
            pending_.clear();
            taken_ = 0;
        }
        return n;
    }

  private:
    // Takes the whole chunk and says so: a smaller return value would make libcurl abort the
    // transfer.
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        transfer->pending_.append(data, size * count);
        transfer->last_progress_ = Clock::now();
        return size * count;
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        const std::string_view line(data, size * count);
        transfer->last_progress_ = Clock::now();
        // Each response head starts with its own status line, so an interim 100 is replaced by the
        // final status. In "HTTP/1.1 200 OK" the space is at index 8, and the three characters
        // from index 9 give 200.
        if (line.starts_with("HTTP/")) {
            const std::size_t space = line.find(' ');
            transfer->status_ =
                space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        } else if ((line == "\r\n" || line == "\n") && transfer->status_ >= 200) {
            // The blank line after a final status; an interim 1xx response is followed by another head.
            transfer->headers_done_ = true;
        }
        return size * count;
    }

    /// Lets the transfer move until something arrives or it ends; fails when the peer stays silent too long.
    base::Result<void, std::string> pump() {
        const std::size_t arrived_before = pending_.size();
        const bool head_before = headers_done_;
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            return base::fail(std::string("the HTTP client failed"));
        }
        int queued = 0;
        // The multi handle holds a single easy handle, so a DONE message is always about this
        // transfer.
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                finished_ = true;
                result_ = message->data.result;
            }
        }
        // Returns without waiting when something has changed, so the caller can use new bytes at
        // once.
        if (finished_ || pending_.size() != arrived_before || headers_done_ != head_before) {
            return {};
        }
        // Silence is recorded as a finished transfer with a timeout result, not returned as an
        // error, so that start and read word it through failure_text like other failures.
        if (Clock::now() - last_progress_ > timeouts_.read) {
            finished_ = true;
            result_ = CURLE_OPERATION_TIMEDOUT;
            // failure_text recognises this case by the words "no data received"; change both
            // places together.
            std::snprintf(error_text_, CURL_ERROR_SIZE, "no data received for %lld ms",
                          static_cast<long long>(timeouts_.read.count()));
            return {};
        }
        // Wakes early on network activity. Otherwise the slice runs out and the caller's loop
        // comes back, so silence is noticed about 100 ms late at worst.
        curl_multi_poll(multi_, nullptr, 0, kPollSliceMs, nullptr);
        return {};
    }

    /// The failure as a sentence that says what could not be done and where, so that the musician knows whether
    /// to look at the address, the server or the network; the client's own words follow where they add a detail.
    [[nodiscard]] std::string failure_text() const {
        const std::string at = where(url_);
        const std::string detail = error_text_;
        const std::string more = detail.empty() ? "" : ": " + detail;
        switch (result_) {
            case CURLE_UNSUPPORTED_PROTOCOL:
            case CURLE_URL_MALFORMAT:
                return "the server's address is not an http or https address";
            case CURLE_COULDNT_RESOLVE_HOST:
                return "the server's name could not be found" + at + "; check the address and the network";
            case CURLE_COULDNT_RESOLVE_PROXY:
                return "the proxy server could not be found; check the proxy settings";
            case CURLE_COULDNT_CONNECT:
                return "no server answered" + at + "; check that it is running and that the address is right";
            case CURLE_OPERATION_TIMEDOUT:
                // Two timeouts share this code: the silence noted by pump, and libcurl's own
                // connect or total limit.
                return detail.starts_with("no data received")
                           ? "the server stopped answering" + at + " (" + detail + ")"
                           : "the server did not answer in time" + at;
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_SSL_CERTPROBLEM:
                return "a secure connection could not be made" + at + more;
            case CURLE_GOT_NOTHING:
                return "the server closed the connection without an answer" + at;
            case CURLE_SEND_ERROR:
            case CURLE_RECV_ERROR:
            case CURLE_PARTIAL_FILE:
                return "the connection to the server broke off" + at + more;
            default:
                break;
        }
        std::string general = curl_easy_strerror(result_);
        if (!general.empty()) {
            // The text is put after other words, such as "request failed: ", so it starts in lower
            // case.
            general[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(general[0])));
        }
        return general + more;
    }

    /// " at HOST port N" for an address, as a person reads it, or nothing. Never the whole address: its query
    /// may hold a key.
    static std::string where(const std::string& url) {
        std::string out;
        // If a step fails the result stays empty and the message simply names no place. The
        // default-port flag fills in the scheme's port, so an https address without one reads
        // "port 443".
        if (CURLU* parsed = curl_url()) {
            char* host = nullptr;
            char* port = nullptr;
            if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
                out = std::string(" at ") + host + " port " + port;
            }
            // Both pointers start as null and curl_free accepts null, so this also holds when an
            // earlier step failed.
            curl_free(host);
            curl_free(port);
            curl_url_cleanup(parsed);
        }
        return out;
    }

    Timeouts timeouts_;
    std::string url_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    curl_slist* headers_ = nullptr;
    bool attached_ = false;
    std::string request_body_;
    // Body bytes received but not yet dropped. The first taken_ of them have been handed out, so
    // taken_ never exceeds its size.
    std::string pending_;
    std::size_t taken_ = 0;
    long status_ = 0;
    bool headers_done_ = false;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
    // When the request started or the last header or body bytes came in; pump measures silence
    // from it.
    Clock::time_point last_progress_;
    char error_text_[CURL_ERROR_SIZE]{};
};

base::Result<Response, TransportError> open(const std::string& url, const std::vector<Header>& headers,
                                            std::optional<std::string> body, const Timeouts& timeouts) {
    auto transfer = std::make_unique<Transfer>(timeouts);
    TRY(transfer->start(url, headers, std::move(body)));
    const long status = transfer->status();
    // The Transfer becomes the response body, so the connection's handles live exactly as long as
    // that body.
    return Response{status, std::move(transfer)};
}

std::string escape(std::string_view text) {
    // For a length of 0 libcurl measures the text with strlen, so even an empty text must point to
    // a terminated string; the std::string arguments from get do.
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (escaped == nullptr) {
        return {};
    }
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

}  // namespace

base::Result<Response, TransportError> post(std::string_view url, const std::vector<Header>& headers, std::string body,
                                            const Timeouts& timeouts) {
    return open(std::string(url), headers, std::move(body), timeouts);
}

base::Result<Response, TransportError> get(std::string_view url, const std::vector<Header>& headers,
                                           const std::vector<std::pair<std::string, std::string>>& query,
                                           const Timeouts& timeouts) {
    // escape calls libcurl before a Transfer exists, so the set-up cannot be left to its
    // constructor.
    initialise_curl_once();
    std::string full(url);
    // An address that already has a query is extended: "/a?x=1" with q = "b c" becomes
    // "/a?x=1&q=b%20c", while "/a" becomes "/a?q=b%20c".
    char separator = full.contains('?') ? '&' : '?';
    for (const auto& [name, value] : query) {
        full += separator;
        full += escape(name) + "=" + escape(value);
        separator = '&';
    }
    return open(full, headers, std::nullopt, timeouts);
}

base::Result<std::string, std::string> read_text(BodyReader& body, std::size_t max_bytes) {
    std::string text;
    char buffer[8192];
    while (text.size() < max_bytes) {
        // Asks for no more than the limit leaves: with 10000 the first read may take 8192 bytes
        // and the next at most 1808. It is at least 1 inside the loop, so a result of 0 can only
        // mean the end.
        const std::size_t want = std::min(sizeof buffer, max_bytes - text.size());
        const std::size_t got = TRY(body.read(std::span(buffer, want)));
        if (got == 0) {
            break;
        }
        text.append(buffer, got);
    }
    return text;
}

}  // namespace quova_llm::api::http
