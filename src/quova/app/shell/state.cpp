/*
 * Holds the setters through which mix, freeze, transport, cursor, studio view and part rows change
 * in the shell. A typical setter brings its input into range, returns early when nothing would
 * differ, then stores the value and sets the changed mark or raises a generation counter for those
 * who watch that value. Racks and effects are shared immutable values, replaced whole instead of
 * edited. When new part rows arrive, set_studio_projection works out where each old part went and
 * has mix, switches and effect chains follow it, parking those of parts that left under their
 * voice keys.
 */
#include "quova/app/shell/state.h"

#include "quova/app/shell/part_instruments.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quova/app/racks/voice_keys.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/projection.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/source_retirement.h"

namespace quova_app_shell {

namespace {

// Smallest difference that the scroll, row height, crop and page pan setters count as a change.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

// Shared by gain and pan, with the field chosen by member pointer. A pan of 1.7 is stored as 1,
// and a value that is not finite becomes the fallback.
void set_mix_value(ShellState& s, std::size_t part, float value, float fallback, float lo, float hi,
                   float PartMix::*field) {
    bool finite = std::isfinite(value);
    float v = finite ? std::clamp(value, lo, hi) : fallback;
    // A part beyond the end of the list has the default mix, so the list grows only for a value
    // that differs from it. Setting pan 0 on such a part stores nothing.
    if (part >= s.part_mix.size()) {
        if (!finite || v == fallback) {
            return;
        }
        s.part_mix.resize(part + 1);
    }
    if (s.part_mix[part].*field == v) {
        return;
    }
    s.part_mix[part].*field = v;
    s.changed = true;
}

// Adds an entry with everything off when the part has none, so it is for writing; controls_at
// reads without growing the list.
TrackControls& controls_of(ShellState& s, std::size_t part) {
    for (auto& e : s.track_controls) {
        if (e.part == part) {
            return e.controls;
        }
    }
    s.track_controls.push_back({part, {}});
    return s.track_controls.back().controls;
}

TrackControls controls_at(const ShellState& s, std::size_t part) {
    for (const auto& e : s.track_controls) {
        if (e.part == part) {
            return e.controls;
        }
    }
    return {};
}

}  // namespace

// ---- track controls

void set_part_gain(ShellState& s, std::size_t part, float gain) {
    set_mix_value(s, part, gain, 1.0f, 0.0f, kMaxPartGain, &PartMix::gain);
}

void set_part_pan(ShellState& s, std::size_t part, float pan) {
    set_mix_value(s, part, pan, 0.0f, -1.0f, 1.0f, &PartMix::pan);
}

bool track_switches_locked(const ShellState& s, std::size_t part) {
    // The parts of a bank that plays through one shared main output are frozen together into that output:
    // while any of them is frozen, or the bank is being frozen, one part's mute or solo would be out of step.
    const auto* rack = rack_routing_part(s, part);
    if (!rack || is_dedicated_rack(*rack) || !rack->bank ||
        rack->bank->output_mode != quova_app_racks::BankOutputMode::SharedMain) {
        return false;
    }
    // The bank is locked from the moment its freeze starts, before any member is marked frozen.
    if (s.freeze_lock == rack->id) {
        return true;
    }
    // Members past the end of part_frozen count as not frozen.
    return std::ranges::any_of(rack->members, [&](const quova_app_racks::RackMemberRoute& m) {
        return m.part_index < s.part_frozen.size() && s.part_frozen[m.part_index];
    });
}

void toggle_track_mute(ShellState& s, std::size_t part) {
    if (track_switches_locked(s, part)) {
        return;
    }
    // Flips the stored switch. Switching it back off leaves an entry with both switches off, which
    // reads the same as no entry.
    controls_of(s, part).mute ^= true;
    s.changed = true;
}

void toggle_track_solo(ShellState& s, std::size_t part) {
    if (track_switches_locked(s, part)) {
        return;
    }
    controls_of(s, part).solo ^= true;
    s.changed = true;
}

void set_part_frozen(ShellState& s, std::size_t part, bool frozen) {
    if (s.part_frozen.size() <= part) {
        s.part_frozen.resize(part + 1, false);
    }
    // Growing the list is not a change in itself: the generation rises only when the part's mark
    // flips, so unfreezing a part never frozen leaves it alone.
    if (s.part_frozen[part] == frozen) {
        return;
    }
    s.part_frozen[part] = frozen;
    ++s.frozen_generation;
}

void set_routed_part_channels(ShellState& s, std::vector<std::optional<std::uint8_t>> channels) {
    if (channels == s.routed_part_channels) {
        return;
    }
    s.routed_part_channels = std::move(channels);
    ++s.routed_channels_generation;
}

std::vector<std::size_t> frozen_parts(const ShellState& s) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < s.part_frozen.size(); ++i) {
        if (s.part_frozen[i]) {
            out.push_back(i);
        }
    }
    return out;
}

