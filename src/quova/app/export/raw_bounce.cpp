/*
 * Turns a snapshot of score, mixes and racks into a set of temporary float files, and names and
 * picks those files for the code that writes the export. prepare_export_stem_plan gathers the
 * MIDI, routing and shared rack plans, then render_raw_bounce_inner renders the parts no shared
 * rack claims and lets each shared rack fill its members' files and its return files. A part's
 * index is also its stem index, so part stems must be created first and return stems appended
 * after them. The RawBounce under construction owns each file from its creation, so an early error
 * return deletes what was made so far.
 */
#include "quova/app/export/raw_bounce.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <set>

#include "base/overloaded.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/app/export/export_job.h"
#include "quova/app/playback/stem_midis.h"
#include "quova/app/racks/rack_outputs.h"
#include "quova/app/racks/rack_validation.h"
#include "quova/app/racks/shared_output.h"

namespace quova_app_export {

namespace fs = std::filesystem;

namespace {

// Bounds the retries when a name is already taken, so that a folder full of leftovers ends in an
// error and not in an endless loop.
constexpr int kRawStemNameAttempts = 128;
// Holds 1024 stereo frames, at two channels of four bytes each.
constexpr std::size_t kRawReadBufferBytes = 8192;
// Counted in code points, so the UTF-8 text can take up to 256 bytes.
constexpr std::size_t kLabelCharacters = 64;

// Shared by all exports of the process, so two running at once in one folder draw different
// numbers.
std::atomic<std::uint64_t> raw_stem_sequence{0};

// Reads errno, so call it straight after the failed system call, before anything else can
// overwrite the value.
std::string error_text() {
    return std::error_code(errno, std::system_category()).message();
}

bool is_reserved(char32_t c) {
    static constexpr std::u32string_view kReserved = U"\"*/:<>?\\|";
    return kReserved.find(c) != std::u32string_view::npos;
}

// The C0 controls, delete and the C1 controls.
bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// With `front` set both ends are trimmed, otherwise only the end. Text made up wholly of
// characters in `set` becomes empty.
void trim_set(std::u32string& text, std::u32string_view set, bool front) {
    if (front) {
        const auto keep = text.find_first_not_of(set);
        text.erase(0, keep == std::u32string::npos ? text.size() : keep);
    }
    const auto last = text.find_last_not_of(set);
    text.erase(last == std::u32string::npos ? 0 : last + 1);
}

std::string utf8_of_text(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        out += base::utf8_of(c);
    }
    return out;
}

namespace rw = quova_audio::rack_worker;
using quova_app_racks::InstrumentRack;

bool is_shared_output_bank(const InstrumentRack& rack) {
    return rack.bank && rack.bank->output_mode == quova_app_racks::BankOutputMode::SharedMain;
}

// A view into the inputs, valid only while they live; a missing rack list reads as an empty one.
std::span<const InstrumentRack> racks_of(const ExportInputs& inputs) {
    return inputs.racks ? std::span<const InstrumentRack>(*inputs.racks) : std::span<const InstrumentRack>();
}

/// The shared racks (every rack not in the dedicated shape) and the parts they claim.
struct SharedRacks {
    // Points into the span given to shared_racks_of, which must outlive this struct.
    std::vector<const InstrumentRack*> racks;
    std::set<quova_app_racks::RackId> ids;
    std::set<std::size_t> members;
};

SharedRacks shared_racks_of(std::span<const InstrumentRack> racks) {
    SharedRacks shared;
    for (const auto& rack : racks) {
        // A rack of the dedicated shape gets no plan here: its part is rendered like any other,
        // through the part routing.
        if (rack.has_dedicated_shape()) {
            continue;
        }
        shared.racks.push_back(&rack);
        shared.ids.insert(rack.id);
        for (const auto& member : rack.members) {
            shared.members.insert(static_cast<std::size_t>(member.part_index));
        }
    }
    return shared;
}

/// A fault stops the export when it concerns a shared rack, or a part a shared rack plays.
base::Result<void, std::string> check_shared_rack_faults(std::span<const InstrumentRack> racks,
                                                         const SharedRacks& shared) {
    for (const auto& fault : quova_app_racks::validate_racks(racks)) {
        // A duplicate part fault may be filed under a dedicated rack while the other claimant is a
        // shared one, so the part is checked as well as the rack. Other faults of dedicated racks
        // let the export go on.
        const auto* duplicate = std::get_if<quova_app_racks::fault::DuplicatePart>(&fault.kind);
        if (shared.ids.contains(fault.rack) || (duplicate && shared.members.contains(duplicate->part_index))) {
            return base::fail("invalid shared rack export routing: " + quova_app_racks::fault_kind_text(fault.kind));
        }
    }
    return {};
}

// Builds one plan a shared rack, in rack order: its plug-in's class id, its members' events and
// its output routes. The first rack that fails ends the whole list.
base::Result<std::vector<ExportRackRenderPlan>, std::string> shared_rack_plans(
    const SharedRacks& shared, const quova_app_playback::TempoContext& tempo,
    std::span<const std::vector<std::uint8_t>> stems, std::span<const std::size_t> held_back) {
    // One flag a stem, kept across racks, because two racks writing one part would both append to
    // the same file. With racks holding parts 0, 1 and 1, 2, the second finds part 1 marked and
    // fails, naming it as score part 2, since messages count from 1.
    std::vector<bool> claimed(stems.size(), false);
    std::vector<ExportRackRenderPlan> plans;
    for (const InstrumentRack* rack : shared.racks) {
        auto class_id = rack->uid.resolve_explicit();
        if (!class_id) {
            return base::fail("shared rack " + std::to_string(rack->id) + ": " + class_id.error().message());
        }
        for (const auto& member : rack->members) {
            const auto part = static_cast<std::size_t>(member.part_index);
            // Has to come before the flag is read: a part index beyond the stems would index past
            // the end of `claimed`.
            if (part >= stems.size()) {
                return base::fail("the compiled score has no MIDI stem for rack member " + std::to_string(part + 1));
            }
            if (claimed[part]) {
                return base::fail("score part " + std::to_string(part + 1) + " belongs to more than one shared rack");
            }
            claimed[part] = true;
        }
        auto midi = TRY(quova_app_playback::prepare_rack_events_from_stems(stems, tempo, rack->members,
                                                                           kBounceSampleRate, held_back));
        plans.push_back({*rack, *class_id, std::move(midi), quova_app_racks::rack_output_routes(*rack)});
    }
    return plans;
}

/// Whether any strip of the mixer is soloed: a part's or a rack return's.
bool any_solo(const ExportInputs& inputs) {
    // Solo counts across the whole mixer, so a soloed part outside a bank also silences that
    // bank's members.
    const bool part_solo =
        std::any_of(inputs.part_mixes.begin(), inputs.part_mixes.end(), [](const auto& mix) { return mix.solo; });
    const auto racks = racks_of(inputs);
    return part_solo || std::any_of(racks.begin(), racks.end(), [](const InstrumentRack& rack) {
               return std::any_of(rack.returns.begin(), rack.returns.end(), [](const auto& r) { return r.solo; });
           });
}

/// Creates the output stems of a shared rack: its return stems are appended, its members' part stems are reused.
base::Result<std::vector<std::size_t>, std::string> shared_rack_output_stems(RawBounce& bounce,
                                                                             const ExportRackRenderPlan& plan,
                                                                             const fs::path& target,
                                                                             std::size_t stem_count) {
    const InstrumentRack& rack = plan.rack;
    // Entry i is the stem index for route i. The render callback finds its writer by route number,
    // so this order must follow `plan.routes`.
    std::vector<std::size_t> outputs;
    for (const auto& route : plan.routes) {
        if (const auto* to_return = std::get_if<rw::RackReturnDestination>(&route.destination)) {
            const auto found = std::find_if(rack.returns.begin(), rack.returns.end(),
                                            [&](const auto& r) { return r.id == to_return->return_id; });
            // Checked before the file is created, as the stem takes its label and id from the
            // return strip.
            if (found == rack.returns.end()) {
                return base::fail("shared rack " + std::to_string(rack.id) + " output names unknown return " +
                                  std::to_string(to_return->return_id));
            }
            // Only the path is kept: the descriptor closes at the end of this block, and the
            // renderer opens the file again for appending. The new stem's index is the list size
            // before the push, as the next line records.
            auto created = TRY(create_raw_stem(target, bounce.stems.size()));
            outputs.push_back(bounce.stems.size());
            bounce.stems.push_back(
                {std::move(created.first),
                 RawStemSource{RawStemSource::Return{found->label, rack.id, found->id, to_return->gain, to_return->pan,
                                                     to_return->mute, to_return->solo}},
                 0});
            continue;
        }
        const auto part = static_cast<std::size_t>(std::get<rw::MemberPartDestination>(route.destination).part);
        const bool claimed = std::any_of(rack.members.begin(), rack.members.end(),
                                         [&](const auto& member) { return member.part_index == part; });
        // The part must have a stem and belong to this rack, or the rack would write into a file
        // that another render fills.
        if (part >= stem_count || !claimed) {
            return base::fail("shared rack " + std::to_string(rack.id) + " output names unknown member " +
                              std::to_string(part + 1));
        }
        outputs.push_back(part);
    }
    return outputs;
}

// Renders one rack in a single pass and splits its outputs over the stems its routes name. The
// part stems must already exist in `bounce`, because member routes refer to them by index.
base::Result<void, std::string> render_shared_rack_to_raw_files(RawBounce& bounce, const ExportStemPlan& plan,
                                                                const ExportRackRenderPlan& rack,
                                                                const ExportInputs& inputs, const fs::path& target,
                                                                std::size_t stem_count, const CancelFlag* cancel,
                                                                const RenderProgress* progress) {
    TRY(check_cancelled(cancel));
    const auto racks = racks_of(inputs);
    // The plan was made from the inputs earlier, so the rack is looked up again and must still be
    // there in its shared shape.
    const InstrumentRack* current = quova_app_racks::rack_with_id(racks, rack.rack.id);
    if (current == nullptr || current->has_dedicated_shape()) {
        return base::fail("shared export rack " + std::to_string(rack.rack.id) + " lost its snapshot");
    }
    const auto outputs = TRY(shared_rack_output_stems(bounce, rack, target, stem_count));
    std::vector<base::UniqueFd> writers;
    writers.reserve(outputs.size());
    for (const std::size_t stem : outputs) {
        // There is no O_CREAT, as the file was made by create_raw_stem; a missing one is an error.
        // Appending lets each chunk follow the one before.
        const int fd = ::open(bounce.stems[stem].path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            return base::fail(error_text());
        }
        writers.emplace_back(fd);
    }
    // One byte buffer serves every route and chunk, which saves an allocation at each callback.
    std::vector<std::uint8_t> scratch;
    const auto frames = TRY(plan.render_shared_rack_chunks(
        rack, cancel, progress,
        [&](std::size_t route, const rw::RackOutputDestination&,
            std::span<const float> chunk) -> base::Result<void, std::string> {
            if (route >= writers.size()) {
                return base::fail("shared rack output " + std::to_string(route) + " is out of range");
            }
            return write_raw_f32_samples(writers[route].get(), scratch, chunk);
        }));
    // Set only once the render has succeeded. All outputs of a rack get the same length, silent
    // ones included.
    for (const std::size_t stem : outputs) {
        bounce.stems[stem].frames = frames;
    }
    return {};
}

}  // namespace

