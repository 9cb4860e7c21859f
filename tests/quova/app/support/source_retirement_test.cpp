/*
 * Checks a service that admits values by permit and destroys them on its own worker thread. A
 * caller reserves a permit for a charge and passes it to retire with the value; the permit returns
 * its index and bytes once it is dropped. Supervision::Absent leaves out the threads, so the
 * ledger tests see only their own changes. The threaded test uses DropWitness to learn where each
 * value died.
 */
#include "quova/app/support/source_retirement.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quova_app_support::source_retirement {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kGiB = 1'073'741'824;

// Bytes of its own only, with no shared part.
SourceRetirementCharge owned(std::uint64_t bytes) {
    return {bytes, 0, 0};
}

// Sets a flag on the thread that drops it.
struct DropWitness {
    // A default thread id means that nothing has been dropped yet. The pointer is shared, so a
    // test can read it after the witness is gone.
    std::shared_ptr<std::atomic<std::thread::id>> dropped_on = std::make_shared<std::atomic<std::thread::id>>();
    bool armed = true;
    DropWitness() = default;
    // Disarms the source, so only the final holder records its thread; the moved-from witness on
    // the test's thread stays silent.
    DropWitness(DropWitness&& o) noexcept : dropped_on(o.dropped_on) { o.armed = false; }
    ~DropWitness() {
        if (armed)
            dropped_on->store(std::this_thread::get_id());
    }
};

bool eventually(const std::function<bool()>& holds) {
    for (int i = 0; i < 400; ++i) {
        if (holds())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last look after the final sleep, about two seconds in.
    return holds();
}

TEST(SourceRetirement, EightPermitsInIndexOrderAndAFreedIndexIsReused) {
    SourceRetirementService service(Supervision::Absent);
    std::vector<SourceRetirementPermit> permits;
    for (std::size_t i = 0; i < kPermitCount; ++i) {
        auto p = service.try_reserve(owned(10));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->index(), i);
        permits.push_back(std::move(*p));
    }
    EXPECT_FALSE(service.try_reserve(owned(10)));
    // Erasing shifts the later permits down in the vector, but each keeps its own index, so only
    // index 3 becomes free.
    permits.erase(permits.begin() + 3);
    auto again = service.try_reserve(owned(10));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->index(), 3u);
}

TEST(SourceRetirement, ChargeLimits) {
    SourceRetirementService service(Supervision::Absent);
    EXPECT_FALSE(service.try_reserve({5, 7, kMaxSharedBytes + 1}));
    // The permit is a temporary, released at the end of this statement, so the checks below start
    // with nothing held.
    EXPECT_TRUE(service.try_reserve({5, 7, kMaxSharedBytes}));
    // Refused even with nothing else held, unlike the 20 GiB below.
    EXPECT_FALSE(service.try_reserve(owned(33 * kGiB)));

    // Alone, a charge past the held limit is admitted; nothing more fits beside it until it goes.
    auto big = service.try_reserve(owned(20 * kGiB));
    ASSERT_TRUE(big);
    EXPECT_FALSE(service.try_reserve(owned(1)));
    big.reset();
    EXPECT_TRUE(service.try_reserve(owned(1)));
}

TEST(SourceRetirement, SharedBytesAreCountedOncePerKey) {
    SourceRetirementService service(Supervision::Absent);
    auto& slots = *service.slots();
    auto a = service.try_reserve({10, 42, 1000});
    auto b = service.try_reserve({20, 42, 1000});
    ASSERT_TRUE(a && b);
    // 10 + 20 bytes of their own plus the shared 1000 counted once.
    EXPECT_EQ(slots.ledger_snapshot().total_bytes, 1030u);

    // The same key with another size is refused and leaves no trace.
    auto before = slots.ledger_snapshot();
    std::uint64_t bits = slots.reserved.load();
    EXPECT_FALSE(service.try_reserve({1, 42, 999}));
    EXPECT_EQ(slots.reserved.load(), bits);
    auto after = slots.ledger_snapshot();
    EXPECT_EQ(after.total_bytes, before.total_bytes);
    // Still the two holders from before, so the refused request did not join the entry.
    EXPECT_EQ(after.shared[0].holders, 2u);

    a.reset();
    // b still holds the key, so its 20 bytes and the shared 1000 remain.
    EXPECT_EQ(slots.ledger_snapshot().total_bytes, 1020u);
    b.reset();
    EXPECT_EQ(slots.ledger_snapshot().total_bytes, 0u);
    EXPECT_EQ(slots.ledger_snapshot().shared[0].holders, 0u);
    EXPECT_EQ(slots.reserved.load(), 0u);
}

TEST(SourceRetirement, PendingWithoutSupervisorStaysTrueAndValuesWait) {
    SourceRetirementService service(Supervision::Absent);
    EXPECT_TRUE(service.supervisor_pending());
    DropWitness witness;
    auto seen = witness.dropped_on;
    auto permit = service.try_reserve(owned(1));
    ASSERT_TRUE(permit);
    service.retire(std::move(*permit), std::move(witness));
    // With no thread to serve it, the value stays in its slot, undropped, and its permit stays
    // taken.
    EXPECT_TRUE(service.slots()->any_waiting());
    EXPECT_EQ(seen->load(), std::thread::id());
    EXPECT_TRUE(service.supervisor_pending());
}

TEST(SourceRetirement, ValuesAreDroppedOnTheWorkerAndTheirPermitsReleased) {
    SourceRetirementService service;
    ASSERT_TRUE(eventually([&] { return service.supervisor_alive(); }));
    EXPECT_FALSE(service.supervisor_pending());

    std::vector<std::shared_ptr<std::atomic<std::thread::id>>> seen;
    for (int i = 0; i < 3; ++i) {
        DropWitness witness;
        seen.push_back(witness.dropped_on);
        // All three charges name key 9 with the same size, as a different size would be refused
        // while one is held.
        auto permit = service.try_reserve({100, 9, 50});
        ASSERT_TRUE(permit);
        service.retire(std::move(*permit), std::move(witness));
    }
    // A permit is released only after its value is dropped, so once no bit is left each witness
    // must have a thread recorded.
    ASSERT_TRUE(eventually([&] { return service.slots()->reserved.load() == 0; }));
    for (const auto& s : seen) {
        EXPECT_NE(s->load(), std::thread::id());
        EXPECT_NE(s->load(), std::this_thread::get_id());
    }
    EXPECT_EQ(service.slots()->ledger_snapshot().total_bytes, 0u);
    EXPECT_TRUE(service.worker_running());
    EXPECT_FALSE(service.supervisor_pending());
}

TEST(SourceRetirement, IndexChargeSaturates) {
    // 1000 entries of 72 bytes make 72,000, plus a fixed 2 MiB.
    EXPECT_EQ(index_charge_bytes(1000, 72), 72'000u + 2'097'152u);
    // Half the largest value times 72 would overflow, so the result stops at the maximum instead
    // of wrapping to a small charge.
    EXPECT_EQ(index_charge_bytes(std::numeric_limits<std::uint64_t>::max() / 2, 72),
              std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace quova_app_support::source_retirement