std::vector<std::uint8_t> frozen_marks(const ShellState& s, std::size_t parts) {
    // The answer has one mark for each of the requested parts, whatever the length of part_frozen;
    // parts it does not reach get 0.
    std::vector<std::uint8_t> out(parts, 0);
    for (std::size_t i = 0; i < parts && i < s.part_frozen.size(); ++i) {
        out[i] = s.part_frozen[i] ? 1 : 0;
    }
    return out;
}

// Success answers the mix that was replaced, which lets a caller undo the change; failure hands
// back the refused mix. Values out of range are refused, not clamped: a pan of 1.2 fails here,
// while set_part_pan would store 1.
base::Result<RackReturnMix, RackReturnMix> set_rack_return_mix(ShellState& s, quova_app_racks::RackId rack,
                                                               quova_app_racks::RackReturnId id,
                                                               const RackReturnMix& mix) {
    const bool in_range = std::isfinite(mix.gain) && mix.gain >= 0 && mix.gain <= quova_app_racks::kMaxStripGain &&
                          std::isfinite(mix.pan) && std::abs(mix.pan) <= 1;
    if (!in_range) {
        return base::fail(mix);
    }
    const auto holder = std::ranges::find(*s.racks, rack, &quova_app_racks::InstrumentRack::id);
    if (holder == s.racks->end()) {
        return base::fail(mix);
    }
    const auto ret = std::ranges::find(holder->returns, id, &quova_app_racks::RackReturnRoute::id);
    if (ret == holder->returns.end()) {
        return base::fail(mix);
    }
    const RackReturnMix previous{ret->gain, ret->pan, ret->mute, ret->solo};
    // An equal mix succeeds without a new rack list or generation.
    if (previous == mix) {
        return previous;
    }
    auto racks = *s.racks;
    // The iterators point into the old, shared list, so they serve only as offsets to find the
    // same return in the copy.
    auto& route = racks[std::size_t(holder - s.racks->begin())].returns[std::size_t(ret - holder->returns.begin())];
    route.gain = mix.gain;
    route.pan = mix.pan;
    route.mute = mix.mute;
    route.solo = mix.solo;
    s.racks = std::make_shared<const RackList>(std::move(racks));
    ++s.rack_generation;
    return previous;
}

void update_rack_return_meters(ShellState& s, std::vector<RackReturnPeak> peaks, float dt) {
    auto key = [](const RackReturnPeak& p) { return std::pair(p.rack, p.return_id); };
    // Sorted by rack and return id, the key the binary search below relies on.
    std::ranges::sort(peaks, {}, key);
    // When the counter wraps to 0, the old entries are dropped and counting restarts at 1, so a
    // stale epoch cannot pass for a current one.
    if (++s.meter_epoch == 0) {
        s.rack_return_meters.clear();
        s.meter_epoch = 1;
    }
    std::size_t visited = 0;
    for (const auto& rack : *s.racks) {
        for (const auto& ret : rack.returns) {
            // The break leaves only the inner loop, but the count runs on across racks, so later
            // racks stop at their first return. Returns past the limit get no epoch and lose their
            // meter below.
            if (visited++ >= kMaxMeteredReturns) {
                break;
            }
            const auto wanted = std::pair(rack.id, ret.id);
            const auto peak = std::ranges::lower_bound(peaks, wanted, {}, key);
            const bool found = peak != peaks.end() && key(*peak) == wanted;
            // A return without a peak is still updated, with 0, so its meter does not stay at the
            // last level it was given.
            auto& entry = s.rack_return_meters.try_emplace(wanted).first->second;
            entry.left.update(found ? peak->left : 0.0f, dt);
            entry.right.update(found ? peak->right : 0.0f, dt);
            entry.epoch = s.meter_epoch;
        }
    }
    // Entries not stamped in this pass belong to returns that are gone or beyond the limit.
    std::erase_if(s.rack_return_meters, [&](const auto& e) { return e.second.epoch != s.meter_epoch; });
}

