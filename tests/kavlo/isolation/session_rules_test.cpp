// The rules of a worker session that need no worker: the hello's judgement and its acknowledgement, the faults
// an abort tells the peer, the realtime session sizes, and what a worker reads from its environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kavlo/isolation/hello.h"
#include "kavlo/isolation/host_session.h"
#include "kavlo/isolation/offline_worker.h"
#include "kavlo/isolation/worker_plugin.h"
#include "kavlo/isolation/worker_protection.h"
#include "kavlo/isolation/worker_session.h"

namespace kavlo_isolation {
namespace {

using session::HelloRefusal;
using K = records::RecordError::Kind;

session::HostSessionConfig small_config() {
    session::HostSessionConfig config;
    config.worker_executable = "/nonexistent/worker";
    config.timeout = std::chrono::seconds(5);
    config.generation = 9;
    config.max_frames = 65;
    config.max_channels = 2;
    config.max_buses = 2;
    config.max_events = 8;
    config.max_param_points = 8;
    config.audio_in_slots = config.audio_out_slots = config.command_slots = config.status_slots = 2;
    config.command_payload = 24 + 32 * 8;
    config.status_payload = 128 + 1088;
    return config;
}

std::vector<std::uint8_t> hello_frame(const records::HelloBody& hello, std::uint64_t generation = 9,
                                      std::uint64_t sequence = 1) {
    std::array<std::uint8_t, records::kLargestFrame> buffer{};
    const std::size_t length = records::encode_frame({generation, sequence, 0}, records::Hello{hello}, buffer);
    return {buffer.begin(), buffer.begin() + length};
}

records::HelloBody good_hello() {
    records::HelloBody hello = session::host_hello(small_config(), {});
    hello.nonce[0] = 1;
    return hello;
}

TEST(HelloJudgement, TheWorkerRefusesWithTheFirstCodeThatApplies) {
    struct Case {
        const char* what;
        void (*damage)(records::HelloBody&);
        std::uint64_t generation, sequence;
        std::optional<HelloRefusal> refusal;
    };
    const Case cases[] = {
        {"a hello of this build", [](records::HelloBody&) {}, 9, 1, std::nullopt},
        {"the second frame", [](records::HelloBody&) {}, 9, 2, HelloRefusal::BadGenerationOrSequence},
        {"generation 0", [](records::HelloBody&) {}, 0, 1, HelloRefusal::BadGenerationOrSequence},
        {"another schema", [](records::HelloBody& h) { h.schema_hash ^= 1; }, 9, 1, HelloRefusal::SchemaMismatch},
        {"no source revision", [](records::HelloBody& h) { h.source_revision = {}; }, 9, 1,
         HelloRefusal::ZeroSourceRevision},
        {"another source revision", [](records::HelloBody& h) { h.source_revision[3] ^= 1; }, 9, 1,
         HelloRefusal::IdentityMismatch},
        {"another package version", [](records::HelloBody& h) { h.package_minor = 12; }, 9, 1,
         HelloRefusal::IdentityMismatch},
        {"both sample formats", [](records::HelloBody& h) { h.sample_formats = 3; }, 9, 1,
         HelloRefusal::NotOneSampleFormat},
        {"a block of 2^32 bytes", [](records::HelloBody& h) { h.max_frames = 65536, h.max_channels = 16384; }, 9, 1,
         HelloRefusal::CapacityRefused},
        {"a slot payload beyond any region", [](records::HelloBody& h) { h.command_payload = 4'294'967'200; }, 9, 1,
         HelloRefusal::CapacityRefused},
    };
    for (const Case& c : cases) {
        records::HelloBody hello = good_hello();
        c.damage(hello);
        auto judged = session::evaluate_peer_hello(hello_frame(hello, c.generation, c.sequence), {});
        if (c.refusal) {
            ASSERT_FALSE(judged) << c.what;
            EXPECT_EQ(judged.error(), *c.refusal) << c.what;
        } else {
            ASSERT_TRUE(judged) << c.what;
            EXPECT_EQ(judged->generation, 9u);
            EXPECT_EQ(judged->nonce, hello.nonce);
            EXPECT_TRUE(layout::IsolationLayout::calculate(judged->layout));
        }
    }
    auto frame = hello_frame(good_hello());
    frame.push_back(0);
    EXPECT_EQ(session::evaluate_peer_hello(frame, {}).error(), HelloRefusal::Malformed) << "a trailing byte";
    session::HelloCeiling ceiling;
    ceiling.max_channels = 1;
    EXPECT_EQ(session::evaluate_peer_hello(hello_frame(good_hello()), ceiling).error(), HelloRefusal::CapacityRefused);
}

TEST(HelloJudgement, TheAcknowledgementMustEchoOurIdentityCapacitiesAndNonce) {
    const records::HelloBody ours = good_hello();
    EXPECT_TRUE(session::verify_hello_ack(ours, ours));
    struct Case {
        void (*damage)(records::HelloBody&);
        K kind;
        const char* field;
    };
    const Case cases[] = {
        {[](records::HelloBody& h) { h.schema_hash ^= 1; }, K::SchemaHashMismatch, ""},
        {[](records::HelloBody& h) { h.build_id ^= 1; }, K::IdentityMismatch, "hello.build_id"},
        {[](records::HelloBody& h) { h.arch = 2; }, K::IdentityMismatch, "hello.arch"},
        {[](records::HelloBody& h) { h.status_payload += 1088; }, K::CapacityMismatch, "hello.status_payload"},
        {[](records::HelloBody& h) { h.nonce[31] ^= 1; }, K::NonceMismatch, ""},
    };
    for (const Case& c : cases) {
        records::HelloBody theirs = ours;
        c.damage(theirs);
        auto verified = session::verify_hello_ack(ours, theirs);
        ASSERT_FALSE(verified);
        const auto* hello = verified.error().as<session::bootstrap::Hello>();
        ASSERT_NE(hello, nullptr);
        EXPECT_EQ(hello->error.kind, c.kind);
        EXPECT_STREQ(hello->error.field, c.field);
    }
    records::HelloBody blank = ours;
    blank.source_revision = {};
    EXPECT_NE(session::verify_hello_ack(ours, blank).error().as<session::bootstrap::ZeroSourceRevision>(), nullptr);
}

TEST(HostSessionEstablishment, RefusesSizesAndGenerationBeforeStartingAWorker) {
    session::HostSessionConfig wide = small_config();
    wide.max_frames = 65536;
    wide.max_channels = 16384;
    wide.sample_format = 2;
    auto overflow = session::establish_host_with_spawn(wide, {});
    ASSERT_FALSE(overflow);
    const auto* compose = overflow.error().as<session::bootstrap::Compose>();
    ASSERT_NE(compose, nullptr);
    EXPECT_EQ(compose->error.layout.kind, layout::LayoutError::Kind::Overflow);

    session::HostSessionConfig zero = small_config();
    zero.generation = 0;
    auto refused = session::establish_host_with_spawn(zero, {});
    ASSERT_FALSE(refused);
    ASSERT_NE(refused.error().as<session::bootstrap::Record>(), nullptr);
    EXPECT_EQ(refused.error().as<session::bootstrap::Record>()->error.kind, K::ZeroGeneration);

    session::HostSessionConfig missing = small_config();
    EXPECT_NE(session::establish_host_with_spawn(missing, {}).error().as<session::bootstrap::Session>(), nullptr)
        << "a worker that cannot be started";
}

TEST(BootstrapFault, EachErrorTellsThePeerItsOwnFaultOrNothing) {
    using namespace session::bootstrap;
    using session::SessionBootstrapError;
    plane::ComposeError unexpected;
    unexpected.kind = plane::ComposeError::Kind::UnexpectedRecord;
    plane::ComposeError geometry;
    geometry.kind = plane::ComposeError::Kind::GeometryMismatch;
    const records::FaultBody peer{5, 7, 11, 13};
    const std::pair<SessionBootstrapError, std::optional<records::FaultBody>> cases[] = {
        {Hello{records::RecordError::of(K::NonceMismatch)}, records::FaultBody{1, 1, 0, 0}},
        {UnexpectedControlKind{3}, records::FaultBody{1, 2, 0, 0}},
        {Record{records::RecordError::of(K::SequenceGap, 3, 2)}, records::FaultBody{2, 2, 2, 0}},
        {Compose{unexpected}, records::FaultBody{1, 2, 4, 0}},
        {Compose{geometry}, records::FaultBody{1, 2, 16, 0}},
        {PeerFault{peer}, peer},
        {PrepareRejected{}, records::FaultBody{1, 3, 0, 0}},
        {RealtimeProtocol{10}, records::FaultBody{1, 3, 10, 0}},
        {OfflineProtocol{"x", 6}, records::FaultBody{1, 4, 6, 0}},
        {OfflineDeadlineExpired{}, records::FaultBody{4, 4, 0, 0}},
        {OfflineRender{0x0000000300000000}, records::FaultBody{3, 4, 0x0000000300000000, 0}},
        {Batch{}, std::nullopt},
        {DataPlaneFault{peer}, std::nullopt},
        {EditorOp{"x"}, std::nullopt},
    };
    for (const auto& [error, fault] : cases) {
        EXPECT_EQ(session::bootstrap_fault(error), fault) << session::debug_text_of(error);
    }
}

TEST(RealtimeSessionSizes, PayloadsAndFramesFollowTheCapacities) {
    session::RealtimeSessionConfig config;
    config.worker_executable = "/bin/true";
    config.timeout = std::chrono::seconds(5);
    config.generation = 3;
    config.event_command_capacity = 64;
    config.point_command_capacity = 256;
    config.status_event_capacity = 8;
    config.block_frames = 512;
    config.channel_ceiling = 2;
    auto sized = session::realtime_host_session_config(config);
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->command_payload, 10'264u);
    EXPECT_EQ(sized->status_payload, 8'832u);
    EXPECT_EQ(sized->max_frames, 514u);
    EXPECT_EQ(sized->status_slots, 2u);
    config.point_command_capacity = (1 << 27) - 64;
    EXPECT_FALSE(session::realtime_host_session_config(config));
    config.point_command_capacity = 256;
    config.status_event_capacity = 3'947'581;
    EXPECT_FALSE(session::realtime_host_session_config(config));
}

TEST(WorkerCapacities, PayloadsGiveBackTheirRecordCounts) {
    EXPECT_EQ(session::status_event_capacity(1216).value(), 1u);
    EXPECT_EQ(session::status_event_capacity(128).value(), 0u);
    EXPECT_STREQ(session::status_event_capacity(127).error().as<session::bootstrap::OfflinePrepare>()->reason,
                 "the negotiated status payload is smaller than its event header");
    EXPECT_STREQ(session::status_event_capacity(1217).error().as<session::bootstrap::OfflinePrepare>()->reason,
                 "the negotiated status payload is not an exact event-record capacity");
    EXPECT_EQ(session::command_capacity(20), 0u);
    EXPECT_EQ(session::command_capacity(24 + 32 * 4096), 4096u);
    EXPECT_TRUE(session::verify_realtime_stop(9));
    EXPECT_EQ(session::verify_realtime_stop(8).error().as<session::bootstrap::RealtimeProtocol>()->kind, 8);
}

TEST(WorkerTimeout, TheStreamTimeoutIsHeldBetweenThirtySecondsAndTheCeiling) {
    using std::chrono::seconds;
    const std::pair<std::optional<std::string_view>, std::chrono::nanoseconds> cases[] = {
        {std::nullopt, seconds(30)}, {"  ", seconds(30)},
        {"10", seconds(30)},         {"5000", seconds(30)},
        {"45000", seconds(45)},      {" +45000 ", seconds(45)},
        {"-1", seconds(30)},         {"+", seconds(30)},
        {"1e3", seconds(30)},        {"99999999", seconds(3600)},
        {"7200000", seconds(3600)},  {"123456789012345678901", seconds(30)},  // too large for 64 bits
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(session::worker_session_timeout(text, session::Scenario::OffPlugin), expected)
            << (text ? *text : "(none)");
    }
    // Live workers may play for a hundred years of 365 days.
    for (const auto live : {session::Scenario::RtPlugin, session::Scenario::EdPlugin, session::Scenario::EdRtPlugin}) {
        EXPECT_EQ(session::worker_session_timeout("7200000", live), seconds(7200)) << session::debug_text_of(live);
        EXPECT_EQ(session::worker_session_timeout("10", live), seconds(30));
        EXPECT_EQ(session::worker_session_timeout("99999999999999999", live), seconds(3'153'600'000));
    }
}

TEST(WorkerProtection, ThePolicyHasSevenFieldsAndOnlyValidLimits) {
    using workerprotection::decode_policy;
    const auto applied = decode_policy("1:1:0:1:-:60:256");
    ASSERT_TRUE(applied);
    EXPECT_TRUE(applied->first_flag);
    EXPECT_FALSE(applied->second_flag);
    EXPECT_EQ(applied->cpu_time->seconds, 60u);
    EXPECT_EQ(applied->open_descriptors, 256u);
    EXPECT_FALSE(applied->unapplied_limit);
    EXPECT_TRUE(workerprotection::validate_resources(*applied));
    const auto none = decode_policy("1:0:0:0:-:-:-");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->cpu_time || none->open_descriptors || none->unapplied_limit);
    EXPECT_EQ(decode_policy("1:0:0:0:-:+60:-")->cpu_time->seconds, 60u);
    for (const char* malformed :
         {"2:0:0:0:-:-:-", "1:2:0:0:-:-:-", "1:0:0:0:-:-", "1:0:0:0:-:-:-:-", "1:0:0:0:-:-:", "1:0:0:0:-:+:-",
          "1:0:0:0:-:0:-", "1:0:0:0:-:-:18446744073709551616", "1:0:0:0:-:-:12a"}) {
        EXPECT_FALSE(decode_policy(malformed)) << malformed;
    }
    const auto infinite = decode_policy("1:0:0:0:-:-:9223372036854775807");
    ASSERT_TRUE(infinite);
    EXPECT_STREQ(workerprotection::validate_resources(*infinite).error().message,
                 "the limit must be below RLIM_INFINITY");
    workerprotection::WorkerProtectionPolicy fraction;
    fraction.cpu_time = workerprotection::CpuTime{1, 500};
    EXPECT_STREQ(workerprotection::validate_resources(fraction).error().message,
                 "POSIX CPU limits must be an exact whole number of seconds");
}

TEST(WorkerPluginSelection, AnAudioUnitRoundTripsThroughTheEnvironment) {
    namespace au = kavlo::audio_unit;
    const au::AudioUnitComponent instrument{{{0x61756D75}, {0x61626364}, {0x41424344}}, "Organ", {0x00010203}, {}};
    const auto environment = workerplugin::encode_environment(instrument, std::chrono::milliseconds(2500));
    const std::vector<workerplugin::EnvironmentPair> expected = {
        {"KAVLO_PLUGIN_FORMAT", "auv2"},       {"KAVLO_AU_TYPE", "61756D75"},      {"KAVLO_AU_SUBTYPE", "61626364"},
        {"KAVLO_AU_MANUFACTURER", "41424344"}, {"KAVLO_AU_NAME", "Organ"},         {"KAVLO_AU_VERSION", "00010203"},
        {"KAVLO_AU_PROVENANCE", "unknown"},    {"KAVLO_STREAM_TIMEOUT_MS", "2500"}};
    EXPECT_EQ(environment, expected);
    auto decoded = workerplugin::decode_pairs(environment);
    ASSERT_TRUE(decoded && *decoded);
    EXPECT_EQ(std::get<au::AudioUnitComponent>(**decoded), instrument);

    const kavlo::id::ClassId id = kavlo::id::ClassId::from_str("0123456789ABCDEF0123456789abcdef").value();
    const auto vst3 = workerplugin::encode_environment(workerplugin::Vst3Selection{"/p/A.vst3", std::nullopt},
                                                       std::chrono::seconds(1));
    EXPECT_EQ(vst3.size(), 2u) << "a plug-in path and the timeout";
    auto with_class = workerplugin::decode_pairs(
        workerplugin::encode_environment(workerplugin::Vst3Selection{"/p/A.vst3", id}, std::chrono::seconds(1)));
    EXPECT_EQ(std::get<workerplugin::Vst3Selection>(**with_class).class_id, id);
}

TEST(WorkerPluginSelection, RefusesMixedIncompleteAndMalformedSelections) {
    using Env = std::vector<workerplugin::EnvironmentPair>;
    const Env audio_unit = {{"KAVLO_PLUGIN_FORMAT", "auv2"},
                            {"KAVLO_AU_TYPE", "61756d75"},
                            {"KAVLO_AU_SUBTYPE", "61626364"},
                            {"KAVLO_AU_MANUFACTURER", "41424344"},
                            {"KAVLO_AU_NAME", "Organ"},
                            {"KAVLO_AU_VERSION", "00010203"},
                            {"KAVLO_AU_PROVENANCE", "bundle:/Library/Organ.component"}};
    auto lower = workerplugin::decode_pairs(audio_unit);
    ASSERT_TRUE(lower && *lower) << "hexadecimal of either case";
    EXPECT_EQ(std::get<kavlo::audio_unit::AudioUnitComponent>(**lower).bundle_provenance, "/Library/Organ.component");
    auto with = [&](const char* name, const char* value) {
        Env changed = audio_unit;
        changed.emplace_back(name, value);
        return workerplugin::decode_pairs(changed);
    };
    const std::pair<base::Result<std::optional<workerplugin::WorkerPluginSpec>, const char*>, const char*> cases[] = {
        {workerplugin::decode_pairs(Env{{"KAVLO_RT_CLASS", "0123456789ABCDEF0123456789ABCDEF"}}),
         "missing VST3 plug-in path"},
        {workerplugin::decode_pairs(Env{{"KAVLO_AU_NAME", "Organ"}}), "missing Audio Unit format marker"},
        {with("KAVLO_RT_PLUGIN", "/p/A.vst3"), "mixed plug-in formats"},
        {with("KAVLO_PLUGIN_FORMAT", "AUV2"), "unknown plug-in format"},
        {with("KAVLO_AUV3_EXTENSION_IDENTIFIER", "org.example"), "mixed Audio Unit generations"},
        {with("KAVLO_AU_TYPE", "6175"), "invalid Audio Unit identity field"},
        {with("KAVLO_AU_TYPE", "0x61756D75"), "invalid Audio Unit identity field"},
        {with("KAVLO_AU_TYPE", "61756678a"), "invalid Audio Unit identity field"},
        {with("KAVLO_AU_TYPE", "61756E75"), "Audio Unit is not a supported AUv2 processor type"},
        {with("KAVLO_AU_NAME", ""), "invalid Audio Unit identity field"},
        {with("KAVLO_AU_PROVENANCE", "bundle:"), "invalid Audio Unit identity field"},
        {workerplugin::decode_pairs(Env{{"KAVLO_RT_PLUGIN", "/p"}, {"KAVLO_RT_CLASS", "12"}}), "invalid VST3 class id"},
    };
    for (const auto& [decoded, refusal] : cases) {
        ASSERT_FALSE(decoded) << refusal;
        EXPECT_STREQ(decoded.error(), refusal);
    }
    EXPECT_FALSE(*workerplugin::decode_pairs(Env{})) << "no selection at all";
}

TEST(OfflineBlockCommands, CommandsBecomeTheBlocksEventsPointsAndTransport) {
    namespace rt = kavlo::realtime;
    offline::BlockCommands out;
    const rt::RealtimeCommand commands[] = {
        rt::command::Event{63, rt::event::NoteOn{0, 60, 100, -1}, 0},
        rt::command::Parameter{0, 7, 0.25},
        rt::command::Tempo{0, 90.0},
    };
    ASSERT_TRUE(offline::rebuild_block_commands(commands, 64, out));
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].sample_offset, 63u) << "the last sample of the block";
    EXPECT_EQ(out.points.size(), 1u);
    ASSERT_TRUE(out.transport);
    EXPECT_EQ(out.transport->tempo, 90.0);
    EXPECT_EQ(out.transport->numerator, 4);

    const rt::RealtimeCommand late[] = {rt::command::Event{64, rt::event::NoteOff{0, 60, 0, -1}, 0}};
    auto outside = offline::rebuild_block_commands(late, 64, out);
    ASSERT_FALSE(outside);
    EXPECT_EQ(std::get<offline::CommandOutsideBlock>(outside.error()).frame, 64u);
    const rt::RealtimeCommand play[] = {rt::command::Transport{0, true}};
    EXPECT_TRUE(std::holds_alternative<offline::CommandWithoutBlockForm>(
        offline::rebuild_block_commands(play, 64, out).error()));
}

}  // namespace
}  // namespace kavlo_isolation
