// A provider's streamed reply, as both protocol clients read it: the event stream cut into data lines and each
// payload's JSON turned into chat events. The first byte sets how the body arrives in pieces; the rest is the
// body, read by the Anthropic client and then by the OpenAI one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "quova/llm/api/anthropic.h"
#include "quova/llm/api/openai.h"
#include "quova/llm/api/sse.h"

namespace {

namespace chat = quova_llm::chat;

/// The body in pieces of a fixed size, as a slow connection hands it over.
class PiecewiseBody final : public quova_llm::api::BodyReader {
  public:
    PiecewiseBody(std::string_view body, std::size_t piece) : rest_(body), piece_(piece) {}

    base::Result<std::size_t, std::string> read(std::span<char> buffer) override {
        const std::size_t count = std::min({rest_.size(), buffer.size(), piece_});
        std::copy_n(rest_.begin(), count, buffer.begin());
        rest_.remove_prefix(count);
        return count;
    }

  private:
    std::string_view rest_;
    std::size_t piece_;
};

/// Takes every event and never cancels.
class DiscardingSink final : public chat::ChatEventSink {
  public:
    base::Result<void, chat::LlmError> emit(chat::ChatEvent /*event*/) override { return {}; }
    bool is_cancelled() const override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = data[0] == 0 ? quova_llm::api::sse::kReadBufferBytes : data[0];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        DiscardingSink sink;
        (void)quova_llm::api::anthropic::pump_anthropic_sse(std::make_unique<PiecewiseBody>(body, piece), sink);
    }
    {
        DiscardingSink sink;
        (void)quova_llm::api::openai::pump_openai_sse(std::make_unique<PiecewiseBody>(body, piece), sink);
    }
    return 0;
}