// ---- transport

void set_transport(ShellState& s, Transport state) {
    if (state == s.transport) {
        return;
    }
    s.transport = state;
    ++s.transport_generation;
    s.history_notice.reset();
    s.cached_transport_text.reset();
    s.changed = true;
}

void rewind_playhead(ShellState& s) {
    // Tested before the fields are reset. Stopped at beat 12 raises both generations although the
    // transport stays the same; stopped at beat 0 raises neither.
    if (s.transport != Transport::Stopped || s.playhead_beats != 0) {
        ++s.transport_generation;
        ++s.playhead_generation;
    }
    if (s.transport != Transport::Stopped) {
        s.transport = Transport::Stopped;
        s.cached_transport_text.reset();
        s.changed = true;
    }
    if (s.cursor_tick != 0 || s.cursor_beats != 0 || !s.cursor_highlights.empty()) {
        s.playhead_beats = s.cursor_beats = 0;
        s.cursor_tick = 0;
        s.cursor_highlights.clear();
        s.changed = true;
    }
    // Read before it is cleared below: a view change sets the changed mark even when there is no
    // vertical pan to undo.
    bool view_changed = s.page_view_changed;
    s.page_user_scrolled = false;
    s.page_view_changed = false;
    if (std::abs(s.page_pan_y) > kEpsilon) {
        s.page_pan_y = 0;
        s.changed = true;
    } else if (view_changed) {
        s.changed = true;
    }
}

void stop_at_natural_end(ShellState& s) {
    if (s.transport != Transport::Stopped) {
        s.transport = Transport::Stopped;
        ++s.transport_generation;
        s.history_notice.reset();
        s.cached_transport_text.reset();
        s.changed = true;
    }
    // Taken after the generation was raised, so the mark matches only until the next transport
    // change. If playback had already stopped, the current generation is marked.
    s.natural_end_stop = s.transport_generation;
}

void set_current_page(ShellState& s, std::uint32_t page) {
    if (s.current_page != page) {
        s.current_page = page;
        s.changed = true;
    }
    // The one-time request is used up here, and it sets the changed mark even when the page stays
    // the same.
    if (std::exchange(s.reveal_cursor_once, false)) {
        s.changed = true;
    }
}

void set_playback_cursor(ShellState& s, std::uint64_t tick, std::vector<ElementIdentity> highlights, double beats) {
    // A position that is negative or not finite becomes beat 0 before the comparison, so repeating
    // such input changes nothing.
    if (!std::isfinite(beats) || beats < 0) {
        beats = 0;
    }
    if (tick == s.cursor_tick && beats == s.cursor_beats && highlights == s.cursor_highlights) {
        return;
    }
    s.playhead_beats = s.cursor_beats = beats;
    s.cursor_tick = tick;
    s.cursor_highlights = std::move(highlights);
    s.changed = true;
}

// ---- studio view

void StudioViewMut::set_part_row_height(std::string key, float height) {
    // Heights are kept between 48 and 220: 300 is stored as 220, and a value that is not finite
    // becomes 64.
    float h = std::isfinite(height) ? std::clamp(height, 48.0f, 220.0f) : 64.0f;
    auto& rows = s_.studio_view.row_heights;
    for (auto& [k, v] : rows) {
        if (k != key) {
            continue;
        }
        if (std::abs(v - h) > kEpsilon) {
            v = h;
            s_.changed = true;
        }
        return;
    }
    // A first height is stored even when it equals the 64 fallback, unlike a full crop in
    // set_lane_row_crop.
    rows.emplace_back(std::move(key), h);
    s_.changed = true;
}

