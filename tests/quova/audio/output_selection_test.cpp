/*
 * Exercises how a requested output, automatic or explicit, becomes a negotiated device
 * configuration or a readable refusal. Most tests describe devices as ManualDeviceSpec values and
 * place them in a WithHost, which must be in scope first because the resolving functions find the
 * host without being handed it. Others pass descriptors straight to the matching step or compare
 * plain configurations. Changing the host between two calls stands for a device that changes while
 * audio is being prepared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/audio/manual_output.h"
#include "quova/audio/manual_host.h"
#include "quova/audio/output_selection.h"

namespace {

using namespace quova_audio::backend;
using platform_audio::BufferSizeRange;
using platform_audio::ManualAudioHost;
using platform_audio::ManualDeviceSpec;
using platform_audio::SampleFormat;
using platform_audio::SupportedOutputConfig;
using quova_audio_tests::WithHost;

// Leaves the default configuration as the spec initialises it; tests of the automatic choice set
// their own. The name also determines the id, as in `manual:speakers`.
ManualDeviceSpec device(std::string name, std::vector<SupportedOutputConfig> configs) {
    ManualDeviceSpec spec;
    spec.name = std::move(name);
    spec.configs = std::move(configs);
    return spec;
}

TEST(OutputSelection, AutomaticTakesTheDefaultDeviceAsItIs) {
    ManualDeviceSpec spec = device("speakers", {});  // no float range at all
    spec.default_config = {6, 44'100, SampleFormat::F32};
    WithHost with({spec});
    auto resolved = resolve_output_for_open(AutomaticOutput{});
    ASSERT_TRUE(resolved) << resolved.error().message();
    // Six channels at 44,100 Hz come through unchanged although the device lists no ranges: the
    // automatic choice relies on the default configuration alone.
    EXPECT_EQ(resolved->config, (NegotiatedOutputConfig{"manual:speakers", "speakers", DefaultBuffer{}, 44'100, 6}));
    // Default buffering leaves the frame count unset in the stream settings, so no size is
    // requested.
    EXPECT_EQ(resolved->stream.buffer_frames, std::nullopt);
}

TEST(OutputSelection, AutomaticRefusesANonFloatDefault) {
    ManualDeviceSpec spec = device("speakers", {});
    // Rate and channel count are ordinary here, so the sample format alone causes the refusal.
    spec.default_config = {2, 48'000, SampleFormat::I16};
    WithHost with({spec});
    auto resolved = resolve_output_for_open(AutomaticOutput{});
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().message(), "unsupported output sample format: I16");
    // This host is created while the first is still in scope and takes its place, so the lookup
    // now finds no device at all.
    WithHost none({});
    EXPECT_EQ(resolve_output_for_open(AutomaticOutput{}).error().message(),
              "no default output audio device is available");
}

TEST(OutputSelection, ExplicitChoiceMatchesTheFirstOfferedRange) {
    // The first range reports no buffer sizes and covers 44,100 to 48,000 Hz; the second takes 64
    // to 512 frames and 8,000 to 96,000 Hz. Both have two channels.
    std::vector<OutputDeviceDescriptor> devices{
        {"manual:a", "A", {{std::nullopt, 44'100, 48'000, 2}, {BufferSizeRange{64, 512}, 8'000, 96'000, 2}}}};
    struct Case {
        ExplicitOutput request;
        std::string failure;  // empty: resolves
    };
    // The limits are inclusive, so 512 frames at 96,000 Hz and 64 frames at 8,000 Hz both resolve.
    // 1024 frames fails on both ranges: the first reports no sizes and the second stops at 512.
    // One channel is refused too, since a range's channel count has to match exactly.
    std::vector<Case> cases{
        {{"manual:a", DefaultBuffer{}, 48'000, 2}, ""},
        {{"manual:a", FixedBuffer{512}, 96'000, 2}, ""},  // the maxima of the second range
        {{"manual:a", FixedBuffer{64}, 8'000, 2}, ""},
        {{"manual:a", FixedBuffer{1024}, 48'000, 2},
         "output device `manual:a` does not offer 2 channels at 48000 Hz with Fixed(1024) buffering"},
        {{"manual:a", DefaultBuffer{}, 48'000, 1},
         "output device `manual:a` does not offer 1 channels at 48000 Hz with Default buffering"},
        {{"manual:gone", DefaultBuffer{}, 48'000, 2}, "output device `manual:gone` is unavailable"},
    };
    for (const Case& c : cases) {
        auto resolved = resolve_output_selection(devices, c.request);
        if (c.failure.empty()) {
            ASSERT_TRUE(resolved) << resolved.error().message();
            // The outer dereference opens the result, the inner one the optional. Buffer, rate and
            // channels echo the request; only the device name comes from the descriptor.
            EXPECT_EQ(**resolved, (NegotiatedOutputConfig{"manual:a", "A", c.request.buffer, c.request.sample_rate,
                                                          c.request.channels}));
        } else {
            ASSERT_FALSE(resolved) << c.failure;
            EXPECT_EQ(resolved.error().message(), c.failure);
        }
    }
    // An automatic request succeeds with an empty optional: the list of descriptors does not
    // decide it.
    EXPECT_EQ(*resolve_output_selection(devices, AutomaticOutput{}), std::nullopt);
}

TEST(OutputSelection, FixedBufferNeedsAReportedRange) {
    WithHost with({device("a", {{2, 8'000, 96'000, std::nullopt, SampleFormat::F32}})});
    // The device reports no buffer range, so a fixed size cannot be confirmed and is refused,
    // while default buffering at the same rate and channel count resolves.
    auto fixed = resolve_output_for_open(ExplicitOutput{"manual:a", FixedBuffer{256}, 48'000, 2});
    ASSERT_FALSE(fixed);
    EXPECT_EQ(fixed.error().message(),
              "output device `manual:a` does not offer 2 channels at 48000 Hz with Fixed(256) buffering");
    EXPECT_TRUE(resolve_output_for_open(ExplicitOutput{"manual:a", DefaultBuffer{}, 48'000, 2}));
    // A malformed id gives the same message as a device that is absent, so callers have one case
    // to handle.
    EXPECT_EQ(resolve_output_for_open(ExplicitOutput{"no colon", DefaultBuffer{}, 48'000, 2}).error().message(),
              "output device `no colon` is unavailable");
}

TEST(OutputSelection, ConfigurationsDifferInAnyField) {
    NegotiatedOutputConfig a{"manual:a", "A", DefaultBuffer{}, 48'000, 2};
    NegotiatedOutputConfig renamed = a;
    renamed.device_name = "B";
    NegotiatedOutputConfig fixed = a;
    fixed.buffer = FixedBuffer{256};
    // Compared with `fixed`, this has the same kind of buffer and differs only in size, which must
    // be enough to make two configurations unequal.
    NegotiatedOutputConfig larger = a;
    larger.buffer = FixedBuffer{512};
    EXPECT_NE(a, renamed);
    EXPECT_NE(a, fixed);
    EXPECT_NE(fixed, larger);
}

TEST(OutputSelection, RevalidationRefusesAChangedRateButNotAChangedBuffer) {
    ManualDeviceSpec spec = device("a", {});
    spec.default_config = {2, 44'100, SampleFormat::F32};
    WithHost with({spec});
    NegotiatedOutputConfig prepared = *resolve_current_output_config(AutomaticOutput{});
    NegotiatedOutputConfig other_buffer = prepared;
    other_buffer.buffer = FixedBuffer{128};
    // Revalidation compares rate and channel count. A different buffer passes because the geometry
    // of the prepared audio still fits.
    EXPECT_TRUE(revalidate_output_before_stream(AutomaticOutput{}, other_buffer));
    // Changes the default of device 0 after `prepared` was taken, so the stored 44,100 Hz no
    // longer agrees with the host.
    with.host().set_default_config(0, {2, 48'000, SampleFormat::F32});
    auto changed = revalidate_output_before_stream(AutomaticOutput{}, prepared);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(),
              "output geometry changed while audio was being prepared (44100 Hz/2 ch to 48000 Hz/2 ch); retry the "
              "audio build");
    EXPECT_EQ(resolve_output_with_device_rate(AutomaticOutput{})->device_rate, 48'000u);
}

TEST(OutputSelection, EnumerationLeavesOutDevicesThatDoNotDescribeThemselves) {
    ManualDeviceSpec broken = device("broken", {});
    broken.fails_description = true;
    // The failing device sits between two good ones, so the list must continue past it. Device `b`
    // offers no ranges and is still listed.
    WithHost with({device("a", {{2, 8'000, 96'000, std::nullopt, SampleFormat::F32},
                                {2, 8'000, 96'000, std::nullopt, SampleFormat::I16}}),
                   broken, device("b", {})});
    auto devices = enumerate_output_devices();
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 2u);
    EXPECT_EQ((*devices)[0].id, "manual:a");
    EXPECT_EQ((*devices)[0].configs.size(), 1u);  // float ranges only
    EXPECT_EQ((*devices)[1].name, "b");
    // A failure of the listing as a whole is reported as an error, unlike that of a single device,
    // which is only left out.
    with.host().set_listing_fails(true);
    EXPECT_EQ(enumerate_output_devices().error().kind, AudioBackendError::Kind::Backend);
}

}  // namespace
