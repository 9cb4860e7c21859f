/*
 * Turns editor replies into byte records and back. A record is a 16-byte header (magic, operation,
 * status) followed by a body whose layout the operation alone selects, through one table that the
 * encoder and the decoder share. The status is decided first: a done reply goes on to its body,
 * while a refusal must end at the header. Decoding checks lengths before it loads fields and
 * returns the first failure as a refusal text. Encoding returns refusals for values out of bounds
 * but treats a body of the wrong type as a broken invariant. Nothing is kept between calls.
 */
#include "kavlo/isolation/editor_records.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/invariant.h"
#include "base/overloaded.h"
#include "kavlo/isolation/refusal_status.h"
#include "kavlo/isolation/wire_bytes.h"

namespace kavlo_isolation::editor {

namespace {

using wire::append;
using wire::append_bytes;
using wire::load;
using Op = EditorOperation;

// The explicit length keeps the trailing zero byte in the view. Built from the literal alone, the
// view would stop at seven characters and the operation would no longer start at offset 8.
constexpr std::string_view kReplyMagic{"KVOEDP1\0", 8};
// Eight bytes of magic, four of operation and four of status. Body offsets in the decoders count
// from the start of the record, so the first body field sits at 16.
constexpr std::size_t kReplyHeader = 16;

// The tags the reply bodies carry, numbered as they travel.
/// An edit of a drain reply, VST 3 or Audio Unit: the edit kinds in their order, from 1.
enum class EditTag : std::uint8_t { Begin = 1, Perform = 2, End = 3 };
/// The pump reply's flag word.
constexpr std::uint32_t kWindowClosedFlag = 1;
/// Whether a selected-program reply names a program.
enum class ProgramTag : std::uint32_t { None = 0, Selected = 1 };
/// An Audio Unit's bypass in the capability reply: absent exactly when bypass is unsupported.
enum class BypassTag : std::uint32_t { Absent = 0, Off = 1, On = 2 };

using VstEditKind = kavlo::controller::ParameterEdit::Kind;
using AudioUnitEditKind = AudioUnitParameterEdit::Kind;
// tag_of and kind_of convert by adding or subtracting one, which holds only while begin is 0 and
// end is 2. Moving either end breaks the build here instead of silently changing the bytes that
// travel.
static_assert(static_cast<int>(VstEditKind::Begin) == 0 && static_cast<int>(VstEditKind::End) == 2);
static_assert(static_cast<int>(AudioUnitEditKind::BeginGesture) == 0 &&
              static_cast<int>(AudioUnitEditKind::EndGesture) == 2);

/// The tag of an edit kind of either format, whose kinds run begin, change, end from 0.
template <class Kind>
[[nodiscard]] std::uint8_t tag_of(Kind kind) {
    // Begin goes from 0 to 1 and end from 2 to 3, so a zero byte is never a valid tag. The sum is
    // an int after promotion, hence the outer cast.
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) + static_cast<std::uint8_t>(EditTag::Begin));
}

// Inverse of tag_of. The caller must have checked the tag first, because a tag of 0 would give a
// kind below the first one.
template <class Kind>
[[nodiscard]] Kind kind_of(EditTag tag) {
    return static_cast<Kind>(static_cast<std::uint8_t>(tag) - static_cast<std::uint8_t>(EditTag::Begin));
}

// Reply bodies: the body each operation's done reply carries.
enum class Shape : std::uint8_t {
    // Width and height; shared by the two open operations, embedding and resizing.
    Open,
    None,
    Pump,
    Drain,
    // Carries just a 64-bit length. The blob's own bytes are not part of this record.
    Blob,
    SelectedProgram,
    // Has two legal sizes, with and without a receipt, so it cannot go through fixed_length.
    SelectProgram,
    Identity,
    Capabilities,
    Format,
    Value,
    AudioUnitDrain,
    ChannelContext
};

// Pairs an operation's body layout with the text to return when the record length is wrong. The
// text is null for the two drain shapes: their decoders bring their own texts, and decode_body
// hands over to them before it would use this one.
struct ReplyShape {
    Shape shape;
    Refusal length_text;  // for a body-less operation: its unexpected-body text
};

