// Writes the seeds of the fuzz targets whose inputs are binary, each made by the project's own writer, into
// OUT/<target>/: usage `fuzz_make_seeds SOURCE_DIR OUT`. The text seeds are kept under fuzz/seeds/.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/read_file.h"
#include "base/zip_reader.h"
#include "base/zip_writer.h"
#include "fuzz/support/score_road.h"
#include "kavlo/isolation/blockwire.h"
#include "kavlo/isolation/editor_records.h"
#include "kavlo/isolation/offband.h"
#include "kavlo/isolation/program_identity_wire.h"
#include "kavlo/isolation/protocol.h"
#include "kavlo/isolation/records.h"
#include "kavlo/vst3/user_preset.h"
#include "quova/app/session_file/writer.h"
#include "quova/virtuoso/support/pickle_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Encodes small hand-made values with the project's own writers and stores them as starting
// inputs, one folder per fuzz target. main runs five functions that share nothing but the output
// root; the first also reads a demo score from the source tree. Apart from the session file, which
// is saved straight to its path, all output goes through write_seed, which puts a selector byte in
// front when one is given. Those selector values have to agree with the switch in the matching
// target, or a seed reaches the wrong decoder.
Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

/// The seed `name` of `target`: the selector byte the target reads first (when given), then the bytes.
void write_seed(const fs::path& out, const char* target, const std::string& name, std::span<const std::uint8_t> bytes,
                std::optional<std::uint8_t> selector = std::nullopt) {
    fs::create_directories(out / target);
    // Truncation makes a rerun replace an earlier seed of the same name.
    std::ofstream file(out / target / name, std::ios::binary | std::ios::trunc);
    // A selector of 0 still writes one zero byte; only an absent one writes none, for targets such
    // as mxl and midi_file that pass their whole input to the reader.
    if (selector) {
        file.put(static_cast<char>(*selector));
    }
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Packs the entries in the order given. The writer hands its output to the callback, which appends
// it, so archive must outlive writer and holds a whole ZIP only after finish, as the central
// directory comes last.
Bytes zip(const std::vector<std::pair<std::string, Bytes>>& entries) {
    Bytes archive;
    base::ZipWriter writer([&](std::span<const std::uint8_t> bytes) -> base::Result<void, std::string> {
        archive.insert(archive.end(), bytes.begin(), bytes.end());
        return {};
    });
    for (const auto& [name, data] : entries) {
        (void)writer.add(name, data);
    }
    (void)writer.finish();
    return archive;
}

// If the demo score cannot be read, none of the mxl and MIDI seeds is written and main goes on
// with the other functions.
void score_seeds(const fs::path& source, const fs::path& out) {
    const auto musicxml = base::read_file(source / "assets/demo/lantern-keeper.musicxml", 1U << 20);
    if (!musicxml) {
        return;
    }
    // The full-path has to equal the name of the third entry below, since a reader that follows
    // the container finds the score by it.
    const std::string container =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container><rootfiles><rootfile full-path=\"score.musicxml\" "
        "media-type=\"application/vnd.recordare.musicxml+xml\"/></rootfiles></container>\n";
    write_seed(out, "mxl", "lantern-keeper.mxl",
               zip({{"mimetype", bytes_of("application/vnd.recordare.musicxml")},
                    {"META-INF/container.xml", bytes_of(container)},
                    {"score.musicxml", bytes_of(*musicxml)}}));
    // Nothing in this archive names the score, so an importer can only pick it from the entries.
    write_seed(out, "mxl", "no-container.mxl", zip({{"score.xml", bytes_of(*musicxml)}}));
    if (const auto midi = quova_fuzz::midi_of(*musicxml)) {
        write_seed(out, "midi_file", "lantern-keeper.mid", *midi);
    }
}

// save_qsn_inner takes a path rather than giving bytes, so this bypasses write_seed and must make
// the folder first. The qsn target reads its whole input as the session, so no selector is needed.
void session_seeds(const fs::path& out) {
    namespace session = quova_app_session_file;
    session::SessionSnapshot snapshot;
    snapshot.source = "X:1\nT:Seed\nM:3/4\nK:G\nGAB|c2d|\n";
    snapshot.title = "Seed";
    snapshot.source_format = "abc";
    snapshot.history = {{1, 100, "user", "X:1"}};
    snapshot.conversations.push_back(session::VovidarConversationRow{1, "New chat", 10, 10, {}});
    // Matches the 1 that opens the conversation row above.
    snapshot.active_vovidar_conversation = 1;
    snapshot.tracks = {session::TrackRow{0.8f, -0.5f, true, false, std::nullopt, std::nullopt}};
    fs::create_directories(out / "qsn");
    (void)session::save_qsn_inner(out / "qsn" / "seed.qsn", snapshot);
}

// Seeds for worker_records, whose first byte modulo 8 picks the decoder: 0 frames, 1 editor
// messages, 2 program identity, 3 audio, 4 commands, 5 status, 6 sideband records, 7 state
// transfers. Where an encoder can refuse a value, its result is tested and a refusal leaves out
// that seed alone.
void record_seeds(const fs::path& out) {
    namespace records = kavlo_isolation::records;
    const std::vector<records::RecordBody> bodies{records::Hello{},      records::Prepare{48000.0, 512, 1, 2},
                                                  records::PrepareAck{}, records::RealtimeStart{},
                                                  records::FaultBody{},  records::Marker{7}};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        std::array<std::uint8_t, records::kLargestFrame> buffer{};
        // The index is both the sequence number and the file's suffix, so the six bodies give
        // frame-0 to frame-5. Only the length returned is written, not the zeros left behind it in
        // the buffer.
        const std::size_t length = records::encode_frame(records::FrameHeader{1, i, 0}, bodies[i], buffer);
        write_seed(out, "worker_records", "frame-" + std::to_string(i), std::span(buffer).first(length), 0);
    }
    namespace editor = kavlo_isolation::editor;
    write_seed(out, "worker_records", "editor-request",
               editor::encode_editor_request(editor::EditorRequest::plain(editor::EditorOperation::Pump)), 1);

    namespace blockwire = kavlo_isolation::blockwire;
    const std::vector<float> samples(16, 0.25f);
    const std::vector<std::span<const float>> channels{samples, samples};
    // encode_into fills storage that already exists, so the buffer is sized first and then cut to
    // the length returned. Two channels of 16 four-byte samples take 128 bytes after the header,
    // within the two channels of 64 frames the target accepts.
    Bytes audio(blockwire::kAudioHeaderBytes + 2 * samples.size() * sizeof(float));
    audio.resize(blockwire::AudioBlock<float>::encode_into(channels, 16, audio));
    write_seed(out, "worker_records", "audio-block", audio, 3);
    Bytes batch(blockwire::kCommandHeaderBytes);
    batch.resize(blockwire::CommandBatch{{}, 0, 1}.encode_into(batch));
    write_seed(out, "worker_records", "command-batch", batch, 4);

    // A lap's status with one note the plug-in emitted at frame 3 of a lap that began at frame 512.
    kavlo::emitted::EmittedEvent note;
    note.block_start_frame = 512;
    note.sample_offset = 3;
    note.kind = kavlo::emitted::kind::NoteOn{1, 60, 0.0f, 0.5f, 0, 7};
    // Room for the header and one record. The 1 passed last to encode_into equals max_events in
    // the target, which encodes with that same limit before it compares the bytes.
    Bytes status(blockwire::kStatusHeaderBytes + blockwire::kEmittedRecordBytes);
    blockwire::StatusBlock words;
    words.stream_position = 768;
    words.processed_blocks = 3;
    if (const auto length = blockwire::StatusEventBatch::encode_into(std::span(&note, 1), words, {}, status, 1)) {
        write_seed(out, "worker_records", "status-events", std::span(status).first(*length), 5);
    }

    // The sideband records of a preparation, each behind the byte that picks its decoder.
    namespace offband = kavlo_isolation::offband;
    // These seeds start with two choices: write_seed puts 6 first, and the target takes the next
    // byte modulo 7. A bus layout thus begins 6, 0 and a stream-open policy 6, 5.
    auto sideband = [&](const std::string& name, std::uint8_t which, std::span<const std::uint8_t> record) {
        Bytes seed{which};
        seed.insert(seed.end(), record.begin(), record.end());
        write_seed(out, "worker_records", name, seed, 6);
    };
    const std::vector<offband::BusLayout> buses{{2, true, true, kavlo::routing::BusRole::Main, true, "Out", {}}};
    if (const auto layout = offband::encode_bus_layout(buses)) {
        sideband("bus-layout", 0, *layout);
    }
    // One value and one empty slot, so both forms of an optional entry are encoded; the same list
    // serves as inputs and outputs.
    const std::vector<std::optional<std::uint64_t>> arrangements{std::uint64_t{3}, std::nullopt};
    if (const auto encoded = offband::encode_speaker_arrangements(arrangements, arrangements)) {
        sideband("speaker-arrangements", 1, *encoded);
    }
    offband::PluginMetadata metadata;
    metadata.audio_inputs = buses;
    metadata.event_inputs = {offband::audio_unit_midi_output("MIDI In", true)};
    metadata.routes = {{0, 0, 0, 0, 0, 1}};
    if (const auto encoded = offband::encode_plugin_metadata(metadata)) {
        sideband("plugin-metadata", 2, *encoded);
    }
    sideband("editor-ready", 3, offband::encode_editor_ready({true, true, offband::AudioUnitTarget{}}));
    if (const auto encoded = offband::encode_realtime_config({1024, 64, 256, 128, 256, 256, 64})) {
        sideband("realtime-config", 4, *encoded);
    }
    sideband("stream-open-policy", 5, kavlo_isolation::protocol::encode_stream_open_policy({1}));

    // The program identity of a unit whose one program list names three programs and whose program-change
    // parameter stands on the second: a verified identity, coherent in every summary.
    namespace pid = kavlo::program_identity;
    // The ids must agree across the parts: the unit, the list, its names and the identity carry 5,
    // while the parameter, the selection and the identity carry 10.
    pid::ProgramIdentitySnapshot snapshot;
    snapshot.revision = 4;
    snapshot.unit_walk = pid::ProgramWalkCount{1, 1, 1};
    snapshot.program_list_walk = pid::ProgramWalkCount{1, 1, 1};
    snapshot.parameter_walk = pid::ProgramWalkCount{1, 1, 1};
    snapshot.units = {{pid::ProgramUnitMetadata{"Root", 0, -1, 5}}};
    pid::ProgramListMetadata list{"Factory", {}, 5, 3};
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The names run A, B, C for i = 0, 1, 2. The middle one lies at 0.5 on a scale from 0 to
        // 1, so the parameter and the selection below hold 0.5 and the identity gives index 1 and
        // "B".
        list.names.push_back({std::string(1, static_cast<char>('A' + i)), 0, pid::ProgramResultClass::Ok, 5, i});
    }
    snapshot.program_lists = {{list}};
    constexpr std::int32_t kIsProgramChange = 1 << 15;
    snapshot.parameters = {{pid::ProgramParameterMetadata{10, 0, 2, kIsProgramChange, 0.5, true}}};
    snapshot.selection = {0.5, 10, 2, 1, 0, pid::ProgramSelectionValidity::Valid};
    snapshot.identity = {pid::ProgramIdentity::Kind::Verified,   0, 5, 10, 1, "B",
                         pid::ProgramNameProvenance::ProgramList};
    if (const auto blob = kavlo_isolation::program_identity_wire::encode_program_identity_snapshot(snapshot)) {
        write_seed(out, "worker_records", "program-identity", *blob, 2);
    }

    // A state of five bytes in one chunk and its end record, each behind its kind byte and length.
    const Bytes state = bytes_of("state");
    Bytes chunk;
    if (offband::encode_state_chunk_into(chunk, 0, state)) {
        // The digest covers the five state bytes alone, without the chunk's header.
        base::Fnv1a64 digest;
        digest.update(state);
        const auto end = offband::encode_state_end(state.size(), digest.value());
        // The length follows the kind byte, low byte first. Its high byte is fixed at 0, so a
        // record must stay under 256 bytes, or the cast would drop bits and the target would split
        // the transfer in the wrong place.
        Bytes transfer{0, static_cast<std::uint8_t>(chunk.size()), 0};
        transfer.insert(transfer.end(), chunk.begin(), chunk.end());
        // An odd kind marks the end record. It has to come last, because the target stops reading
        // there.
        transfer.insert(transfer.end(), {1, static_cast<std::uint8_t>(end.size()), 0});
        transfer.insert(transfer.end(), end.begin(), end.end());
        write_seed(out, "worker_records", "state-transfer", transfer, 7);
    }
}

