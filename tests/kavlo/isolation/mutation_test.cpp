// Every decoder of a record that comes from the peer meets damaged copies of valid records: a byte changed, the
// record cut short or grown. Each must answer with a value or a refusal, never read outside what it was given.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "kavlo/isolation/blockwire.h"
#include "kavlo/isolation/editor_records.h"
#include "kavlo/isolation/layout.h"
#include "kavlo/isolation/offband.h"
#include "kavlo/isolation/protocol.h"
#include "kavlo/isolation/records.h"

namespace kavlo_isolation {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One valid record with the decoder it belongs to. The decoder's answer is thrown away, because a
// value and a refusal are equally good here; a crash or an escaping exception is what fails.
struct Subject {
    const char* name;
    // Must not be empty: the damage loop picks a position modulo this size.
    Bytes valid;
    std::function<void(std::span<const std::uint8_t>)> decode;
};

// Starts every case from a record made by the real encoder, so that small damage gets past the
// first checks and reaches the deeper ones. The separate blocks keep each namespace's names apart.
std::vector<Subject> subjects() {
    std::vector<Subject> s;
    {
        namespace bw = blockwire;
        const kavlo::realtime::RealtimeCommand commands[] = {
            kavlo::realtime::command::Event{1, kavlo::realtime::event::NoteOn{1, 60, 100, 3}, 0},
            kavlo::realtime::command::MusicalPosition{2, 1.0, 0.0},
            kavlo::realtime::command::AudioUnitParameter{3, 1, 2, 3, 0.5f}};
        // A 24-byte header and three commands of 32 bytes each. The decoder below has room for
        // four, so a damaged count can ask for more than there is.
        Bytes batch(24 + 96);
        bw::CommandBatch{commands, 2, 1}.encode_into(batch);
        s.push_back({"command batch", batch, [](std::span<const std::uint8_t> b) {
                         std::vector<kavlo::realtime::RealtimeCommand> out(4);
                         (void)bw::CommandBatch::decode(b, 4, out);
                     }});
        std::vector<float> channel(8, 0.25f);
        std::span<const float> channels[] = {channel, channel};
        // A 16-byte header and two channels of eight four-byte samples, 80 bytes in total.
        Bytes audio(16 + 64);
        bw::AudioBlock<float>::encode_into(channels, 8, audio);
        // The same bytes go through both entry points, one taking 8 as an upper bound and the
        // other as the exact frame count. The output spans hold 8 samples each, so neither may
        // write more.
        s.push_back({"audio block", audio, [](std::span<const std::uint8_t> b) {
                         std::vector<float> l(8), r(8);
                         std::span<float> out[] = {l, r};
                         (void)bw::AudioBlock<float>::decode_bounded(b, 8, out);
                         (void)bw::AudioBlock<float>::decode(b, 8, out);
                     }});
        kavlo::emitted::EmittedEvent event;
        // Matches the start frame of 64 that the decoder is given below, so the undamaged event
        // belongs to the lap it is checked against.
        event.block_start_frame = 64;
        event.kind = kavlo::emitted::kind::Chord{0, 4, 0x91, {}};
        // Room for the 128-byte status block and one event of 1088 bytes, while the decoder
        // accepts up to two.
        Bytes status(128 + 1088);
        (void)bw::StatusEventBatch::encode_into(std::span(&event, 1), {}, {}, status, 2);
        s.push_back({"status batch", status, [](std::span<const std::uint8_t> b) {
                         static const std::uint64_t topology[] = {16};
                         std::vector<kavlo::emitted::EmittedEvent> out(2);
                         (void)bw::StatusEventBatch::decode(b, 2, {64, 32, topology}, out);
                     }});
    }
    {
        std::array<std::uint8_t, records::kLargestFrame> buffer{};
        const auto n = records::encode_frame({5, 2, 0}, records::RegionOffer{1, 300, 2, 128, 40, 1, 4, 2}, buffer);
        // Keeps just the n encoded bytes; the rest of the largest-frame buffer is padding and not
        // part of the record.
        s.push_back({"frame", Bytes(buffer.begin(), buffer.begin() + n),
                     [](std::span<const std::uint8_t> b) { (void)records::decode_frame(b); }});
    }
    {
        using namespace offband;
        BusLayout bus{2, true, true, kavlo::routing::BusRole::Main, true, "Main", std::nullopt};
        s.push_back({"bus layout", *encode_bus_layout(std::vector<BusLayout>{bus, bus}),
                     [](std::span<const std::uint8_t> b) { (void)decode_bus_layout(b); }});
        PluginMetadata m{{bus}, {bus}, {bus}, {RouteLayout{0, 0, 0, 0, 0, 1}}};
        s.push_back({"plug-in metadata", *encode_plugin_metadata(m),
                     [](std::span<const std::uint8_t> b) { (void)decode_plugin_metadata(b); }});
        // One arrangement is present and one absent, so the record holds both forms.
        const std::vector<std::optional<std::uint64_t>> arrangements = {3, std::nullopt};
        s.push_back({"speaker arrangements", *encode_speaker_arrangements(arrangements, arrangements),
                     [](std::span<const std::uint8_t> b) { (void)decode_speaker_arrangements(b); }});
        const auto ready = encode_editor_ready({true, true, kavlo::id::ClassId{{1, 2, 3, 4}}});
        s.push_back({"editor ready", Bytes(ready.begin(), ready.end()),
                     [](std::span<const std::uint8_t> b) { (void)decode_editor_ready(b); }});
        Bytes chunk;
        (void)encode_state_chunk_into(chunk, 0, Bytes(30, 1));
        // A new assembly for each call, so a damaged chunk cannot influence how the next one is
        // judged.
        s.push_back({"state chunk", chunk, [](std::span<const std::uint8_t> b) {
                         StateAssembly a;
                         (void)a.accept_chunk(b);
                     }});
    }
    {
        using namespace editor;
        s.push_back({"editor request",
                     encode_editor_request(EditorRequest::open_windowed({HostWindow::Kind::X11, 5}, true)),
                     [](std::span<const std::uint8_t> b) { (void)decode_editor_request(b); }});
        s.push_back({"editor drain reply",
                     *encode_editor_reply(
                         {24, 0, reply::AudioUnitDrain{{{AudioUnitParameterEdit::Kind::ValueChange, 1, {}}}, 0}}),
                     [](std::span<const std::uint8_t> b) { (void)decode_editor_reply(b); }});
        s.push_back({"editor capability reply", *encode_editor_reply({17, 0, reply::Capabilities{}}),
                     [](std::span<const std::uint8_t> b) { (void)decode_editor_reply(b); }});
        // The second preset has no name, which puts the optional string's empty form into the
        // record as well.
        s.push_back({"preset observation",
                     *encode_audio_unit_preset_observation(
                         {std::vector<AudioUnitPreset>{{0, "A"}, {1, std::nullopt}}, AudioUnitPreset{0, "A"}}),
                     [](std::span<const std::uint8_t> b) { (void)decode_audio_unit_preset_observation(b); }});
    }
    {
        layout::LayoutInputs in;
        in.build = {1, 2, 3, 4};
        in.generation = 9;
        // Eight frames of two channels at four bytes fill 64 bytes, so the audio regions are just
        // large enough for the calculation to accept.
        in.regions = {layout::RegionShape{2, 64}, layout::RegionShape{2, 64}, layout::RegionShape{2, 64},
                      layout::RegionShape{2, 64}};
        in.sample_format = 1, in.max_frames = 8, in.max_channels = 2;
        const auto region = layout::IsolationLayout::calculate(in)->regions[0];
        Bytes record(region.total_size);
        (void)region.encode_into(record);
        // Captures the inputs by value because the decoder runs after this block has ended. The
        // damaged copy's own size stands for both lengths, so a shortened record is presented as a
        // shortened mapping.
        s.push_back({"region record", record, [in](std::span<const std::uint8_t> b) {
                         (void)layout::ValidatedRegionLayout::validate_copied(
                             b, b.size(), b.size(), {in.build.record_identity(), 9, 1 << 20, layout::kAudioIn});
                     }});
    }
    return s;
}

TEST(DamagedRecords, EveryDecoderAnswersEveryDamagedCopy) {
    // A fixed seed, so a failing trial comes back on the next run of the same build.
    std::mt19937 random(20261228);
    for (const Subject& subject : subjects()) {
        for (int trial = 0; trial < 3000; ++trial) {
            Bytes damaged = subject.valid;
            // One to three edits. They may hit the same byte or write the value already there, so
            // a trial can leave the record valid, and the decoder has to cope with that too.
            const int edits = 1 + static_cast<int>(random() % 3);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = random() % damaged.size();
                damaged[at] = static_cast<std::uint8_t>(random());
            }
            // A quarter of the trials cut the record, a quarter extend it, and the other half keep
            // its length, so that damaged fields are also met behind a correct size.
            switch (random() % 4) {
                case 0:
                    // The + 1 makes both ends possible: an empty record and one of unchanged
                    // length.
                    damaged.resize(random() % (damaged.size() + 1));
                    break;
                case 1:
                    // Adds 0 to 63 copies of a single random byte.
                    damaged.resize(damaged.size() + random() % 64, static_cast<std::uint8_t>(random()));
                    break;
                default:
                    break;
            }
            // An exact-size copy, so that a read past the end is a read past the allocation.
            Bytes exact(damaged.begin(), damaged.end());
            exact.shrink_to_fit();
            // The bytes passed here belong to this trial alone and are freed at its end, so a
            // decoder must not keep a view of them.
            subject.decode(exact);
        }
        // Reached once the subject's decoder has returned from all 3000 trials; the name stands in
        // the success message.
        SUCCEED() << subject.name;
    }
}

}  // namespace
}  // namespace kavlo_isolation
