/*
 * Pins down the bytes of the editor records: requests, replies, and the blobs for presets,
 * parameters, units and programs. Requests, replies and presets are encoded, decoded and compared,
 * and valid encodings are then damaged at a known offset to see which refusal comes back; the
 * other blobs are checked on the encoding side only. Since exact texts are compared, changing the
 * order of two checks can fail a test although the input is still refused. Offsets count from the
 * start of the frame: a reply has a 16-byte header with its body behind it, and a request has 24
 * bytes with an optional float at 24.
 */
#include "kavlo/isolation/editor_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kavlo_isolation::editor {
namespace {

using Op = EditorOperation;
using Bytes = std::vector<std::uint8_t>;

// Overwrites bytes in place through memcpy, as an offset need not be aligned for T. It does not
// grow the vector, so at plus the size of T must lie inside it. T decides how many bytes change,
// which is why most callers name it: a bare 1 would write an int.
template <class T>
void put(Bytes& b, std::size_t at, T value) {
    std::memcpy(b.data() + at, &value, sizeof(T));
}

// A decoded request is encoded again and the bytes are compared, which covers every field of the
// frame without comparing the requests member by member.
TEST(EditorRequestRecord, EveryOperationRoundTrips) {
    // Three different values, so that two swapped fields would show.
    const AudioUnitParameterAddress address{1, 2, 3};
    // Many values sit on the edge of what is accepted: 4090 edits, a 65536-byte preset name, a
    // 4096-byte channel name and an X11 window of 32 set bits. The malformed cases go one past
    // several of these. Entries 0 and 10 are looked up by position further down.
    const std::vector<EditorRequest> requests = {
        EditorRequest::open_windowed({HostWindow::Kind::MacWindowNumber, 42}, true),
        EditorRequest::open_windowed({HostWindow::Kind::X11, 0xFFFFFFFF}, false),
        EditorRequest::plain(Op::OpenDetached),
        EditorRequest::plain(Op::Pump, 16),
        EditorRequest::plain(Op::DrainEdits, 4090),
        EditorRequest::plain(Op::SetParameter, 7, std::bit_cast<std::uint64_t>(0.25)),
        EditorRequest::plain(Op::SelectedProgram, 3),
        EditorRequest::plain(Op::SelectProgram, 3, 0xFFFFFFFF),
        EditorRequest::plain(Op::SetAudioUnitBypass, 1),
        EditorRequest::audio_unit(Op::FormatAudioUnitParameter, address, 0.5f),
        EditorRequest::audio_unit(Op::AudioUnitParameterValue, address),
        EditorRequest::audio_unit(Op::SetAudioUnitParameter, address, -2.0f),
        EditorRequest::plain(Op::DrainAudioUnitEdits, 2726),
        EditorRequest::plain(Op::ExportAudioUnitPreset, 65536),
        EditorRequest::plain(Op::EmbedWin32, 0, 99),
        EditorRequest::plain(Op::ResizeWin32, 640, 480),
        EditorRequest::channel_context(4096, 0),  // black and transparent is a colour
        EditorRequest::channel_context(0, std::nullopt),
    };
    for (const EditorRequest& request : requests) {
        const Bytes bytes = encode_editor_request(request);
        // Only formatting and setting a parameter send a float, which makes 24 + 4 = 28 bytes.
        // Asking for a parameter's value sends the address alone and stays at 24.
        EXPECT_EQ(bytes.size(),
                  request.operation == Op::FormatAudioUnitParameter || request.operation == Op::SetAudioUnitParameter
                      ? 28u
                      : 24u);
        auto decoded = decode_editor_request(bytes);
        ASSERT_TRUE(decoded) << static_cast<int>(request.operation) << ": " << decoded.error();
        EXPECT_EQ(decoded->request.operation, request.operation);
        EXPECT_EQ(encode_editor_request(decoded->request), bytes);
    }
    // The window is decoded into a field beside the request, so it gets a check of its own for the
    // kind, the number and the close button.
    auto mac = decode_editor_request(encode_editor_request(requests[0]));
    EXPECT_EQ(mac->host_window, (HostWindow{HostWindow::Kind::MacWindowNumber, 42}));
    EXPECT_TRUE(mac->close_button);
    // Entry 10 is the AudioUnitParameterValue request, which carries the address without a float.
    EXPECT_EQ(decode_editor_request(encode_editor_request(requests[10]))->request.address, address);
}

// A windowed open keeps the window kind in the second byte of its first argument and flags in the
// lowest. 0x0101 gets as far as the null-window check, 0x0302 fails because flag 2 is not taken,
// and 0x0400 names a kind that does not exist. The window itself is the second argument.
TEST(EditorRequestRecord, MalformedRequestsAreRefusedInOrder) {
    struct Case {
        const char* name;
        EditorRequest request;
        // The frame is brought to this length after encoding, so a case can have the wrong size
        // for its operation.
        std::size_t length;
        const char* expected;
    } cases[] = {
        {"28 bytes for close", EditorRequest::plain(Op::Close), 28,
         "editor request frame length is wrong for its operation"},
        {"24 bytes for a value", EditorRequest::audio_unit(Op::SetAudioUnitParameter, {}, 1), 24,
         "editor Audio Unit parameter-value request frame length is wrong"},
        {"operation 0", EditorRequest::plain(static_cast<Op>(0)), 24, "editor request operation is unknown"},
        {"operation 32", EditorRequest::plain(static_cast<Op>(32)), 24, "editor request operation is unknown"},
        {"operation 32 in a value frame", EditorRequest::plain(static_cast<Op>(32)), 28,
         "editor request frame length is wrong for its operation"},
        {"arguments for close", EditorRequest::plain(Op::Close, 1), 24,
         "editor request carries arguments its operation does not take"},
        {"a second argument for pump", EditorRequest::plain(Op::Pump, 1, 1), 24,
         "editor request carries arguments its operation does not take"},
        {"bypass 2", EditorRequest::plain(Op::SetAudioUnitBypass, 2), 24,
         "editor request carries arguments its operation does not take"},
        {"program index of 33 bits", EditorRequest::plain(Op::SelectProgram, 1, 1ull << 32), 24,
         "editor request carries arguments its operation does not take"},
        {"window bits", EditorRequest::plain(Op::OpenWindowed, 0x0302, 5), 24,
         "editor request carries arguments its operation does not take"},
        {"null window", EditorRequest::plain(Op::OpenWindowed, 0x0101, 0), 24,
         "windowed editor request carries a null host window"},
        {"wide XID", EditorRequest::plain(Op::OpenWindowed, 0x0200, 1ull << 32), 24,
         "windowed editor request carries an X11 host window wider than an XID"},
        {"negative window number", EditorRequest::plain(Op::OpenWindowed, 0x0300, UINT64_MAX), 24,
         "windowed editor request carries a non-positive macOS window number"},
        {"window kind 4", EditorRequest::plain(Op::OpenWindowed, 0x0400, 1), 24,
         "windowed editor request names an unknown host window kind"},
        {"drain of none", EditorRequest::plain(Op::DrainEdits, 0), 24,
         "editor drain request exceeds the per-reply edit bound"},
        {"drain of 4091", EditorRequest::plain(Op::DrainEdits, 4091), 24,
         "editor drain request exceeds the per-reply edit bound"},
        {"unit drain with a second", EditorRequest::plain(Op::DrainAudioUnitEdits, 1, 1), 24,
         "Audio Unit editor drain request carries an invalid bound"},
        {"long preset name", EditorRequest::plain(Op::ExportAudioUnitPreset, 65537), 24,
         "Audio Unit preset export name length is outside 1..=64 KiB"},
        {"no parent window", EditorRequest::plain(Op::EmbedWin32, 0, 0), 24,
         "embedded Win32 editor request carries an invalid parent HWND"},
        {"tall resize", EditorRequest::plain(Op::ResizeWin32, 1, 1ull << 32), 24,
         "embedded Win32 resize height exceeds 32 bits"},
        {"zero width", EditorRequest::plain(Op::ResizeWin32, 0, 1), 24,
         "embedded Win32 resize dimensions exceed the supported range"},
        {"long channel name", EditorRequest::plain(Op::ChannelContext, 4097), 24,
         "channel-context name length exceeds MAX_CHANNEL_NAME_BYTES"},
        {"colour of 2^33", EditorRequest::plain(Op::ChannelContext, 1, 1ull << 33), 24,
         "channel-context colour argument is malformed"},
    };
    // The length is judged against the operation before the operation is looked up: number 32 in
    // 24 bytes is unknown, but in 28 bytes it is a wrong length.
    for (const Case& c : cases) {
        // The encoder accepts arguments and operation numbers that the decoder refuses, which is
        // what makes these frames possible to build.
        Bytes bytes = encode_editor_request(c.request);
        // Growing fills with zero bytes; shrinking a 28-byte frame to 24 cuts off its float.
        bytes.resize(c.length);
        auto decoded = decode_editor_request(bytes);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_STREQ(decoded.error(), c.expected) << c.name;
    }
    Bytes nan = encode_editor_request(EditorRequest::audio_unit(Op::FormatAudioUnitParameter, {}, 0));
    // NAN has type float, so exactly the four value bytes behind the 24-byte part are replaced.
    put(nan, 24, NAN);
    EXPECT_STREQ(decode_editor_request(nan).error(), "editor Audio Unit parameter request value is not finite");
    // 25 bytes fit neither of the two request sizes, so the frame is refused whatever its content.
    EXPECT_STREQ(decode_editor_request(Bytes(25)).error(), "editor request frame length is wrong");
}

TEST(EditorReplyRecord, EveryBodyRoundTrips) {
    using kavlo::controller::ParameterEdit;
    // Different values in all six fields, one of them negative, so swapped fields or a lost sign
    // would show.
    kavlo::controller::ProgramSelectionReceipt receipt{1, 2, 3, -4, 5, 6};
    // Optional bodies appear both empty and filled. 268435456 is the 256 MiB blob bound itself,
    // 65552 is a 65536-byte string plus the 16 bytes a format blob puts before it, and -0.0 passes
    // as a finite time although negative times are refused. Status 14 is valid with operation 6
    // but not with the close operation tried later.
    const std::vector<EditorReply> replies = {
        {1, 0, reply::Open{800, 600}},
        {3, 0, reply::NoBody{}},
        {4, 0, reply::Pump{10, 20, true}},
        {5, 0, reply::Drain{{ParameterEdit::begin(1), ParameterEdit::perform(1, 0.5), ParameterEdit::end(1)}, 9}},
        {7, 0, reply::Blob{1234}},
        {10, 0, reply::Blob{268'435'456}},
        {12, 0, reply::SelectedProgram{std::nullopt}},
        {12, 0, reply::SelectedProgram{7}},
        {13, 0, reply::SelectProgram{}},
        {13, 0, reply::SelectProgram{receipt}},
        {14, 0, reply::ProgramIdentity{100, reply::ProgramIdentity::Outcome::Applied, 8}},
        {17, 0,
         reply::Capabilities{{{AudioUnitTime::Kind::Finite, -0.0},
                              {AudioUnitTime::Kind::Infinite, 0.0},
                              kavlo::audio_unit::AudioUnitEffectCapabilities::BypassAccess::Writable,
                              true}}},
        {21, 0, reply::Format{65552}},
        {22, 0, reply::ParameterValue{0.75f}},
        {24, 0,
         reply::AudioUnitDrain{{{AudioUnitParameterEdit::Kind::BeginGesture, 0.0f, {1, 2, 3}},
                                {AudioUnitParameterEdit::Kind::ValueChange, 0.5f, {1, 2, 3}}},
                               1}},
        {31, 0, reply::ChannelContext{reply::ChannelContext::Outcome::Rejected, -7}},
        {6, 14, reply::NoBody{}},
        {0, 5, reply::NoBody{}},  // a refusal's operation is not range-checked
    };
    // The reply is compared as a whole after decoding, so each body type needs an equality that
    // covers its fields.
    for (const EditorReply& r : replies) {
        auto bytes = encode_editor_reply(r);
        ASSERT_TRUE(bytes) << r.operation << ": " << bytes.error();
        auto decoded = decode_editor_reply(*bytes);
        ASSERT_TRUE(decoded) << r.operation << ": " << decoded.error();
        EXPECT_EQ(*decoded, r) << r.operation;
    }
    // Status 0 means success, so a refusal built with it would be read as a success without a
    // body.
    EXPECT_STREQ(make_refusal(3, 0).error(), "an editor refusal cannot carry the ok status");
}

// An edit takes 16 bytes and the header with the two counts 24, so 4090 edits give 65440 + 24 =
// 65464 bytes. The encoder refuses the 4091st, which keeps an oversized reply from being built at
// all.
TEST(EditorReplyRecord, TheDrainBoundFillsOneControlRecord) {
    reply::Drain drain;
    drain.edits.assign(4090, kavlo::controller::ParameterEdit::perform(1, 1.0));
    auto bytes = encode_editor_reply({5, 0, drain});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 65464u);
    EXPECT_TRUE(decode_editor_reply(*bytes));
    // push_back may be given an element of the same vector, even when it has to reallocate.
    drain.edits.push_back(drain.edits.back());
    EXPECT_STREQ(encode_editor_reply({5, 0, drain}).error(), "editor drain reply exceeds the per-reply edit bound");
}