void StudioViewMut::set_lane_row_crop(std::string_view key, float crop) {
    float c = std::isfinite(crop) ? std::clamp(crop, 0.25f, 1.0f) : 1.0f;
    auto& crops = s_.studio_view.lane_crops;
    for (auto& [k, v] : crops) {
        if (k != key) {
            continue;
        }
        if (std::abs(v - c) > kEpsilon) {
            v = c;
            s_.changed = true;
        }
        return;
    }
    // A lane without an entry is uncropped, so a crop of 1 is not worth a new entry. An existing
    // entry set back to 1 stays in the list.
    if (c < 1.0f) {
        crops.emplace_back(std::string(key), c);
        s_.changed = true;
    }
}

void StudioViewMut::set_vertical_scroll_px(float px) {
    float v = std::isfinite(px) ? std::clamp(px, 0.0f, 1'000'000.0f) : 0.0f;
    if (std::abs(v - s_.studio_view.vertical_scroll_px) > kEpsilon) {
        s_.studio_view.vertical_scroll_px = v;
        s_.changed = true;
    }
}

// ---- projection

std::vector<std::optional<std::string>> part_voice_keys(const std::vector<PartRow>& rows) {
    std::vector<std::optional<std::string>> keys;
    keys.reserve(rows.size());
    for (const auto& r : rows) {
        // A row without a key still takes its place, so that the index in the answer remains the
        // part index.
        keys.push_back(r.voice_key);
    }
    return keys;
}

ShellState from_part_rows(std::vector<PartRow> rows, std::uint64_t revision) {
    // The shell will hand large source values to the retirement service: it is started before they exist.
    quova_app_support::source_retirement::prestart_source_retirement_service();
    ShellState s;
    s.parts = std::move(rows);
    s.projection_revision = revision;
    return s;
}

namespace {

// The part chains follow the parts like their mix: a new graph only when a chain moved, without the empty
// chains of the last parts.
void install_part_chains(ShellState& s, std::vector<quova_audio::fx::EffectChain> chains) {
    // Only the tail is trimmed, since a chain's position is its part index: chains A, empty, B,
    // empty become A, empty, B. Without the trim, a mere change in the number of parts could look
    // like a changed graph.
    while (!chains.empty() && chains.back().empty()) {
        chains.pop_back();
    }
    if (chains == s.effects->parts) {
        return;
    }
    // The master chain is carried over as it was; only the part chains are new.
    s.effects = std::make_shared<const quova_audio::fx::EffectGraphConfig>(
        quova_audio::fx::EffectGraphConfig{std::move(chains), s.effects->master});
    ++s.effects_generation;
}

// The per-part state rebuilt for the new part indices: each old part's settings and effect chain follow it,
// those of a part that left wait under its voice key, and a part that arrives takes what waits under its key.
void carry_part_state(ShellState& s, const std::vector<PartRow>& old_rows,
                      const std::vector<std::optional<std::size_t>>& remap) {
    std::size_t n = s.parts.size();
    std::vector<PartMix> mix(n);
    std::vector<TrackControls> controls(n);
    std::vector<quova_audio::fx::EffectChain> chains(n);
    // A copy, because the graph is shared and const; the chains can then be moved out one by one.
    auto old_chains = s.effects->parts;
    std::vector<bool> claimed(n, false);
    for (std::size_t j = 0; j < old_rows.size(); ++j) {
        PartMix m = j < s.part_mix.size() ? s.part_mix[j] : PartMix{};
        TrackControls c = controls_at(s, j);
        auto chain = j < old_chains.size() ? std::move(old_chains[j]) : quova_audio::fx::EffectChain{};
        // An old part that the map does not reach is treated like one that left.
        std::optional<std::size_t> k = j < remap.size() ? remap[j] : std::nullopt;
        if (k && *k < n) {
            mix[*k] = m;
            controls[*k] = c;
            chains[*k] = std::move(chain);
            claimed[*k] = true;
            continue;
        }
        // A part with the default mix, no switches and no effects has nothing to wait for, and one
        // without a voice key could not be found again. Neither is parked.
        bool worth_keeping = m != PartMix{} || c.mute || c.solo || !chain.empty();
        if (worth_keeping && old_rows[j].voice_key) {
            const std::string& key = *old_rows[j].voice_key;
            // One entry for each key: the newer state replaces the older and goes to the back,
            // which keeps the list ordered from oldest to newest.
            std::erase_if(s.parked_parts, [&](const ParkedPartState& p) { return p.voice_key == key; });
            s.parked_parts.push_back({key, std::move(chain), m.gain, m.pan, c.mute, c.solo});
        }
    }
    // The oldest entries make room: with two more than the limit, the first two are dropped.
    if (s.parked_parts.size() > kMaxParkedParts) {
        s.parked_parts.erase(s.parked_parts.begin(),
                             s.parked_parts.begin() + std::ptrdiff_t(s.parked_parts.size() - kMaxParkedParts));
    }
    auto new_keys = part_voice_keys(s.parts);
    bool single = quova_app_racks::voice_keys::single_default(part_voice_keys(old_rows));
    for (std::size_t k = 0; k < n; ++k) {
        // A part that an old one moved to keeps those settings; only parts that nobody claimed
        // look among the parked.
        if (claimed[k]) {
            continue;
        }
        for (auto it = s.parked_parts.begin(); it != s.parked_parts.end(); ++it) {
            auto r = quova_app_racks::voice_keys::resolve_key(it->voice_key, new_keys, single);
            auto* m = std::get_if<quova_app_racks::voice_keys::Matched>(&r);
            // The parked key is resolved against all new keys, and the entry is taken only if it
            // leads to this very part.
            if (!m || m->index != k) {
                continue;
            }
            mix[k] = {it->gain, it->pan};
            controls[k] = {it->mute, it->solo};
            chains[k] = std::move(it->chain);
            // Erasing ends the use of the iterator, hence the break; it also means a parked state
            // is handed out once.
            s.parked_parts.erase(it);
            break;
        }
    }
    s.part_mix = std::move(mix);
    s.track_controls.clear();
    for (std::size_t k = 0; k < n; ++k) {
        // Only parts with a switch on get an entry, as controls_at answers all off for the others.
        if (controls[k].mute || controls[k].solo) {
            s.track_controls.push_back({k, controls[k]});
        }
    }
    install_part_chains(s, std::move(chains));
}

}  // namespace

