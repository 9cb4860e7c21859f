/*
 * Builds real shared regions and passes them from a host to a worker within one process, then
 * assembles a sealed data plane for each side. LiveRegions does the transfer and keeps the owners;
 * its writer and reader hand each owner on once. make_live_planes then follows a fixed order for
 * both sides: exchange offers, attach writers and readers, report the regions ready, seal.
 * Failures of the setup show up as test expectations or through value().
 */
#include "kavlo/isolation/live_plane.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "tunla/regions/batch.h"
#include "tunla/regions/liveness.h"
#include "tunla/regions/manifest.h"
#include "tunla/regions/region.h"
#include "tunla/regions/shared_batch.h"

namespace kavlo_isolation_test {

namespace tr = tunla::regions;
namespace ki = kavlo_isolation;
using ki::layout::RegionRole;
using ki::plane::Side;

namespace {

tunla::session::AbsoluteDeadline soon() {
    return tunla::session::AbsoluteDeadline::after(std::chrono::seconds(30)).value();
}

// Shared by both resource owners and the import, so the two sides work under equal limits.
tunla::session::SessionLimits limits() {
    return {1 << 24, 1 << 26, 1 << 26, 1 << 16, 64, 4096, 65464, 16};
}

}  // namespace

LiveRegions::LiveRegions(const ki::layout::LayoutInputs& inputs)
    : generation(inputs.generation),
      host_leases(*tr::ResourceOwner::create(limits())),
      worker_leases(*tr::ResourceOwner::create(limits())) {
    set = std::make_shared<const tunla_core::RegionSetLayout>(ki::layout::core_topology(inputs).value());
    auto batch = tr::TransferBatch::create(16, 1 << 24, 1 << 26).value();
    for (std::uint32_t role = 1; role <= 4; ++role) {
        const auto* region = set->region(tunla_core::RoleId{role});
        auto memory = tr::PrivateRegion::allocate({region->total_size, region->total_size, tr::kGuardRequired});
        EXPECT_TRUE(memory);
        // The layout record is written while the memory is still private, before prepare turns it
        // into something to be transferred.
        memory->initialize([&](std::span<std::uint8_t> bytes) { EXPECT_TRUE(region->encode_into(bytes)); });
        // The flag is true for the even roles, audio out and status, which are the two that the
        // worker writes.
        EXPECT_TRUE(batch.add(std::move(*memory).prepare(tr::RegionId(role), role % 2 == 0).value()));
    }
    auto shared = tr::MixedDirectionBatch::prepare(std::move(batch), tr::kMemoryFileAuthority, soon()).value();
    const tr::SessionNonce nonce{9};
    auto manifest =
        tr::TransferManifest::new_with_authority(nonce, 10, 11, 1, tr::kMemoryFileAuthority, shared.manifest_entries());
    std::vector<base::UniqueFd> fds;
    for (int fd : shared.descriptors()) {
        // The import takes ownership of its descriptors, so it gets duplicates and the batch keeps
        // its own. The 3 keeps the copies clear of the standard streams, and close-on-exec keeps
        // them out of child processes.
        fds.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    }
    std::vector<tr::ExpectedRegion> expected;
    for (std::uint32_t role = 1; role <= 4; ++role) {
        // Has to repeat the id, length and direction given to the batch above, because the import
        // is made against this list.
        expected.push_back({tr::RegionId(role), set->region(tunla_core::RoleId{role})->total_size, role % 2 == 0});
    }
    auto importing =
        tr::ExpectedMixedDirectionBatch::create(tr::ExpectedBatch::try_from_regions(expected).value(), limits(), soon())
            .value();
    auto imported = importing.import(*manifest, std::move(fds)).value();
    // Activation is run on both sides before either gives up its region owners in the lines below.
    EXPECT_TRUE(imported.activation_specs(soon()));
    EXPECT_TRUE(shared.activation_specs());
    worker = std::move(imported).into_active_region_owners();
    host = std::move(shared).into_active_region_owners();
}

std::uint64_t LiveRegions::length(RegionRole role) const {
    return set->region(tunla_core::RoleId{role.value})->total_size;
}

// Moves the owner out of its slot and leaves a null pointer there, so a second call for the same
// side and role would dereference null. The lease is reserved first because it needs the owner's
// length.
ki::plane::NativeActiveWriter LiveRegions::writer(Side side, RegionRole role) {
    auto& owner = (side == Side::Host ? host : worker)[role.value - 1];
    auto reservation = (side == Side::Host ? host_leases : worker_leases).reserve(owner->len()).value();
    return {tr::ActiveWriter::new_leased(std::move(owner), length(role), std::move(reservation), 1).value(), role,
            generation, set};
}

// Draws on the same owners as writer, so a side can have one or the other for a role but not both.
ki::plane::NativeActiveReader LiveRegions::reader(Side side, RegionRole role) {
    auto& owner = (side == Side::Host ? host : worker)[role.value - 1];
    auto reservation = (side == Side::Host ? host_leases : worker_leases).reserve(owner->len()).value();
    return {tr::ActiveReader::new_leased(std::move(owner), length(role), std::move(reservation), 1).value(), role,
            generation, set};
}

LivePlanes make_live_planes(const ki::layout::LayoutInputs& inputs) {
    using ki::plane::PlaneAssembler;
    using namespace ki::layout;
    // Held by shared pointer because the result carries the regions along with the planes.
    auto regions = std::make_shared<LiveRegions>(inputs);
    auto host = PlaneAssembler::create(inputs, Side::Host).value();
    auto worker = PlaneAssembler::create(inputs, Side::Worker).value();
    // Each side applies the offers the other one made, as two processes would after exchanging
    // them.
    for (const auto& offer : host.local_offers()) {
        EXPECT_TRUE(worker.apply(offer));
    }
    for (const auto& offer : worker.local_offers()) {
        EXPECT_TRUE(host.apply(offer));
    }
    // The host writes audio in and commands and reads the other two roles; the worker's four
    // attachments mirror this. It matches the even-role flag given when the regions were prepared.
    EXPECT_TRUE(host.attach_writer(kAudioIn, regions->writer(Side::Host, kAudioIn)));
    EXPECT_TRUE(host.attach_writer(kCommands, regions->writer(Side::Host, kCommands)));
    EXPECT_TRUE(host.attach_reader(kAudioOut, regions->reader(Side::Host, kAudioOut)));
    EXPECT_TRUE(host.attach_reader(kStatus, regions->reader(Side::Host, kStatus)));
    EXPECT_TRUE(worker.attach_writer(kAudioOut, regions->writer(Side::Worker, kAudioOut)));
    EXPECT_TRUE(worker.attach_writer(kStatus, regions->writer(Side::Worker, kStatus)));
    EXPECT_TRUE(worker.attach_reader(kAudioIn, regions->reader(Side::Worker, kAudioIn)));
    EXPECT_TRUE(worker.attach_reader(kCommands, regions->reader(Side::Worker, kCommands)));
    // Both sides are told of all four regions, including those they write themselves, before they
    // are sealed.
    for (std::uint32_t role = 1; role <= 4; ++role) {
        EXPECT_TRUE(host.apply(ki::records::RegionReady{role, 1}));
        EXPECT_TRUE(worker.apply(ki::records::RegionReady{role, 1}));
    }
    return {std::move(regions), host.seal().value(), worker.seal().value()};
}

}  // namespace kavlo_isolation_test