// Each damaged frame starts as a valid encoding and has one thing changed, so the text names that
// change and not a side effect.
TEST(EditorReplyRecord, MalformedRepliesAreRefused) {
    // Dereferenced unchecked, so the encoder must accept the reply. It does so for a refusal whose
    // status does not suit its operation; that judgement is left to the decoder.
    auto encode = [](const EditorReply& r) { return *encode_editor_reply(r); };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* expected;
    };
    // A refusal is the 16-byte header alone, so a single extra byte counts as a body.
    Bytes refusal_body = encode({3, 2, reply::NoBody{}});
    refusal_body.push_back(0);
    // A successful close is also just the header; four zero bytes behind it are still a body.
    Bytes close_body = encode({3, 0, reply::NoBody{}});
    close_body.resize(20);
    // The flags word lies at 24, behind the two sizes. Window closed is a known flag, 2 is not.
    Bytes pump = encode({4, 0, reply::Pump{}});
    put<std::uint32_t>(pump, 24, 2);
    // The word at 20 is the program index. With no program selected it has to be zero, which
    // leaves one encoding for none.
    Bytes selected = encode({12, 0, reply::SelectedProgram{}});
    put<std::uint32_t>(selected, 20, 1);
    // The sequence lies at 32 and may be nonzero only when a selection outcome is present.
    Bytes identity = encode({14, 0, reply::ProgramIdentity{}});
    put<std::uint64_t>(identity, 32, 1);
    Bytes reserved = encode({14, 0, reply::ProgramIdentity{}});
    put<std::uint32_t>(reserved, 28, 1);
    // The word at 48 says how the bypass may be accessed and the one at 52 whether there is a
    // value. Access 2 with value 0 lacks its value; access 0 with value 1, built next, has one too
    // many.
    Bytes capability = encode({17, 0, reply::Capabilities{}});
    put<std::uint32_t>(capability, 48, 2);
    Bytes unsupported = encode({17, 0, reply::Capabilities{}});
    put<std::uint32_t>(unsupported, 52, 1);
    // Kind 1 at offset 16 makes the time finite and the double at 24 is its length, here below
    // zero.
    Bytes negative_time = encode({17, 0, reply::Capabilities{}});
    put<std::uint32_t>(negative_time, 16, 1);
    put<double>(negative_time, 24, -1.0);
    // The code at 20 must be zero unless the outcome has one to report, as the rejected outcome
    // with -7 does in the round trip.
    Bytes channel = encode({31, 0, reply::ChannelContext{}});
    put<std::int32_t>(channel, 20, 5);
    // One byte more than the 256 MiB that the round trip accepts for the same operation.
    Bytes list = encode({10, 0, reply::Blob{}});
    put<std::uint64_t>(list, 16, 268'435'457);
    // The first edit starts at 24, behind the 16-byte header and two four-byte counts, with its
    // kind in front.
    Bytes drain = encode({5, 0, reply::Drain{{kavlo::controller::ParameterEdit::end(1)}, 0}});
    drain[24] = 4;
    // The float at 40 is the value of the first edit. A gesture's end changes no value, so
    // anything but zero there is refused.
    Bytes unit_drain = encode({24, 0, reply::AudioUnitDrain{{{AudioUnitParameterEdit::Kind::EndGesture, 0, {}}}, 0}});
    put<float>(unit_drain, 40, 1.0f);
    // An empty drain is 24 bytes; cutting it to 20 removes the second count.
    Bytes short_drain = encode({5, 0, reply::Drain{}});
    short_drain.resize(20);
    // The count says no edits, so even one byte behind the counts is a mismatch.
    Bytes long_drain = encode({5, 0, reply::Drain{}});
    long_drain.push_back(0);
    // 23 bytes is one short of the header and both counts.
    Bytes short_unit_drain = encode({24, 0, reply::AudioUnitDrain{}});
    short_unit_drain.resize(23);
    Bytes short_value = encode({22, 0, reply::ParameterValue{}});
    short_value.pop_back();
    // A refusal's status is judged together with its operation: a known status is still refused
    // where that operation cannot give it, such as 14 for close or 12 for raise. Status 15 is
    // unknown for every operation.
    const Case cases[] = {
        {"short", Bytes(15), "editor reply frame is too short for its header"},
        {"drain without counts", short_drain, "editor drain reply is too short for its counts"},
        {"drain longer than its count", long_drain, "editor drain reply length does not match its count"},
        {"unit drain without counts", short_unit_drain, "Audio Unit editor drain reply is too short for its counts"},
        {"short parameter value", short_value, "editor Audio Unit parameter-value reply body length is wrong"},
        {"refusal with a body", refusal_body, "an editor refusal carries no body"},
        {"status 15", encode({3, 15, reply::NoBody{}}), "editor refusal status is unknown"},
        {"automation refusal of close", encode({3, 14, reply::NoBody{}}),
         "an automation refusal belongs only to a parameter operation"},
        {"malformed state of save", encode({7, 13, reply::NoBody{}}),
         "a malformed-state refusal belongs only to set-state"},
        {"transaction refusal of save", encode({7, 10, reply::NoBody{}}),
         "a transactional state refusal belongs only to set-state"},
        {"processing refusal of raise", encode({9, 12, reply::NoBody{}}),
         "a processing-state refusal belongs only to a state operation"},
        {"close with a body", close_body, "editor close reply carries an unexpected body"},
        {"pump flags", pump, "editor pump reply carries unknown flags"},
        {"none with an index", selected, "editor selected-program none carries a nonzero index"},
        {"missing outcome with a sequence", identity,
         "editor program-identity missing selection outcome carries a sequence"},
        {"identity reserved", reserved, "editor program-identity acknowledgement reserved field is nonzero"},
        {"supported bypass without a value", capability, "supported Audio Unit bypass is missing its value"},
        {"unsupported bypass with a value", unsupported, "unsupported Audio Unit bypass carries a value"},
        {"negative latency", negative_time, "finite Audio Unit time is invalid"},
        {"applied context with a code", channel, "editor channel-context reply code contradicts its tag"},
        {"list past the blob bound", list, "editor list reply exceeds the sideband blob bound"},
        {"edit kind 4", drain, "editor drain reply carries an unknown edit kind"},
        {"end gesture with a value", unit_drain, "Audio Unit editor drain reply carries an invalid edit"},
    };
    for (const Case& c : cases) {
        auto decoded = decode_editor_reply(c.bytes);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_STREQ(decoded.error(), c.expected) << c.name;
    }
    // The operation lies at 8. A success must name a known one, whereas the round trip accepts
    // operation 0 in a refusal.
    Bytes done_zero = encode({3, 0, reply::NoBody{}});
    put<std::uint32_t>(done_zero, 8, 0);
    EXPECT_STREQ(decode_editor_reply(done_zero).error(), "editor reply operation is unknown");
    EXPECT_TRUE(decode_editor_reply(encode({17, 0, reply::Capabilities{}})));  // access 0, value 0: unsupported
}

