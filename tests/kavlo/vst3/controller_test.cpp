// Controller sessions and plug-in controllers over our test plug-ins, with scripted failures.
#include <gtest/gtest.h>

#include <cmath>

#include "kavlo/script.h"
#include "kavlo/vst3/controller/plugin_controller.h"
#include "kavlo/vst3/user_preset.h"

namespace kavlo::controller {
namespace {

using kavlo::testing::changed;
using kavlo::testing::component_id;
using kavlo::testing::Kind;
using kavlo::testing::Script;
using kavlo::testing::scripted_factory;
using test_plugins::Description;
using RK = ControllerRestoreError::Kind;

// Opens a session offline with 32-bit samples and blocks of 64 frames, the size that later shows
// up in the flush tests.
base::Result<ControllerInner, ControllerError> open(std::shared_ptr<const Description> d, Script& script,
                                                    ControllerOpenOptions options = {}) {
    // The description is copied into the factory and not moved: the order in which arguments are
    // evaluated is unspecified, and component_id reads the same pointer.
    return open_session(scripted_factory(d, script), component_id(*d), options, 64, prepared::ProcessMode::Offline,
                        prepared::SampleFormat::F32, false);
}

base::Result<ControllerInner, ControllerError> open(Kind kind, Script& script, ControllerOpenOptions options = {}) {
    return open(test_plugins::describe(kind), script, options);
}

PluginController controller_of(Kind kind, Script& script) {
    auto inner = open(kind, script);
    // An ASSERT cannot be used in a function that returns a value, so a failed open is reported
    // and then dereferenced anyway. Use this helper only where opening is expected to succeed.
    EXPECT_TRUE(inner);
    return PluginController(std::move(*inner));
}

TEST(ControllerSession, AOneObjectPluginIsItsOwnControllerAndIsTerminatedOnce) {
    Script script;
    auto inner = open(Kind::Gain, script).value();
    EXPECT_TRUE(inner.single_object());
    EXPECT_FALSE(inner.connected());
    // The component is its own controller, so there is no second class to ask for and no state to
    // carry from one object to the other.
    EXPECT_EQ(script.log.count("component.getControllerClassId"), 0u);
    EXPECT_EQ(script.log.count("component.setComponentState"), 0u);
    EXPECT_TRUE(inner.close_sequence());
    EXPECT_EQ(script.log.count("component.terminate"), 1u);
    // Cleared so that the check below sees the second close alone. A second terminate on the same
    // object is what this guards against.
    script.log.clear();
    EXPECT_TRUE(inner.close_sequence());  // a second close does nothing
    EXPECT_TRUE(script.log.entries().empty());
}

TEST(ControllerSession, ASplitPluginIsConnectedAndSyncedAndClosedInOrder) {
    Script script;
    auto inner = open(Kind::Synth, script).value();
    EXPECT_TRUE(inner.separate_controller());
    EXPECT_TRUE(inner.connected());
    EXPECT_EQ(inner.handler().revision, 0u);
    EXPECT_EQ(script.log.count("component.component_setState"), 0u);
    // Without a state in the options the component is left as it is, but the controller still gets
    // the component's state once, so that both halves start from the same values.
    EXPECT_EQ(script.log.count("controller.setComponentState"), 1u);
    script.log.clear();
    EXPECT_TRUE(inner.close_sequence());
    // Processing stops before the component is deactivated, the handler is removed, and both
    // connection directions are undone before either object is terminated. The component goes
    // first here.
    EXPECT_EQ(script.log.entries(),
              (std::vector<std::string>{"component.setProcessing", "component.setActive",
                                        "controller.setComponentHandler", "component.disconnect",
                                        "controller.disconnect", "component.terminate", "controller.terminate"}));
}

// Each case breaks one step of opening a split plug-in and compares the error and the terminate
// calls. An object whose own initialize failed is not terminated; objects initialized before it
// are.
TEST(ControllerSession, EachFailingOpenStepUndoesWhatCameBefore) {
    struct Case {
        const char* what;
        std::function<void(Script&)> arrange;
        ControllerError error;
        // The order is part of the expectation: failures before preparation terminate the
        // controller first, while a failed preparation terminates the component first, as a normal
        // close does.
        std::vector<std::string> terminated;  // the terminate calls made, in order
    };
    const Case cases[] = {
        {"component initialize",
         [](Script& s) { s.results["component.initialize"] = 1; },
         ControllerError::of_call("initialize", 1),
         {}},
        {"controller initialize",
         [](Script& s) { s.results["controller.initialize"] = 1; },
         ControllerError::of_call("initialize", 1),
         {"component.terminate"}},
        {"no controller class",
         [](Script& s) { s.results["component.getControllerClassId"] = 1; },
         ControllerError{ControllerError::Kind::NoEditController},
         {"component.terminate"}},
        {"processor without object",
         [](Script& s) { s.null_processor = true; },
         ControllerError::of_call("query_interface<IAudioProcessor>", 0),
         {"controller.terminate", "component.terminate"}},
        {"second connect",
         [](Script& s) { s.results["controller.connect"] = 1; },
         ControllerError::of_call("connect", 1),
         {"controller.terminate", "component.terminate"}},
        {"state",
         [](Script& s) { s.results["component.component_setState"] = 2; },
         ControllerError::of_call("set_state", 2),
         {"controller.terminate", "component.terminate"}},
        {"preparation",
         [](Script& s) { s.results["component.setupProcessing"] = 1; },
         ControllerError::of_call("setup_processing", 1),
         {"component.terminate", "controller.terminate"}},
    };
    for (const auto& c : cases) {
        Script script;
        c.arrange(script);
        ControllerOpenOptions options;
        if (std::string_view(c.what) == "state") {
            // Setting a component state is optional, so without one the scripted refusal would not
            // be reached and the open would succeed. An empty vector still counts as a given
            // state.
            options.component_state = std::vector<std::uint8_t>{};
        }
        auto inner = open(Kind::Synth, script, options);
        ASSERT_FALSE(inner) << c.what;
        EXPECT_EQ(inner.error(), c.error) << c.what;
        std::vector<std::string> terminated;
        for (const auto& call : script.log.entries()) {
            if (call.ends_with(".terminate")) {
                terminated.push_back(call);
            }
        }
        EXPECT_EQ(terminated, c.terminated) << c.what;
    }
    // Run once more outside the table, which looks at terminate calls only and would miss a
    // connection left half made.
    Script second_connect;
    second_connect.results["controller.connect"] = 1;
    ASSERT_FALSE(open(Kind::Synth, second_connect));
    EXPECT_EQ(second_connect.log.count("component.disconnect"), 1u);  // the first direction is undone
}

TEST(ControllerSession, AControllerWithoutConnectionPointOpensUnconnected) {
    Script script;
    script.controller_without_connection = true;
    auto inner = open(Kind::Synth, script).value();
    EXPECT_FALSE(inner.connected());
    // Neither direction is tried when one side has no connection point, and that is a plain
    // unconnected session, not an error.
    EXPECT_EQ(script.log.count("component.connect"), 0u);
}

TEST(ControllerSession, AGivenComponentStateIsSetAndRaisesTheRevision) {
    Script script;
    auto first = controller_of(Kind::Synth, script);
    ASSERT_TRUE(first.set_parameter(test_plugins::kGainParam, 0.125));
    // Saving first sends the pending edit to the component, so the saved bytes contain 0.125
    // although set_parameter alone only queued it.
    auto state = first.save_component_state().value();
    Script second;
    ControllerOpenOptions options;
    options.component_state = state;
    auto inner = open(Kind::Synth, second, options).value();
    // A fresh session without a state stands at revision 0, so the 1 comes from setting the given
    // state.
    EXPECT_EQ(inner.handler().revision, 1u);
    auto* controller = second.made.at(1);
    EXPECT_EQ(controller->controller_value(test_plugins::kGainParam), 0.125);  // the controller was synced
}

TEST(ControllerSession, PendingEditsReachTheProcessorInOneFlushBlock) {
    Script script;
    auto inner = open(Kind::Synth, script).value();
    // With nothing pending the flush succeeds without calling the plug-in at all.
    EXPECT_TRUE(inner.flush_pending_edits());
    EXPECT_TRUE(script.seen.empty());
    // The edits are kept in a map ordered by parameter id, so 3 reaches the processor before 7
    // although it is written second.
    inner.pending_edits() = {{7, 0.5}, {3, 1.0}};
    // One failure only: the first flush uses it up and the retry below reaches the real plug-in.
    script.once["component.process"] = {1};
    EXPECT_EQ(inner.flush_pending_edits().error(), ControllerError::of_call("process", 1));
    // A failed flush keeps both edits and its position, so calling it again loses nothing and
    // repeats no time.
    EXPECT_EQ(inner.pending_edits().size(), 2u);
    EXPECT_EQ(inner.flush_position(), 0u);
    ASSERT_TRUE(inner.flush_pending_edits());
    // The failed call was recorded too, so the successful block is the last entry and not the
    // first.
    const auto& seen = script.seen.back();
    EXPECT_EQ(seen.frames, 64);
    ASSERT_EQ(seen.parameters.size(), 2u);
    EXPECT_EQ(seen.parameters[0].first, 3u);
    EXPECT_EQ(seen.parameters[1].first, 7u);
    // A pending edit becomes a single point at offset 0, which makes it take effect from the start
    // of the block.
    EXPECT_EQ(seen.parameters[1].second, (std::vector<std::pair<vst::int32, double>>{{0, 0.5}}));
    EXPECT_EQ(seen.context.state, 0x22E02u);
    EXPECT_EQ(inner.flush_position(), 64u);
    EXPECT_TRUE(inner.pending_edits().empty());
}

TEST(PluginController, ValuesAreCheckedAndKeptAsOnePendingEditEach) {
    Script script;
    auto controller = controller_of(Kind::Synth, script);
    // Not a number, above the range and below it. The log check that follows shows that a refused
    // value does not get as far as the controller.
    for (double bad : {std::nan(""), 1.5, -0.1}) {
        EXPECT_EQ(controller.set_parameter(0, bad).error().text, "value must be finite and in [0, 1]");
    }
    EXPECT_EQ(script.log.count("controller.setParamNormalized"), 0u);
    // Negative zero compares equal to zero and is therefore inside the range, unlike -0.1.
    EXPECT_TRUE(controller.set_parameter(0, -0.0));
    EXPECT_TRUE(controller.set_parameter(0, 0.25));
    EXPECT_TRUE(controller.set_parameter(0, 0.75));
    // Three accepted values for one parameter leave one edit holding the last, so the processor
    // jumps straight to 0.75 without seeing the values between.
    EXPECT_EQ(controller.inner().pending_edits(), (std::map<std::uint32_t, double>{{0, 0.75}}));
    // Compared with a count taken here, so blocks processed earlier do not matter: saving must add
    // exactly one flush block before it reads the state.
    std::size_t blocks = script.seen.size();
    ASSERT_TRUE(controller.save_component_state());
    EXPECT_EQ(script.seen.size(), blocks + 1);
    EXPECT_EQ(script.made.at(0)->component_value(0), 0.75);
}

TEST(PluginController, ProgramsAreSelectedAndListedFromTheProgramChangeParameter) {
    // A step count of 7 means eight programs, 0 to 7, but the list names only two of them. The
    // other names have to come from somewhere else.
    auto seven = changed(Kind::Synth, [](Description& d) {
        d.parameters[1].step_count = 7;
        d.program_lists[0].programs = {"Sine", "Square"};
    });
    Script script;
    PluginController controller(open(seven, script).value());
    ASSERT_TRUE(controller.select_program(0, 3));
    // A program index becomes index divided by step count. Reading back multiplies again: 3/7 x 7
    // gives program 3.
    EXPECT_EQ(controller.inner().pending_edits().at(test_plugins::kProgramParam), 3.0 / 7.0);
    // The last valid index equals the step count, so 7 would be accepted and 8 is the first one
    // outside.
    EXPECT_EQ(controller.select_program(0, 8).error().text, "the program index is outside the unit's program list");
    EXPECT_EQ(controller.select_program(9, 0).error().text, "the unit exposes no program-change parameter");
    EXPECT_EQ(controller.selected_program(0), 3);
    auto listed = controller.programs();
    ASSERT_EQ(listed.size(), 8u);
    EXPECT_EQ(listed[1], (PluginProgram{"Square", 1, program_identity::ProgramNameProvenance::ProgramList}));
    // Index 2 has no entry in the list, so the name is the plug-in's text for the value: 2/7 is
    // about 0.2857, shown as 0.286.
    EXPECT_EQ(listed[2], (PluginProgram{"0.286", 2, program_identity::ProgramNameProvenance::ValueText}));

    auto single = changed(Kind::Synth, [](Description& d) { d.parameters[1].step_count = 0; });
    Script one;
    PluginController only(open(single, one).value());
    EXPECT_TRUE(only.select_program(0, 0));
    // With a step count of 0 the division by it has to be avoided: program 0 maps to 0.0, index 1
    // is refused, and the listing is empty.
    EXPECT_EQ(only.inner().pending_edits().at(test_plugins::kProgramParam), 0.0);
    EXPECT_FALSE(only.select_program(0, 1));
    EXPECT_TRUE(only.programs().empty());
}

TEST(PluginController, TheSelectedProgramRoundsHalvesAwayFromZero) {
    Script script;
    auto controller = controller_of(Kind::Synth, script);
    // Set on the plug-in object directly, past the host's controller, so there is no pending edit.
    // The selected program must be read from the plug-in's present value; cutting off the fraction
    // would give 1.
    ASSERT_EQ(script.made.at(1)->setParamNormalized(test_plugins::kProgramParam, 0.5), vst::kResultOk);
    EXPECT_EQ(controller.selected_program(0), 2);  // 0.5 x 3 = 1.5
}

TEST(PluginController, TheChannelContextIsDeliveredRefusedOrUnsupported) {
    Script script;
    auto controller = controller_of(Kind::Synth, script);
    channel_context::ChannelContext context{"Violin I", 0xFF8800};
    EXPECT_EQ(controller.set_channel_context(context)->kind, ChannelContextDelivery::Kind::Applied);
    script.results["controller.setChannelContextInfos"] = vst::kNotImplemented;
    // Not implementing the call is an ordinary outcome held in the value. The refusal below, by
    // contrast, comes back as an error with the native result.
    EXPECT_EQ(*controller.set_channel_context(context),
              (ChannelContextDelivery{ChannelContextDelivery::Kind::Unsupported}));
    script.results["controller.setChannelContextInfos"] = vst::kResultFalse;
    EXPECT_EQ(channel_context::message(controller.set_channel_context(context).error()),
              "the plug-in rejected the channel context (native result 1)");
    context.name = std::string(4096, 'x');
    EXPECT_TRUE(context.validate());
    // The name now has 4097 bytes and also contains a NUL. The length is what gets reported, so
    // that check comes first. The plug-in is still scripted to refuse, so validation must run
    // before the call as well.
    context.name += '\0';
    EXPECT_EQ(channel_context::message(controller.set_channel_context(context).error()),
              "invalid channel context: the channel name exceeds MAX_CHANNEL_NAME_BYTES");
    // The length is given because a string built from the literal alone would end at the NUL and
    // be valid.
    context.name = std::string("a\0b", 3);
    EXPECT_EQ(channel_context::message(context.validate().error()),
              "invalid channel context: the channel name contains a NUL character");
}

TEST(PluginController, AFailedRestorePutsTheCapturedStateBack) {
    Script script;
    auto controller = controller_of(Kind::Synth, script);
    ASSERT_TRUE(controller.set_parameter(0, 0.25));
    auto saved = controller.save_component_state().value();
    ASSERT_TRUE(controller.set_parameter(0, 0.5));
    // Only the first setState fails, so the restore is refused and the second call, which puts the
    // captured state back, succeeds.
    script.once["component.component_setState"] = {1};
    auto restored = controller.restore_component_state(saved);
    EXPECT_EQ(restored.error(), (ControllerRestoreError{RK::RolledBack, ControllerError::of_call("set_state", 1)}));
    EXPECT_EQ(script.made.at(0)->component_value(0), 0.5);  // the flushed value, put back
    ASSERT_TRUE(controller.restore_component_state(saved));
    EXPECT_EQ(script.made.at(0)->component_value(0), 0.25);
    EXPECT_EQ(script.made.at(1)->controller_value(0), 0.25);

    // Entries in results apply to every call, so now the restore and the attempt to put the old
    // state back both fail, and the error kind has to tell this apart from a clean rollback.
    script.results["component.component_setState"] = 1;
    auto failed = controller.restore_component_state(saved);
    EXPECT_EQ(failed.error().kind, RK::RollbackFailed);

    Script big;
    auto large = controller_of(Kind::Synth, big);
    // One byte over 8 MiB, set after opening so that the session's own reading of the state is not
    // affected. The 6 in the error is what the host's stream answered to the write, handed on by
    // the plug-in.
    big.state_bytes = 8 * 1024 * 1024 + 1;
    EXPECT_EQ(large.save_component_state().error(), ControllerError::of_call("get_state", 6));
}

TEST(PluginController, PresetsRoundTripAndForeignOnesChangeNothing) {
    Script script;
    auto source = controller_of(Kind::Synth, script);
    ASSERT_TRUE(source.set_parameter(0, 0.875));
    auto preset = source.export_vst3_user_preset().value();
    auto parsed = user_preset::Vst3UserPreset::from_bytes(preset).value();
    EXPECT_EQ(parsed.class_id, component_id(Kind::Synth));
    EXPECT_TRUE(parsed.controller_state);

    Script target_script;
    auto target = controller_of(Kind::Synth, target_script);
    ASSERT_TRUE(target.import_vst3_user_preset(preset));
    // Both halves must change: the component renders with the value, and the controller shows it.
    EXPECT_EQ(target_script.made.at(0)->component_value(0), 0.875);
    EXPECT_EQ(target_script.made.at(1)->controller_value(0), 0.875);

    Script clip_script;
    auto clip = controller_of(Kind::Clip, clip_script);
    // The preset belongs to another class. It is refused as NotApplied, and the error names both
    // classes, expected and found.
    auto foreign = clip.import_vst3_user_preset(preset);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().kind, RK::NotApplied);
    EXPECT_EQ(foreign.error().error.kind, ControllerError::Kind::UserPresetClassMismatch);
    EXPECT_EQ(foreign.error().error.expected, component_id(Kind::Clip));
    EXPECT_EQ(foreign.error().error.found, component_id(Kind::Synth));

