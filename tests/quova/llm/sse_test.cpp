/*
 * Checks how response bodies are read: the server-sent event reader, the text shown for refused
 * requests and the list of cited web sources. PieceReader stands in for the network and cuts a
 * body into small reads, so lines and characters are split at awkward places. The event reader
 * passes each data payload to a handler, whose answer decides whether reading goes on.
 */
#include "quova/llm/api/sse.h"
#include "quova/llm/api/wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace quova_llm;
using api::sse::Flow;

/// Hands out the body a few bytes at a time, then an optional error.
class PieceReader : public api::BodyReader {
  public:
    PieceReader(std::string body, std::size_t piece, std::optional<std::string> error = std::nullopt)
        : body_(std::move(body)), piece_(piece), error_(std::move(error)) {}
    base::Result<std::size_t, std::string> read(std::span<char> buffer) override {
        // The error comes only once the whole body has been handed out, so earlier data is
        // delivered first. Without an error, a read at the end returns 0, which marks the end of
        // the body.
        if (at_ == body_.size() && error_) {
            return base::fail(*error_);
        }
        // No read returns more than the piece size, the room in the buffer or what is left.
        const std::size_t n = std::min({piece_, buffer.size(), body_.size() - at_});
        std::copy_n(body_.data() + at_, n, buffer.data());
        at_ += n;
        return n;
    }

  private:
    std::string body_;
    std::size_t piece_;
    std::optional<std::string> error_;
    std::size_t at_ = 0;
};

// The handler always asks to continue, so the result holds every payload of the body in order.
std::vector<std::string> payloads(const std::string& body, std::size_t piece) {
    std::vector<std::string> seen;
    const auto done = api::sse::for_each_data_line(std::make_unique<PieceReader>(body, piece), [&](std::string_view p) {
        seen.emplace_back(p);
        return base::Result<Flow, chat::LlmError>(Flow::Continue);
    });
    EXPECT_TRUE(done);
    return seen;
}

TEST(ServerSentEvents, OnlyDataPayloadsReachTheHandlerWhateverTheSplit) {
    const std::string body =
        "event: message\r\n: comment\r\ndata:a\r\ndata: b\n\ndata:  c  \nid: 3\nretry: 10\ndata:\ndata: last";
    // One space after the colon is dropped and trailing spaces go too, so two spaces, c and two
    // spaces give " c". A bare data: gives an empty payload, neighbouring data lines stay
    // separate, and the last line counts without a line break.
    const std::vector<std::string> expected{"a", "b", " c", "", "last"};
    // A piece of 1 splits every CR LF pair; 8192 hands the body over in one read.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{8192}}) {
        EXPECT_EQ(payloads(body, piece), expected) << piece;
    }
}

TEST(ServerSentEvents, ReadFaultsEndTheStreamAsReadErrors) {
    const auto handler = [](std::string_view) { return base::Result<Flow, chat::LlmError>(Flow::Continue); };
    const auto broken =
        api::sse::for_each_data_line(std::make_unique<PieceReader>("data: a\n", 3, "connection reset"), handler);
    EXPECT_EQ(broken.error().message, "stream read error: connection reset");
    // The byte ff never occurs in UTF-8, so the line is refused as a read error.
    const auto invalid = api::sse::for_each_data_line(std::make_unique<PieceReader>("data: \xff\n", 8), handler);
    EXPECT_TRUE(invalid.error().message.starts_with("stream read error: "));
    // A peer that never ends its line is cut off instead of filling memory.
    const auto endless = api::sse::for_each_data_line(
        std::make_unique<PieceReader>(std::string(api::sse::kMaxLineBytes + 1, 'x'), 1 << 20), handler);
    // One byte over the limit without a line break is enough to end the reading.
    EXPECT_TRUE(endless.error().message.starts_with("stream read error: "));
}

TEST(ServerSentEvents, TheHandlerCanStopTheReading) {
    int calls = 0;
    const auto done =
        api::sse::for_each_data_line(std::make_unique<PieceReader>("data: 1\ndata: 2\n", 1), [&](std::string_view) {
            ++calls;
            // Stop is a normal end, not an error: the second data line is never handed over.
            return base::Result<Flow, chat::LlmError>(Flow::Stop);
        });
    EXPECT_TRUE(done);
    EXPECT_EQ(calls, 1);
}

TEST(RefusedRequestBodies, AreShownOnlyAsText) {
    const std::size_t cap = api::kMaxErrorBodyBytes;
    // The two-byte character starts at the last byte within the cap, so it is left out whole and
    // cap - 1 bytes are shown, not half a character.
    std::string cut(cap - 1, 'x');  // the cap falls inside the last character
    cut.append("\xc3\xa9 more");
    std::string whole(cap - 2, 'x');  // the last character ends at the cap
    whole.append("\xc3\xa9");
    // Surrounding white space is trimmed, and a body that is not UTF-8 shows nothing.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"  {\"error\":\"bad key\"}\n", "{\"error\":\"bad key\"}"},
        {"\xff\xfe binary", ""},
        {cut, cut.substr(0, cap - 1)},
        {whole, whole},
    };
    for (const auto& [body, shown] : cases) {
        PieceReader reader(body, 4096);
        EXPECT_EQ(api::read_error_body(reader), shown) << body.size();
    }
    PieceReader broken("partial", 3, "connection reset");
    // A read error discards the part already received, not just the rest.
    EXPECT_EQ(api::read_error_body(broken), "");
}

TEST(WebSources, AreUniqueByUrlAndManyAreCollectedInLinearTime) {
    api::SourceList sources;
    const std::string title = "  T  ";
    // A source without a URL is ignored. Titles are trimmed, a repeated URL keeps its first title,
    // and a source without a title shows its URL.
    sources.add("", &title);
    sources.add("https://a.org", &title);
    sources.add("https://a.org", nullptr);
    sources.add("https://b.org", nullptr);
    EXPECT_EQ(sources.sources(),
              (std::vector<chat::WebSource>{{"https://a.org", "T"}, {"https://b.org", "https://b.org"}}));

    // Comparing each new URL with all earlier ones would take about 5 billion comparisons for this
    // many; the generous time limit is there to catch that, not to measure speed.
    constexpr std::size_t kCited = 100'000;
    const auto begun = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kCited; ++i) {
        sources.add("https://c.org/" + std::to_string(i), nullptr);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
    // The 2 are the sources for a.org and b.org added above.
    EXPECT_EQ(sources.take().size(), kCited + 2);
}

}  // namespace
