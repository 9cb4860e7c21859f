#include "kavlo/isolation/worker_realtime_options.h"

#include <gtest/gtest.h>

#include <functional>

namespace kavlo_isolation::worker_realtime {
namespace {

using namespace std::chrono_literals;

WorkerRealtimeOptions valid() {
    WorkerRealtimeOptions options;
    options.worker_executable = "/usr/bin/quova";
    options.block_size = 256;
    options.channel_ceiling = 2;
    return options;
}

std::string refusal(const WorkerRealtimeOptions& options) {
    auto checked = validate_options(options);
    return checked ? std::string() : message(checked.error());
}

TEST(WorkerRealtimeOptions, TheFirstBrokenRuleIsTheOneReported) {
    struct Case {
        const char* name;
        std::function<void(WorkerRealtimeOptions&)> change;
        const char* message;  // empty when the options pass
    };
    const Case cases[] = {
        {"valid", [](auto&) {}, ""},
        {"relative path before zero block", [](auto& o) { o.worker_executable = "quova", o.block_size = 0; },
         "the worker executable path must be absolute"},
        {"deadline of an hour", [](auto& o) { o.session_deadline = 3600s; }, ""},
        {"deadline past an hour", [](auto& o) { o.session_deadline = 3600s + 1ns; },
         "the session deadline exceeds the worker's own ceiling of one hour"},
        {"zero deadline", [](auto& o) { o.session_deadline = 0ns; }, "the session deadline must be greater than zero"},
        {"infinite rate", [](auto& o) { o.sample_rate = 1.0 / 0.0; }, "the sample rate must be finite and positive"},
        {"zero block", [](auto& o) { o.block_size = 0; }, "the block size must be greater than zero"},
        {"no channels", [](auto& o) { o.channel_ceiling = 0; }, "the channel ceiling must be in 1..=256"},
        {"257 channels", [](auto& o) { o.channel_ceiling = 257; }, "the channel ceiling must be in 1..=256"},
        {"256 channels", [](auto& o) { o.channel_ceiling = 256; }, ""},
        {"zero read budget", [](auto& o) { o.read_budget = 0ns; }, "an explicit read budget must be greater than zero"},
        {"zero stop budget", [](auto& o) { o.stop_budget = 0ns; }, "the stop budget must be greater than zero"},
        {"zero miss limit", [](auto& o) { o.miss_escalation_limit = 0; },
         "the miss escalation limit must be greater than zero"},
        {"state of 256 MiB", [](auto& o) { o.component_state.emplace(kComponentStateCeiling); }, ""},
        {"state one byte over", [](auto& o) { o.component_state.emplace(kComponentStateCeiling + 1); },
         "the component state exceeds the sideband's 256 MiB ceiling"},
    };
    for (const Case& c : cases) {
        WorkerRealtimeOptions options = valid();
        c.change(options);
        const std::string expected =
            *c.message == '\0' ? std::string() : std::string("invalid worker realtime configuration: ") + c.message;
        EXPECT_EQ(refusal(options), expected) << c.name;
    }
}

TEST(WorkerRealtimeSessionConfig, SlotsAndBudgetsFollowTheOptions) {
    WorkerRealtimeOptions options = valid();
    options.read_budget = 1ms;
    options.miss_escalation_limit = 7;
    auto config = session_config_for_format(options, 2);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->sizes.timeout, 3600s);  // the worker's ceiling when no deadline is given
    EXPECT_EQ(config->sizes.event_command_capacity, 64u + 128u);
    auto host = session::realtime_host_session_config(config->sizes);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->command_payload, 24u + 32u * 192u);
    EXPECT_EQ(host->status_payload, 128u + 1088u * 256u);
    EXPECT_EQ(config->prepare.remote.lap_budget, 1ms);
    EXPECT_EQ(config->prepare.remote.miss_limit, 7u);
    EXPECT_EQ(config->prepare.sample_format, 2u);

    options.block_size = 1u << 24;
    options.channel_ceiling = 256;
    auto overflow = session_config_for_format(options, 1);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(message(overflow.error()),
              "invalid worker realtime configuration: the block size and channel ceiling "
              "overflow the session's audio regions");
}

}  // namespace
}  // namespace kavlo_isolation::worker_realtime