// The same preset is written twice: selector 0 sends it to the host's reader, 1 to the browser's,
// which reads the layout and then each chunk listed.
void preset_seeds(const fs::path& out) {
    const auto id = kavlo::id::ClassId::from_str("0123456789ABCDEF0123456789ABCDEF");
    const Bytes component = bytes_of("component state");
    const Bytes controller = bytes_of("controller state");
    if (const auto preset = kavlo::user_preset::encode_vst3_user_preset(*id, component, controller)) {
        write_seed(out, "presets", "host.vstpreset", *preset, 0);
        write_seed(out, "presets", "browser.vstpreset", *preset, 1);
    }
}

void checkpoint_seeds(const fs::path& out) {
    namespace tests = quova_virtuoso_tests;
    const Bytes archive =
        tests::checkpoint_archive({{"encoder.weight", {2, 2}, {1.0f, 2.0f, 3.0f, 4.0f}}}, {"velocity"});
    write_seed(out, "checkpoint", "archive", archive, 0);
    // The same checkpoint as the pieces the target builds its own archive from.
    auto reader = base::ZipReader::open_bytes(archive);
    if (!reader) {
        return;
    }
    Bytes pieces;
    for (std::size_t i = 0; i < reader->entries().size(); ++i) {
        const auto entry = reader->read(i);
        if (!entry) {
            return;
        }
        // The separator goes between entries only, so three entries a, b, c become a FF FE FD b FF
        // FE FD c.
        if (i > 0) {
            pieces.insert(pieces.end(), {0xFF, 0xFE, 0xFD});
        }
        pieces.insert(pieces.end(), entry->begin(), entry->end());
    }
    write_seed(out, "checkpoint", "pieces", pieces, 1);
}

}  // namespace

// Status 2 means wrong arguments and nothing written. Status 0 means the five functions ran; a
// seed whose value could not be read or encoded is simply left out.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE_DIR OUT\n", argv[0]);
        return 2;
    }
    const fs::path source = argv[1];
    const fs::path out = argv[2];
    score_seeds(source, out);
    session_seeds(out);
    record_seeds(out);
    preset_seeds(out);
    checkpoint_seeds(out);
    return 0;
}
