// The one export of our test Audio Unit module: the test instrument and the test effect.
#include "au_kit/unit.h"

extern "C" __attribute__((visibility("default"))) OSStatus QuovaAudioComponents(
    const QuovaAudioHost* host, const QuovaAudioComponentInfo** components, uint32_t* count) {
    test_audio_units::set_host(host);
    static const QuovaAudioComponentInfo* list =
        test_audio_units::components_for({test_audio_units::synth_spec(), test_audio_units::gain_spec()});
    *components = list;
    *count = 2;
    return 0;
}