std::optional<std::size_t> RawStemSource::part() const {
    if (const auto* part = std::get_if<Part>(&value)) {
        return part->part_index;
    }
    return std::nullopt;
}

// Moving a bounce leaves the source with an empty list, so handing it out by value deletes
// nothing; the files go with the last owner.
RawBounce::~RawBounce() {
    for (const auto& stem : stems) {
        remove_quietly(stem.path);
    }
}

// Each call opens its own descriptor, so two readers of one stem keep separate positions. The
// frame count is taken now, so open a stem only after it has been rendered.
base::Result<quova_audio::mixdown::RawF32Stem, std::string> RawBounce::open_one(std::size_t index) const {
    if (index >= stems.size()) {
        return base::fail("missing raw export stem " + std::to_string(index));
    }
    const int fd = ::open(stems[index].path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return base::fail(error_text());
    }
    return quova_audio::mixdown::RawF32Stem{stems[index].frames,
                                            quova_audio::mixdown::StemReader(base::UniqueFd(fd), kRawReadBufferBytes)};
}

// Part stems come first, so passing the number of parts reads them without the returns. A count
// beyond the list fails, and the readers opened so far are closed.
base::Result<std::vector<quova_audio::mixdown::RawF32Stem>, std::string> RawBounce::open_all(std::size_t count) const {
    std::vector<quova_audio::mixdown::RawF32Stem> readers;
    readers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        readers.push_back(TRY(open_one(i)));
    }
    return readers;
}

