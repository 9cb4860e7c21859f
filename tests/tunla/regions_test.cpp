/*
 * Checks how memory regions are described, batched, shared and leased, with both sides of the
 * exchange played inside one process. A region is allocated, filled and prepared, added to a
 * batch, and the batch is turned into descriptors plus a manifest. The importing side compares
 * these with what it expects before it maps them. Direction runs through all of it: a region is
 * written by one side and only read by the other, and seals and mapping rights have to enforce
 * that. Leases charge mapped regions against limits, and poisoning their shared state stops
 * further use.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tunla/regions/batch.h"
#include "tunla/regions/liveness.h"
#include "tunla/regions/manifest.h"
#include "tunla/regions/region.h"
#include "tunla/regions/shared_batch.h"

namespace tunla::regions {
namespace {

using session::AbsoluteDeadline;

AbsoluteDeadline in_seconds(int seconds) {
    return AbsoluteDeadline::after(std::chrono::seconds(seconds)).value();
}
// Positional values, so they must follow the order in which SessionLimits declares its members.
session::SessionLimits limits() {
    return {1 << 20, 1 << 22, 1 << 24, 1 << 16, 64, 4096, 65464, 16};
}
const SessionNonce kNonce = {1, 2, 3};
// Asked of the system so that the expected sizes hold whatever the page size is.
const uint64_t kPage = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));

// The mapped length is always one page, so `length` should not exceed that. The writer side is
// derived from the same flag as `receiver_writes`, so the two cannot disagree. The index is left
// alone, because building the manifest assigns it.
ManifestEntry entry(uint64_t id, uint8_t nonce, uint64_t length, bool receiver_writes = false) {
    ManifestEntry e;
    e.id = RegionId(id);
    e.share_nonce = {nonce};
    e.length = length;
    e.mapped_length = kPage;
    e.receiver_writes = receiver_writes ? 1 : 0;
    e.writer_side = writer_side_of(receiver_writes);
    return e;
}

constexpr auto kCap1 = record_magic("TNLXCAP1");

TEST(TransferManifest, DecodesOnlyItsCanonicalEncoding) {
    auto manifest = TransferManifest::new_with_authority(kNonce, 10, 11, 1, kMemoryFileAuthority,
                                                         {entry(2, 1, 100), entry(1, 2, 1, true)});
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->entries()[0].id, RegionId(1));  // sorted by id and numbered
    EXPECT_EQ(manifest->entries()[1].index, 1);
    ManifestBytes bytes = manifest->encode(kCap1);
    EXPECT_EQ(TransferManifest::decode(kCap1, bytes), manifest);
    // The magic is part of what is checked: the same bytes are refused under another one and
    // accepted once they are relabelled to match.
    EXPECT_FALSE(TransferManifest::decode(record_magic("TNLXCPR1"), bytes));
    EXPECT_TRUE(TransferManifest::decode(record_magic("TNLXCPR1"), relabelled(bytes, record_magic("TNLXCPR1"))));

    // The same entries listed out of order, a stray byte in an unused slot, or a wrong total do not decode.
    ManifestBytes swapped = bytes;
    // Entries are 64 bytes long and start at offset 96, so this exchanges bytes 96 to 159 with 160
    // to 223, the two entries in use. Each is still intact; only their order is wrong.
    std::swap_ranges(swapped.begin() + 96, swapped.begin() + 160, swapped.begin() + 160);
    EXPECT_FALSE(TransferManifest::decode(kCap1, swapped));
    ManifestBytes stray = bytes;
    // Offset 96 + 64 * 5 = 416 is the first byte of the sixth slot, while this manifest fills only
    // two. Unused slots have to match the canonical encoding too, so one manifest has exactly one
    // form.
    stray[96 + 64 * 5] = 1;
    EXPECT_FALSE(TransferManifest::decode(kCap1, stray));
    ManifestBytes total = bytes;
    total[80] += 1;
    EXPECT_FALSE(TransferManifest::decode(kCap1, total));
}

TEST(TransferManifest, RefusesSharedNoncesAndTooManyEntries) {
    // The ids differ, so the shared nonce 5 is the only clash.
    EXPECT_FALSE(TransferManifest::new_with_authority(kNonce, 10, 11, 1, 1, {entry(1, 5, 1), entry(2, 5, 1)}));
    std::vector<ManifestEntry> many;
    // Seventeen entries with distinct ids and nonces, so no duplicate can explain the refusal.
    for (uint64_t i = 1; i <= 17; ++i) {
        many.push_back(entry(i, static_cast<uint8_t>(i), 1));
    }
    EXPECT_FALSE(TransferManifest::new_with_authority(kNonce, 10, 11, 1, 1, many));
    EXPECT_FALSE(TransferManifest::new_with_authority(kNonce, 10, 11, UINT64_MAX, 1, {entry(1, 1, 1)}));
}

// Gives the region equal initial and maximum lengths and marks its first byte with 0x5A, which
// later tests look for to show that the contents survive preparing and sharing. The length must be
// at least 1, because that byte is written without a check.
PreparedRegion prepared(uint64_t id, uint64_t length, bool receiver_writes, uint8_t guard = kGuardRequired) {
    auto region = PrivateRegion::allocate({length, length, guard});
    EXPECT_TRUE(region);
    region->initialize([](std::span<uint8_t> bytes) { bytes[0] = 0x5A; });
    return std::move(*region).prepare(RegionId(id), receiver_writes).value();
}

TEST(TransferBatch, RefusesDuplicatesAndKeepsTheLimits) {
    // Allows two regions of at most one page each and two pages together.
    auto batch = TransferBatch::create(2, kPage, 2 * kPage).value();
    EXPECT_TRUE(batch.add(prepared(1, 1, false)));
    // The length differs from the first one, so the id alone decides what a duplicate is.
    EXPECT_EQ(batch.add(prepared(1, 10, false)).error(),
              (BatchError{BatchError::Kind::DuplicateRegionId, RegionId(1)}));
    EXPECT_EQ(batch.add(prepared(2, kPage + 1, false)).error().kind, BatchError::Kind::InvalidRegionLength);
    // The two refused regions took no slot: this is the second accepted one, and the next add is
    // the first to exceed the count.
    EXPECT_TRUE(batch.add(prepared(3, 10, false)));
    EXPECT_EQ(batch.add(prepared(4, 10, false)).error().kind, BatchError::Kind::TooManyRegions);
    // One byte takes one whole page.
    EXPECT_EQ(batch.manifest_entries()->front().mapped_length, kPage);
    EXPECT_EQ(TransferBatch::create(17, 1, 1).error().kind, BatchError::Kind::TooManyRegions);
    EXPECT_EQ(TransferBatch::create(1, 0, 1).error().kind, BatchError::Kind::InvalidLimits);
}

TEST(Leases, AccountRegionsAndBytesAndFollowTheSessionState) {
    session::SessionLimits one = limits();
    // With one region and 1000 bytes allowed, a single reservation of 1000 uses up both limits at
    // once.
    one.max_active_regions = 1;
    one.max_active_bytes = 1000;
    auto owner = ResourceOwner::create(one);
    ASSERT_TRUE(owner);
    auto first = owner->reserve(1000);
    ASSERT_TRUE(first);
    EXPECT_EQ(owner->reserve(1).error().kind, ResourceError::Kind::CapacityExhausted);
    EXPECT_EQ(owner->shared().facts().live_count, 1u);
    // Completing with 999 when 1000 were reserved is refused and consumes the reservation. The
    // charge must be returned all the same, or the capacity would stay lost.
    auto lease = std::move(*first).complete(999);
    EXPECT_EQ(lease.error(), (ResourceError{ResourceError::Kind::ReservationMismatch, 1000, 999}));
    EXPECT_EQ(owner->shared().facts(), ActiveLeaseFacts{});  // the failed completion gave the charge back

    // Taken while the owner is still here, because the owner is moved away below and the state is
    // read after that.
    SharedResources& shared = owner->shared();
    auto kept = owner->reserve(10);
    ASSERT_TRUE(kept);
    { auto moved = std::move(owner); }  // dropping the owner poisons the lease state
    EXPECT_EQ(shared.state(), LeaseState::Poisoned);
    // This reservation was valid when it was made; poisoning before its completion is enough to
    // refuse it.
    EXPECT_EQ(std::move(*kept).complete(10).error().kind, ResourceError::Kind::LeasePoisoned);
}

TEST(ActiveRegionSet, TakesEachRegionTheWayItWasCommitted) {
    auto owner = ResourceOwner::create(limits()).value();
    auto batch = TransferBatch::create(16, 1 << 20, 1 << 22).value();
    // Region 1 is written by this side and region 2 by the receiver, so below they become a writer
    // and a reader.
    ASSERT_TRUE(batch.add(prepared(1, 100, false)));
    ASSERT_TRUE(batch.add(prepared(2, 100, true)));
    auto shared = MixedDirectionBatch::prepare(std::move(batch), kMemoryFileAuthority, in_seconds(30)).value();
    auto specs = shared.activation_specs().value();
    auto owners = std::move(shared).into_active_region_owners();
    std::vector<std::pair<RegionId, CommittedRegion>> committed;
    // Each lease reserves a whole page although the region has 100 bytes, since the mapping takes
    // full pages.
    committed.emplace_back(
        RegionId(1), ActiveWriter::new_leased(std::move(owners[0]), 100, owner.reserve(kPage).value(), 1).value());
    committed.emplace_back(
        RegionId(2), ActiveReader::new_leased(std::move(owners[1]), 100, owner.reserve(kPage).value(), 1).value());
    using D = LocalRegionAuthority::Direction;
    auto set = ActiveRegionSet::from_local_committed({{RegionId(1), D::Writer}, {RegionId(2), D::Reader}},
                                                     std::move(committed))
                   .value();
    // Asking for the wrong direction must not use the region up: the writer is taken from the same
    // set right after.
    EXPECT_EQ(set.take_reader(RegionId(1)).error(), (BatchError{BatchError::Kind::WrongDirection, RegionId(1)}));
    auto writer = set.take_writer(RegionId(1));
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->mapped_bytes()[0], 0x5A);
    auto reader = set.take_reader(RegionId(2)).value();
    std::vector<uint8_t> copy(100);
    EXPECT_EQ(reader.read_into(0, copy), ReadOutcome::Copied);
    EXPECT_EQ(copy[0], 0x5A);
    // Offset 1 plus 100 bytes ends at 101, past the region's 100. The page behind it is mapped, so
    // the bound has to be the region's length and not the mapping's.
    EXPECT_EQ(reader.read_into(1, copy), ReadOutcome::OutOfRange);
    EXPECT_EQ(set.take_writer(RegionId(3)).error().kind, BatchError::Kind::UnknownRegion);
    // Writer and reader have left the set but still hold their leases, so both count as live.
    EXPECT_EQ(owner.shared().facts().live_count, 2u);
    owner.shared().poison();
    // The reader was obtained before the poisoning, so the state has to be looked at on each read
    // and not only when a region is taken.
    EXPECT_EQ(reader.read_into(0, copy), ReadOutcome::NotLive);
}

// A region as the helper would receive it: the descriptor and the manifest that announces it.
struct Received {
    TransferManifest manifest;
    std::vector<base::UniqueFd> descriptors;
};

// Duplicates the descriptors, much as passing them over a socket would: the receiver closes its
// own copies, while access mode and seals stay those of the sender's open files. They keep the
// order of the batch, which tests rely on when they replace one by index.
Received receive(MixedDirectionBatch& batch) {
    auto manifest =
        TransferManifest::new_with_authority(kNonce, 10, 11, 1, kMemoryFileAuthority, batch.manifest_entries());
    std::vector<base::UniqueFd> fds;
    for (int fd : batch.descriptors()) {
        fds.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    }
    return {*manifest, std::move(fds)};
}

// States what the helper was told to expect. Import measures the manifest and the descriptors
// against this, not against each other alone.
ExpectedMixedDirectionBatch expecting(std::vector<ExpectedRegion> regions) {
    return ExpectedMixedDirectionBatch::create(ExpectedBatch::try_from_regions(std::move(regions)).value(), limits(),
                                               in_seconds(30))
        .value();
}

TEST(SharedBatch, EachSideGetsOnlyTheAccessItsDirectionAllows) {
    auto batch = TransferBatch::create(16, 1 << 20, 1 << 22).value();
    ASSERT_TRUE(batch.add(prepared(1, 100, false)));
    ASSERT_TRUE(batch.add(prepared(2, 100, true)));
    auto shared = MixedDirectionBatch::prepare(std::move(batch), kMemoryFileAuthority, in_seconds(30)).value();
    Received received = receive(shared);

    // What travels for the coordinator's region opens for reading only and is sealed against writable mappings.
    const int coordinators = received.descriptors[0].get();
    // The access mode belongs to the open file, so the receiver cannot raise it on this
    // descriptor.
    EXPECT_EQ(::fcntl(coordinators, F_GETFL) & O_ACCMODE, O_RDONLY);
    // This seal refuses new writable mappings but leaves existing ones working, so the coordinator
    // can go on writing through the mapping it already has.
    EXPECT_NE(::fcntl(coordinators, F_GET_SEALS) & F_SEAL_FUTURE_WRITE, 0);
    const std::string reopened = "/proc/self/fd/" + std::to_string(coordinators);
    // Opening through /proc creates a new open file with its own mode, so a read-only descriptor
    // alone would not keep a receiver from writing. The open succeeds; the seals must make the
    // mapping and the shrinking below fail.
    base::UniqueFd writable(::open(reopened.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(writable);
    EXPECT_EQ(::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, writable.get(), 0), MAP_FAILED);
    EXPECT_EQ(::ftruncate(writable.get(), 1), -1);

    auto imported = expecting({{RegionId(1), 100, false}, {RegionId(2), 100, true}})
                        .import(received.manifest, std::move(received.descriptors));
    ASSERT_TRUE(imported) << imported.error().message();
    // The helper sealed its own region once mapped: nothing maps it writable any more.
    EXPECT_TRUE(shared.revalidate_before_send());
    auto specs = imported->activation_specs(in_seconds(30)).value();
    // The expectation says that the receiver writes region 2, which on the importing side means
    // local writes.
    EXPECT_TRUE(specs[1].local_writes);
    auto owners = std::move(*imported).into_active_region_owners();
    EXPECT_TRUE(owners[0]->guard_installed());
    // Byte 1 is used because byte 0 already holds 0x5A. Seeing 0x77 through the coordinator's view
    // shows that both mappings share the same memory.
    owners[1]->as_mut_ptr()[1] = 0x77;
    auto coordinator_views = std::move(shared).into_active_region_owners();
    EXPECT_EQ(coordinator_views[1]->as_ptr()[1], 0x77);
    // The coordinator's view of the helper's region is read-only: a write there would fault.
    EXPECT_EQ(::mprotect(const_cast<uint8_t*>(coordinator_views[1]->as_ptr()), kPage, PROT_READ | PROT_WRITE), -1);
}

TEST(SharedBatch, ImportRefusesDescriptorsThatGrantMoreThanAnnounced) {
    // Import consumes the descriptors it is given, so each case starts from a new batch of two
    // regions that the receiver only reads.
    auto fresh = [] {
        auto batch = TransferBatch::create(16, 1 << 20, 1 << 22).value();
        EXPECT_TRUE(batch.add(prepared(1, 100, false)));
        EXPECT_TRUE(batch.add(prepared(2, 100, false)));
        return MixedDirectionBatch::prepare(std::move(batch), kMemoryFileAuthority, in_seconds(30)).value();
    };
    const auto expected = expecting({{RegionId(1), 100, false}, {RegionId(2), 100, false}});

    auto same_file = fresh();
    Received twice = receive(same_file);
    // Both descriptors now name the first region's file. Each would pass alone, so import has to
    // notice that two entries share one object.
    twice.descriptors[1].reset(::fcntl(twice.descriptors[0].get(), F_DUPFD_CLOEXEC, 3));
    EXPECT_EQ(expected.import(twice.manifest, std::move(twice.descriptors)).error().kind,
              SharedBatchError::Kind::WrongObject);

    // An unsealed file of the right size, or a writable descriptor of a region the helper only reads.
    auto unsealed = fresh();
    Received plain = receive(unsealed);
    // The size matches the announced mapping, so only the missing seals and the access rights set
    // this file apart.
    auto loose = MemoryFile::create(kPage).value();
    plain.descriptors[1] = std::move(loose).release();
    EXPECT_EQ(expected.import(plain.manifest, std::move(plain.descriptors)).error().kind,
              SharedBatchError::Kind::WrongObject);

    auto short_of_rights = fresh();
    Received missing = receive(short_of_rights);
    // One descriptor for two entries is a fault of the transfer as a whole, hence WrongProvenance
    // and not WrongObject.
    missing.descriptors.pop_back();
    EXPECT_EQ(expected.import(missing.manifest, std::move(missing.descriptors)).error().kind,
              SharedBatchError::Kind::WrongProvenance);
}

TEST(PrivateRegion, RefusesEmptyAndInvertedAllocations) {
    EXPECT_EQ(PrivateRegion::allocate({0, 0, 0}).error().memory.kind, MemoryError::Kind::ZeroLength);
    // An initial length of 10 with a maximum of 9 is refused before anything is mapped for use.
    EXPECT_EQ(PrivateRegion::allocate({10, 9, 0}).error().memory.kind, MemoryError::Kind::MaximumBelowInitial);
    EXPECT_EQ(PrivateRegion::allocate({1, 1, 0}).value().mapped_length(), kPage);
    // The second argument is the high half: 1 * 2^64 + 3 = 18446744073709551619, printed in
    // decimal although it does not fit into 64 bits.
    EXPECT_EQ(RegionId(3, 1).to_string(), "RegionId(18446744073709551619)");
}

}  // namespace
}  // namespace tunla::regions