// Single source for which body belongs to which operation. encode_body checks the body it is given
// against this table and decode_body picks its parser from it, so a new operation needs an entry
// here before either direction can handle it. Several operations may share a shape and still
// differ in their refusal text.
[[nodiscard]] ReplyShape shape_of(Op op) {
    switch (op) {
        case Op::OpenWindowed:
        case Op::OpenDetached:
        case Op::EmbedWin32:
        case Op::ResizeWin32:
            return {Shape::Open, "editor open reply body length is wrong"};
        case Op::Close:
            return {Shape::None, "editor close reply carries an unexpected body"};
        case Op::Pump:
            return {Shape::Pump, "editor pump reply body length is wrong"};
        case Op::DrainEdits:
            return {Shape::Drain, nullptr};
        case Op::SetParameter:
            return {Shape::None, "editor set-param reply carries an unexpected body"};
        case Op::SaveState:
            return {Shape::Blob, "editor save reply body length is wrong"};
        case Op::SetState:
            return {Shape::None, "editor set-state reply carries an unexpected body"};
        case Op::Raise:
            return {Shape::None, "editor raise reply carries an unexpected body"};
        case Op::Units:
        case Op::Programs:
            return {Shape::Blob, "editor list reply body length is wrong"};
        case Op::SelectedProgram:
            return {Shape::SelectedProgram, "editor selected-program reply body length is wrong"};
        case Op::SelectProgram:
            return {Shape::SelectProgram, "editor select-program reply carries an unexpected body"};
        case Op::ProgramIdentity:
            return {Shape::Identity, "editor program-identity reply body length is wrong"};
        case Op::AudioUnitPresets:
            return {Shape::Blob, "editor Audio Unit presets reply body length is wrong"};
        case Op::SelectAudioUnitFactoryPreset:
            return {Shape::None, "editor select-Audio-Unit-preset reply carries an unexpected body"};
        case Op::AudioUnitCapabilities:
            return {Shape::Capabilities, "editor Audio Unit capability reply body length is wrong"};
        case Op::SetAudioUnitBypass:
            return {Shape::None, "editor set-Audio-Unit-bypass reply carries an unexpected body"};
        case Op::ResetAudioUnit:
            return {Shape::None, "editor reset-Audio-Unit reply carries an unexpected body"};
        case Op::AudioUnitParameters:
            return {Shape::Blob, "editor Audio Unit parameters reply body length is wrong"};
        case Op::FormatAudioUnitParameter:
            return {Shape::Format, "editor Audio Unit parameter format reply body length is wrong"};
        case Op::AudioUnitParameterValue:
            return {Shape::Value, "editor Audio Unit parameter-value reply body length is wrong"};
        case Op::SetAudioUnitParameter:
            return {Shape::None, "editor set-Audio-Unit-parameter reply carries an unexpected body"};
        case Op::DrainAudioUnitEdits:
            return {Shape::AudioUnitDrain, nullptr};
        case Op::ExportVst3Preset:
            return {Shape::Blob, "editor VST3 preset export reply body length is wrong"};
        case Op::ImportVst3Preset:
            return {Shape::None, "editor VST3 preset import reply carries an unexpected body"};
        case Op::ExportAudioUnitPreset:
            return {Shape::Blob, "editor Audio Unit preset export reply body length is wrong"};
        case Op::ImportAudioUnitPreset:
            return {Shape::None, "editor Audio Unit preset import reply carries an unexpected body"};
        case Op::ChannelContext:
            return {Shape::ChannelContext, "editor channel-context reply body length is wrong"};
    }
    // Reached only by a value that matches no case above. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a newly added operation.
    return {Shape::None, "editor reply operation is unknown"};
}

// Gives the length of the whole record, header included, since decode_body compares it with the
// full span. A pump reply is 16 + 3 * 4 = 28, an identity reply 16 + 8 + 4 + 4 + 8 = 40, and a
// capability reply 16 + 2 * 16 + 4 + 4 = 56. Changing a body layout means changing its number here
// and its offsets in decode_body together.
[[nodiscard]] std::size_t fixed_length(Shape shape) {
    switch (shape) {
        case Shape::Open:
        case Shape::Blob:
        case Shape::SelectedProgram:
        case Shape::Format:
        case Shape::ChannelContext:
            return 24;
        case Shape::None:
            return 16;
        case Shape::Pump:
            return 28;
        case Shape::Identity:
            return 40;
        case Shape::Capabilities:
            return 56;
        case Shape::Value:
            return 20;
        default:
            return 0;  // counted bodies and the select-program reply are checked on their own
    }
}

/// The sideband blob bound text of the list, identity, presets and parameters replies; none for the others.
[[nodiscard]] Refusal blob_bound_text(Op op, bool encoding) {
    // Encoding names units and programs separately, while decoding uses one list text for both;
    // the remaining texts are the same in both directions.
    switch (op) {
        case Op::Units:
            return encoding ? "editor units reply exceeds the sideband blob bound"
                            : "editor list reply exceeds the sideband blob bound";
        case Op::Programs:
            return encoding ? "editor programs reply exceeds the sideband blob bound"
                            : "editor list reply exceeds the sideband blob bound";
        case Op::ProgramIdentity:
            return "editor program-identity reply exceeds the sideband blob bound";
        case Op::AudioUnitPresets:
            return "editor Audio Unit presets reply exceeds the sideband blob bound";
        case Op::AudioUnitParameters:
            return "editor Audio Unit parameters reply exceeds the sideband blob bound";
        // Null tells the callers to skip the bound check, so the length of a SaveState or preset
        // export reply is passed on as it stands.
        default:
            return nullptr;
    }
}