// Compares both members. A missing name and an empty name are different here, as an empty optional
// does not equal one that holds an empty string.
bool same(const AudioUnitPresetObservation& a, const AudioUnitPresetObservation& b) {
    return a.factory_presets == b.factory_presets && a.current_preset == b.current_preset;
}

// The damage cases below start from the full observation, because bytes is encoded a second time
// before they run.
TEST(AudioUnitPresetRecord, RoundTripsAndRefusesItsDamage) {
    // No list of factory presets is known, and the current preset has a number but no name.
    // Neither needs a variable part, which gives the smallest record of 24 bytes.
    const AudioUnitPresetObservation none{std::nullopt, AudioUnitPreset{-1, std::nullopt}};
    Bytes bytes = *encode_audio_unit_preset_observation(none);
    EXPECT_EQ(bytes.size(), 24u);
    EXPECT_TRUE(same(*decode_audio_unit_preset_observation(bytes), none));
    // Empty names are present names, so they must come back as empty strings and not as missing.
    const AudioUnitPresetObservation full{std::vector<AudioUnitPreset>{{0, "Warm"}, {1, ""}}, AudioUnitPreset{1, ""}};
    bytes = *encode_audio_unit_preset_observation(full);
    EXPECT_TRUE(same(*decode_audio_unit_preset_observation(bytes), full));

    Bytes trailing = bytes;
    trailing.push_back(0);
    EXPECT_STREQ(decode_audio_unit_preset_observation(trailing).error(),
                 "Audio Unit preset observation has trailing bytes");
    // Byte 8 says whether the factory list is known. Clearing it leaves the two preset records
    // without an owner.
    Bytes unknown = bytes;
    unknown[8] = 0;
    EXPECT_STREQ(decode_audio_unit_preset_observation(unknown).error(),
                 "unknown Audio Unit factory presets carry records");
    // Only the last byte is gone, so the decoder has to check the remaining length up to the very
    // end of the record.
    Bytes cut(bytes.begin(), bytes.end() - 1);
    EXPECT_STREQ(decode_audio_unit_preset_observation(cut).error(), "Audio Unit preset observation is truncated");
    // The name is the last part of this record, so back() is its final letter. 0xFF occurs nowhere
    // in UTF-8, and the length stays right.
    Bytes name = *encode_audio_unit_preset_observation({std::nullopt, AudioUnitPreset{0, "ab"}});
    name.back() = 0xFF;
    EXPECT_STREQ(decode_audio_unit_preset_observation(name).error(), "Audio Unit preset observation name is not UTF-8");
}

