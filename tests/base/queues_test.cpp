/*
 * Exercises two bounded queues: a ring split into one producer and one consumer handle, and a
 * queue that many threads share. The single-threaded tests pin down capacity, order and the
 * refusal when full or empty. The threaded tests retry refused calls in a loop and then account
 * for each value, so a loss or a duplicate shows up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "base/mpmc_queue.h"
#include "base/spsc_ring.h"

namespace {

TEST(SpscRing, HoldsItsCapacityInOrderAndRefusesWhenFull) {
    auto [producer, consumer] = base::make_spsc_ring<int>(3);
    EXPECT_FALSE(consumer.try_pop());
    // Sixteen values pass through three places, so positions in the ring are reused several times.
    for (int round = 0; round < 4; ++round) {
        EXPECT_TRUE(producer.try_push(round * 10 + 1));
        EXPECT_TRUE(producer.try_push(round * 10 + 2));
        EXPECT_TRUE(producer.try_push(round * 10 + 3));
        EXPECT_FALSE(producer.try_push(99));
        EXPECT_EQ(consumer.try_pop(), round * 10 + 1);
        // One pop frees one place, and the late value still comes out last: round 1 yields 11, 12,
        // 13, 14.
        EXPECT_TRUE(producer.try_push(round * 10 + 4));
        EXPECT_EQ(consumer.try_pop(), round * 10 + 2);
        EXPECT_EQ(consumer.try_pop(), round * 10 + 3);
        EXPECT_EQ(consumer.try_pop(), round * 10 + 4);
        EXPECT_FALSE(consumer.try_pop());
    }
}

TEST(SpscRing, MovesValuesAndReleasesWhatIsLeft) {
    auto token = std::make_shared<int>(7);
    {
        auto [producer, consumer] = base::make_spsc_ring<std::shared_ptr<int>>(2);
        auto first = token;
        EXPECT_TRUE(producer.try_push(std::move(first)));
        EXPECT_EQ(first, nullptr);
        EXPECT_TRUE(producer.try_push(token));
        auto refused = token;
        EXPECT_FALSE(producer.try_push(std::move(refused)));
        EXPECT_EQ(refused, token) << "a refused value stays with the caller";
        // The four owners are token, refused and the two queued values; first gave its share away.
        EXPECT_EQ(token.use_count(), 4);
        // The popped optional is a temporary, so its share is gone when this statement ends.
        EXPECT_EQ(*consumer.try_pop().value(), 7);
        EXPECT_EQ(token.use_count(), 3);
    }
    EXPECT_EQ(token.use_count(), 1) << "values still queued are destroyed with the ring";
}

TEST(SpscRing, CarriesASequenceBetweenTwoThreadsWithoutLossOrReordering) {
    constexpr std::uint64_t count = 200'000;
    auto [producer, consumer] = base::make_spsc_ring<std::uint64_t>(64);
    std::thread writer([&producer] {
        // The counter moves on only after an accepted push, so a refused value is tried again.
        for (std::uint64_t i = 0; i < count;) {
            if (producer.try_push(i)) {
                ++i;
            }
        }
    });
    std::uint64_t expected = 0;
    while (expected < count) {
        if (auto value = consumer.try_pop()) {
            // The next expected value is also the count so far, so a lost, repeated or swapped
            // value breaks the match at once.
            ASSERT_EQ(*value, expected);
            ++expected;
        }
    }
    writer.join();
    EXPECT_FALSE(consumer.try_pop());
}

TEST(MpmcQueue, HoldsItsCapacityInOrder) {
    // Five is not a power of two, so rounding the capacity up would let the sixth push through.
    for (std::size_t capacity : {1u, 2u, 5u}) {
        base::MpmcQueue<int> queue(capacity);
        for (int round = 0; round < 3; ++round) {
            for (std::size_t i = 0; i < capacity; ++i) {
                EXPECT_TRUE(queue.try_push(static_cast<int>(i)));
            }
            EXPECT_FALSE(queue.try_push(-1)) << capacity;
            for (std::size_t i = 0; i < capacity; ++i) {
                EXPECT_EQ(queue.try_pop(), static_cast<int>(i));
            }
            EXPECT_FALSE(queue.try_pop()) << capacity;
        }
    }
}

TEST(MpmcQueue, DeliversEveryValueExactlyOnceAcrossManyThreads) {
    constexpr int producers = 4, consumers = 4, per_producer = 50'000;
    base::MpmcQueue<int> queue(16);
    // One counter per value: producer p sends p * 50,000 + i, so producer 2's item 3 lands in slot
    // 100,003 and no two producers share a slot.
    std::vector<std::atomic<int>> seen(producers * per_producer);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&queue, p] {
            for (int i = 0; i < per_producer;) {
                if (queue.try_push(p * per_producer + i)) {
                    ++i;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (int c = 0; c < consumers; ++c) {
        threads.emplace_back([&] {
            // An empty queue may just mean that the producers are behind, so consumers stop on the
            // shared count of 200,000 instead.
            while (taken.load() < producers * per_producer) {
                if (auto value = queue.try_pop()) {
                    seen[static_cast<std::size_t>(*value)].fetch_add(1);
                    taken.fetch_add(1);
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i].load(), 1) << i;
    }
}

}  // namespace
