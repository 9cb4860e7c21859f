/*
 * Covers the return of a frozen rack, whose outputs are restored together or not at all.
 * admit_rack_restores compares a saved manifest with the live rack and obtains a token,
 * run_freeze_restore decodes the set within a byte budget, and apply_restored_racks checks the
 * session once more before parking, storing and flagging the rack. The token is the thread through
 * all of it: it either stays with an applied rack or is released, whether the restore fails, is
 * cancelled or belongs to another document. Early tests build the decoder's input directly, while
 * later ones derive it from a manifest.
 */
#include <gtest/gtest.h>

#include <thread>

#include "quova/app/control/freeze/freeze_restore.h"
#include "quova/app/control/freeze/rack_freeze_restore.h"
#include "quova/app/export/fixtures.h"
#include "quova/app/freeze/sidecar.h"
#include "quova/app/racks/rack_fixture.h"
#include "quova/app/racks/rack_outputs.h"
#include "quova/app/shell/track_controls.h"

namespace {

using namespace quova_app_control_freeze;
using namespace std::chrono_literals;
namespace sidecar = quova_app_freeze::sidecar;
namespace fixture = quova_app_racks_tests;
namespace retirement = quova_app_support::retirement;
using Token = quova_app_freeze::RackFreezeToken;

// Frames per output. In stereo that is 960 samples, or 3'840 bytes of float, the unit the budget
// test counts in.
constexpr std::size_t kFrames = 480;

/// Members on parts 0 and 2 and one return: three outputs.
quova_app_racks::InstrumentRack strings(quova_app_racks::RackId id) {
    auto rack = fixture::shared(id, {fixture::member(0, 0, 0), fixture::member(2, 1, 1)});
    rack.returns.push_back(fixture::ret(3, 2));
    return rack;
}

/// Writes `outputs` rendered outputs of the rack beside `session` and gives the input a restore plan holds for it.
RackFreezeRestoreInput saved_rack(const std::filesystem::path& session, quova_app_racks::RackId id, std::size_t outputs,
                                  std::uint32_t sample_rate = 48'000) {
    // `outputs` may differ from the three destinations the rack has; that is how the tests get a
    // set that is too short or has one to spare.
    std::vector<std::vector<float>> audio(outputs, std::vector<float>(kFrames * 2));
    for (std::size_t k = 0; k < outputs; ++k) {
        for (std::size_t i = 0; i < audio[k].size(); ++i) {
            // Shifting the ramp by k makes the outputs differ: output 0 starts at 0, output 1 at
            // 0.02 and output 2 at 0.04. Swapped outputs would thus not pass for each other.
            audio[k][i] = 0.1f * static_cast<float>((i + k) % 5) / 5.0f;
        }
    }
    sidecar::RackSetAudio set{id, 2, sample_rate, {}};
    for (const auto& pcm : audio) {
        set.outputs.emplace_back(pcm);
    }
    std::filesystem::create_directories(sidecar::sidecar_dir(session));
    auto written = sidecar::write_rack_set_cancellable(session, set, nullptr);
    EXPECT_TRUE(written) << written.error().message();

    RackFreezeRestoreInput input;
    input.rack_id = id;
    input.rack = strings(id);
    // The key, hashes and peak scales are those the writer returned, so the manifest describes
    // exactly the files now on disk until a test alters it.
    input.manifest.set_key = written->set_key;
    input.manifest.sample_rate = sample_rate;
    input.manifest.channels = 2;
    for (const auto& output : written->outputs) {
        quova_app_session_file::RackFreezeOutputRow row;
        row.pcm_hash = output.pcm_hash;
        row.peak_scale = output.peak_scale;
        input.manifest.outputs.push_back(row);
    }
    // The first list is what was saved and the second what the rack has now. They start equal, and
    // a case that changes only one of them makes the decode fail.
    input.manifest.member_midi_signatures = {{0, 11}, {2, 22}};
    input.member_midi_signatures = {{0, 11}, {2, 22}};
    // One destination per output route of the live rack, three for this one. The decoder reads as
    // many outputs as there are destinations, not as many as the manifest lists.
    for (const auto& route : quova_app_racks::rack_output_routes(input.rack)) {
        input.destinations.push_back(route.destination);
    }
    input.output.sample_rate = 48'000;
    input.output.channels = 2;
    input.session = session;
    input.token = Token{id, 1, 2, 3};
    return input;
}

// A cancelled outcome is first recorded as a failure, then std::get throws and ends the test, so
// callers can use the result without testing the variant again.
FreezeRestoreFinished finished(FreezeRestoreOutcome outcome) {
    EXPECT_TRUE(std::holds_alternative<FreezeRestoreFinished>(outcome));
    return std::get<FreezeRestoreFinished>(std::move(outcome));
}

// One bad output is enough to lose the whole rack: the foreign file case spoils the hash of output
// 1 alone, and no rack comes back, only its token in failed_tokens. With four outputs written the
// first three are used and the fourth is ignored.
TEST(RackFreezeRestore, ARackDecodesOneOutputPerDestinationOrFailsWhole) {
    export_fixtures::ScratchFolder folder;
    const auto session = folder / "quartet.qsn";
    struct Case {
        const char* name;
        std::size_t written;
        std::function<void(RackFreezeRestoreInput&)> change;
        bool restored;
    };
    const Case cases[] = {
        {"as saved", 3, [](auto&) {}, true},
        {"a spare output is left unread", 4, [](auto&) {}, true},
        {"fewer outputs than destinations", 2, [](auto&) {}, false},
        {"another member signature", 3, [](auto& in) { in.member_midi_signatures[1].second = 23; }, false},
        {"a member less", 3, [](auto& in) { in.member_midi_signatures.pop_back(); }, false},
        {"another output format", 3, [](auto& in) { in.output.sample_rate = 44'100; }, false},
        {"a foreign file", 3, [](auto& in) { in.manifest.outputs[1].pcm_hash ^= 1; }, false},
        {"a missing set", 3, [](auto& in) { in.manifest.set_key += 100; }, false},
    };
    quova_app_racks::RackId id = 10;
    for (const Case& c : cases) {
        // The increment comes first, so the cases use rack ids 11, 12 and so on. All of them write
        // to the same folder, and a separate id keeps each case's set its own.
        auto input = saved_rack(session, ++id, c.written);
        c.change(input);
        FreezeRestorePlan plan;
        plan.racks.push_back(input);
        std::atomic<bool> cancel{false};
        // The 4 is a document generation that the decoder only passes through, so that whoever
        // takes the result can tell which document it was made for.
        auto result = finished(run_freeze_restore(plan, 4, cancel));
        EXPECT_EQ(result.document_generation, 4u);
        if (c.restored) {
            ASSERT_EQ(result.racks.size(), 1u) << c.name;
            EXPECT_TRUE(result.failed_tokens.empty()) << c.name;
            EXPECT_EQ(result.racks[0].artifacts.outputs().size(), 3u) << c.name;
            EXPECT_EQ(result.racks[0].artifacts.outputs()[0].pcm.samples().size(), kFrames * 2) << c.name;
            EXPECT_EQ(result.racks[0].input.token, input.token) << c.name;
        } else {
            EXPECT_TRUE(result.racks.empty()) << c.name;
            EXPECT_EQ(result.failed_tokens, std::vector<Token>{input.token}) << c.name;
        }
    }
}

// The budget is one sum for the run, spent in plan order, and not an allowance for each rack.
TEST(RackFreezeRestore, TheBudgetIsSharedByPartsAndRacks) {
    export_fixtures::ScratchFolder folder;
    const auto session = folder / "quartet.qsn";
    FreezeRestorePlan plan;
    plan.racks.push_back(saved_rack(session, 1, 3));
    plan.racks.push_back(saved_rack(session, 2, 3));
    // 3 outputs * 480 frames * 2 channels * 4 bytes = 11'520 bytes, so 23'040 is just enough for
    // both racks.
    const std::uint64_t one_rack = 3 * kFrames * 2 * sizeof(float);
    std::atomic<bool> cancel{false};

    auto both = finished(run_freeze_restore(plan, 0, cancel, 2 * one_rack));
    EXPECT_EQ(both.racks.size(), 2u);

    // The first rack uses up all 11'520 bytes and keeps its result; running out later does not
    // undo a rack already decoded.
    auto first_only = finished(run_freeze_restore(plan, 0, cancel, one_rack));
    ASSERT_EQ(first_only.racks.size(), 1u);
    EXPECT_EQ(first_only.racks[0].input.rack_id, 1u);
    EXPECT_EQ(first_only.failed_tokens, std::vector<Token>{plan.racks[1].token}) << "its first read had no room";

    // At 11'519 bytes two outputs of the first rack fit, 7'680 bytes, and the 3'839 left are one
    // short for the third. The second rack needs the full 11'520 as well, so both tokens come back
    // as failed.
    auto none = finished(run_freeze_restore(plan, 0, cancel, one_rack - 1));
    EXPECT_TRUE(none.racks.empty());
    EXPECT_EQ(none.failed_tokens, plan.rack_tokens());

    cancel = true;
    EXPECT_TRUE(std::holds_alternative<FreezeRestoreCancelled>(run_freeze_restore(plan, 0, cancel)));
}

// The injected decoder throws before reading anything, so the racks need only tokens and no files.
// The guard must turn the exception into a finished result that names every token, since a token
// missing from failed_tokens would not be released.
TEST(RackFreezeRestore, AFaultingDecoderFailsEveryRack) {
    FreezeRestorePlan plan;
    plan.racks.resize(2);
    plan.racks[0].token = Token{1, 0, 0, 0};
    plan.racks[1].token = Token{2, 0, 0, 0};
    std::atomic<bool> cancel{false};
    auto result = finished(guarded_freeze_restore(
        plan, 6, cancel, [](const FreezeRestorePlan&, std::uint64_t, const std::atomic<bool>&) -> FreezeRestoreOutcome {
            throw std::runtime_error("decoder fault");
        }));
    EXPECT_TRUE(result.parts.empty());
    EXPECT_TRUE(result.racks.empty());
    EXPECT_EQ(result.failed_tokens, plan.rack_tokens());
    EXPECT_EQ(result.document_generation, 6u);
}

// Works like a live session but records what a restore hands back: tokens given up in `released`,
// and each call that delivers racks as one entry in `applied`. The lambdas capture `this`, so it
// must stay where it was built.
struct Session {
    quova_app_shell::ShellState shell;
    quova_app_freeze::FrozenStemStore stems;
    quova_app_freeze::FrozenRackStore racks;
    quova_app_racks_voices::VoiceManager voices{quova_app_racks_voices::WorkerOpeners{}};
    std::vector<Token> released;
    std::vector<std::vector<RestoredRackFreeze>> applied;
    std::size_t retired = 0;
    FreezeContext context{
        .shell = shell,
        .stems = stems,
        .racks = racks,
        .audio = nullptr,
        .voices = voices,
        .reopen = [](std::size_t) {},
        .note = [](std::string) {},
        .retire = [this](retirement::RetiredLargeValue) { ++retired; },
    };
    FreezeRestore restore;
    RackTokenRelease release = [this](const Token& token) { released.push_back(token); };
    RestoredRackApply apply = [this](std::vector<RestoredRackFreeze> racks) { applied.push_back(std::move(racks)); };

    // Three parts, so that indexes 0 and 2, where the rack has its members, both exist.
    Session() { shell.part_instruments = std::make_shared<const quova_app_shell::PartInstruments>(3); }

    // The plan is taken by value, so one plan can be started in several sessions and still be
    // compared with afterwards.
    void start(FreezeRestorePlan plan) {
        place_freeze_restore(restore, std::move(plan), context, true, false, [](std::string) {});
    }
    /// Placed while the retirement service is busy: queued.
    void place_busy(FreezeRestorePlan plan) {
        place_freeze_restore(restore, std::move(plan), context, false, false, [](std::string) {});
    }
    // Ticks with the retirement service free, so a plan that place_busy left queued can move on
    // too. The wait is bounded, and a restore still pending after 5000 turns fails the check
    // below.
    void run_out() {
        for (int i = 0; i < 5000 && restore.is_pending(); ++i) {
            (void)tick_freeze_restore(
                restore, context, true, false, [](std::string) {}, release, apply);
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_FALSE(restore.is_pending());
    }
};

// Five ways a restore can end: applied in part, finished for another document, cancelled while
// running, cancelled while queued, and queued for a document that is gone. In each one, the tokens
// not handed to apply must come back exactly once and in plan order.
TEST(RackFreezeRestore, EveryTokenIsReleasedUnlessItsRackIsApplied) {
    export_fixtures::ScratchFolder folder;
    const auto session = folder / "quartet.qsn";
    FreezeRestorePlan plan;
    plan.racks.push_back(saved_rack(session, 1, 3));
    plan.racks.push_back(saved_rack(session, 2, 2));  // cannot be decoded
    const auto tokens = plan.rack_tokens();

    {
        Session s;
        s.start(plan);
        s.run_out();
        EXPECT_EQ(s.released, std::vector<Token>{tokens[1]}) << "only the rack that failed";
        ASSERT_EQ(s.applied.size(), 1u);
        ASSERT_EQ(s.applied[0].size(), 1u);
        EXPECT_EQ(s.applied[0][0].input.token, tokens[0]);
    }
    {
        Session s;
        s.start(plan);
        // Changed after the start, so the decoder still runs to its end and the result is refused
        // only when a tick looks at it. The second rack never decoded, which leaves a single value
        // to retire although two tokens are released.
        s.context.document_generation = 3;  // another session opened meanwhile
        s.run_out();
        EXPECT_EQ(s.released, tokens);
        EXPECT_TRUE(s.applied.empty());
        EXPECT_EQ(s.retired, 1u) << "the decoded rack is retired";
    }
    {
        Session s;
        s.start(plan);
        // No tick runs during this wait, so a finished result would lie there unclaimed. Whether
        // the decoder is done depends on timing, and the checks below hold either way: cancelling
        // releases both tokens, even that of a rack already decoded.
        for (int i = 0; i < 200; ++i) {
            std::this_thread::sleep_for(1ms);  // the decoder may well have finished by now
        }
        (void)cancel_pending_freeze_restore_exact(s.restore, s.release);
        EXPECT_FALSE(s.restore.is_pending());
        EXPECT_EQ(s.released, tokens);
        EXPECT_TRUE(s.applied.empty());
    }
    {
        Session s;
        s.place_busy(plan);
        EXPECT_TRUE(s.restore.is_pending());
        (void)cancel_pending_freeze_restore_exact(s.restore, s.release);
        EXPECT_EQ(s.released, tokens) << "a queued plan holds its tokens too";
    }
    {
        Session s;
        // The generation moves on before the first tick, so the plan is dropped from the queue and
        // nothing is applied.
        s.place_busy(plan);
        s.context.document_generation = 8;
        s.run_out();
        EXPECT_EQ(s.released, tokens) << "a queued plan of an older document";
    }
}

/// A session whose rack 7 was saved frozen for the output it plays on now.
struct Opened : Session {
    RackFreezeOutputAuthority output{"dev", "Speakers", quova_audio::backend::DefaultBuffer{}, 48'000, 2, 256};
    std::vector<quova_app_racks::RackId> begun;
    std::vector<std::pair<quova_app_racks::RackId, quova_app_freeze::FrozenRackAuthority>> parked;
    // Switches for the host's two refusals: without `grant` begin_freeze gives no token, and
    // without `accept_park` the engine turns the decoded set away. Both are read at the time of
    // the call, so a test can change them after construction.
    bool grant = true;
    bool accept_park = true;
    std::size_t retired_sets = 0;
    RackRestoreHost host;
    RackFreezeRestoreInput input;

    // Puts rack 7 into the shell, writes its set, then fills the manifest from the same values the
    // live session has. The manifest therefore matches in every respect, and a case that changes
    // one field shows the effect of that field alone.
    explicit Opened(const std::filesystem::path& session) {
        shell.racks = std::make_shared<const quova_app_shell::RackList>(quova_app_shell::RackList{strings(7)});
        input = saved_rack(session, 7, 3);
        auto& m = input.manifest;
        const auto current = quova_app_playback::humanization_of(shell.playback_style, shell.swing_percent,
                                                                 shell.expression_percent, shell.interpretation);
        m.midi_engine_revision = quova_app_freeze::kMidiEngineRevision;
        m.plugin_uid = fixture::kClass;
        m.plugin_path = "/plugins/Strings.vst3";
        m.state_hash = strings(7).state.content_hash();
        m.route_hash = quova_app_freeze::rack_route_content_hash(strings(7));
        m.style = std::string(quova_performer::style::label(current.style));
        m.swing_percent = current.swing_percent;
        m.expression_percent = current.expression_percent;
        m.layers = quova_app_freeze::layers_text(current.layers);
        m.device_id = "dev";
        m.device_name = "Speakers";
        m.block_frames = 256;
        // Admission refuses a peak scale below 1, so whatever the writer returned is raised to at
        // least that.
        for (auto& out : m.outputs) {
            out.peak_scale = std::max(out.peak_scale, 1.0f);
        }
        host.output = output;
        host.begin_freeze = [this](quova_app_racks::RackId id) -> std::optional<Token> {
            begun.push_back(id);
            // The 9s differ from the 1, 2, 3 in the token of saved_rack, so a test that finds them
            // knows the token came from this grant and not from the prepared input.
            return grant ? std::optional<Token>(Token{id, 9, 9, 9}) : std::nullopt;
        };
        host.token_is_current = [](const Token&, const quova_app_racks::InstrumentRack&) { return true; };
        host.release = release;
        host.park = [this](quova_audio::frozen_rack::FrozenRackArtifactSet set,
                           quova_app_freeze::FrozenRackAuthority authority) {
            if (accept_park) {
                parked.emplace_back(set.rack_id(), std::move(authority));
            }
            return accept_park;
        };
        // Counts sets and not calls, as one call may hand over several.
        host.retire = [this](ArtifactSets sets) { retired_sets += sets.size(); };
    }
    // Only the manifest is the caller's; the member signatures are those of the unchanged rack.
    // Token, destinations and output must all be worked out by admission, as nothing else of the
    // prepared input but its session path is passed on.
    FreezeRestorePlan admit(const quova_app_session_file::RackFreezeManifestRow& manifest) {
        FreezeRestorePlan plan;
        admit_rack_restores(plan, {{7, manifest}}, {{7, input.member_midi_signatures}}, input.session, context, host);
        return plan;
    }
};

TEST(RackFreezeRestore, OnlyAManifestThatStillDescribesTheRackIsAdmittedWithAToken) {
    export_fixtures::ScratchFolder folder;
    using Manifest = quova_app_session_file::RackFreezeManifestRow;
    struct Case {
        const char* name;
        std::function<void(Opened&, Manifest&)> change;
        bool admitted;
    };
    // Two cases are less plain than the rest. Reordered members hold the same pairs, so the order
    // itself has to count. A NaN peak scale compares false with everything, so a test for values
    // below 1 alone would let it through.
    const Case cases[] = {
        {"as saved", [](Opened&, Manifest&) {}, true},
        {"an older manifest", [](Opened&, Manifest& m) { m.format_version = 1; }, false},
        {"another engine", [](Opened&, Manifest& m) { m.midi_engine_revision = "stavel-v0.7.0"; }, false},
        {"another plug-in", [](Opened&, Manifest& m) { m.plugin_path = "/plugins/Other.vst3"; }, false},
        {"another state", [](Opened&, Manifest& m) { m.state_hash ^= 1; }, false},
        {"other routes", [](Opened&, Manifest& m) { m.route_hash ^= 1; }, false},
        {"another swing", [](Opened&, Manifest& m) { m.swing_percent = 50; }, false},
        {"another device", [](Opened&, Manifest& m) { m.device_id = "usb"; }, false},
        {"another callback size", [](Opened&, Manifest& m) { m.block_frames = 512; }, false},
        {"no callback size recorded", [](Opened& o, Manifest& m) { m.block_frames = o.output.block_frames = 0; },
         false},
        {"members reordered",
         [](Opened&, Manifest& m) { std::swap(m.member_midi_signatures[0], m.member_midi_signatures[1]); }, false},
        {"an output missing", [](Opened&, Manifest& m) { m.outputs.pop_back(); }, false},
        {"a peak scale below 1", [](Opened&, Manifest& m) { m.outputs[2].peak_scale = 0.5f; }, false},
        {"a peak scale not finite", [](Opened&, Manifest& m) { m.outputs[0].peak_scale = NAN; }, false},
        {"no known output", [](Opened& o, Manifest&) { o.host.output.reset(); }, false},
        {"no token granted", [](Opened& o, Manifest&) { o.grant = false; }, false},
    };
    for (const Case& c : cases) {
        Opened o(folder / "quartet.qsn");
        auto manifest = o.input.manifest;
        c.change(o, manifest);
        // The host has its own copy of the output, so a callback size set to 0 in `o.output` has
        // to be carried over. Manifest and output then agree on 0 and must still be refused, as an
        // unknown size proves nothing. The check skips the case that removed the host's output.
        if (o.host.output) {
            o.host.output->block_frames = o.output.block_frames;
        }
        const auto plan = o.admit(manifest);
        ASSERT_EQ(plan.racks.size(), c.admitted ? 1u : 0u) << c.name;
        if (c.admitted) {
            EXPECT_EQ(plan.rack_tokens(), std::vector<Token>{(Token{7, 9, 9, 9})});
            // Taken from the routes of the live rack, since admit passes no destinations.
            EXPECT_EQ(plan.racks[0].destinations.size(), 3u);
            EXPECT_EQ(plan.racks[0].output.device_name, "Speakers");
        }
    }
}

TEST(RackFreezeRestore, ADecodedRackIsParkedStoredAndFlaggedOrItsTokenReleased) {
    export_fixtures::ScratchFolder folder;
    const auto session = folder / "quartet.qsn";
    // Admits and decodes on the calling thread, which leaves a gap before applying where a case
    // can change the session. The count is checked with EXPECT because ASSERT returns without a
    // value and cannot be used in a lambda that returns one.
    const auto decoded = [](Opened& o) {
        auto plan = o.admit(o.input.manifest);
        EXPECT_EQ(plan.racks.size(), 1u);
        std::atomic<bool> cancel{false};
        return finished(run_freeze_restore(plan, o.context.document_generation, cancel)).racks;
    };
    {
        Opened o(session);
        apply_restored_racks(decoded(o), o.racks, o.context, o.host);
        ASSERT_EQ(o.parked.size(), 1u);
        EXPECT_EQ(o.parked[0].first, 7u);
        EXPECT_EQ(o.parked[0].second.output.device_id, "dev");
        ASSERT_NE(o.racks.get(7), nullptr);
        // The granted token now lives in the stored stamp, which is why `released` must stay
        // empty: the freeze is still using it.
        EXPECT_EQ(o.racks.get(7)->stamp.freeze_token, (Token{7, 9, 9, 9}));
        EXPECT_EQ(quova_app_shell::frozen_parts(o.shell), (std::vector<std::size_t>{0, 2}));
        EXPECT_TRUE(o.released.empty());
        EXPECT_EQ(o.shell.freeze_edit_generation, 0u) << "a restored freeze is not a change to save";
    }
    struct Case {
        const char* name;
        std::function<void(Opened&)> change;
    };
    // Each case changes something between decoding and applying, so admission has already passed
    // and only the second check can catch it. A raised output_generation counts even though the
    // device's description is the same.
    const Case stale[] = {
        {"the rack was removed",
         [](Opened& o) { o.shell.racks = std::make_shared<const quova_app_shell::RackList>(); }},
        {"the source was edited", [](Opened& o) { ++o.shell.musicxml_revision; }},
        {"the output changed", [](Opened& o) { o.host.output->device_id = "usb"; }},
        {"the output was replaced", [](Opened& o) { ++o.host.output_generation; }},
        {"the token moved on",
         [](Opened& o) { o.host.token_is_current = [](const Token&, const auto&) { return false; }; }},
        {"the engine refused it", [](Opened& o) { o.accept_park = false; }},
    };
    for (const Case& c : stale) {
        Opened o(session);
        auto racks = decoded(o);
        // Must come after decoding: with the rack already removed, for one, admission would give
        // no plan and the case would never reach apply_restored_racks.
        c.change(o);
        apply_restored_racks(std::move(racks), o.racks, o.context, o.host);
        // A refusal has to leave no trace: nothing stored, no part flagged, the token given back
        // once and the one decoded set retired.
        EXPECT_EQ(o.racks.get(7), nullptr) << c.name;
        EXPECT_EQ(o.racks.revision(), 0u) << c.name;
        EXPECT_TRUE(quova_app_shell::frozen_parts(o.shell).empty()) << c.name;
        EXPECT_EQ(o.released, std::vector<Token>{(Token{7, 9, 9, 9})}) << c.name;
        EXPECT_EQ(o.retired_sets, 1u) << c.name;
    }
}

}  // namespace