// A lone return stem has no part and fails the test, and a score of one part is no mix, so it
// keeps its part name.
bool RawBounce::is_single_mix(std::size_t score_parts) const {
    return stems.size() == 1 && stems[0].source.part() == std::optional<std::size_t>(0) && score_parts >= 2;
}

// The file belongs to the returned bounce and is deleted with it, unless its path has been taken
// out of the list by then.
base::Result<std::pair<RawBounce, base::UniqueFd>, std::string> RawBounce::temporary(const fs::path& path) {
    auto [stem, file] = TRY(create_raw_stem(path, kTemporaryStemIndex));
    std::pair<RawBounce, base::UniqueFd> out;
    out.first.stems.push_back({std::move(stem), RawStemSource{}, 0});
    out.second = std::move(file);
    return out;
}

std::uint64_t RawBounce::longest() const {
    std::uint64_t longest = 0;
    for (const auto& stem : stems) {
        longest = std::max(longest, stem.frames);
    }
    return longest;
}

// The name joins process id, sequence number and stem index, such as ".quova-render-4242-7-0.f32".
// The file goes into the target's folder, or the current one when the target is a bare file name.
base::Result<std::pair<fs::path, base::UniqueFd>, std::string> create_raw_stem(const fs::path& target,
                                                                               std::uint64_t index) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < kRawStemNameAttempts; ++attempt) {
        // Relaxed order is enough: the counter only has to give out distinct numbers and guards no
        // other data.
        const std::uint64_t sequence = raw_stem_sequence.fetch_add(1, std::memory_order_relaxed);
        const fs::path path = folder / (".quova-render-" + std::to_string(::getpid()) + "-" + std::to_string(sequence) +
                                        "-" + std::to_string(index) + ".f32");
        // O_EXCL makes the check and the creation one step, so an existing file is never opened or
        // truncated, even one left by an earlier process with the same id.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return std::pair{path, base::UniqueFd(fd)};
        }
        // Only a taken name is worth another try; a missing folder or a full disk would fail the
        // same way each time.
        if (errno != EEXIST) {
            return base::fail("create raw export stem: " + error_text());
        }
    }
    return base::fail(std::string("could not allocate a unique raw export stem path"));
}

