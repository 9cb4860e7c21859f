// The request and reply records through which the host drives a plug-in's editor, parameters, programs, presets
// and state in its worker, and the result blobs the worker writes: units, programs, Audio Unit presets, parameters
// and parameter formats. One request (control kind 0x80000504) is answered by one reply (0x80000505); bulky
// results and arguments follow as a chunked sideband transfer. Every refusal is a fixed message.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "kavlo/audio_unit/editor.h"
#include "kavlo/isolation/refusal_status.h"
#include "kavlo/vst3/controller/plugin_controller.h"
#include "kavlo/vst3/controller/realtime_controller.h"
#include "kavlo/vst3/parameter_edit.h"
#include "kavlo/vst3/units.h"

namespace kavlo_isolation::editor {

inline constexpr std::uint32_t kRequestKind = 0x80000504;
inline constexpr std::uint32_t kReplyKind = 0x80000505;
inline constexpr std::uint64_t kBlobBound = 268'435'456;
inline constexpr std::uint32_t kEditBound = 4090;           // VST 3 edits in one drain reply
inline constexpr std::uint32_t kAudioUnitEditBound = 2726;  // Audio Unit edits in one drain reply
inline constexpr std::uint32_t kPresetNameBound = 65'536;
inline constexpr std::uint64_t kFormatRecordBound = 65'553;  // a parameter format record is shorter
inline constexpr std::size_t kReplyRecordBound = 65'465;     // an encoded reply is shorter

using Refusal = const char*;

using kavlo::audio_unit::AudioUnitParameterAddress;
using kavlo::audio_unit::AudioUnitParameterEdit;
using kavlo::audio_unit::AudioUnitParameterInfo;
using kavlo::audio_unit::AudioUnitParameterObservation;
using kavlo::audio_unit::AudioUnitPreset;
using kavlo::audio_unit::AudioUnitPresetObservation;
using kavlo::audio_unit::AudioUnitTime;

enum class EditorOperation : std::uint32_t {
    OpenWindowed = 1,
    OpenDetached = 2,
    Close = 3,
    Pump = 4,
    DrainEdits = 5,
    SetParameter = 6,
    SaveState = 7,
    SetState = 8,
    Raise = 9,
    Units = 10,
    Programs = 11,
    SelectedProgram = 12,
    SelectProgram = 13,
    ProgramIdentity = 14,
    AudioUnitPresets = 15,
    SelectAudioUnitFactoryPreset = 16,
    AudioUnitCapabilities = 17,
    SetAudioUnitBypass = 18,
    ResetAudioUnit = 19,
    AudioUnitParameters = 20,
    FormatAudioUnitParameter = 21,
    AudioUnitParameterValue = 22,
    SetAudioUnitParameter = 23,
    DrainAudioUnitEdits = 24,
    ExportVst3Preset = 25,
    ImportVst3Preset = 26,
    ExportAudioUnitPreset = 27,
    ImportAudioUnitPreset = 28,
    EmbedWin32 = 29,
    ResizeWin32 = 30,
    ChannelContext = 31,
};
/// The highest operation code.
inline constexpr std::uint32_t kLastEditorOperation = 31;

/// The window a windowed editor opens in.
struct HostWindow {
    enum class Kind : std::uint8_t { None = 0, Handle = 1, X11 = 2, MacWindowNumber = 3 };
    Kind kind = Kind::None;
    std::uint64_t value = 0;
    friend bool operator==(const HostWindow&, const HostWindow&) = default;
};

[[nodiscard]] base::Result<HostWindow, Refusal> decode_host_window(std::uint32_t kind, std::uint64_t value);

/// One request: the operation and its raw arguments. The Audio Unit parameter operations carry an address (and
/// for 21 and 23 a finite value) in place of the two arguments.
struct EditorRequest {
    EditorOperation operation = EditorOperation::Close;
    std::uint32_t first = 0;
    std::uint64_t second = 0;
    AudioUnitParameterAddress address;  // 21, 22, 23
    float value = 0.0f;                 // 21, 23

