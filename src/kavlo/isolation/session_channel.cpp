#include "kavlo/isolation/session_channel.h"

#include <array>

namespace kavlo_isolation::session {

namespace {

using records::RecordError;

[[nodiscard]] SessionBootstrapError record_error(RecordError::Kind kind, std::uint64_t a = 0, std::uint64_t b = 0) {
    return bootstrap::Record{RecordError::of(kind, a, b)};
}

}  // namespace

base::Result<EncodedFrame, SessionBootstrapError> SessionChannel::encode_next_frame(const records::RecordBody& body) {
    const std::uint64_t sequence = send_sequence_ + 1;
    send_sequence_ = sequence;
    std::array<std::uint8_t, records::kLargestFrame> buffer{};
    const std::size_t length = records::encode_frame(records::FrameHeader{send_generation_, sequence, 0}, body, buffer);
    return EncodedFrame{sequence, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + length)};
}

base::Result<records::DecodedFrame, SessionBootstrapError> SessionChannel::accept_control_frame(
    std::uint32_t control_kind, std::span<const std::uint8_t> bytes) {
    if (control_kind != records::kFrameControlKind) {
        return base::fail(SessionBootstrapError(bootstrap::UnexpectedControlKind{control_kind}));
    }
    auto decoded = records::decode_frame(bytes);
    if (!decoded) {
        return base::fail(SessionBootstrapError(bootstrap::Record{decoded.error()}));
    }
    if (const auto* skipped = std::get_if<records::SkippedRecord>(&*decoded)) {
        plane::ComposeError compose;
        compose.kind = plane::ComposeError::Kind::UnexpectedRecord;
        compose.first = skipped->kind;
        return base::fail(SessionBootstrapError(bootstrap::Compose{compose}));
    }
    records::DecodedFrame frame = std::get<records::DecodedFrame>(*decoded);
    auto refuse = [&](SessionBootstrapError error) {
        poisoned_ = true;
        return base::fail(std::move(error));
    };
    if (poisoned_) {
        return refuse(record_error(RecordError::Kind::ChannelPoisoned));
    }
    if (frame.generation == 0) {
        return refuse(record_error(RecordError::Kind::ZeroGeneration));
    }
    if (frame.generation != recv_generation_) {
        return refuse(record_error(RecordError::Kind::GenerationMismatch, recv_generation_, frame.generation));
    }
    if (!recv_next_) {
        return refuse(record_error(RecordError::Kind::SequenceWrap));
    }
    if (frame.sequence != *recv_next_) {
        return refuse(record_error(RecordError::Kind::SequenceGap, *recv_next_, frame.sequence));
    }
    recv_next_ = frame.sequence == UINT64_MAX ? std::nullopt : std::optional<std::uint64_t>(frame.sequence + 1);
    return frame;
}

}  // namespace kavlo_isolation::session