base::Result<void, std::string> write_raw_f32_samples(int file, std::vector<std::uint8_t>& scratch,
                                                      std::span<const float> samples) {
    // Clearing keeps the capacity, so chunks of similar size reuse the memory. Whatever `scratch`
    // held is lost.
    scratch.clear();
    scratch.reserve(samples.size() * 4);
    for (const float sample : samples) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &sample, sizeof bits);
        // The low byte goes first whatever the machine's own byte order: 1.0 has the bits
        // 0x3F800000 and is written as 00 00 80 3F.
        for (int shift = 0; shift < 32; shift += 8) {
            scratch.push_back(static_cast<std::uint8_t>(bits >> shift));
        }
    }
    std::size_t done = 0;
    while (done < scratch.size()) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped. An
        // interrupted call is repeated with nothing counted as written.
        const ssize_t wrote = ::write(file, scratch.data() + done, scratch.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return base::fail(error_text());
        }
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

// Collects everything that can be worked out before rendering, so a score that does not compile or
// a bad rack routing fails before any stem file exists.
base::Result<ExportStemPlan, std::string> prepare_export_stem_plan(const ExportInputs& inputs,
                                                                   std::vector<std::size_t> held_back) {
    const std::string_view score = inputs.musicxml ? std::string_view(*inputs.musicxml) : std::string_view();
    auto midis = quova_app_playback::prepare_stem_midis(score, inputs.humanization);
    if (!midis) {
        return base::fail(std::string("audio render failed (score did not compile)"));
    }
    // Copied out first, because the MIDI is moved from two lines below while routing and racks
    // still need its tempo.
    const quova_app_playback::TempoContext tempo = midis->tempo;
    ExportStemPlan plan;
    plan.stem_midis = quova_app_playback::playing_stems(std::move(*midis));
    plan.routing =
        quova_app_playback::resolve_stem_vst_routing(score, tempo, inputs.part_instruments, {}, plan.stem_midis.size());
    const auto racks = racks_of(inputs);
    const SharedRacks shared = shared_racks_of(racks);
    TRY(check_shared_rack_faults(racks, shared));
    // Reads `held_back` before the next line moves it into the plan.
    plan.racks = TRY(shared_rack_plans(shared, tempo, plan.stem_midis, held_back));
    plan.held_back = std::move(held_back);
    plan.channels = kBounceChannels;
    plan.sample_rate = kBounceSampleRate;
    plan.reverb = inputs.reverb;
    return plan;
}

