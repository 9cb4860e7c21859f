/*
 * Drives the freezing of a whole shared rack from the request to the release, without a real
 * engine or plug-in. The fixture builds a shell, stores, a voice manager and a rack manager, and
 * ties them together in a FreezeContext whose callbacks record notes and reopened parts. A
 * finished freeze is imitated by running the real transaction with a step that accepts. Tests then
 * carry copies of that stored render and check that store, part flags and carried racks change
 * together. A freeze token and a document generation decide which render belongs to what.
 */
#include "quova/app/control/freeze/shared_rack_freeze.h"

#include <gtest/gtest.h>

#include <thread>

#include "quova/app/control/freeze/carried_frozen_racks.h"
#include "quova/app/control/freeze/freeze_invalidation.h"
#include "quova/app/racks/frozen_artifacts.h"
#include "quova/app/racks/rack_fixture.h"
#include "quova/app/racks/rack_outputs.h"
#include "quova/app/shell/track_controls.h"

namespace {

using namespace quova_app_control_freeze;
using namespace std::chrono_literals;
namespace job = quova_app_freeze_job;
namespace fixture = quova_app_racks_tests;
namespace frozen = quova_audio::frozen_rack;
namespace render = quova_audio::vst3_render;
namespace retirement = quova_app_support::retirement;
using quova_app_playback::CarriedFrozenRack;

constexpr quova_app_racks::RackId kRack = 7;

/// Members on parts 0 and 2 and one return.
quova_app_racks::InstrumentRack strings() {
    auto rack = fixture::shared(kRack, {fixture::member(0, 0, 0), fixture::member(2, 1, 1)});
    rack.returns.push_back(fixture::ret(3, 2));
    return rack;
}

// Like a worker's result for this rack: each route becomes one output of constant level. Return
// destinations copy gain, pan, mute and solo from the route, which is what lets the fader test see
// a later change of the mix.
frozen::FrozenRackArtifactSet rendered_set(const quova_app_racks::InstrumentRack& rack, float level = 0.25f) {
    std::vector<frozen::FrozenRackOutput> outputs;
    for (const auto& route : quova_app_racks::rack_output_routes(rack)) {
        decltype(frozen::FrozenRackOutput::destination) destination;
        if (const auto* part = std::get_if<quova_audio::rack_worker::MemberPartDestination>(&route.destination)) {
            destination = frozen::FrozenPartDestination{static_cast<std::size_t>(part->part)};
        } else {
            const auto& to_return = std::get<quova_audio::rack_worker::RackReturnDestination>(route.destination);
            destination = frozen::FrozenReturnDestination{to_return.return_id, to_return.gain, to_return.pan,
                                                          to_return.mute, to_return.solo};
        }
        outputs.push_back({destination, quova_audio::shared_pcm::SharedPcm::from(std::vector<float>(16, level))});
    }
    auto set = quova_app_racks::frozen_rack_artifacts(rack, 48'000, 2, std::move(outputs));
    // A failed build is reported with its own message before the result is dereferenced below.
    EXPECT_TRUE(set) << set.error().message();
    return std::move(*set);
}

// The context refers to the members above it, and its callbacks capture this, so it is declared
// last and a Fixture must not be moved or copied.
struct Fixture {
    quova_app_shell::ShellState shell;
    quova_app_freeze::FrozenStemStore stems;
    quova_app_freeze::FrozenRackStore racks;
    quova_app_racks_voices::VoiceManager voices{quova_app_racks_voices::WorkerOpeners{}};
    quova_app_racks_manager::RackManager manager;
    std::vector<std::size_t> reopened;
    std::vector<std::string> notes;
    FreezeControl control;
    // Audio is null, so a request that passes the other checks ends with nothing to render
    // against. The retire callback just lets the value go.
    FreezeContext context{
        .shell = shell,
        .stems = stems,
        .racks = racks,
        .audio = nullptr,
        .voices = voices,
        .reopen = [this](std::size_t part) { reopened.push_back(part); },
        .note = [this](std::string text) { notes.push_back(std::move(text)); },
        .retire = [](retirement::RetiredLargeValue) {},
    };

    explicit Fixture(std::vector<quova_app_racks::InstrumentRack> document = {strings()}) {
        // Three parts, 0 to 2, share one class and path, so the members on parts 0 and 2 have a
        // loaded instrument to match the rack.
        quova_app_shell::PartInstruments instruments(3);
        for (auto& instrument : instruments) {
            instrument = quova_app_racks::PartInstrument{fixture::kClass, "/plugins/Strings.vst3", {}, nullptr};
        }
        shell.part_instruments = std::make_shared<const quova_app_shell::PartInstruments>(instruments);
        shell.racks = std::make_shared<const std::vector<quova_app_racks::InstrumentRack>>(std::move(document));
        context.document_generation = 5;
        context.source_revision = 9;
        // Built after shell.racks is set, because the rack document is made from the list it
        // points to.
        context.rack_side = std::make_shared<RackFreezeSide>(
            RackFreezeSide{manager, quova_app_racks_manager::RackDocument{*shell.racks}});
    }
    [[nodiscard]] std::string last_note() const { return notes.empty() ? "" : notes.back(); }

    /// The rack's render installed in the store with its parts flagged, as a finished freeze leaves it.
    quova_app_freeze::RackFreezeStamp install(std::uint64_t generation = 1) {
        quova_app_freeze::FrozenRackStoreEntry entry;
        // The first two numbers of the token are the rack and the generation; tests change one of
        // them to make a render that belongs to someone else.
        entry.stamp.freeze_token = {kRack, generation, 2, 3};
        entry.stamp.document_generation = context.document_generation;
        entry.stamp.block_frames = 256;
        const RackInstallStep step = [](frozen::FrozenRackArtifactSet)
            -> base::Result<std::optional<frozen::FrozenRackArtifactSet>, ArtifactSets> {
            return std::optional<frozen::FrozenRackArtifactSet>{};
        };
        auto applied = apply_rack_freeze_transaction(racks, shell, 0, kRack, rendered_set(strings()), entry, step);
        EXPECT_TRUE(applied);
        return racks.get(kRack)->stamp;
    }
    // Needs install() to have run, since the entry is dereferenced unchecked. The result matches
    // the store's own entry in authority until a test alters it.
    [[nodiscard]] CarriedFrozenRack carried_from_store() const {
        const auto* entry = racks.get(kRack);
        return CarriedFrozenRack{entry->artifacts, entry->stamp.authority(), entry->stamp.block_frames};
    }
};

// The flag list can be shorter than the part list, and is empty until a part is flagged, so a part
// beyond its end counts as not frozen.
bool frozen_flag(const quova_app_shell::ShellState& shell, std::size_t part) {
    return part < shell.part_frozen.size() && shell.part_frozen[part];
}

}  // namespace

namespace {

// Each case asks for one member while something else stands in the way, often on another member,
// because the rack is frozen as a whole. The case with both a running freeze and a frozen member
// fixes which reason wins.
TEST(SharedRackFreeze, ARackIsRefusedForItsOwnReasonsBeforeTheRackManagerIsAsked) {
    const auto nothing = [](Fixture&) {};
    struct Case {
        const char* name;
        std::function<void(Fixture&)> state;
        std::size_t part;
        std::string note;
        bool without_class = false;
    };
    const Case cases[] = {
        {"a member already frozen", [](Fixture& f) { quova_app_shell::set_part_frozen(f.shell, 2, true); }, 0,
         std::string(kAlreadyFrozen)},
        {"a running freeze is named before the frozen member",
         [](Fixture& f) {
             quova_app_shell::set_part_frozen(f.shell, 2, true);
             f.control.slot.emplace(job::WaitingForVoice{std::make_unique<job::FreezeRequest>(), 1});
         },
         0, std::string(kFreezeRunning)},
        {"an export is running", [](Fixture& f) { f.context.export_running = true; }, 2, std::string(kExportRunning)},
        {"the editor holds another member", [](Fixture& f) { f.context.editor_part = 2; }, 0,
         std::string(kEditorHoldsPart)},
        {"no exact class", nothing, 0, std::string(kRackNeedsExactClass), true},
        {"no audio to render against", nothing, 2, std::string(kRackNothingToFreeze)},
    };
    for (const Case& c : cases) {
        auto rack = strings();
        // The class has to be cleared before the fixture is built, since the fixture takes its own
        // copy of the rack for the shell and the rack document.
        if (c.without_class) {
            rack.uid = quova_app_racks::RackClassRef{};
        }
        Fixture f({rack});
        c.state(f);
        begin_freeze(f.control, f.context, c.part, false);
        EXPECT_EQ(f.last_note(), c.note) << c.name;
        // Exactly one note: a refusal must end the request, not fall through to the next check and
        // report again.
        EXPECT_EQ(f.notes.size(), 1u) << c.name;
        // Holds for the running-freeze case too, because a freeze waiting for its voice does not
        // lock a rack.
        EXPECT_FALSE(rack_freeze_lock(f.control.slot)) << c.name;
    }
}

TEST(SharedRackFreeze, APartOnItsOwnDedicatedRackFreezesAloneAndAMutedSharedBankRefuses) {
    // The only member is the part itself, so the request leaves the rack path; the note is
    // kNothingToFreeze and not the rack's kRackNothingToFreeze, which tells the two paths apart.
    Fixture dedicated({fixture::dedicated(3, 1)});
    begin_freeze(dedicated.control, dedicated.context, 1, false);
    EXPECT_EQ(dedicated.last_note(), std::string(kNothingToFreeze)) << "the part's own freeze path";

    auto bank = fixture::bank(4, 1, {fixture::member(0, 0, 0), fixture::member(2, 1, 0)});
    bank.bank->output_mode = quova_app_racks::BankOutputMode::SharedMain;
    Fixture muted({bank});
    // Part 2 is muted while part 0 is asked for. Both feed one shared output, so a render would
    // fix the mute into audio that can no longer be split by part.
    muted.shell.track_controls.push_back({2, {.mute = true, .solo = false}});
    begin_freeze(muted.control, muted.context, 0, false);
    EXPECT_EQ(muted.last_note(), "Unmute and unsolo this bank's parts before freezing — they share one output");
}

TEST(SharedRackFreeze, ARenderThatFailedOrNoLongerFitsReleasesTheRackWithoutInstallingIt) {
    // Makes a job that has already ended, as the outcome handler expects. Its renderer fails at
    // once, but the handler acts on the outcome passed beside the job, which is why the note says
    // "boom" and not the renderer's text.
    const auto finished_job = [] {
        job::RackFreezeRequest request;
        request.rack = strings();
        request.freeze_token = {kRack, 1, 2, 3};
        request.document_generation = 5;
        auto started = job::RackFreezeJob::start(
            std::move(request),
            [](const render::OfflineRackRequest&,
               const render::RenderObserver*) -> base::Result<render::OfflineRackRender, render::Vst3RenderError> {
                return base::fail(render::Vst3RenderError::hosting("no plug-in here"));
            });
        // Polls for at least five seconds at 1 ms a step, so a slow thread is waited for but a
        // stuck one cannot hang the test.
        for (int i = 0; i < 5000 && !started.try_finish(); ++i) {
            std::this_thread::sleep_for(1ms);
        }
        return started;
    };

    Fixture failed;
    // The batch starts with none done; a failed rack still counts, otherwise a freeze of all parts
    // would wait for it without end.
    failed.control.batch = FreezeAllBatch{{}, 2, 0};
    apply_rack_freeze_outcome(failed.control, failed.context, finished_job(), job::RackFreezeFailed{"boom"});
    EXPECT_EQ(failed.last_note(), "Freeze failed: boom");
    EXPECT_EQ(failed.control.batch->done, 1u);
    // The edit generation stays at 0 because a failed freeze leaves nothing new for a save to
    // store.
    EXPECT_EQ(failed.shell.freeze_edit_generation, 0u);

    Fixture stale;
    // Rack and token equal the job's, and only the document generation differs: 4 here against 5
    // in the context. That alone must keep the render out.
    auto stamp = std::make_unique<quova_app_freeze::RackFreezeStamp>();
    stamp->rack = strings();
    stamp->freeze_token = {kRack, 1, 2, 3};
    stamp->document_generation = 4;  // rendered for the document before
    apply_rack_freeze_outcome(stale.control, stale.context, finished_job(),
                              job::RackFreezeFrozen{rendered_set(strings()), std::move(stamp)});
    EXPECT_TRUE(stale.notes.empty()) << "discarded without a word";
    EXPECT_EQ(stale.racks.size(), 0u);
    EXPECT_FALSE(frozen_flag(stale.shell, 0));
    EXPECT_EQ(stale.shell.freeze_edit_generation, 0u);
}

TEST(SharedRackFreeze, DroppingTheDocumentEmptiesTheStoreAndTheCarriedRacksAndClearsTheFlags) {
    Fixture f;
    const auto stamp = f.install();
    ASSERT_TRUE(frozen_flag(f.shell, 0));
    ASSERT_TRUE(frozen_flag(f.shell, 2));
    f.control.carried_racks.push_back(f.carried_from_store());
    auto other = f.carried_from_store();
    // The token's first number was 7, the rack's id. With 8 this copy matches no entry in the
    // store, so the drop has to clear carried racks that the store knows nothing about.
    other.authority.freeze_token[0] = 8;
    f.control.carried_racks.push_back(std::move(other));
    EXPECT_TRUE(take_matching_carried(f.control.carried_racks, stamp)) << "the store's own render is carried";
    // Carried once more after the match was taken, so that the drop meets both kinds: one render
    // the store also holds and one it does not.
    f.control.carried_racks.push_back(f.carried_from_store());

    drop_all_freezes_on_apply(f.control, f.context);
    EXPECT_EQ(f.racks.size(), 0u);
    // The byte count is checked beside the size because the budget is worked out from it; bytes
    // left behind would make later freezes fail.
    EXPECT_EQ(f.racks.allocated_bytes(), 0u);
    EXPECT_TRUE(f.control.carried_racks.empty());
    EXPECT_FALSE(frozen_flag(f.shell, 0));
    EXPECT_FALSE(frozen_flag(f.shell, 2));
}

// Ownership is decided by the token, not by the rack id: both carried copies are for rack 7, but
// only one has the token of the stored entry.
TEST(SharedRackFreeze, ACarriedRackTakesItsStoreEntryAlongOnlyWhenTheEntryIsItsOwn) {
    Fixture f;
    f.install();
    auto foreign = f.carried_from_store();
    foreign.authority.freeze_token[1] = 99;  // another grant's render
    ArtifactSets sets;
    reject_carried_frozen_rack(f.context, *f.context.rack_side, std::move(foreign), sets);
    // Only the rejected copy's own audio is handed over for retirement; the stored entry and its
    // flags stay as they were.
    EXPECT_EQ(sets.size(), 1u);
    EXPECT_EQ(f.racks.size(), 1u) << "the entry belongs to another render";
    EXPECT_TRUE(frozen_flag(f.shell, 0));

    // Emptied so that the next count covers the second rejection alone: the carried set and the
    // store entry make 2.
    sets.clear();
    reject_carried_frozen_rack(f.context, *f.context.rack_side, f.carried_from_store(), sets);
    EXPECT_EQ(sets.size(), 2u) << "its own audio and the entry's";
    EXPECT_EQ(f.racks.size(), 0u);
    EXPECT_FALSE(frozen_flag(f.shell, 0));
    EXPECT_FALSE(frozen_flag(f.shell, 2));
}

// install() fills the store and the flags but never the rack manager, so the manager has no frozen
// rack to confirm the carried one. Adoption then has to reject it, clearing the entry as well, or
// parts would stay flagged with no audio behind them.
TEST(SharedRackFreeze, ANewCoordinatorDoesNotAdoptARackTheRackManagerNoLongerHoldsFrozen) {
    Fixture f;
    f.install();
    f.control.carried_racks.push_back(f.carried_from_store());
    auto audio = quova_app_playback::AppAudio::pending_rebuild();
    adopt_carried_frozen_racks(f.control, f.context, *audio);
    EXPECT_TRUE(f.control.carried_racks.empty());
    EXPECT_EQ(f.racks.size(), 0u) << "rejected with the entry it owned";
    EXPECT_FALSE(frozen_flag(f.shell, 2));
    // No part of the new audio may play fixed PCM from a render that was turned down.
    EXPECT_EQ(audio->fixed_audio_parts(), 0u);
}

TEST(SharedRackFreeze, UnfreezingARestoredRackTakesItOutOfTheCarriedRacksAndTheStore) {
    Fixture f;
    f.install();
    f.control.carried_racks.push_back(f.carried_from_store());
    // Asked for part 2 only, yet part 0 is released as well: the render covers the rack, so its
    // members cannot be unfrozen one by one.
    unfreeze(f.control, f.context, 2);
    EXPECT_TRUE(f.control.carried_racks.empty());
    EXPECT_EQ(f.racks.size(), 0u);
    EXPECT_FALSE(frozen_flag(f.shell, 0));
    EXPECT_FALSE(frozen_flag(f.shell, 2));
    EXPECT_TRUE(f.notes.empty());
    // Counted from 0, so the install before it added nothing and the whole unfreeze counts as one
    // edit, not one for each part.
    EXPECT_EQ(f.shell.freeze_edit_generation, 1u) << "an unfreeze is a change a save stores";
}

}  // namespace

namespace {

// Gives the gain of the first return, which is enough for a rack with one. Without a return it
// gives -1, which none of the expected gains equals, so a lost output shows as a failure.
float return_gain(const frozen::FrozenRackArtifactSet& set) {
    for (const auto& output : set.outputs()) {
        if (const auto* to_return = std::get_if<frozen::FrozenReturnDestination>(&output.destination)) {
            return to_return->gain;
        }
    }
    return -1;
}

// A return's gain and pan are applied on top of the frozen audio, so a fader move need not discard
// the render. Both the authority and the set's destinations must be updated, or the carried rack
// would no longer match the rack manager's on adoption.
TEST(SharedRackFreeze, AReturnFaderReachesTheCarriedRendersOfItsRackThatShareItsRoutes) {
    Fixture f;
    f.install();
    f.control.carried_racks.push_back(f.carried_from_store());
    auto rerouted = f.carried_from_store();
    // Sends the second member to another bus. The PCM of such a render was split differently, so
    // new return settings must not be attached to it.
    rerouted.authority.rack.members[1].output.value = quova_app_racks::RackMemberOutput::Bus{3};
    f.control.carried_racks.push_back(std::move(rerouted));

    // Differs from the carried rack in gain and pan only; members and routes are the same, which
    // is the condition for rebinding.
    auto faded = strings();
    faded.returns[0].gain = 0.5f;
    faded.returns[0].pan = -0.25f;
    rebind_carried_return_mixes(f.control, faded);

    const auto& same = f.control.carried_racks[0];
    EXPECT_EQ(same.authority.rack, faded) << "its authority follows the rack manager's";
    EXPECT_FLOAT_EQ(return_gain(same.set), 0.5f);
    const auto& other = f.control.carried_racks[1];
    EXPECT_NE(other.authority.rack, faded) << "a render of other routes is not this rack's";
    // Still the gain it was rendered with, so the render with other routes was skipped completely
    // and not half updated.
    EXPECT_FLOAT_EQ(return_gain(other.set), 1.0f);
}

}  // namespace
