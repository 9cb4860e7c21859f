#include "quova/app/shell/play_request.h"

#include <gtest/gtest.h>

#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/effect_slots.h"
#include "quova/app/shell/state.h"

namespace {

using namespace quova_app_shell;

/// An output standing at `at` of the score that plays when asked and counts its rewinds.
class StandingOutput final : public NoAudioOutput {
  public:
    explicit StandingOutput(double at) : NoAudioOutput("audio ready"), at_(at) {}
    bool play() override {
        ++plays;
        return true;
    }
    void rewind() override {
        ++rewinds;
        at_ = 0;
    }
    [[nodiscard]] std::optional<double> position_fraction() const override { return at_; }
    int plays = 0;
    int rewinds = 0;

  private:
    double at_;
};

TEST(PlayRequest, PlaysFromTheStartOnlyWhenStandingAtTheEndWithoutLoop) {
    struct Case {
        double at;
        bool loop;
        int rewinds;
    };
    for (const Case& c : {Case{0.5, false, 0}, Case{1.0, false, 1}, Case{1.0, true, 0}}) {
        ShellState s;
        s.loop_enabled = c.loop;
        StandingOutput out(c.at);
        EXPECT_TRUE(handle_play_request(s, out));
        EXPECT_EQ(out.rewinds, c.rewinds) << c.at << " " << c.loop;
        EXPECT_EQ(s.transport, Transport::Playing);
    }
}

TEST(PlayRequest, ChainsNotYetReadyPlayNothingAndKeepTheRequest) {
    ShellState s;
    quova_audio::fx::EffectGraphConfig chains;
    chains.master.push_back(quova_audio::fx::EffectSlot{
        1,
        quova_audio::instrument_component::Vst3Component{"/fx/Plate.vst3", "00000000000000000000000000000001"},
        "Plate",
        "1.0",
        {},
        false});
    ASSERT_TRUE(install_effects(s, chains));
    s.effects_ready = false;
    StandingOutput out(0.0);
    EXPECT_FALSE(handle_play_request(s, out));
    EXPECT_EQ(out.plays, 0);
    EXPECT_EQ(s.transport, Transport::Stopped);
    EXPECT_EQ(s.effects_ui.notice, kEffectsNotReady);
    EXPECT_TRUE(s.play_after_effects);

    s.effects_ready = true;
    EXPECT_TRUE(handle_play_request(s, out));
    EXPECT_EQ(out.plays, 1);
}

/// The stand-in audio of a score whose sound is still being made: it cannot play yet.
class PreparingOutput final : public NoAudioOutput {
  public:
    PreparingOutput() : NoAudioOutput("audio: rendering updated track sound…") {}
    [[nodiscard]] bool preparing_sound() const override { return true; }
};

// A Play pressed while the sound is made is kept for when it is ready, not dropped; pressed again, it is taken
// back, as a pause would be. Audio that cannot play for any other reason keeps nothing.
TEST(PlayRequest, APressWhileTheSoundIsMadeWaitsForItAndASecondTakesItBack) {
    ShellState s;
    PreparingOutput preparing;
    EXPECT_FALSE(handle_play_request(s, preparing));
    EXPECT_TRUE(s.play_when_ready);
    EXPECT_EQ(s.transport, Transport::Stopped);
    EXPECT_FALSE(handle_play_request(s, preparing));
    EXPECT_FALSE(s.play_when_ready);

    NoAudioOutput silent("audio: no output device");
    EXPECT_FALSE(handle_play_request(s, silent));
    EXPECT_FALSE(s.play_when_ready);
}

/// Audio whose sound is made until `made` is set; then it is ready and plays when asked.
class MadeOutput final : public NoAudioOutput {
  public:
    MadeOutput() : NoAudioOutput("audio ready") {}
    [[nodiscard]] bool preparing_sound() const override { return !made; }
    [[nodiscard]] bool audio_ready() const override { return made; }
    bool play() override {
        plays += made ? 1 : 0;
        return made;
    }
    bool made = false;
    int plays = 0;
};

// The Play kept while the sound is made starts once it is in. When the effect chains are being prepared again for
// the new sound, it is handed on to them, which play it once their graph is installed: that is no failure to tell.
TEST(PlayRequest, AKeptPressStartsWithTheSoundOrWaitsOnForTheChains) {
    struct Case {
        const char* what;
        bool chains_ready;
        WaitingPlay outcome;
        int plays;
    };
    for (const Case& c : {Case{"chains ready", true, WaitingPlay::Started, 1},
                          Case{"chains prepared again", false, WaitingPlay::WaitsForEffects, 0}}) {
        ShellState s;
        quova_audio::fx::EffectGraphConfig chains;
        chains.master.push_back(quova_audio::fx::EffectSlot{
            1,
            quova_audio::instrument_component::Vst3Component{"/fx/Plate.vst3", "00000000000000000000000000000001"},
            "Plate",
            "1.0",
            {},
            false});
        ASSERT_TRUE(install_effects(s, chains));
        s.effects_ready = true;
        MadeOutput audio;
        EXPECT_FALSE(handle_play_request(s, audio));
        ASSERT_TRUE(s.play_when_ready);
        EXPECT_EQ(start_waiting_play(s, audio), WaitingPlay::None) << c.what;

        audio.made = true;
        s.effects_ready = c.chains_ready;
        EXPECT_EQ(start_waiting_play(s, audio), c.outcome) << c.what;
        EXPECT_EQ(audio.plays, c.plays) << c.what;
        EXPECT_FALSE(s.play_when_ready) << c.what;
        EXPECT_EQ(s.play_after_effects, !c.chains_ready) << c.what;
        EXPECT_EQ(start_waiting_play(s, audio), WaitingPlay::None) << c.what;
    }

    // Audio that is not ready once the sound was made cannot play, and says why.
    ShellState s;
    s.play_when_ready = true;
    NoAudioOutput failed("audio: the sound could not be made");
    EXPECT_EQ(start_waiting_play(s, failed), WaitingPlay::CannotStart);
    EXPECT_FALSE(s.play_when_ready);
}

}  // namespace