    /// Open in `window`; `close_button` gives the worker's window a close button.
    [[nodiscard]] static EditorRequest open_windowed(HostWindow window, bool close_button);
    [[nodiscard]] static EditorRequest plain(EditorOperation operation, std::uint32_t first = 0,
                                             std::uint64_t second = 0);
    [[nodiscard]] static EditorRequest audio_unit(EditorOperation operation, AudioUnitParameterAddress address,
                                                  float value = 0.0f);
    [[nodiscard]] static EditorRequest channel_context(std::uint32_t name_length, std::optional<std::uint32_t> colour);
    friend bool operator==(const EditorRequest&, const EditorRequest&) = default;
};

/// A decoded request, with the host window of operation 1 already decoded.
struct DecodedEditorRequest {
    EditorRequest request;
    HostWindow host_window;     // 1
    bool close_button = false;  // 1
};

/// 24 bytes, or 28 for operations 21 and 23; never fails.
[[nodiscard]] std::vector<std::uint8_t> encode_editor_request(const EditorRequest& request);
[[nodiscard]] base::Result<DecodedEditorRequest, Refusal> decode_editor_request(std::span<const std::uint8_t> bytes);

void encode_audio_unit_time(std::vector<std::uint8_t>& buffer, const AudioUnitTime& time);
[[nodiscard]] base::Result<AudioUnitTime, Refusal> decode_audio_unit_time(std::span<const std::uint8_t> bytes,
                                                                          std::size_t offset);

namespace reply {
struct NoBody {
    friend bool operator==(const NoBody&, const NoBody&) = default;
};
struct Open {  // 1, 2, 29, 30
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const Open&, const Open&) = default;
};
struct Pump {  // 4
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool window_closed = false;  // the user closed the worker's window
    friend bool operator==(const Pump&, const Pump&) = default;
};
struct Drain {  // 5
    std::vector<kavlo::controller::ParameterEdit> edits;
    std::uint32_t dropped = 0;
    friend bool operator==(const Drain&, const Drain&) = default;
};
struct Blob {  // 7, 10, 11, 15, 20, 25, 27: the length of the transfer that follows
    std::uint64_t length = 0;
    friend bool operator==(const Blob&, const Blob&) = default;
};
struct SelectedProgram {  // 12
    std::optional<std::uint32_t> index;
    friend bool operator==(const SelectedProgram&, const SelectedProgram&) = default;
};
struct SelectProgram {  // 13
    std::optional<kavlo::controller::ProgramSelectionReceipt> receipt;
    friend bool operator==(const SelectProgram&, const SelectProgram&) = default;
};
struct ProgramIdentity {                                                                    // 14
    enum class Outcome : std::uint32_t { None = 0, Pending = 1, Applied = 2, Failed = 3 };  // as they travel
    std::uint64_t blob_length = 0;
    Outcome outcome = Outcome::None;
    std::uint64_t sequence = 0;  // 0 for no outcome
    friend bool operator==(const ProgramIdentity&, const ProgramIdentity&) = default;
};
struct Capabilities {  // 17
    kavlo::audio_unit::AudioUnitEffectCapabilities capabilities;
    friend bool operator==(const Capabilities& a, const Capabilities& b) {
        const auto& x = a.capabilities;
        const auto& y = b.capabilities;
        return x.latency == y.latency && x.tail_time == y.tail_time && x.bypass_access == y.bypass_access &&
               x.bypassed == y.bypassed;
    }
};
struct Format {  // 21: the length of the parameter format record that follows
    std::uint64_t length = 0;
    friend bool operator==(const Format&, const Format&) = default;
};
struct ParameterValue {  // 22
    float value = 0.0f;
    friend bool operator==(const ParameterValue&, const ParameterValue&) = default;
};
struct AudioUnitDrain {  // 24
    std::vector<AudioUnitParameterEdit> edits;
    std::uint32_t dropped = 0;
    friend bool operator==(const AudioUnitDrain&, const AudioUnitDrain&) = default;
};
struct ChannelContext {  // 31
    enum class Outcome : std::uint32_t { Applied = 0, NoInfoListener = 1, NoContextName = 2, Rejected = 3 };
    Outcome outcome = Outcome::Applied;
    std::int32_t result = 0;  // the plug-in's result, nonzero exactly for Rejected
    friend bool operator==(const ChannelContext&, const ChannelContext&) = default;
};
}  // namespace reply

using ReplyBody =
    std::variant<reply::NoBody, reply::Open, reply::Pump, reply::Drain, reply::Blob, reply::SelectedProgram,
                 reply::SelectProgram, reply::ProgramIdentity, reply::Capabilities, reply::Format,
                 reply::ParameterValue, reply::AudioUnitDrain, reply::ChannelContext>;

/// A reply: a refusal (a nonzero status and no body) or a done operation with the body its operation has.
struct EditorReply {
    std::uint32_t operation = 0;         // the request's operation; a refusal's is not range-checked
    std::uint32_t status = kDoneStatus;  // or a RefusalStatus
    ReplyBody body;
    friend bool operator==(const EditorReply&, const EditorReply&) = default;
};

/// A refusal of `operation` with `status`; the done status cannot refuse.
[[nodiscard]] base::Result<EditorReply, Refusal> make_refusal(std::uint32_t operation, std::uint32_t status);

[[nodiscard]] base::Result<std::vector<std::uint8_t>, Refusal> encode_editor_reply(const EditorReply& reply);
[[nodiscard]] base::Result<EditorReply, Refusal> decode_editor_reply(std::span<const std::uint8_t> bytes);

void encode_audio_unit_preset(std::vector<std::uint8_t>& buffer, const AudioUnitPreset& preset);
[[nodiscard]] base::Result<AudioUnitPreset, Refusal> decode_audio_unit_preset(std::span<const std::uint8_t> bytes,
                                                                              std::size_t& cursor);

[[nodiscard]] base::Result<std::vector<std::uint8_t>, Refusal> encode_audio_unit_preset_observation(
    const AudioUnitPresetObservation& observation);
[[nodiscard]] base::Result<AudioUnitPresetObservation, Refusal> decode_audio_unit_preset_observation(
    std::span<const std::uint8_t> bytes);

[[nodiscard]] base::Result<std::vector<std::uint8_t>, Refusal> encode_audio_unit_parameter_format(
    const std::optional<std::string>& text);

/// The parameter flag that says the parameter belongs to a clump.
inline constexpr std::uint32_t kHasClumpFlag = 1u << 20;

[[nodiscard]] base::Result<void, Refusal> validate_audio_unit_parameter_observation(
    const AudioUnitParameterObservation& observation);
[[nodiscard]] base::Result<std::vector<std::uint8_t>, Refusal> encode_audio_unit_parameter_observation(
    const AudioUnitParameterObservation& observation);

[[nodiscard]] base::Result<std::vector<std::uint8_t>, Refusal> encode_plugin_units(
    std::span<const kavlo::units::PluginUnit> units);
[[nodiscard]] base::Result<std::vector<std::uint8_t>, Refusal> encode_plugin_programs(
    std::span<const kavlo::controller::PluginProgram> programs);

}  // namespace kavlo_isolation::editor
