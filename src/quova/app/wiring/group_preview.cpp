/*
 * Plans how a selection of parts joins a bank, and words that plan for the user, without changing
 * the state. `group_preview` first splits the parts into skipped and joining ones, then deals the
 * joining ones into chunks, one per bank instance, with `group_channels` choosing the channels in
 * each. The texts, the summary and the list of ops are all read from the finished preview. The
 * size functions decide whether a template's state still fits the session, and
 * `abandoned_group_notice` names the parts of ops that were not carried out.
 */
#include "quova/app/wiring/group_preview.h"

#include <algorithm>
#include <limits>
#include <set>

#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/app/wiring/planner.h"
#include "quova/app/wiring/planner_context.h"
#include "quova/app/wiring/state_size.h"

namespace quova_app_wiring {

using quova_app_support::i18n::tr_fmt_in;
using Kind = WiringRefusal::Kind;

namespace {

std::string channel_text(Lang lang, std::uint8_t channel) {
    return tr_fmt_in(lang, "Ch {}", {std::to_string(channel)});
}

std::string joined(std::span<const std::string> items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        // The separator depends on the text so far, not on the position, so empty items at the
        // front leave no stray separator.
        if (!out.empty()) {
            out += separator;
        }
        out += item;
    }
    return out;
}

std::size_t free_channel_count(const UsedChannels& used) {
    return static_cast<std::size_t>(std::ranges::count(used, false));
}

/// Every bank number a loaded or parked bank uses.
std::set<std::uint16_t> taken_bank_numbers(const WiringState& state) {
    std::set<std::uint16_t> taken;
    for (const auto list : {state.racks, state.parked}) {
        for (const auto& rack : list) {
            if (rack.bank) {
                taken.insert(rack.bank->number);
            }
        }
    }
    return taken;
}

}  // namespace

// In English a line reads like "Flute → Bank 2 · Ch 3", with the replaced instrument added at the
// end if there is one.
std::string GroupLine::text(Lang lang) const {
    std::string out = part_name + " → " + chunk_label + " · " + channel_text(lang, channel);
    if (replaces_dedicated) {
        out += " · " + tr_fmt_in(lang, "Replaces {} (dedicated)", {*replaces_dedicated});
    }
    return out;
}

std::string GroupChunk::range(Lang lang) const {
    std::string span;
    // `minmax` needs at least one element, so without channels the span stays empty. Only the ends
    // are shown: channels 1, 3 and 7 read "Ch 1–7".
    if (!channels.empty()) {
        const auto [low, high] = std::ranges::minmax(channels);
        span = low == high ? channel_text(lang, low)
                           : tr_fmt_in(lang, "Ch {}–{}", {std::to_string(low), std::to_string(high)});
    }
    return tr_fmt_in(lang, "{} ({})", {label, span});
}

// Keeps the order of the chunks, so an op that fills the existing bank comes before those that
// open new instances.
std::vector<WiringOp> GroupPreview::ops() const {
    std::vector<WiringOp> out;
    out.reserve(chunks.size());
    for (const auto& chunk : chunks) {
        out.push_back(chunk.op);
    }
    return out;
}

std::optional<std::string> GroupPreview::split_summary(Lang lang) const {
    // A single chunk means nothing was split. Twenty parts without score channels, sent to a new
    // bank while numbers 1 and 2 are free, give "20 parts need 2 instances: Bank 1 (Ch 1–16), Bank
    // 2 (Ch 1–4)".
    if (chunks.size() <= 1) {
        return std::nullopt;
    }
    std::vector<std::string> ranges;
    ranges.reserve(chunks.size());
    for (const auto& chunk : chunks) {
        ranges.push_back(chunk.range(lang));
    }
    return tr_fmt_in(lang, "{} parts need {} instances: {}",
                     {std::to_string(lines.size()), std::to_string(chunks.size()), joined(ranges, ", ")});
}

std::vector<std::string> GroupPreview::replaced_dedicated(Lang lang) const {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        if (line.replaces_dedicated) {
            out.push_back(tr_fmt_in(lang, "{} · {}", {line.part_name, *line.replaces_dedicated}));
        }
    }
    return out;
}