// Takes the raw numbers from the record. A status or operation that no enumerator names simply
// matches no list, and a pair that no rule below mentions is accepted. For example,
// AutomationRefused passes with SetParameter but is refused with Pump.
[[nodiscard]] base::Result<void, Refusal> check_refusal_pairing(std::uint32_t status, std::uint32_t operation) {
    const auto is = [&](std::initializer_list<RefusalStatus> statuses) {
        return std::find(statuses.begin(), statuses.end(), static_cast<RefusalStatus>(status)) != statuses.end();
    };
    const auto op_in = [&](std::initializer_list<Op> ops) {
        return std::find(ops.begin(), ops.end(), static_cast<Op>(operation)) != ops.end();
    };
    if (is({RefusalStatus::MalformedState}) && !op_in({Op::SetState})) {
        return base::fail("a malformed-state refusal belongs only to set-state");
    }
    if (is({RefusalStatus::StateRestored, RefusalStatus::RollbackFailed}) &&
        !op_in({Op::SetState, Op::ImportVst3Preset, Op::ExportAudioUnitPreset, Op::ImportAudioUnitPreset})) {
        return base::fail("a transactional state refusal belongs only to set-state");
    }
    // Saving and exporting are listed beside setting and importing, so these two statuses can
    // answer operations that read state as well as those that replace it.
    if (is({RefusalStatus::ResumeFailed, RefusalStatus::SuspendFailed}) &&
        !op_in({Op::SaveState, Op::SetState, Op::ExportVst3Preset, Op::ImportVst3Preset, Op::ExportAudioUnitPreset,
                Op::ImportAudioUnitPreset})) {
        return base::fail("a processing-state refusal belongs only to a state operation");
    }
    if (is({RefusalStatus::AutomationRefused}) && !op_in({Op::SetParameter, Op::FormatAudioUnitParameter,
                                                          Op::AudioUnitParameterValue, Op::SetAudioUnitParameter})) {
        return base::fail("an automation refusal belongs only to a parameter operation");
    }
    return {};
}

// Expects the count at 16, the dropped total at 20, and then 16 bytes per edit: tag, three zero
// bytes, a 32-bit id and a double. Two edits therefore make a record of 24 + 2 * 16 = 56 bytes.
[[nodiscard]] base::Result<reply::Drain, Refusal> decode_drain(std::span<const std::uint8_t> b) {
    if (b.size() < 24) {
        return base::fail("editor drain reply is too short for its counts");
    }
    const auto count = load<std::uint32_t>(b, 16);
    // Comes before the length product and the reserve, so a corrupt count cannot ask for a huge
    // allocation.
    if (count > kEditBound) {
        return base::fail("editor drain reply exceeds the per-reply edit bound");
    }
    // The count is widened to size_t before it is multiplied. Demanding an exact match refuses
    // trailing bytes and also keeps the loads in the loop below inside the span.
    if (b.size() != 24 + 16 * std::size_t{count}) {
        return base::fail("editor drain reply length does not match its count");
    }
    reply::Drain drain;
    drain.dropped = load<std::uint32_t>(b, 20);
    drain.edits.reserve(count);
    for (std::size_t i = 0, at = 24; i < count; ++i, at += 16) {
        const auto tag = static_cast<EditTag>(b[at]);
        if (tag != EditTag::Begin && tag != EditTag::Perform && tag != EditTag::End) {
            return base::fail("editor drain reply carries an unknown edit kind");
        }
        if (b[at + 1] != 0 || b[at + 2] != 0 || b[at + 3] != 0) {
            return base::fail("editor drain reply padding is not zero");
        }
        const auto id = load<std::uint32_t>(b, at + 4);
        const auto value = load<double>(b, at + 8);
        using E = kavlo::controller::ParameterEdit;
        // Only a perform uses the value; for a begin or an end the eight value bytes are loaded
        // and then dropped.
        drain.edits.push_back(tag == EditTag::Begin     ? E::begin(id)
                              : tag == EditTag::Perform ? E::perform(id, value)
                                                        : E::end(id));
    }
    return drain;
}