base::Result<RawBounce, std::string> render_raw_bounce_inner(const ExportInputs& inputs, const fs::path& target,
                                                             const CancelFlag* cancel, const RenderProgress* progress,
                                                             bool stems_mode) {
    TRY(check_cancelled(cancel));
    // Separate stem files hold back nobody, so that a muted member still gets its sound into its
    // own file. A mix leaves silenced members out beforehand, since a shared-output bank blends
    // them into one signal that can't be parted later.
    const ExportStemPlan plan = TRY(
        prepare_export_stem_plan(inputs, stems_mode ? std::vector<std::size_t>{} : held_back_shared_members(inputs)));
    const std::size_t n = plan.stem_midis.size();
    std::set<std::size_t> claimed;
    for (const auto& rack : plan.racks) {
        for (const auto& member : rack.rack.members) {
            claimed.insert(static_cast<std::size_t>(member.part_index));
        }
    }
    TRY(check_cancelled(cancel));

    RawBounce bounce;
    // Done before the first part is rendered, so a failure here costs no rendering time.
    bounce.fx = TRY(EffectContext::prepare(inputs, n));
    std::size_t returns = 0;
    for (const auto& rack : plan.racks) {
        returns += rack.rack.returns.size();
    }
    // Room for the part stems and one stem a return strip.
    bounce.stems.reserve(n + returns);
    for (std::size_t j = 0; j < n; ++j) {
        TRY(check_cancelled(cancel));
        auto [path, file] = TRY(create_raw_stem(target, j));
        // Handed to the bounce before any rendering, so a failure or cancel below still deletes
        // the file. Claimed parts get an entry too, which keeps stem index and part index equal.
        bounce.stems.push_back({std::move(path), RawStemSource{RawStemSource::Part{j}}, 0});
        if (claimed.contains(j)) {
            continue;  // its rack writes it
        }
        bounce.stems.back().frames = TRY(plan.render_stem_to_raw_file_inner(j, file.get(), cancel, progress));
        // Closed before the effect chain works on the stem by its path.
        file.reset();
        // The effect list may be missing or shorter than the score; a part beyond its end has no
        // chain.
        const bool has_chain = inputs.effects && j < inputs.effects->parts.size() && !inputs.effects->parts[j].empty();
        if (has_chain && bounce.fx) {
            TRY(bounce.fx->process_raw(inputs.effects->parts[j], bounce.stems.back(), inputs, cancel));
        }
    }
    // Comes after the loop because racks write into part stems by index and append their returns.
    // With three parts and one rack of two routed returns, the returns become stems 3 and 4.
    for (const auto& rack : plan.racks) {
        TRY(render_shared_rack_to_raw_files(bounce, plan, rack, inputs, target, n, cancel, progress));
    }
    return bounce;
}

// Only shared-output banks count here; other racks' members are left to the mix.
std::vector<std::size_t> held_back_shared_members(const ExportInputs& inputs) {
    const bool soloing = any_solo(inputs);
    const auto& mixes = inputs.part_mixes;
    std::vector<std::size_t> held;
    for (const auto& rack : racks_of(inputs)) {
        if (!is_shared_output_bank(rack)) {
            continue;
        }
        const bool return_soloed =
            std::any_of(rack.returns.begin(), rack.returns.end(), [](const auto& r) { return r.solo; });
        for (const auto& member : rack.members) {
            const auto p = static_cast<std::size_t>(member.part_index);
            const bool inside = p < mixes.size();
            // While something is soloed and none of the bank's returns is, a member needs its own
            // solo and no mute to play. Otherwise only mute holds it back. With members 0 and 1
            // unmuted and only part 0 soloed, part 1 is held; solo the bank's return as well and
            // both play. A part without a mix entry counts as neither soloed nor muted.
            const bool held_now =
                soloing && !return_soloed ? (!inside || !mixes[p].solo || mixes[p].mute) : (inside && mixes[p].mute);
            if (held_now) {
                held.push_back(p);
            }
        }
    }
    return held;
}