// Works in two passes, so that a part without a wish cannot take a channel that a later part asks
// for. With nothing used, the wishes none, 1, 1 first give the second part channel 1; then the
// first part gets 2 and the third gets 3. The result follows the order of `wanted`. `used` is a
// copy, so the caller's flags stay as they were.
std::optional<std::vector<std::uint8_t>> group_channels(UsedChannels used,
                                                        std::span<const std::optional<std::uint8_t>> wanted) {
    std::vector<std::optional<std::uint8_t>> chosen(wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const auto channel = wanted[i];
        // The range test comes before the lookup because a wish of 0 or above 16 would index
        // outside the flags.
        if (channel && *channel >= 1 && *channel <= kBankChannels && !used[*channel - 1]) {
            chosen[i] = channel;
            used[*channel - 1] = true;
        }
    }
    std::vector<std::uint8_t> out;
    for (auto& channel : chosen) {
        if (!channel) {
            const auto lowest = std::ranges::find(used, false);
            if (lowest == used.end()) {
                return std::nullopt;
            }
            *lowest = true;
            channel = static_cast<std::uint8_t>(lowest - used.begin() + 1);
        }
        out.push_back(*channel);
    }
    return out;
}

GroupPreview group_preview(Lang lang, const WiringState& state, const Catalog& catalog, std::vector<std::size_t> parts,
                           const BankTarget& target) {
    // `std::unique` drops only neighbouring duplicates, so sorting must come first. It also makes
    // the chunks fill in order of part index. Indices beyond the score are removed before anything
    // looks them up.
    std::ranges::sort(parts);
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    std::erase_if(parts, [&](std::size_t part) { return part >= state.parts.size(); });

    GroupPreview preview;
    const InstrumentRack* bank = nullptr;
    if (const auto* existing = std::get_if<BankTarget::Existing>(&target.value)) {
        bank = active_bank(state, existing->bank);
        // If the target bank is no longer active, the preview comes back empty, without any
        // skipped entries.
        if (bank == nullptr) {
            return preview;
        }
    }
    const std::string target_label = bank ? rack_bank_label(lang, *bank) : std::string();

    struct Joining {
        std::size_t part;
        std::optional<std::string> replaces;
    };
    std::vector<Joining> joining;
    for (const std::size_t part : parts) {
        const std::string& name = state.parts[part].name;
        const InstrumentRack* now = rack_playing(state, part);
        // Asked first, so a frozen part already in the target bank is reported as being there and
        // not as frozen. The test compares pointers, so both lookups must give the same rack
        // object in `state`.
        if (bank != nullptr && now == bank) {
            preview.skipped.emplace_back(name, tr_fmt_in(lang, "Already in {}", {target_label}));
        } else if (state.is_frozen(part)) {
            preview.skipped.emplace_back(name, planning::refusal(Kind::PartFrozen, name).message_in(lang));
        } else if (now != nullptr && !now->has_dedicated_shape()) {
            preview.skipped.emplace_back(
                name, planning::refusal(Kind::RemoveFirst, name, rack_bank_label(lang, *now)).message_in(lang));
        } else {
            std::optional<std::string> replaces;
            // A part reaching this point is played by nothing or by a dedicated instrument; only
            // the latter leaves a name to report as replaced.
            if (now != nullptr) {
                replaces = quova_app_racks_part_map::rack_product_name(*now, catalog);
            }
            joining.push_back({part, std::move(replaces)});
        }
    }

    // Overflow instances use the target bank's own plug-in, or the one asked for. `std::get`
    // relies on a target that is not `Existing` being `New`, and throws otherwise.
    const BankTarget further{BankTarget::New{bank ? NewBankPlugin::from_rack(*bank, catalog)
                                                  : std::get<BankTarget::New>(target.value).plugin}};
    std::set<std::uint16_t> taken = taken_bank_numbers(state);
    std::uint16_t next_number = 1;
    std::size_t placed = 0;
    // `placed` counts the joining parts that already have a chunk. Each round has room for at
    // least one more, so the loop moves on or breaks out.
    while (placed < joining.size()) {
        UsedChannels used{};
        std::string label;
        BankTarget chunk_target = further;
        std::size_t room = kBankChannels;
        // The target bank can take only the first chunk. With 14 of its channels used and five
        // parts joining, two go there and three to a new instance.
        if (bank != nullptr && preview.chunks.empty() && placed == 0 && free_channel_count(used_channels(*bank)) > 0) {
            used = used_channels(*bank);
            room = free_channel_count(used);
            label = target_label;
            chunk_target = target;
        } else {
            // A full target bank gives no chunk of its own: every part goes to new instances.
            while (next_number < std::numeric_limits<std::uint16_t>::max() && taken.contains(next_number)) {
                ++next_number;
            }
            // The search also stops at 65535, so the number has to be tested again. If that one is
            // taken as well, planning ends with the remaining parts in no chunk.
            if (taken.contains(next_number)) {
                break;
            }
            // Marked at once, so that the next new instance in this preview gets another number.
            taken.insert(next_number);
            label = bank_label(lang, next_number, std::nullopt);
        }
        const std::size_t count = std::min(room, joining.size() - placed);
        std::vector<std::size_t> chunk_parts;
        std::vector<std::optional<std::uint8_t>> wanted;
        for (std::size_t i = placed; i < placed + count; ++i) {
            chunk_parts.push_back(joining[i].part);
            wanted.push_back(state.parts[joining[i].part].score_channel);
        }
        const auto channels = group_channels(used, wanted);
        // `count` is at most the number of free flags in `used`, so the channels suffice here.
        if (!channels) {
            break;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const Joining& join = joining[placed + i];
            preview.lines.push_back({state.parts[join.part].name, label, join.replaces, (*channels)[i]});
        }
        // The op is given just the parts and the target; the channels and the new bank's number
        // stay in the preview for display.
        preview.chunks.push_back({label, *channels, op::Group{std::move(chunk_parts), std::move(chunk_target)}});
        placed += count;
    }
    return preview;
}