// Uses the same two counts as decode_drain but 24 bytes per edit: tag, three zero bytes, id at +4,
// scope at +8, element at +12, a float at +16 and four zero bytes at +20. One edit makes a record
// of 48 bytes.
[[nodiscard]] base::Result<reply::AudioUnitDrain, Refusal> decode_audio_unit_drain(std::span<const std::uint8_t> b) {
    if (b.size() < 24) {
        return base::fail("Audio Unit editor drain reply is too short for its counts");
    }
    const auto count = load<std::uint32_t>(b, 16);
    if (count > kAudioUnitEditBound) {
        return base::fail("Audio Unit editor drain reply exceeds the per-reply edit bound");
    }
    if (b.size() != 24 + 24 * std::size_t{count}) {
        return base::fail("Audio Unit editor drain reply length does not match its count");
    }
    reply::AudioUnitDrain drain;
    drain.dropped = load<std::uint32_t>(b, 20);
    drain.edits.reserve(count);
    for (std::size_t i = 0, at = 24; i < count; ++i, at += 24) {
        // A result equal to the end of the range means that no nonzero byte was found in it. The
        // two ranges cover the gap after the tag and the last four bytes of the edit.
        if (wire::first_nonzero(b, at + 1, at + 4) != at + 4 || wire::first_nonzero(b, at + 20, at + 24) != at + 24) {
            return base::fail("Audio Unit editor drain reply reserved bytes are not zero");
        }
        const auto tag = static_cast<EditTag>(b[at]);
        const auto value = load<float>(b, at + 16);
        // A change needs a finite value, while a begin or an end must carry all-zero bits.
        // Comparing bits rather than floats also refuses negative zero, which would compare equal
        // to 0.0f. An unknown tag fits neither arm, so this test checks the tag as well and makes
        // the later kind_of call valid.
        const bool valid = (tag == EditTag::Perform && std::isfinite(value)) ||
                           ((tag == EditTag::Begin || tag == EditTag::End) && std::bit_cast<std::uint32_t>(value) == 0);
        if (!valid) {
            return base::fail("Audio Unit editor drain reply carries an invalid edit");
        }
        // The address is filled as scope, element, id, although the record stores the id first;
        // that is why the offsets run +8, +12, +4. Sorting them would swap the fields without any
        // compile error.
        drain.edits.push_back(
            {kind_of<AudioUnitEditKind>(tag),
             tag == EditTag::Perform ? value : 0.0f,
             {load<std::uint32_t>(b, at + 8), load<std::uint32_t>(b, at + 12), load<std::uint32_t>(b, at + 4)}});
    }
    return drain;
}