void set_studio_projection(ShellState& s, std::vector<PartRow> rows, std::uint64_t revision) {
    // Both must match: the same rows at a new revision still publish a new map and generation.
    if (revision == s.projection_revision && rows == s.parts) {
        return;
    }
    std::vector<PartRow> old_rows = std::move(s.parts);
    // The new rows go in before the racks are reconciled, because that call receives the old rows
    // separately and finds the new ones in the shell.
    s.parts = std::move(rows);
    // The racks re-attach their members by the same voice keys, and may refuse (then the parts keep their
    // places); without racks the parts' own map decides.
    auto map = quova_app_racks::voice_keys::part_index_map(part_voice_keys(old_rows), part_voice_keys(s.parts));
    const bool racks_followed = reconcile_rack_wiring(s, old_rows).has_value();
    std::vector<std::optional<std::size_t>> remap;
    if (map && racks_followed) {
        remap = *map;
        // The row counts are compared as well: when a part is added behind unchanged ones, nothing
        // moves, yet the new part may have state waiting under its key and must pass through
        // carry_part_state.
        bool identity = remap.size() == old_rows.size() && old_rows.size() == s.parts.size();
        for (std::size_t j = 0; identity && j < remap.size(); ++j) {
            identity = remap[j] == j;
        }
        if (!identity) {
            carry_part_state(s, old_rows, remap);
        }
    } else {
        // Parts keep their index as far as it still exists: with four old rows and three new ones
        // the map is 0, 1, 2, none. Mix, switches and chains are left where they are.
        for (std::size_t j = 0; j < old_rows.size(); ++j) {
            remap.push_back(j < s.parts.size() ? std::optional(j) : std::nullopt);
        }
    }
    // Published on both paths, even when no part moved, and the generation rises with it so that a
    // reader can tell a new map from one it has already applied.
    s.part_remap = std::move(remap);
    ++s.part_remap_generation;
    s.projection_revision = revision;
    s.changed = true;
}

}  // namespace quova_app_shell