// One parameter is valid at first and is then changed step by step. Each step mends what the one
// before broke, as far as the next check needs it.
TEST(AudioUnitParameterRecord, ValidationRefusesBeforeAnythingIsEncoded) {
    AudioUnitParameterInfo info;
    info.address = {0, 0, 7};
    info.info.min_value = 0, info.info.max_value = 1, info.info.default_value = 0.5f;
    info.current_value = 0.25f;
    info.info.name = "Cutoff";
    AudioUnitParameterObservation o{{info}, 1, 4096, 0};
    auto bytes = encode_audio_unit_parameter_observation(o);
    ASSERT_TRUE(bytes);
    // A 28-byte header, 56 bytes for the parameter and the six letters of "Cutoff" make 90.
    EXPECT_EQ(bytes->size(), 28u + 56 + 6);
    o.parameters.push_back(info);
    // The declared count has to follow the list, or the count check would answer before the
    // duplicate is found.
    o.declared_count = 2;
    EXPECT_STREQ(encode_audio_unit_parameter_observation(o).error(),
                 "Audio Unit parameter observation contains a duplicate address");
    o.parameters.pop_back();
    o.declared_count = 1;
    // The clump is set while the flags do not mention it; the two must agree.
    o.parameters[0].info.has_clump = true;
    o.parameters[0].info.clump_id = 3;
    EXPECT_STREQ(validate_audio_unit_parameter_observation(o).error(),
                 "Audio Unit parameter clump evidence contradicts its flags");
    // With the flag set the clump is consistent, so validation gets as far as the current value,
    // and 2.0 lies outside the range of 0 to 1.
    o.parameters[0].info.flags = kHasClumpFlag;
    o.parameters[0].current_value = 2.0f;
    EXPECT_STREQ(validate_audio_unit_parameter_observation(o).error(),
                 "Audio Unit parameter current value is malformed");
    // The current value is still 2.0, yet the counts are reported: they are checked before the
    // parameters.
    o.declared_count = 5;
    EXPECT_STREQ(validate_audio_unit_parameter_observation(o).error(),
                 "Audio Unit parameter observation counts are inconsistent");
}