// Receives the whole record with its header. Shapes of variable length are dealt with first, each
// with its own size check; the others pass one exact length check, after which the fixed offsets
// in the switch are known to be in range.
[[nodiscard]] base::Result<ReplyBody, Refusal> decode_body(Op op, std::span<const std::uint8_t> b) {
    const ReplyShape shape = shape_of(op);
    if (shape.shape == Shape::Drain) {
        return decode_drain(b);
    }
    if (shape.shape == Shape::AudioUnitDrain) {
        return decode_audio_unit_drain(b);
    }
    if (shape.shape == Shape::SelectProgram) {
        // 16 bytes means that no receipt came back. With a receipt the size is 16 + 8 + 4 + 4 + 4
        // + 8 + 8 = 52. The fields are packed without padding, so the 64-bit stream position
        // starts at 36, which is not a multiple of eight.
        if (b.size() != 16 && b.size() != 52) {
            return base::fail(shape.length_text);
        }
        reply::SelectProgram select;
        if (b.size() == 52) {
            kavlo::controller::ProgramSelectionReceipt r;
            r.revision = load<std::uint64_t>(b, 16);
            r.unit_id = load<std::int32_t>(b, 24);
            r.parameter_id = load<std::uint32_t>(b, 28);
            r.program_index = load<std::int32_t>(b, 32);
            r.stream_position = load<std::uint64_t>(b, 36);
            r.ticket = load<std::uint64_t>(b, 44);
            select.receipt = r;
        }
        return select;
    }
    // For a shape without a body this demands exactly the 16 header bytes, so any extra byte is
    // answered with the operation's unexpected-body text.
    if (b.size() != fixed_length(shape.shape)) {
        return base::fail(shape.length_text);
    }
    switch (shape.shape) {
        case Shape::None:
            return reply::NoBody{};
        case Shape::Open:
            return reply::Open{load<std::int32_t>(b, 16), load<std::int32_t>(b, 20)};
        case Shape::Pump: {
            const auto flags = load<std::uint32_t>(b, 24);
            // Refuses every bit other than the window-closed one. After this the word is either 0
            // or 1, and the plain equality below is enough.
            if ((flags & ~kWindowClosedFlag) != 0) {
                return base::fail("editor pump reply carries unknown flags");
            }
            return reply::Pump{load<std::int32_t>(b, 16), load<std::int32_t>(b, 20), flags == kWindowClosedFlag};
        }
        case Shape::Blob: {
            const auto length = load<std::uint64_t>(b, 16);
            // The operation decides whether a bound applies at all. A length equal to kBlobBound
            // still passes.
            if (Refusal bound = blob_bound_text(op, false); bound && length > kBlobBound) {
                return base::fail(bound);
            }
            return reply::Blob{length};
        }
        case Shape::Identity: {
            const auto length = load<std::uint64_t>(b, 16);
            // ProgramIdentity is the one operation with this shape and it has a bound text, so the
            // text returned here is not null.
            if (length > kBlobBound) {
                return base::fail(blob_bound_text(op, false));
            }
            const auto outcome = load<std::uint32_t>(b, 24);
            const auto sequence = load<std::uint64_t>(b, 32);
            // Offset 28 holds four filler bytes between the 32-bit outcome at 24 and the sequence
            // at 32. Encoding writes them as zero.
            if (load<std::uint32_t>(b, 28) != 0) {
                return base::fail("editor program-identity acknowledgement reserved field is nonzero");
            }
            using Outcome = reply::ProgramIdentity::Outcome;
            if (outcome > static_cast<std::uint32_t>(Outcome::Failed)) {
                return base::fail("editor program-identity selection-outcome tag is unknown");
            }
            // A sequence may accompany an outcome but cannot stand without one. The rule runs one
            // way: an actual outcome with sequence 0 is accepted.
            if (static_cast<Outcome>(outcome) == Outcome::None && sequence != 0) {
                return base::fail("editor program-identity missing selection outcome carries a sequence");
            }
            return reply::ProgramIdentity{length, static_cast<reply::ProgramIdentity::Outcome>(outcome), sequence};
        }
        case Shape::Capabilities: {
            reply::Capabilities reply;
            auto& c = reply.capabilities;
            // Each time takes 16 bytes, so latency covers 16 to 31, tail time 32 to 47, and the
            // two bypass words follow at 48 and 52. A refusal from either call ends the decoding
            // here.
            c.latency = TRY(decode_audio_unit_time(b, 16));
            c.tail_time = TRY(decode_audio_unit_time(b, 32));
            using Access = kavlo::audio_unit::AudioUnitEffectCapabilities::BypassAccess;
            const auto access = load<std::uint32_t>(b, 48);
            const auto value = load<std::uint32_t>(b, 52);
            if (access > static_cast<std::uint32_t>(Access::Writable)) {
                return base::fail("editor Audio Unit bypass access tag is unknown");
            }
            if (value > static_cast<std::uint32_t>(BypassTag::On)) {
                return base::fail("editor Audio Unit bypass value tag is unknown");
            }
            // The access word and the value word must agree. Unsupported access goes only with tag
            // 0, and any other access needs tag 1 or 2, so bypassed ends up set exactly when
            // bypass is supported.
            const bool supported = static_cast<Access>(access) != Access::Unsupported;
            const bool has_value = static_cast<BypassTag>(value) != BypassTag::Absent;
            if (!supported && has_value) {
                return base::fail("unsupported Audio Unit bypass carries a value");
            }
            if (supported && !has_value) {
                return base::fail("supported Audio Unit bypass is missing its value");
            }
            c.bypass_access = static_cast<Access>(access);
            if (has_value) {
                c.bypassed = static_cast<BypassTag>(value) == BypassTag::On;
            }
            return reply;
        }
        case Shape::Format: {
            const auto length = load<std::uint64_t>(b, 16);
            // The bound itself is refused here, unlike the blob lengths, which may reach theirs.
            // The encoder uses the same comparison, so both must change together.
            if (length >= kFormatRecordBound) {
                return base::fail("editor Audio Unit parameter format reply exceeds the string bound");
            }
            return reply::Format{length};
        }
        case Shape::Value: {
            const auto value = load<float>(b, 16);
            if (!std::isfinite(value)) {
                return base::fail("editor Audio Unit parameter value is not finite");
            }
            return reply::ParameterValue{value};
        }
        case Shape::SelectedProgram: {
            const auto tag = load<std::uint32_t>(b, 16);
            const auto index = load<std::uint32_t>(b, 20);
            if (tag > static_cast<std::uint32_t>(ProgramTag::Selected)) {
                return base::fail("editor selected-program reply tag is unknown");
            }
            const bool selected = static_cast<ProgramTag>(tag) == ProgramTag::Selected;
            // Index 0 is a real program when the tag says selected, so the tag rather than the
            // index tells whether there is one. Without a selection the index must be 0, which
            // leaves a single encoding for that case.
            if (!selected && index != 0) {
                return base::fail("editor selected-program none carries a nonzero index");
            }
            return reply::SelectedProgram{selected ? std::optional<std::uint32_t>(index) : std::nullopt};
        }
        case Shape::ChannelContext: {
            using Outcome = reply::ChannelContext::Outcome;
            const auto outcome = load<std::uint32_t>(b, 16);
            const auto result = load<std::int32_t>(b, 20);
            if (outcome > static_cast<std::uint32_t>(Outcome::Rejected)) {
                return base::fail("editor channel-context reply tag is unknown");
            }
            // Rejected and a nonzero result imply each other. Rejected with 0 is refused, and so
            // is any other outcome with a result such as -1.
            if ((static_cast<Outcome>(outcome) == Outcome::Rejected) != (result != 0)) {
                return base::fail("editor channel-context reply code contradicts its tag");
            }
            return reply::ChannelContext{static_cast<reply::ChannelContext::Outcome>(outcome), result};
        }
        default:
            return base::fail(shape.length_text);
    }
}

