// The steps of the data plane's assembly that the host and the worker take alike, over either side's control
// session: feeding the peer's records to the assembler, and attaching this side's regions one by one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

#include "base/result.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/layout.h"
#include "kavlo/isolation/plane.h"
#include "kavlo/isolation/records.h"
#include "kavlo/isolation/session_channel.h"
#include "tunla/regions/batch.h"
#include "tunla/session/values.h"

namespace kavlo_isolation::session {

[[nodiscard]] inline SessionBootstrapError compose_error(plane::ComposeError error) {
    return SessionBootstrapError(bootstrap::Compose{error});
}

/// A well-formed record of a kind the session did not expect here.
[[nodiscard]] inline SessionBootstrapError unexpected_record(std::uint16_t kind) {
    plane::ComposeError error;
    error.kind = plane::ComposeError::Kind::UnexpectedRecord;
    error.first = kind;
    return compose_error(error);
}

/// Feeds `count` received frames to the assembler; a fault record from the peer ends the assembly.
template <class ControlSession>
[[nodiscard]] base::Result<void, SessionBootstrapError> apply_received(ControlSession& session, SessionChannel& channel,
                                                                       plane::PlaneAssembler& assembler, int count,
                                                                       tunla::session::AbsoluteDeadline deadline) {
    for (int i = 0; i < count; ++i) {
        auto frame = TRY(channel.recv_frame(session, deadline));
        auto progress = assembler.apply(frame.body);
        if (!progress) {
            return base::fail(compose_error(progress.error()));
        }
        if (const auto* faulted = std::get_if<plane::PeerFaulted>(&*progress)) {
            return base::fail(SessionBootstrapError(bootstrap::PeerFault{faulted->fault}));
        }
    }
    return {};
}

/// Takes this side's regions from the transferred set, the ones it writes and then the ones it reads, attaches each
/// and tells the peer that the region is ready.
template <class ControlSession>
[[nodiscard]] base::Result<void, SessionBootstrapError> attach_local_regions(
    ControlSession& session, SessionChannel& channel, plane::PlaneAssembler& assembler,
    tunla::regions::ActiveRegionSet& regions, const std::shared_ptr<const tunla_core::RegionSetLayout>& set,
    std::uint64_t generation, const std::array<layout::RegionRole, 2>& written,
    const std::array<layout::RegionRole, 2>& read, tunla::session::AbsoluteDeadline deadline) {
    for (layout::RegionRole role : written) {
        auto writer = regions.take_writer(tunla::regions::RegionId(role.value));
        if (!writer) {
            return base::fail(SessionBootstrapError(bootstrap::Batch{writer.error()}));
        }
        auto attached = assembler.attach_writer(role, {std::move(*writer), role, generation, set});
        if (!attached) {
            return base::fail(compose_error(attached.error()));
        }
        TRY(channel.send_frame(session, records::RegionReady{role.value, 1}, deadline));
    }
    for (layout::RegionRole role : read) {
        auto reader = regions.take_reader(tunla::regions::RegionId(role.value));
        if (!reader) {
            return base::fail(SessionBootstrapError(bootstrap::Batch{reader.error()}));
        }
        auto attached = assembler.attach_reader(role, {std::move(*reader), role, generation, set});
        if (!attached) {
            return base::fail(compose_error(attached.error()));
        }
        TRY(channel.send_frame(session, records::RegionReady{role.value, 1}, deadline));
    }
    return {};
}

}  // namespace kavlo_isolation::session