// Only the encoders are called here. They must refuse lists past their bounds, so an oversized
// blob never comes into being.
TEST(PluginListRecords, UnitsAndProgramsAreBounded) {
    std::vector<kavlo::units::PluginUnit> units = {{"Root", {"A", "B"}, 0, -1}};
    auto bytes = encode_plugin_units(units);
    ASSERT_TRUE(bytes);
    // A 24-byte header, 16 bytes for the unit, four for "Root", and for each one-letter program
    // name five bytes: 54 in all.
    EXPECT_EQ(bytes->size(), 24u + 16 + 4 + 5 + 5);
    // The eight bytes at 12 give the length behind the header, here 54 - 24 = 30. 12 is no
    // multiple of eight, hence memcpy.
    std::uint64_t after_header = 0;
    std::memcpy(&after_header, bytes->data() + 12, 8);
    EXPECT_EQ(after_header, bytes->size() - 24);
    // 4097 programs are one more than a single unit may have.
    units[0].programs.resize(4097);
    EXPECT_STREQ(encode_plugin_units(units).error(), "plugin units blob exceeds the per-unit program bound");
    // Each unit keeps within its own bound with 4000 programs, so only the sum of 20000 can be
    // refused.
    units.assign(5, kavlo::units::PluginUnit{"U", std::vector<std::string>(4000), 0, -1});
    EXPECT_STREQ(encode_plugin_units(units).error(), "plugin units blob exceeds the total program bound");

    std::vector<kavlo::controller::PluginProgram> programs(4097);
    EXPECT_STREQ(encode_plugin_programs(programs).error(), "plugin programs blob exceeds the program count bound");
    programs.resize(1);
    programs[0].name = "Init";
    // A 24-byte header, nine bytes for the program and the four letters of "Init" make 37.
    EXPECT_EQ(encode_plugin_programs(programs)->size(), 24u + 9 + 4);
    // 16 bytes come before the text, so the four characters of "3 dB" give 20.
    EXPECT_EQ(encode_audio_unit_parameter_format(std::string("3 dB"))->size(), 20u);
    // 65537 is one byte more than the 64 KiB a formatted value may take.
    EXPECT_STREQ(encode_audio_unit_parameter_format(std::string(65537, 'x')).error(),
                 "Audio Unit parameter format exceeds the string bound");
}

}  // namespace
}  // namespace kavlo_isolation::editor
