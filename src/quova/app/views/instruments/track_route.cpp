/*
 * Builds the chip texts, channel captions, detail lines and warning flags of one part from its
 * PartRoute and the bank summaries. track_route picks one of three builders by the kind of sound,
 * and each builder fills both ladders and pushes the first detail line. The issue lines come after
 * that, since they read flags the builder has set, and the lines are then joined into one text.
 * RouteMetrics measures a finished route in a separate step, so it has to be measured again
 * whenever the route changes.
 */
#include "quova/app/views/instruments/track_route.h"

#include <algorithm>

#include "base/unicode.h"
#include "quova/app/wiring/bank_labels.h"

namespace quova_app_views_instruments::track_sound_identity {

namespace {

namespace part_map = quova_app_racks_part_map;
using quova_app_support::i18n::tr_fmt_in;
using quova_app_support::i18n::tr_in;

std::string joined(std::string_view a, std::string_view b) {
    std::string out(a);
    out += " · ";
    out += b;
    return out;
}

struct ChannelTexts {
    std::string label;  // "Ch {}"
    std::string long_form;
};

// Both forms come from the same test, so they cannot disagree. Wired channel 5 gives "Ch 5" and
// "MIDI channel 5"; without a wired channel both say that there is none yet.
ChannelTexts channel_texts(Lang lang, const part_map::PartRoute& part) {
    if (part.wired_channel) {
        const auto n = std::to_string(*part.wired_channel);
        return {tr_fmt_in(lang, "Ch {}", {n}), tr_fmt_in(lang, "MIDI channel {}", {n})};
    }
    return {std::string(tr_in(lang, "Ch –")), std::string(tr_in(lang, "Channel assigned when the score compiles"))};
}

void general_midi_route(Lang lang, const part_map::PartRoute& part, const ChannelTexts& ch, TrackRoute& route,
                        std::vector<std::string>& lines) {
    // A program that is missing or only blanks becomes "Default", so the texts below never end in
    // an empty name. Other names lose their outer blanks.
    std::string program = part.score_program && !base::is_blank(*part.score_program)
                              ? std::string(base::trim(*part.score_program))
                              : std::string(tr_in(lang, "Default"));
    lines.push_back(joined(tr_fmt_in(lang, "General MIDI · {}", {program}), ch.long_form));
    route.chip_steps = {{"GM · " + program, false}, {"GM", false}};
    route.channel_steps = {"GM · " + ch.label, ch.label};
}

void dedicated_route(Lang lang, const part_map::sound::Dedicated& sound, const part_map::PartRoute& part,
                     const ChannelTexts& ch, TrackRoute& route, std::vector<std::string>& lines) {
    if (part.wired_channel) {
        lines.push_back(tr_fmt_in(lang, "{} · {} · MIDI channel {} (score channel)",
                                  {sound.product, sound.format, std::to_string(*part.wired_channel)}));
    } else {
        lines.push_back(joined(joined(sound.product, sound.format), ch.long_form));
    }
    // The full step may be elided, so a long product name is cut rather than dropped. The format
    // stands first here, the reverse of the detail line.
    route.chip_steps = {{joined(sound.format, sound.product), true}, {sound.format, false}};
    route.channel_steps = {ch.label};
}

// The first summary with this number that is not parked, or null. The pointer leads into the
// caller's span and lives no longer than its data.
const part_map::BankSummary* live_summary(std::span<const part_map::BankSummary> banks, std::uint16_t number) {
    const auto found =
        std::ranges::find_if(banks, [&](const part_map::BankSummary& b) { return b.number == number && !b.parked; });
    return found == banks.end() ? nullptr : &*found;
}

void bank_route(Lang lang, const part_map::sound::Bank& sound, const part_map::PartRoute& part,
                std::span<const part_map::BankSummary> banks, const ChannelTexts& ch, TrackRoute& route,
                std::vector<std::string>& lines) {
    // Number 0 stands for the shared rack, which has no number or name to show and so takes fixed
    // texts throughout.
    const bool numbered = sound.number != 0;
    const std::string label = numbered ? quova_app_wiring::bank_label(lang, sound.number, sound.name)
                                       : std::string(tr_in(lang, "Shared rack"));
    // One live summary with this number and a shared output is enough. A parked bank with the same
    // number does not count, and a shared rack is never marked as shared.
    const bool shared = numbered && std::ranges::any_of(banks, [&](const part_map::BankSummary& b) {
                            return b.number == sound.number && !b.parked && b.shared_output;
                        });
    const auto* summary = live_summary(banks, sound.number);
    // Without a live summary the admission is unknown and the route is not called advanced.
    route.advanced = summary && summary->admission != "curated";

    std::string first = joined(joined(label, sound.product), ch.long_form);
    // A shared output takes precedence: the part's own output is named only when the bank does not
    // share one.
    if (shared) {
        first = joined(first, tr_in(lang, "Shared main output"));
    } else if (part.output) {
        first = joined(first, tr_fmt_in(lang, "Output {}", {*part.output}));
    }
    lines.push_back(std::move(first));

    const std::string short_name = numbered ? "B" + std::to_string(sound.number) : std::string(tr_in(lang, "Rack"));
    // From here the steps get shorter. A named bank 2 offers label and product, the label, the
    // label without its name, then "B2". An unnamed bank skips the third, which would only repeat
    // its label.
    std::vector<std::string> steps{joined(label, sound.product)};
    if (!numbered) {
        steps.push_back(label);
        steps.push_back(short_name);
    } else if (sound.name) {
        steps.push_back(label);
        steps.push_back(quova_app_wiring::bank_label(lang, sound.number, std::nullopt));
        steps.push_back(short_name);
    } else {
        steps.push_back(label);
        steps.push_back(short_name);
    }
    // The suffix goes on every step, so even the shortest chip still tells that the output is
    // shared, as in "B2 · shared".
    for (auto& step : steps) {
        route.chip_steps.push_back({shared ? tr_fmt_in(lang, "{} · shared", {step}) : step, false});
    }
    // For bank 2 on channel 5 this is "B2 · Ch 5". A shared bank puts a longer step with the
    // suffix before it, and the bare "Ch 5" ends both ladders.
    const std::string short_channel = joined(short_name, ch.label);
    if (shared) {
        route.channel_steps = {tr_fmt_in(lang, "{} · shared", {short_channel}), short_channel, ch.label};
    } else {
        route.channel_steps = {short_channel, ch.label};
    }
    route.bank_colour = quova_app_wiring::bank_color(sound.number);
    route.bank_number = sound.number;
}

/// The bank named in issue lines.
std::string issue_bank_text(Lang lang, const part_map::PartRoute& part) {
    if (const auto* bank = std::get_if<part_map::sound::Bank>(&part.sound); bank && bank->number != 0) {
        return quova_app_wiring::bank_label(lang, bank->number, bank->name);
    }
    return std::string(tr_in(lang, "Shared rack"));
}

void add_issue_lines(Lang lang, const part_map::PartRoute& part, TrackRoute& route, std::vector<std::string>& lines) {
    // This local hides the function of the same name within this body.
    const bool bank_route = std::holds_alternative<part_map::sound::Bank>(part.sound);
    const std::string bank = issue_bank_text(lang, part);
    const std::string wired = part.wired_channel ? std::to_string(*part.wired_channel) : std::string();
    for (const auto& issue : part.issues) {
        if (const auto* mismatch = std::get_if<part_map::issue::Mismatch>(&issue)) {
            // There is one badge but one line per mismatch, so with several mismatches the badge
            // keeps the last score channel.
            route.score_channel_badge = std::to_string(mismatch->score);
            lines.push_back(tr_fmt_in(lang, "Score channel {} → wired to {} Ch {}",
                                      {std::to_string(mismatch->score), bank, std::to_string(mismatch->wired)}));
        } else if (const auto* clash = std::get_if<part_map::issue::Clash>(&issue)) {
            route.channel_clash = true;
            lines.push_back(tr_fmt_in(lang, "Ch {} is also used by {} in {} — this bank is not playing.",
                                      {wired, clash->with, bank}));
        } else if (std::holds_alternative<part_map::issue::Faulted>(issue) && bank_route) {
            // Only the flag is set here. The line has to wait until the loop ends, because a clash
            // later in the list would suppress it.
            route.validation_failed = true;
        }
    }
    // A clash line already says that the bank is not playing, so the failure gets no second line,
    // though its flag stays set.
    if (route.validation_failed && !route.channel_clash) {
        lines.emplace_back(tr_in(lang, "This bank failed validation and is not playing"));
    }
    if (route.advanced) {
        lines.emplace_back(tr_in(lang, "Advanced bank — this plug-in is not on Quova's curated bank list."));
    }
}

// Taking the larger width keeps room for a text wider than "16", where a fixed width would cut it.
float measured_badge(const std::optional<std::string>& badge, const MeasureText& measure) {
    if (!badge) {
        return 0;
    }
    return std::max(measure(*badge), measure("16"));
}

}  // namespace

// Each width is pushed in ladder order, so index i of a width list belongs to step i of its
// ladder. Both functions must hold a target, since calling an empty std::function throws.
RouteMetrics RouteMetrics::measure(const TrackRoute& route, const MeasureText& at10, const MeasureText& at9) {
    RouteMetrics m;
    for (const auto& step : route.chip_steps) {
        m.chip_widths.push_back(at10(step.text));
    }
    for (const auto& step : route.channel_steps) {
        m.channel_widths.push_back(at9(step));
    }
    m.channel_label_width = at10(route.channel_label);
    m.badge_width = measured_badge(route.score_channel_badge, at10);
    m.badge_width_small = measured_badge(route.score_channel_badge, at9);
    return m;
}

TrackRoute track_route(Lang lang, const part_map::PartRoute& part, std::span<const part_map::BankSummary> banks) {
    TrackRoute route;
    const ChannelTexts ch = channel_texts(lang, part);
    route.channel_label = ch.label;
    std::vector<std::string> lines;
    if (const auto* dedicated = std::get_if<part_map::sound::Dedicated>(&part.sound)) {
        dedicated_route(lang, *dedicated, part, ch, route, lines);
    } else if (const auto* bank = std::get_if<part_map::sound::Bank>(&part.sound)) {
        bank_route(lang, *bank, part, banks, ch, route, lines);
    } else {
        general_midi_route(lang, part, ch, route, lines);
    }
    // This must follow the builder, because bank_route sets the advanced flag that is read here.
    add_issue_lines(lang, part, route, lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The break goes before each line but the first, so the detail has no trailing newline.
        if (i) {
            route.detail += '\n';
        }
        route.detail += lines[i];
    }
    return route;
}

}  // namespace quova_app_views_instruments::track_sound_identity
