// The test plug-ins: a synth with a parameter, state, programs and an editor; a 16-channel instrument with 18
// stereo outputs; a gain effect (one object, with latency) and a clip effect (split, with a tail).
#pragma once

#include <memory>
#include <string_view>

#include "kit/plugin.h"

namespace test_plugins {

enum class Kind { Synth, Multi, Gain, Clip };

[[nodiscard]] std::shared_ptr<const Description> describe(Kind kind);
/// A new factory (one reference, owned by the caller).
[[nodiscard]] Factory* make_factory(Kind kind);
/// The bundle folder name of a kind, as the build tree holds it ("QuovaTestSynth.vst3").
[[nodiscard]] std::string_view bundle_name(Kind kind);

// Parameter ids.
inline constexpr vst::ParamID kGainParam = 0;
inline constexpr vst::ParamID kProgramParam = 1;
inline constexpr vst::ProgramListID kSynthPrograms = 100;

}  // namespace test_plugins