/// Writes a done reply's body; the body must be the one its operation has.
[[nodiscard]] base::Result<void, Refusal> encode_body(Op op, const ReplyBody& body, std::vector<std::uint8_t>& out) {
    // Appends the body behind the header already in the buffer. A body of the wrong type is a
    // caller's mistake and trips the invariant, while values that break a bound or a rule come
    // back as refusals. Such a refusal can leave a half-written buffer, which encode_editor_reply
    // discards. The order of the appends in each branch must match the offsets in decode_body.
    const Shape shape = shape_of(op).shape;
    const auto expect = [&](Shape wanted) {
        base::invariant(shape == wanted, "an editor reply's body is the one its operation has");
    };
    return std::visit(
        base::overloaded{
            [&](const reply::NoBody&) -> base::Result<void, Refusal> {
                // A select-program reply may also come with no body. It then encodes to the same
                // 16 bytes as a SelectProgram without a receipt, and decoding yields the latter.
                base::invariant(shape == Shape::None || shape == Shape::SelectProgram,
                                "an editor reply's body is the one its operation has");
                return {};
            },
            [&](const reply::Open& r) -> base::Result<void, Refusal> {
                expect(Shape::Open);
                append(out, r.width);
                append(out, r.height);
                return {};
            },
            [&](const reply::Pump& r) -> base::Result<void, Refusal> {
                expect(Shape::Pump);
                append(out, r.width);
                append(out, r.height);
                append<std::uint32_t>(out, r.window_closed ? kWindowClosedFlag : 0);
                return {};
            },
            [&](const reply::Drain& r) -> base::Result<void, Refusal> {
                expect(Shape::Drain);
                if (r.edits.size() > kEditBound) {
                    return base::fail("editor drain reply exceeds the per-reply edit bound");
                }
                append(out, static_cast<std::uint32_t>(r.edits.size()));
                append(out, r.dropped);
                for (const auto& edit : r.edits) {
                    using K = kavlo::controller::ParameterEdit::Kind;
                    // Guards tag_of, which would turn any other kind into a tag that decode_drain
                    // refuses.
                    if (edit.kind != K::Begin && edit.kind != K::Perform && edit.kind != K::End) {
                        return base::fail("editor drain reply carries an unknown edit kind");
                    }
                    append<std::uint8_t>(out, tag_of(edit.kind));
                    // One and two zero bytes fill the gap behind the tag, so the id starts four
                    // bytes into the edit. decode_drain checks all three.
                    append<std::uint8_t>(out, 0);
                    append<std::uint16_t>(out, 0);
                    append(out, edit.id);
                    append(out, edit.value);
                }
                return {};
            },
            [&](const reply::Blob& r) -> base::Result<void, Refusal> {
                expect(Shape::Blob);
                if (Refusal bound = blob_bound_text(op, true); bound && r.length > kBlobBound) {
                    return base::fail(bound);
                }
                append(out, r.length);
                return {};
            },
            [&](const reply::SelectedProgram& r) -> base::Result<void, Refusal> {
                expect(Shape::SelectedProgram);
                append(out, static_cast<std::uint32_t>(r.index ? ProgramTag::Selected : ProgramTag::None));
                // Writes 0 when there is no program, because the decoder refuses a nonzero index
                // without a selection.
                append<std::uint32_t>(out, r.index.value_or(0));
                return {};
            },
            [&](const reply::SelectProgram& r) -> base::Result<void, Refusal> {
                expect(Shape::SelectProgram);
                // Without a receipt nothing is appended, and the bare 16-byte record is itself the
                // signal. With one, these six fields add 36 bytes.
                if (r.receipt) {
                    append(out, r.receipt->revision);
                    append(out, r.receipt->unit_id);
                    append(out, r.receipt->parameter_id);
                    append(out, r.receipt->program_index);
                    append(out, r.receipt->stream_position);
                    append(out, r.receipt->ticket);
                }
                return {};
            },
            [&](const reply::ProgramIdentity& r) -> base::Result<void, Refusal> {
                expect(Shape::Identity);
                if (r.blob_length > kBlobBound) {
                    return base::fail(blob_bound_text(op, true));
                }
                append(out, r.blob_length);
                append(out, static_cast<std::uint32_t>(r.outcome));
                append<std::uint32_t>(out, 0);
                append(out, r.sequence);
                return {};
            },
            [&](const reply::Capabilities& r) -> base::Result<void, Refusal> {
                expect(Shape::Capabilities);
                encode_audio_unit_time(out, r.capabilities.latency);
                encode_audio_unit_time(out, r.capabilities.tail_time);
                append(out, static_cast<std::uint32_t>(r.capabilities.bypass_access));
                const auto& bypassed = r.capabilities.bypassed;
                // Folds the optional flag into one word: unset becomes 0, false becomes 1 and true
                // becomes 2. Merging unset with false would lose the difference between no bypass
                // and bypass switched off.
                const BypassTag tag = !bypassed ? BypassTag::Absent : *bypassed ? BypassTag::On : BypassTag::Off;
                append(out, static_cast<std::uint32_t>(tag));
                return {};
            },
            [&](const reply::Format& r) -> base::Result<void, Refusal> {
                expect(Shape::Format);
                if (r.length >= kFormatRecordBound) {
                    return base::fail("editor Audio Unit parameter format reply exceeds the string bound");
                }
                append(out, r.length);
                return {};
            },
            [&](const reply::ParameterValue& r) -> base::Result<void, Refusal> {
                expect(Shape::Value);
                if (!std::isfinite(r.value)) {
                    return base::fail("editor Audio Unit parameter value is not finite");
                }
                append(out, r.value);
                return {};
            },
            [&](const reply::AudioUnitDrain& r) -> base::Result<void, Refusal> {
                expect(Shape::AudioUnitDrain);
                if (r.edits.size() > kAudioUnitEditBound) {
                    return base::fail("Audio Unit editor drain reply exceeds the per-reply edit bound");
                }
                append(out, static_cast<std::uint32_t>(r.edits.size()));
                append(out, r.dropped);
                for (const auto& edit : r.edits) {
                    // Applies to edits of every kind, so a begin or an end holding a NaN is
                    // refused too, even though its value would be written as zero.
                    if (!std::isfinite(edit.value)) {
                        return base::fail("Audio Unit editor edit value is not finite");
                    }
                    append<std::uint8_t>(out, tag_of(edit.kind));
                    append<std::uint8_t>(out, 0);
                    append<std::uint16_t>(out, 0);
                    append(out, edit.address.id);
                    append(out, edit.address.scope);
                    append(out, edit.address.element);
                    // Whatever value a begin or an end holds, positive zero is written, since
                    // decode_audio_unit_drain compares the bits with zero. The zero word after it
                    // brings the edit to 24 bytes.
                    append(out, edit.kind == AudioUnitParameterEdit::Kind::ValueChange ? edit.value : 0.0f);
                    append<std::uint32_t>(out, 0);
                }
                return {};
            },
            [&](const reply::ChannelContext& r) -> base::Result<void, Refusal> {
                expect(Shape::ChannelContext);
                append(out, static_cast<std::uint32_t>(r.outcome));
                append(out, r.result);
                return {};
            },
        },
        body);
}

}  // namespace

