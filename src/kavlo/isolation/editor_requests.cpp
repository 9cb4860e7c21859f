/*
 * Packs, encodes and decodes the fixed-size request frames. The factory functions fold typed
 * arguments into the two generic words, and the decoder unfolds them by the same bit layouts, so a
 * layout must change on both sides together. Decoding runs from frame to meaning: length, magic,
 * operation, argument rules, then the host window or parameter address. Encoding checks none of
 * this, so an ill-formed request is first refused when it is decoded. No state is kept between
 * calls.
 */
#include "kavlo/isolation/editor_records.h"

#include <cmath>

#include "base/invariant.h"
#include "kavlo/isolation/wire_bytes.h"

namespace kavlo_isolation::editor {

namespace {

using wire::append;
using wire::append_bytes;
using wire::load;
using Op = EditorOperation;

// The explicit length keeps the trailing NUL, which a view built from the bare literal would drop,
// shifting each later field by a byte.
constexpr std::string_view kRequestMagic{"KVOEDR1\0", 8};
// Magic 8, operation 4, then 12 bytes that hold either a 4-byte and an 8-byte argument or the
// three words of an address. A value frame adds a 4-byte float at offset 24.
constexpr std::size_t kRequestBytes = 24;
constexpr std::size_t kValueRequestBytes = 28;
constexpr Refusal kExtraArguments = "editor request carries arguments its operation does not take";
// A windowed open's first argument: the close-button bit, and the host window's kind in the second byte.
constexpr std::uint32_t kCloseButtonBit = 1;
constexpr unsigned kHostWindowShift = 8;
// Mask of the bits a windowed open may set, 0xFF01. An X11 window with a close button travels as
// (2 << 8) | 1 = 0x201.
constexpr std::uint32_t kOpenArgumentBits = (0xFFu << kHostWindowShift) | kCloseButtonBit;
// A channel context's second argument: this high word, then the colour, when a colour is given.
constexpr std::uint64_t kColourPresent = 1;

[[nodiscard]] bool carries_value(Op op) {
    return op == Op::FormatAudioUnitParameter || op == Op::SetAudioUnitParameter;
}

// Operation 22 has an address but no value, so it keeps the 24-byte frame.
[[nodiscard]] bool carries_address(Op op) {
    return carries_value(op) || op == Op::AudioUnitParameterValue;
}

/// What an operation's two arguments may hold: nothing, the first only, or both (with checks of their own).
enum class Arguments : std::uint8_t { None, First, Both };

// An operation without a case here takes no arguments, and check_arguments then refuses any
// nonzero word. A new operation that has arguments must be listed.
[[nodiscard]] Arguments arguments_of(Op op) {
    switch (op) {
        case Op::Pump:
        case Op::DrainEdits:
        case Op::SelectedProgram:
        case Op::ProgramIdentity:
        case Op::SelectAudioUnitFactoryPreset:
        case Op::SetAudioUnitBypass:
            return Arguments::First;
        case Op::OpenWindowed:
        case Op::SetParameter:
        case Op::SelectProgram:
        case Op::FormatAudioUnitParameter:
        case Op::AudioUnitParameterValue:
        case Op::SetAudioUnitParameter:
        case Op::DrainAudioUnitEdits:
        case Op::ExportAudioUnitPreset:
        case Op::EmbedWin32:
        case Op::ResizeWin32:
        case Op::ChannelContext:
            return Arguments::Both;
        default:
            return Arguments::None;
    }
}

// Applies the general rule from arguments_of first, then the ranges of single operations.
// Operations 21 and 23 do not pass through here, because the decoder returns before the call.
[[nodiscard]] base::Result<void, Refusal> check_arguments(Op op, std::uint32_t first, std::uint64_t second) {
    const Arguments takes = arguments_of(op);
    if ((takes == Arguments::None && (first != 0 || second != 0)) || (takes == Arguments::First && second != 0) ||
        (op == Op::SetAudioUnitBypass && first > 1) || (op == Op::SelectProgram && second > UINT32_MAX)) {
        return base::fail(kExtraArguments);
    }
    switch (op) {
        case Op::OpenWindowed:
            // Only stray bits are refused here; an unknown kind, such as 4 in the second byte,
            // passes and is refused by decode_host_window.
            if ((first & ~kOpenArgumentBits) != 0) {
                return base::fail(kExtraArguments);
            }
            break;
        case Op::DrainEdits:
            // Zero is refused as well as too many, so a drain asks for at least one edit.
            if (first < 1 || first > kEditBound) {
                return base::fail("editor drain request exceeds the per-reply edit bound");
            }
            break;
        case Op::DrainAudioUnitEdits:
            if (first < 1 || first > kAudioUnitEditBound || second != 0) {
                return base::fail("Audio Unit editor drain request carries an invalid bound");
            }
            break;
        case Op::ExportAudioUnitPreset:
            if (first < 1 || first > kPresetNameBound || second != 0) {
                return base::fail("Audio Unit preset export name length is outside 1..=64 KiB");
            }
            break;
        case Op::EmbedWin32:
            if (first != 0 || second == 0) {
                return base::fail("embedded Win32 editor request carries an invalid parent HWND");
            }
            break;
        case Op::ResizeWin32:
            // The height travels in the 64-bit word, so it is checked for width before its range.
            // Both dimensions must end up in 1..=INT32_MAX, which fits the signed sizes of the
            // Open reply.
            if (second > UINT32_MAX) {
                return base::fail("embedded Win32 resize height exceeds 32 bits");
            }
            if (first == 0 || first > INT32_MAX || second == 0 || second > INT32_MAX) {
                return base::fail("embedded Win32 resize dimensions exceed the supported range");
            }
            break;
        case Op::ChannelContext:
            if (first > kavlo::channel_context::MAX_CHANNEL_NAME_BYTES) {
                return base::fail("channel-context name length exceeds MAX_CHANNEL_NAME_BYTES");
            }
            // Zero means no colour. A given colour has 1 in the high word, so black without alpha,
            // colour 0, travels as 0x100000000 and stays distinct from none.
            if (second != 0 && (second >> 32) != kColourPresent) {
                return base::fail("channel-context colour argument is malformed");
            }
            break;
        default:
            break;
    }
    return {};
}

}  // namespace

// Each kind has its own rule for the value: None demands zero, Handle and X11 demand nonzero, X11
// must also fit 32 bits, and a macOS number must be positive when read as signed.
base::Result<HostWindow, Refusal> decode_host_window(std::uint32_t kind, std::uint64_t value) {
    using Kind = HostWindow::Kind;
    // Checked before the cast, so the switch below sees only the four named kinds, each of which
    // returns.
    if (kind > static_cast<std::uint32_t>(Kind::MacWindowNumber)) {
        return base::fail("windowed editor request names an unknown host window kind");
    }
    switch (static_cast<Kind>(kind)) {
        case Kind::None:
            if (value != 0) {
                return base::fail(kExtraArguments);
            }
            return HostWindow{Kind::None, 0};
        case Kind::Handle:
        case Kind::X11:
            if (value == 0) {
                return base::fail("windowed editor request carries a null host window");
            }
            if (static_cast<Kind>(kind) == Kind::X11 && value > 0xFFFFFFFF) {
                return base::fail("windowed editor request carries an X11 host window wider than an XID");
            }
            return HostWindow{static_cast<Kind>(kind), value};
        case Kind::MacWindowNumber:
            if (static_cast<std::int64_t>(value) <= 0) {
                return base::fail("windowed editor request carries a non-positive macOS window number");
            }
            return HostWindow{Kind::MacWindowNumber, value};
    }
    return base::fail("windowed editor request names an unknown host window kind");
}

EditorRequest EditorRequest::open_windowed(HostWindow window, bool close_button) {
    return plain(Op::OpenWindowed,
                 (static_cast<std::uint32_t>(window.kind) << kHostWindowShift) | (close_button ? kCloseButtonBit : 0),
                 window.value);
}

EditorRequest EditorRequest::plain(EditorOperation operation, std::uint32_t first, std::uint64_t second) {
    EditorRequest r;
    r.operation = operation;
    r.first = first;
    r.second = second;
    return r;
}

// Mirrors the address into the two generic words, as a decoded request has them, so a request
// compares equal after a round trip. Element 2 and id 5 give second = 0x0000000500000002.
EditorRequest EditorRequest::audio_unit(EditorOperation operation, AudioUnitParameterAddress address, float value) {
    EditorRequest r;
    r.operation = operation;
    r.address = address;
    // The value is dropped for an operation that does not send it; keeping it would break that
    // equality.
    r.value = carries_value(operation) ? value : 0.0f;
    r.first = address.scope;
    r.second = std::uint64_t{address.element} | (std::uint64_t{address.id} << 32);
    return r;
}

// The colour fills the low 32 bits under the marker word: 0xFF00 becomes 0x10000FF00.
EditorRequest EditorRequest::channel_context(std::uint32_t name_length, std::optional<std::uint32_t> colour) {
    return plain(Op::ChannelContext, name_length, colour ? (kColourPresent << 32) | *colour : 0);
}

std::vector<std::uint8_t> encode_editor_request(const EditorRequest& request) {
    std::vector<std::uint8_t> out;
    out.reserve(kValueRequestBytes);
    append_bytes(out, kRequestMagic);
    append(out, static_cast<std::uint32_t>(request.operation));
    // An address is written from its own fields; first and second are ignored for these
    // operations, even when they differ from it.
    if (carries_address(request.operation)) {
        append(out, request.address.scope);
        append(out, request.address.element);
        append(out, request.address.id);
        if (carries_value(request.operation)) {
            append(out, request.value);
        }
    } else {
        append(out, request.first);
        append(out, request.second);
    }
    return out;
}

base::Result<DecodedEditorRequest, Refusal> decode_editor_request(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kRequestBytes && bytes.size() != kValueRequestBytes) {
        return base::fail("editor request frame length is wrong");
    }
    if (!wire::has_magic(bytes, 0, kRequestMagic)) {
        return base::fail("editor request magic does not match");
    }
    // The length of a value frame is checked before the operation is: only operations 21 and 23 may send one.
    const auto code = load<std::uint32_t>(bytes, 8);
    DecodedEditorRequest decoded;
    EditorRequest& r = decoded.request;
    // The enum has a fixed underlying type, so an unknown code can be held here until it is
    // refused below.
    r.operation = static_cast<Op>(code);
    r.first = load<std::uint32_t>(bytes, 12);
    r.second = load<std::uint64_t>(bytes, 16);
    if (carries_value(r.operation)) {
        if (bytes.size() != kValueRequestBytes) {
            return base::fail("editor Audio Unit parameter-value request frame length is wrong");
        }
        r.value = load<float>(bytes, 24);
        // NaN and the infinities stop here, so the operation never receives one as a parameter
        // value.
        if (!std::isfinite(r.value)) {
            return base::fail("editor Audio Unit parameter request value is not finite");
        }
        r.address = {load<std::uint32_t>(bytes, 12), load<std::uint32_t>(bytes, 16), load<std::uint32_t>(bytes, 20)};
        return decoded;
    }
    // Comes before the check of the code, so a 28-byte frame with code 99 is refused for its
    // length, and a 24-byte one for its operation.
    if (bytes.size() == kValueRequestBytes) {
        return base::fail("editor request frame length is wrong for its operation");
    }
    if (code == 0 || code > kLastEditorOperation) {
        return base::fail("editor request operation is unknown");
    }
    TRY(check_arguments(r.operation, r.first, r.second));
    if (r.operation == Op::AudioUnitParameterValue) {
        // The element sits at offset 16 and the id at 20, so reading both as one 64-bit word puts
        // the element in the low half and the id in the high half.
        r.address = {r.first, static_cast<std::uint32_t>(r.second), static_cast<std::uint32_t>(r.second >> 32)};
    }
    if (r.operation == Op::OpenWindowed) {
        // The raw words stay in the request; the close button and host window are unfolded beside
        // them.
        decoded.close_button = (r.first & kCloseButtonBit) != 0;
        decoded.host_window = TRY(decode_host_window((r.first >> kHostWindowShift) & 0xFF, r.second));
    }
    return decoded;
}
}  // namespace kavlo_isolation::editor
