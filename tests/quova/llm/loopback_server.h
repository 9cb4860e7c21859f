// A scripted HTTP server on the loopback interface: it answers each request with the reply its script gives,
// sending the body one byte per chunk, or drops the connection part-way.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quova_llm_test {

struct ReceivedRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct ScriptedReply {
    int status = 200;
    std::string body;
    std::string content_type = "text/event-stream";
    std::vector<std::pair<std::string, std::string>> headers;
    /// Close the connection after this many body bytes, without ending the chunked body.
    std::optional<std::size_t> drop_after;
    /// Close before any response is sent.
    bool refuse = false;
    /// Bytes per chunk of the body; one by default, so that every split of a stream is tried.
    std::size_t chunk_bytes = 1;
    /// A silence after the head, before the first byte of the body.
    std::chrono::milliseconds pause_before_body{0};
};

class LoopbackServer {
  public:
    using Script = std::function<ScriptedReply(std::size_t index, const ReceivedRequest& request)>;

    explicit LoopbackServer(Script script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }

    [[nodiscard]] std::string url(std::string_view path = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    [[nodiscard]] std::vector<ReceivedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void serve() {
        while (!stopping_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            const int yes = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            if (auto request = read_request(client)) {
                std::size_t index = 0;
                {
                    std::lock_guard lock(mutex_);
                    index = requests_.size();
                    requests_.push_back(*request);
                }
                answer(client, script_(index, *request));
            }
            ::close(client);
        }
    }

    static std::optional<ReceivedRequest> read_request(int client) {
        std::string data;
        char buffer[4096];
        std::size_t head_end = std::string::npos;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return std::nullopt;
            }
            data.append(buffer, static_cast<std::size_t>(n));
        }
        ReceivedRequest request;
        const std::string head = data.substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        request.method = first.substr(0, first.find(' '));
        request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        while (line_end != std::string::npos && line_end < head.size()) {
            const std::size_t next = head.find("\r\n", line_end + 2);
            const std::string line =
                head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& c : name) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
            }
            line_end = next;
        }
        const std::size_t length =
            request.headers.contains("content-length") ? std::stoul(request.headers["content-length"]) : 0;
        request.body = data.substr(head_end + 4);
        while (request.body.size() < length) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return std::nullopt;
            }
            request.body.append(buffer, static_cast<std::size_t>(n));
        }
        return request;
    }

    static void send_all(int client, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    static void answer(int client, const ScriptedReply& reply) {
        if (reply.refuse) {
            return;
        }
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                           " Scripted\r\nContent-Type: " + reply.content_type +
                           "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n";
        for (const auto& [name, value] : reply.headers) {
            head += name + ": " + value + "\r\n";
        }
        send_all(client, head + "\r\n");
        std::this_thread::sleep_for(reply.pause_before_body);
        for (std::size_t i = 0; i < reply.body.size(); i += reply.chunk_bytes) {
            if (reply.drop_after && i >= *reply.drop_after) {
                return;
            }
            const std::string chunk = reply.body.substr(i, reply.chunk_bytes);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
            send_all(client, size + chunk + "\r\n");
        }
        if (reply.drop_after) {
            return;
        }
        send_all(client, "0\r\n\r\n");
    }

    Script script_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_ = false;
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::thread thread_;
};

/// An event stream of data lines.
inline std::string sse_body(const std::vector<std::string>& payloads) {
    std::string body;
    for (const std::string& payload : payloads) {
        body += "data: " + payload + "\n\n";
    }
    return body;
}

}  // namespace quova_llm_test