// Writes 16 bytes: kind, a zero word and the seconds. For a kind other than finite the seconds are
// replaced by 0.0, because the decoder refuses any set bit there. No check is made that finite
// seconds are valid; decoding does that.
void encode_audio_unit_time(std::vector<std::uint8_t>& buffer, const AudioUnitTime& time) {
    append(buffer, static_cast<std::uint32_t>(time.kind));
    append<std::uint32_t>(buffer, 0);
    append(buffer, time.kind == AudioUnitTime::Kind::Finite ? time.seconds : 0.0);
}

base::Result<AudioUnitTime, Refusal> decode_audio_unit_time(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The offset is compared first because the subtraction is unsigned. With 10 bytes and an
    // offset of 16, the difference would wrap to a huge number and pass the second test.
    if (bytes.size() < offset || bytes.size() - offset < 16) {
        return base::fail("editor Audio Unit capability reply body length is wrong");
    }
    const auto tag = load<std::uint32_t>(bytes, offset);
    const auto seconds = load<double>(bytes, offset + 8);
    // The bit pattern lets the unknown and infinite kinds insist on exact zero bits, so negative
    // zero is refused for them. For a finite time negative zero passes, as it is not less than
    // 0.0.
    const auto bits = std::bit_cast<std::uint64_t>(seconds);
    if (load<std::uint32_t>(bytes, offset + 4) != 0) {
        return base::fail("editor Audio Unit time reserved field is nonzero");
    }
    using Kind = AudioUnitTime::Kind;
    if (tag > static_cast<std::uint32_t>(Kind::Infinite)) {
        return base::fail("editor Audio Unit time tag is unknown");
    }
    switch (static_cast<Kind>(tag)) {
        case Kind::Unknown:
            if (bits != 0) {
                return base::fail("unknown Audio Unit time carries a value");
            }
            return AudioUnitTime{Kind::Unknown, 0.0};
        case Kind::Finite:
            if (!std::isfinite(seconds) || seconds < 0.0) {
                return base::fail("finite Audio Unit time is invalid");
            }
            return AudioUnitTime{Kind::Finite, seconds};
        case Kind::Infinite:
            if (bits != 0) {
                return base::fail("infinite Audio Unit time carries a value");
            }
            return AudioUnitTime{Kind::Infinite, 0.0};
    }
    // Reached only if a tag within the range matches none of the cases above.
    return base::fail("editor Audio Unit time tag is unknown");
}

