// A one-file HTTP server on the loopback address for the installer's tests: it answers every GET with the same
// status and body, and stops when dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quova_app_ai_pianist_tests {

class LoopbackServer {
  public:
    using Body = std::shared_ptr<const std::vector<std::uint8_t>>;
    /// Serves `body` with status 200, or an empty answer with `status`.
    explicit LoopbackServer(Body body, int status = 200);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    [[nodiscard]] std::string url() const;
    [[nodiscard]] int requests() const { return requests_.load(); }

  private:
    void serve();
    Body body_;
    int status_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace quova_app_ai_pianist_tests