// Gives one label a stem in stem order. Equal part names give equal labels, and the text isn't yet
// fit for a file name; sanitize_label does that.
std::vector<std::string> raw_bounce_labels(std::span<const RawStemFile> stems, bool single_mix,
                                           const ExportInputs& inputs) {
    const auto racks = racks_of(inputs);
    const auto return_label = [&](const RawStemSource::Return& stem) {
        const std::string_view label = base::trim(stem.label);
        // The rack may be missing from the inputs; the label then falls back to the rack id.
        const InstrumentRack* rack = quova_app_racks::rack_with_id(racks, stem.rack_id);
        if (rack != nullptr && is_shared_output_bank(*rack) && label.empty()) {
            // The return on output bus 0 is the bank's main one. A bank numbered 2 and named
            // Strings gives "Strings (Bank 2) - Shared output", and without a name "Bank 2 -
            // Shared output".
            const auto main = std::find_if(rack->returns.begin(), rack->returns.end(),
                                           [](const auto& r) { return r.output_bus == 0; });
            if (main != rack->returns.end() && main->id == stem.return_id) {
                const std::string number = std::to_string(rack->bank->number);
                const std::string_view name = rack->bank->name ? base::trim(*rack->bank->name) : std::string_view();
                return name.empty() ? "Bank " + number + " - Shared output"
                                    : std::string(name) + " (Bank " + number + ") - Shared output";
            }
        }
        // A blank label on another return falls back to its id, as in "Rack 7 - Return 3".
        return "Rack " + std::to_string(stem.rack_id) + " - " +
               (label.empty() ? "Return " + std::to_string(stem.return_id) : std::string(label));
    };
    std::vector<std::string> labels;
    labels.reserve(stems.size());
    for (const auto& stem : stems) {
        labels.push_back(std::visit(base::overloaded{[&](const RawStemSource::Part& part) {
                                                         if (single_mix) {
                                                             return std::string("Mix");
                                                         }
                                                         const std::string_view name =
                                                             part.part_index < inputs.part_names.size()
                                                                 ? base::trim(inputs.part_names[part.part_index])
                                                                 : std::string_view();
                                                         return name.empty()
                                                                    ? "Part " + std::to_string(part.part_index + 1)
                                                                    : std::string(name);
                                                     },
                                                     return_label},
                                    stem.source.value));
    }
    return labels;
}

// Works on code points, so the length cut can't split a UTF-8 sequence. "Flute/Piccolo:  1 "
// becomes "Flute-Piccolo- 1".
std::string sanitize_label(std::string_view label) {
    std::u32string words;
    bool pending_space = false;
    for (char32_t c : base::CodePoints(label)) {
        if (is_reserved(c)) {
            c = U'-';
        } else if (is_control(c)) {
            c = U' ';
        }
        if (base::is_white_space(c)) {
            // A space is only noted here and written before the next visible character, so runs
            // shrink to one and spaces at either end vanish.
            pending_space = !words.empty();
            continue;
        }
        if (pending_space) {
            words += U' ';
            pending_space = false;
        }
        words += c;
    }
    // Trims both ends, so no name starts with a dot and becomes a hidden file, and a label of dots
    // and dashes alone ends up empty.
    trim_set(words, U". -", true);
    if (words.size() > kLabelCharacters) {
        words.resize(kLabelCharacters);
    }
    // Runs after the cut, which can leave a space or hyphen as the last character.
    trim_set(words, U"- ", false);
    return words.empty() ? std::string("Part") : utf8_of_text(words);
}

// The results index `stems`, so they can be passed to open_one. With parts 0 to 2, a return at 3
// and part 1 excluded, the result is 0, 2, 3. Excluded parts without a stem have no effect.
std::vector<std::size_t> stem_file_indices(std::span<const RawStemFile> stems,
                                           std::span<const std::size_t> excluded_parts) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < stems.size(); ++i) {
        const auto part = stems[i].source.part();
        if (!part || std::find(excluded_parts.begin(), excluded_parts.end(), *part) == excluded_parts.end()) {
            indices.push_back(i);
        }
    }
    return indices;
}

}  // namespace quova_app_export