std::uint64_t session_state_bytes(const WiringState& state, std::span<const std::size_t> parts) {
    std::uint64_t total = 0;
    const auto add = [&](std::uint64_t bytes) {
        // Stops at the largest value instead of wrapping, since a wrapped total would look small
        // and pass the limit check.
        total = bytes > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                          : total + bytes;
    };
    // The shape is tested before `members.front()` is read, which relies on a dedicated rack
    // having a member.
    for (const auto& rack : state.racks) {
        // The template replaces the dedicated instruments of the parts it takes.
        const bool replaced =
            rack.has_dedicated_shape() && std::ranges::find(parts, rack.members.front().part_index) != parts.end();
        if (!replaced) {
            add(rack.state.bytes().size());
        }
    }
    // Parked racks count in full, even when their parts are among those the template takes.
    for (const auto& rack : state.parked) {
        add(rack.state.bytes().size());
    }
    return total;
}

std::optional<WiringRefusal> template_state_refusal(Lang lang, const WiringState& state,
                                                    std::span<const std::size_t> parts, std::uint64_t template_bytes) {
    std::uint64_t limit = 0;
    // Checked first, so a template that breaks both limits is refused with its own limit and not
    // the session's.
    if (template_bytes > kMaxTemplateStateBytes) {
        limit = kMaxTemplateStateBytes;
    } else {
        const std::uint64_t session = session_state_bytes(state, parts);
        // Testing the session alone first keeps the subtraction from wrapping, and subtracting
        // avoids a sum that could overflow. A total exactly at the limit is accepted.
        if (session > kMaxSessionStateBytes || template_bytes > kMaxSessionStateBytes - session) {
            limit = kMaxSessionStateBytes;
        }
    }
    if (limit == 0) {
        return std::nullopt;
    }
    return planning::refusal(Kind::TemplateStateBudget, state_size(lang, template_bytes), state_size(lang, limit));
}

std::string abandoned_group_notice(Lang lang, const WiringState& state, std::span<const WiringOp> remaining) {
    std::vector<std::string> names;
    const auto name = [&](std::size_t part) {
        // An op may hold an index that the score no longer has; such a part is left out of the
        // list.
        if (part < state.parts.size()) {
            names.push_back(state.parts[part].name);
        }
    };
    for (const auto& op : remaining) {
        std::visit(
            [&](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, op::Group>) {
                    for (const std::size_t part : o.parts) {
                        name(part);
                    }
                } else if constexpr (std::is_same_v<T, op::ApplyTemplate>) {
                    if (o.apply) {
                        for (const auto& assignment : o.apply->assignments) {
                            name(assignment.part);
                        }
                    }
                } else if constexpr (requires { o.part; }) {
                    // Ops with neither a list of parts nor a `part` field add no name, though they
                    // still count in the number of instances.
                    name(o.part);
                }
            },
            op);
    }
    const std::string left_out = joined(names, ", ");
    // The count is of ops, one per instance, not of parts; one op has its own sentence because the
    // wording changes.
    if (remaining.size() == 1) {
        return tr_fmt_in(lang, "1 more bank instance was not created; left out: {}.", {left_out});
    }
    return tr_fmt_in(lang, "{} more bank instances were not created; left out: {}.",
                     {std::to_string(remaining.size()), left_out});
}

}  // namespace quova_app_wiring
