/*
 * Checks what a scan reports about a plug-in and which calls it makes on the way. Probing a bundle
 * path covers loading from disk; the other tests hand probe_factory_with_teardown a factory made
 * in process. There a Script sets the answers and records the calls, so order and teardown can be
 * checked beside the resulting PluginInfo list.
 */
#include "kavlo/vst3/probe.h"

#include <gtest/gtest.h>

#include "kavlo/plugins.h"
#include "kavlo/script.h"

namespace kavlo::probe {
namespace {

using kavlo::testing::changed;
using kavlo::testing::component_id;
using kavlo::testing::Kind;
using kavlo::testing::Script;
using kavlo::testing::scripted_factory;
using kavlo::testing::ScriptedFactory;
namespace vst = sys::vst;

const signature::BundleSignature kUnsigned{};

TEST(Probe, ABundleOfComponentAndControllerListsItsProcessingClass) {
    auto bundle = kavlo::testing::test_bundle("QuovaTestSynth");
    auto infos = probe_plugin_for_disposable_child(bundle).value();
    // The synth's controller is a class of its own, so a size of 1 shows that only the processing
    // class is listed.
    ASSERT_EQ(infos.size(), 1u);
    const PluginInfo& synth = infos[0];
    EXPECT_EQ(synth.path, bundle);
    EXPECT_EQ(synth.name, "Quova Test Synth");
    EXPECT_EQ(synth.vendor, "Quova Test Plug-ins");
    EXPECT_EQ(synth.version, "1.0.0");
    EXPECT_EQ(synth.sub_categories, "Instrument|Synth");
    EXPECT_EQ(synth.class_id, component_id(Kind::Synth));
    EXPECT_EQ(synth.audio_input_buses, 0u);
    EXPECT_EQ(synth.audio_output_buses, 1u);
    EXPECT_EQ(synth.event_input_buses, 1u);
    EXPECT_EQ(synth.event_output_buses, 1u);
    EXPECT_TRUE(synth.has_gui);
    EXPECT_EQ(synth.signature.status, signature::SignatureStatus::Unavailable);
    EXPECT_EQ(synth.signature.notarization, signature::Notarization::Unknown);
    EXPECT_FALSE(synth.signature.team_identifier);
}

TEST(Probe, ASplitPluginIsConnectedAndGivenTheComponentStateAndThenTornDown) {
    Script script;
    auto infos = probe_factory_with_teardown(scripted_factory(Kind::Synth, script), "/x.vst3", kUnsigned, false);
    ASSERT_TRUE(infos);
    auto calls = script.log.entries();
    // Gives the position of the first such call, or the size of the log if there is none.
    auto at = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    // The connection is made in both directions before the state is read from the component and
    // passed to the controller.
    EXPECT_LT(at("component.connect"), at("controller.connect"));
    EXPECT_LT(at("controller.connect"), at("component.component_getState"));
    EXPECT_LT(at("component.component_getState"), at("controller.setComponentState"));
    EXPECT_EQ(script.log.count("controller.terminate"), 1u);
    EXPECT_EQ(script.log.count("component.terminate"), 1u);
    EXPECT_EQ(script.log.count("component.disconnect"), 1u);
}

TEST(Probe, AOneObjectPluginGetsNoConnectionOrStateButItsEditorIsLookedFor) {
    Script script;
    auto infos = probe_factory_with_teardown(scripted_factory(Kind::Gain, script), "/g.vst3", kUnsigned, false);
    ASSERT_TRUE(infos);
    // The component is its own controller here, which is why createView is logged under
    // "component". The probe asks once, gets no view and reports no editor.
    EXPECT_FALSE(infos->at(0).has_gui);
    EXPECT_EQ(script.log.count("component.getControllerClassId"), 0u);
    EXPECT_EQ(script.log.count("component.connect"), 0u);
    EXPECT_EQ(script.log.count("component.setComponentState"), 0u);
    EXPECT_EQ(script.log.count("component.createView"), 1u);
}

/// A factory that offers only its first version, or whose detailed vendor is empty.
class PlainFactory : public ScriptedFactory {
  public:
    PlainFactory(std::shared_ptr<const test_plugins::Description> d, Script& s, bool second_version)
        : ScriptedFactory(std::move(d), s) {
        // Without this interface the probe can read only the basic class info, which has no
        // version or subcategories; both are then reported as empty strings.
        if (!second_version) {
            withdraw(vst::IPluginFactory2::iid);
        }
    }
    vst::tresult getClassInfo2(vst::int32 index, vst::PClassInfo2* info) override {
        vst::tresult result = ScriptedFactory::getClassInfo2(index, info);
        // Blanked after the base class has filled the record, so the version and subcategories
        // stay while the vendor has to come from the factory.
        std::memset(info->vendor, 0, sizeof info->vendor);
        return result;
    }
};

TEST(Probe, WithoutDetailsTheBasicNameAndTheFactoryVendorAreUsed) {
    // Both rounds expect the same name and vendor, reached by different fallbacks: no detailed
    // info at all, then detailed info with an empty vendor.
    for (bool second_version : {false, true}) {
        Script script;
        auto* factory = new PlainFactory(test_plugins::describe(Kind::Clip), script, second_version);
        auto infos = probe_factory_with_teardown(factory::PluginFactory::adopt(factory->as<vst::IPluginFactory>()),
                                                 "/c.vst3", kUnsigned, false)
                         .value();
        ASSERT_EQ(infos.size(), 1u);
        EXPECT_EQ(infos[0].name, "Quova Test Clip");
        EXPECT_EQ(infos[0].vendor, "Quova Test Plug-ins");
        EXPECT_EQ(infos[0].version, second_version ? "1.0.0" : "");
        EXPECT_EQ(infos[0].sub_categories, second_version ? "Fx|Distortion" : "");
    }
}

TEST(Probe, AClassThatCannotBeInitializedIsLeftOut) {
    Script script;
    script.results["component.initialize"] = vst::kResultFalse;
    auto infos = probe_factory_with_teardown(scripted_factory(Kind::Gain, script), "/g.vst3", kUnsigned, false);
    ASSERT_FALSE(infos);
    // The gain was the only candidate, so leaving it out turns into an error and not an empty
    // list.
    EXPECT_EQ(infos.error().kind, DiscoveryFailure::Kind::NoAudioModuleClasses);
    // An initialize that failed must not be paired with a terminate.
    EXPECT_EQ(script.log.count("component.terminate"), 0u);

    auto failure = probe_plugin_for_disposable_child("/nonexistent.vst3");
    EXPECT_EQ(message(failure.error()), "the path is not a loadable VST 3 bundle");
    // A missing bundle is no error for the signature check, which answers with the default value.
    EXPECT_EQ(signature::verify_bundle("/nonexistent.vst3"), signature::BundleSignature{});
}

}  // namespace
}  // namespace kavlo::probe