// Writes the header first and then, for a done reply, the body. Any failure returns the refusal
// alone, and the partly filled buffer goes away with the function.
base::Result<std::vector<std::uint8_t>, Refusal> encode_editor_reply(const EditorReply& reply) {
    std::vector<std::uint8_t> out;
    out.reserve(kReplyHeader);
    append_bytes(out, kReplyMagic);
    append(out, reply.operation);
    append(out, reply.status);
    if (reply.status == kDoneStatus) {
        // The operation is a plain number in the reply, so its range is checked before the cast
        // that encode_body relies on. A refusal skips this check and may carry any operation
        // number.
        base::invariant(reply.operation >= 1 && reply.operation <= kLastEditorOperation,
                        "a done reply answers an operation");
        TRY(encode_body(static_cast<Op>(reply.operation), reply.body, out));
    } else if (!std::holds_alternative<reply::NoBody>(reply.body)) {
        base::invariant(false, "a refusal carries no body");
    }
    // Measured on the finished record, header included. A record of exactly kReplyRecordBound
    // bytes is already too long.
    if (out.size() >= kReplyRecordBound) {
        return base::fail("editor reply exceeds the sideband control record bound");
    }
    return out;
}

// Rules out just the done status, which would make the decoder expect a body. Whether the status
// suits the operation is not checked here but in decode_editor_reply, so callers should choose
// pairs that check_refusal_pairing accepts.
base::Result<EditorReply, Refusal> make_refusal(std::uint32_t operation, std::uint32_t status) {
    if (status == kDoneStatus) {
        return base::fail("an editor refusal cannot carry the ok status");
    }
    return EditorReply{operation, status, reply::NoBody{}};
}

// The header length is checked before any load, and the magic before the numbers behind it are
// used. The status then chooses the path, since a refusal and a done reply have different rules
// for both length and operation.
base::Result<EditorReply, Refusal> decode_editor_reply(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kReplyHeader) {
        return base::fail("editor reply frame is too short for its header");
    }
    if (!wire::has_magic(bytes, 0, kReplyMagic)) {
        return base::fail("editor reply magic does not match");
    }
    const auto operation = load<std::uint32_t>(bytes, 8);
    const auto status = load<std::uint32_t>(bytes, 12);
    if (status != kDoneStatus) {
        if (bytes.size() != kReplyHeader) {
            return base::fail("an editor refusal carries no body");
        }
        if (status > kLastRefusalStatus) {
            return base::fail("editor refusal status is unknown");
        }
        // Does not demand a known operation: a status that no pairing rule restricts is accepted
        // with any operation number, which is returned unchanged.
        TRY(check_refusal_pairing(status, operation));
        return EditorReply{operation, status, reply::NoBody{}};
    }
    // Must come before the cast below, so that decode_body gets a number within the operation
    // range.
    if (operation == 0 || operation > kLastEditorOperation) {
        return base::fail("editor reply operation is unknown");
    }
    // Passes the whole record rather than the part behind the header, because decode_body counts
    // its lengths and offsets from the first byte of the magic.
    return EditorReply{operation, kDoneStatus, TRY(decode_body(static_cast<Op>(operation), bytes))};
}

}  // namespace kavlo_isolation::editor