    // A preset of the clip's own class with controller state it cannot give back: refused before anything.
    std::vector<std::uint8_t> state = clip.save_component_state().value();
    std::vector<std::uint8_t> ui = {1, 2, 3};
    auto with_controller =
        user_preset::encode_vst3_user_preset(component_id(Kind::Clip), state, std::span<const std::uint8_t>(ui))
            .value();
    // Cleared so that the count below covers the import alone. It must be zero, because a preset
    // that cannot be restored in full may not be applied in part.
    clip_script.log.clear();
    auto refused = clip.import_vst3_user_preset(with_controller);
    EXPECT_EQ(refused.error().error.kind, ControllerError::Kind::ControllerStateUnsupported);
    EXPECT_EQ(clip_script.log.count("component.component_setState"), 0u);
    // The clip's own export carries no controller state, so its presets do not run into the
    // refusal tested above.
    EXPECT_FALSE(user_preset::Vst3UserPreset::from_bytes(clip.export_vst3_user_preset().value())->controller_state);
}

// The two plug-ins differ in this answer only through what they offer as a view; the host options
// are the same for both.
TEST(PluginController, AnEditorViewCountsOnlyWhenItEmbedsInX11) {
    Script synth_script;
    EXPECT_TRUE(controller_of(Kind::Synth, synth_script).has_view());
    Script gain_script;
    EXPECT_FALSE(controller_of(Kind::Gain, gain_script).has_view());
}

TEST(PluginController, TheProgramIdentityIsUnstableWhenThePluginChangesWhileObserved) {
    Script script;
    auto controller = controller_of(Kind::Synth, script);
    auto stable = controller.observe_program_identity(0);
    EXPECT_EQ(stable.freshness.kind, program_identity::ProgramFreshness::Kind::Stable);
    EXPECT_EQ(stable.identity.kind, program_identity::ProgramIdentity::Kind::Verified);
    EXPECT_EQ(stable.identity.name, "Sine");
    // A stable observation names the revision it was made at, which lets a caller notice later
    // that the plug-in has moved on.
    EXPECT_EQ(stable.revision, controller.inner().handler().revision);

    // The plug-in announces changed values while the host is reading its parameter descriptions,
    // so the revision moves between the start and the end of one observation. An object without a
    // handler has nobody to tell and is skipped.
    script.during_parameter_info = [](test_plugins::Plugin& plugin) {
        if (plugin.handler() != nullptr) {
            plugin.handler()->restartComponent(vst::kParamValuesChanged);
        }
    };
    auto changing = controller.observe_program_identity(0);
    EXPECT_EQ(changing.freshness.kind, program_identity::ProgramFreshness::Kind::Changed);
    EXPECT_EQ(changing.identity.kind, program_identity::ProgramIdentity::Kind::Unstable);
    // No revision is given, since what was read cannot be tied to a single one.
    EXPECT_FALSE(changing.revision);
    EXPECT_FALSE(changing.units.empty());  // the evidence stays
}

}  // namespace
}  // namespace kavlo::controller
