/*
 * Serves one fixed answer over plain HTTP from a background thread. The constructor binds and
 * listens before it starts the thread, so url() is usable at once and early clients wait in the
 * queue. serve() handles one client at a time: it reads the request headers, sends the head and
 * body, and closes the connection. The destructor raises an atomic flag that the loop checks
 * between clients.
 */
#include "quova/app/ai_pianist/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace quova_app_ai_pianist_tests {

namespace {

// Sends everything, or gives up when the client has gone.
bool send_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // A send may take only part of the data, so the loop moves on by what was sent.
        // MSG_NOSIGNAL turns a vanished client into an error return, where SIGPIPE would end the
        // test process.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void read_request(int fd) {
    std::string request;
    char buffer[4096];
    // The blank line that ends the headers may arrive split over two reads, so the whole text so
    // far is searched.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return;
        }
        request.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

LoopbackServer::LoopbackServer(Body body, int status) : body_(std::move(body)), status_(status) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, and getsockname below reads it back for url().
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the loopback server could not listen");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because serve() uses the listener at once.
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    // The flag comes first, or the join would wait forever. The listener is closed after the join,
    // when the thread no longer polls it.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string LoopbackServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/checkpoint_best.pt";
}

void LoopbackServer::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 20 ms limit lets an idle server notice the stop flag soon.
        if (::poll(&waiting, 1, 20) <= 0) {
            continue;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        ++requests_;
        read_request(client);
        const std::size_t size = status_ == 200 ? body_->size() : 0;
        const std::string head = "HTTP/1.1 " + std::to_string(status_) + (status_ == 200 ? " OK" : " Not Found") +
                                 "\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
        if (send_all(client, reinterpret_cast<const std::uint8_t*>(head.data()), head.size())) {
            send_all(client, body_->data(), size);
        }
        ::close(client);
    }
}

}  // namespace quova_app_ai_pianist_tests
