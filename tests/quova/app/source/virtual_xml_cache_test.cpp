/*
 * Checks the cache that shows large MusicXML text by visible rows and columns, and the worker that
 * indexes it. The text is indexed first, over repeated calls; after that prepare_visible
 * highlights just the part of a line that is in view, and columns are turned into byte offsets.
 * The worker has one waiting place, so a newer request pushes out the one that waits there and
 * cancels it.
 */
#include "quova/app/source/virtual_xml_cache.h"

#include <gtest/gtest.h>

#include <thread>

namespace quova_app_source {
namespace {

using namespace std::chrono_literals;

const quova_source_text::HighlightColours kColours;

bool index_until_ready(VirtualXmlCache& cache, const std::shared_ptr<const std::string>& text, std::uint64_t rev) {
    const auto limit = std::chrono::steady_clock::now() + 30s;  // the index worker may be slow on a busy machine
    while (std::chrono::steady_clock::now() < limit) {
        // The permit has to be granted before the index is advanced, and either step may need
        // another try, so both are repeated every 5 ms.
        if (cache.ensure_permit(*text) && cache.advance_index(text, rev))
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(VirtualXmlCache, ALongLineIsHighlightedOnlyWhereVisible) {
    auto text = std::make_shared<const std::string>("<a>" + std::string(1'000'000, 'x') + "</a>");
    VirtualXmlCache cache;
    ASSERT_TRUE(index_until_ready(cache, text, 1));
    // The text is one line of 1,000,007 ASCII characters, so characters and bytes count the same.
    EXPECT_EQ(cache.max_line_chars, text->size());
    // Scrolled to the middle: 8 pt a character, 800 pt wide.
    float mid = 8.f * 500'000;
    auto win = cache.prepare_visible(*text, mid, 0, 800, 400, 16, 8, 0, kColours);
    EXPECT_EQ(win.first_row, 0u);
    EXPECT_EQ(win.end_row, 1u);
    CachedLine line = cache.lines.at(0);
    // The first visible column is 500,000; one column and a margin of 64 before it give 499,935.
    EXPECT_EQ(line.start, 500'000u - 1 - 64);
    EXPECT_EQ(line.end - line.start, win.end_col - win.first_col);
    // 100 visible columns, 64 on each side and 2 for partly visible ones make at most 230 of the
    // million.
    EXPECT_LE(line.end - line.start, 100u + 2 * 64 + 2);
    ASSERT_FALSE(line.segments.empty());
    // The slice starts far from the opening tag, yet it must still be coloured as plain text.
    EXPECT_EQ(line.segments[0].colour, kColours.primary_text);

    // One character further along, the row is highlighted again from its new visible part.
    auto moved = cache.prepare_visible(*text, mid + 8, 0, 800, 400, 16, 8, 0, kColours);
    EXPECT_EQ(moved.first_col, win.first_col + 1);
    EXPECT_EQ(cache.lines.at(0).start, line.start + 1);
}

TEST(VirtualXmlCache, ColumnsAreFoundFromCheckpoints) {
    std::string body;
    for (int i = 0; i < 6000; ++i)
        body += "\xC3\xA9";  // two bytes, one character
    auto text = std::make_shared<const std::string>("<a>\n" + body + "\r\n</a>");
    VirtualXmlCache cache;
    ASSERT_TRUE(index_until_ready(cache, text, 1));
    std::uint64_t end = cache.content_end(*text, 1);
    // The row starts at byte 4 and holds 12,000 bytes, so it ends at 12,004, before the CRLF.
    EXPECT_EQ(end, 4u + body.size());
    EXPECT_EQ(cache.byte_for_column(*text, 1, 0, end), 4u);
    // 5000 characters of two bytes each put the column at byte 10,004. A column past the end, as
    // in the next check, gives the row's end.
    EXPECT_EQ(cache.byte_for_column(*text, 1, 5000, end), 4u + 10'000u);
    EXPECT_EQ(cache.byte_for_column(*text, 1, 99'999, end), end);
}

TEST(VirtualXmlCache, ANewRevisionOfTheSameTextIsNotIndexed) {
    auto text = std::make_shared<const std::string>("<a/>\n<b/>\n");
    VirtualXmlCache cache;
    ASSERT_TRUE(index_until_ready(cache, text, 1));
    EXPECT_TRUE(cache.ready(*text, 1));
    // The text is the same, but readiness also depends on the revision, so revision 2 has to be
    // taken over first.
    EXPECT_FALSE(cache.ready(*text, 2));
    ASSERT_TRUE(index_until_ready(cache, text, 2));
    EXPECT_EQ(cache.indexed_revision, 2u);
}

TEST(XmlIndexWorker, ANewerRequestCancelsTheWaitingOne) {
    auto worker = start_xml_index_worker();
    ASSERT_TRUE(worker);
    // A long build keeps the worker busy while two more requests arrive.
    auto big = std::make_shared<const std::string>(std::string(50'000'000, 'a'));
    auto [busy, busy_pending] = make_index_request<XmlIndexBuild>(big, 1, false);
    (void)worker->state().submit(std::move(busy));
    // The worker thread empties the slot, so it is read under the mutex.
    auto slot_empty = [&] {
        std::lock_guard lock(worker->state().mutex);
        return !worker->state().slot.has_value();
    };
    const auto taken_by = std::chrono::steady_clock::now() + 30s;
    while (!slot_empty() && std::chrono::steady_clock::now() < taken_by)
        std::this_thread::sleep_for(1ms);
    // An empty slot means the worker has taken the long build. Otherwise the first small request
    // would push that out instead of waiting.
    ASSERT_TRUE(slot_empty());
    auto small = std::make_shared<const std::string>("<x/>");
    auto [first, first_pending] = make_index_request<XmlIndexBuild>(small, 2, false);
    auto [second, second_pending] = make_index_request<XmlIndexBuild>(small, 3, false);
    EXPECT_FALSE(worker->state().submit(std::move(first)).has_value());
    auto displaced = worker->state().submit(std::move(second));
    ASSERT_TRUE(displaced);
    EXPECT_TRUE(displaced->cancel->load());
    busy_pending.raise();  // the long build stops at its next 64 KiB check
    // Destroying the pushed-out request closes its channel, which is why its receiver reports
    // Closed at the end.
    displaced.reset();
    // Starts as a failure so that the loop polls at least once.
    base::Result<XmlIndexBuild, base::ReceiveError> got = base::fail(base::ReceiveError::Empty);
    const auto answered_by = std::chrono::steady_clock::now() + 30s;
    while (!got && std::chrono::steady_clock::now() < answered_by) {
        got = second_pending.poll();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->revision, 3u);
    EXPECT_EQ(first_pending.poll().error(), base::ReceiveError::Closed);
}

}  // namespace
}  // namespace quova_app_source
