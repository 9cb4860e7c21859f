/*
 * Keeps frozen audio in two maps, parts and racks, each with a running byte total and a revision.
 * A total is always worked out as the old total minus the entry being replaced plus the new one,
 * with arithmetic that saturates instead of wrapping, and then held against the budget. Neither
 * store sees the other's total, so the caller passes it in as other_bytes. Part installs check
 * their own store again, while rack installs rely on an earlier check_install. The route hash at
 * the end decides whether a frozen rack can follow an edited one.
 */
#include "quova/app/freeze/freeze_store.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <variant>

#include "base/fnv1a.h"
#include "quova/app/racks/plugin_state.h"

namespace quova_app_freeze {

namespace {

// Saturated sums stop at this value, which lies above the 2 GiB budget, so an overflow ends as a
// refusal and not as a small wrapped total.
constexpr std::size_t kLargest = std::numeric_limits<std::size_t>::max();
// A sample count at or above this costs more bytes than a word can count.
constexpr std::uint64_t kUncountableSamples = std::uint64_t{1} << 62;

std::size_t add(std::size_t a, std::size_t b) {
    // The test is written as a subtraction because a + b could already have wrapped.
    return a > kLargest - b ? kLargest : a + b;
}

std::size_t subtract(std::size_t a, std::size_t b) {
    // Stops at zero, since an unsigned wrap would turn the total into a huge number and block
    // later freezes.
    return a < b ? 0 : a - b;
}

std::size_t sample_bytes(std::uint64_t samples) {
    // 2^62 samples times 4 is 2^64, one more than 64 bits can hold. The second test gives the
    // tighter limit where size_t is narrower.
    if (samples >= kUncountableSamples || samples > kLargest / 4) {
        return kLargest;
    }
    return static_cast<std::size_t>(samples) * 4;
}

base::Result<std::size_t, FrozenPcmBudgetExceeded> within_budget(std::size_t total, std::size_t budget) {
    // A total equal to the budget still passes; the error carries the whole total, not only the
    // new bytes.
    if (total > budget) {
        return base::fail(FrozenPcmBudgetExceeded{total, budget});
    }
    return total;
}

bool same_destination(const quova_audio::frozen_rack::FrozenRackOutput& a,
                      const quova_audio::frozen_rack::FrozenRackOutput& b) {
    using quova_audio::frozen_rack::FrozenPartDestination;
    using quova_audio::frozen_rack::FrozenReturnDestination;
    // Comparing the alternatives first is what lets the std::get calls below run on b without
    // throwing.
    if (a.destination.index() != b.destination.index()) {
        return false;
    }
    if (const auto* part = std::get_if<FrozenPartDestination>(&a.destination)) {
        return part->part == std::get<FrozenPartDestination>(b.destination).part;
    }
    const auto& x = std::get<FrozenReturnDestination>(a.destination);
    const auto& y = std::get<FrozenReturnDestination>(b.destination);
    return x.return_id == y.return_id && x.gain == y.gain && x.pan == y.pan && x.mute == y.mute && x.solo == y.solo;
}

// Same rack, rate, channels, length and parts, and output by output the same destination and the very same
// buffer. The set's derived lookup tables follow from these and are not compared.
bool same_artifacts(const quova_audio::frozen_rack::FrozenRackArtifactSet& a,
                    const quova_audio::frozen_rack::FrozenRackArtifactSet& b) {
    // The cheap properties go first, and the equal output counts allow the loop below to index
    // both sets with one i.
    if (a.rack_id() != b.rack_id() || a.sample_rate() != b.sample_rate() || a.channels() != b.channels() ||
        a.frames() != b.frames() || !std::ranges::equal(a.members(), b.members()) ||
        a.outputs().size() != b.outputs().size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.outputs().size(); ++i) {
        const auto& x = a.outputs()[i];
        const auto& y = b.outputs()[i];
        if (!same_destination(x, y) || !x.pcm.same_buffer(y.pcm)) {
            return false;
        }
    }
    return true;
}

void feed_u32(base::Fnv1a64& h, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        // Feeds the lowest byte first whatever the machine's byte order: 0x01020304 goes in as 04
        // 03 02 01. Another order would change the hash.
        std::uint8_t byte = static_cast<std::uint8_t>(value >> (8 * i));
        h.update(std::span<const std::uint8_t>(&byte, 1));
    }
}

void feed_byte(base::Fnv1a64& h, std::uint8_t byte) {
    h.update(std::span<const std::uint8_t>(&byte, 1));
}

}  // namespace

std::string FrozenPcmBudgetExceeded::message() const {
    return "frozen PCM would use " + std::to_string(requested_bytes) + " bytes, exceeding the " +
           std::to_string(budget_bytes) + "-byte session budget";
}

std::size_t accounted_bytes(const quova_audio::shared_pcm::SharedPcm& pcm) {
    return sample_bytes(pcm.capacity());
}

std::size_t accounted_bytes(const quova_audio::frozen_rack::FrozenRackArtifactSet& set) {
    std::size_t total = 0;
    for (const auto& output : set.outputs()) {
        // Each output is charged in full, so a buffer used by two outputs counts twice.
        total = add(total, accounted_bytes(output.pcm));
    }
    return total;
}

// ---- parts

std::uint64_t FrozenStemStore::hash_bytes(std::span<const std::uint8_t> bytes) {
    return quova_app_racks::plugin_state_hash(bytes);
}

std::size_t FrozenStemStore::existing_bytes(std::size_t part) const {
    auto it = entries_.find(part);
    return it == entries_.end() ? 0 : accounted_bytes(it->second.pcm);
}

base::Result<std::size_t, FrozenPcmBudgetExceeded> FrozenStemStore::check_allocated_bytes(
    std::size_t part, std::size_t new_bytes, std::size_t other_bytes) const {
    // The part's present audio is taken off first because it would be replaced. With 100 bytes in
    // the store, 30 of them this part's, 50 new and 20 elsewhere, the total is 100 - 30 + 50 + 20
    // = 140.
    std::size_t total = add(add(subtract(allocated_bytes_, existing_bytes(part)), new_bytes), other_bytes);
    return within_budget(total, budget_bytes_);
}

const FrozenStemStore::Entry* FrozenStemStore::get(std::size_t part) const {
    auto it = entries_.find(part);
    return it == entries_.end() ? nullptr : &it->second;
}

base::Result<void, FrozenPcmBudgetExceeded> FrozenStemStore::install(std::size_t part,
                                                                     quova_audio::shared_pcm::SharedPcm pcm,
                                                                     FreezeStamp stamp) {
    // Must come before the insert, while existing_bytes still finds the old entry and pcm has not
    // been moved. TRY returns here on a refusal, before anything has changed. The total covers
    // this store only, without the racks.
    std::size_t total =
        TRY(within_budget(add(subtract(allocated_bytes_, existing_bytes(part)), accounted_bytes(pcm)), budget_bytes_));
    entries_.insert_or_assign(part, Entry{std::move(pcm), std::move(stamp)});
    allocated_bytes_ = total;
    ++revision_;
    return {};
}

std::optional<FrozenStemStore::Entry> FrozenStemStore::remove(std::size_t part) {
    // Extracting the node lets the entry be moved out after it has left the map. A part that is
    // not frozen changes neither the byte total nor the revision.
    auto node = entries_.extract(part);
    if (node.empty()) {
        return std::nullopt;
    }
    allocated_bytes_ = subtract(allocated_bytes_, accounted_bytes(node.mapped().pcm));
    ++revision_;
    return std::move(node.mapped());
}

// ---- racks

std::size_t FrozenRackStore::existing_bytes(quova_app_racks::RackId rack) const {
    auto it = entries_.find(rack);
    return it == entries_.end() ? 0 : accounted_bytes(it->second.artifacts);
}

base::Result<std::size_t, FrozenPcmBudgetExceeded> FrozenRackStore::check_total(quova_app_racks::RackId rack,
                                                                                std::size_t new_bytes,
                                                                                std::size_t other_bytes) const {
    // A refreeze is charged only for the difference, as the rack's present entry is taken off
    // before the new bytes are added.
    std::size_t total = add(add(subtract(allocated_bytes_, existing_bytes(rack)), other_bytes), new_bytes);
    return within_budget(total, kFrozenPcmBudgetBytes);
}

base::Result<std::size_t, FrozenPcmBudgetExceeded> FrozenRackStore::check_install(
    quova_app_racks::RackId rack, const quova_audio::frozen_rack::FrozenRackArtifactSet& set,
    std::size_t other_bytes) const {
    return check_total(rack, accounted_bytes(set), other_bytes);
}

base::Result<std::size_t, FrozenPcmBudgetExceeded> FrozenRackStore::check_sample_count(quova_app_racks::RackId rack,
                                                                                       std::uint64_t sample_count,
                                                                                       std::size_t other_bytes) const {
    // The count is only multiplied by 4, so it must already cover all channels and outputs. With
    // nothing else frozen, 536,870,912 samples make exactly 2 GiB and still pass.
    return check_total(rack, sample_bytes(sample_count), other_bytes);
}

void FrozenRackStore::install(quova_app_racks::RackId rack, FrozenRackStoreEntry entry) {
    // Measured before entry is moved into the map. The next line likewise needs the old entry
    // still in place, or its bytes would never be taken off. No budget is checked here.
    std::size_t bytes = accounted_bytes(entry.artifacts);
    allocated_bytes_ = add(subtract(allocated_bytes_, existing_bytes(rack)), bytes);
    entries_.insert_or_assign(rack, std::move(entry));
    ++revision_;
}

bool FrozenRackStore::matches_owner(quova_app_racks::RackId rack, const FrozenRackAuthority& authority,
                                    const quova_audio::frozen_rack::FrozenRackArtifactSet& set) const {
    const auto* entry = get(rack);
    // The authority is rebuilt from the stamp on each call. After rebind_return_controls has
    // changed the stamp's rack, an authority holding the earlier rack no longer matches.
    return entry != nullptr && entry->stamp.authority() == authority && same_artifacts(entry->artifacts, set);
}

bool FrozenRackStore::rebind_return_controls(const quova_app_racks::InstrumentRack& rack) {
    auto it = entries_.find(rack.id);
    if (it == entries_.end()) {
        return false;
    }
    auto& entry = it->second;
    // The route hash leaves out the plug-in state, so that is compared separately. Gains, pans,
    // mutes and solos are in neither test, which is why a change of those alone gets through.
    if (rack_route_content_hash(entry.stamp.rack) != rack_route_content_hash(rack) ||
        entry.stamp.rack.state.content_hash() != rack.state.content_hash()) {
        return false;
    }
    // Nothing changed, so the revision stays and views have no reason to refresh.
    if (entry.stamp.rack == rack) {
        return true;
    }
    std::vector<quova_audio::rack_worker::ReturnMix> mixes;
    mixes.reserve(rack.returns.size());
    for (const auto& r : rack.returns) {
        mixes.push_back({r.id, r.gain, r.pan, r.mute, r.solo});
    }
    // The mixes must be accepted before the stamp takes the new rack; on a refusal the stamp and
    // the revision stay as they were.
    if (!entry.artifacts.rebind_return_mixes(mixes)) {
        return false;
    }
    // The whole rack is copied, not just its returns, so that later comparisons with the live rack
    // hold for every field.
    entry.stamp.rack = rack;
    ++revision_;
    return true;
}

const FrozenRackStoreEntry* FrozenRackStore::get(quova_app_racks::RackId rack) const {
    auto it = entries_.find(rack);
    return it == entries_.end() ? nullptr : &it->second;
}

std::optional<FrozenRackStoreEntry> FrozenRackStore::remove(quova_app_racks::RackId rack) {
    auto node = entries_.extract(rack);
    if (node.empty()) {
        return std::nullopt;
    }
    // Reads the extracted node, so it has to run before the return moves the entry away.
    allocated_bytes_ = subtract(allocated_bytes_, accounted_bytes(node.mapped().artifacts));
    ++revision_;
    return std::move(node.mapped());
}

std::vector<FrozenRackStoreEntry> FrozenRackStore::take_all() {
    std::vector<FrozenRackStoreEntry> all;
    // An empty store returns early without raising the revision.
    if (entries_.empty()) {
        return all;
    }
    // The map is emptied in one step and the entries are then moved out of the local copy, so
    // entries_ never holds moved-from entries.
    auto taken = std::exchange(entries_, {});
    all.reserve(taken.size());
    for (auto& [rack, entry] : taken) {
        all.push_back(std::move(entry));
    }
    allocated_bytes_ = 0;
    ++revision_;
    return all;
}

std::uint64_t rack_route_content_hash(const quova_app_racks::InstrumentRack& rack) {
    using quova_app_racks::RackMemberOutput;
    using quova_app_racks::RackMidiRoute;
    // The order and width of everything fed in are part of the result, so a change to either gives
    // existing racks another hash. Members and returns count in list order: the same members in
    // another order hash differently.
    base::Fnv1a64 h(0x5c91fca73e346bb7);
    // The count goes in ahead of the list, which marks where the members end and the returns
    // begin.
    h.update_u64(rack.members.size());
    for (const auto& member : rack.members) {
        h.update_u64(member.part_index);
        feed_u32(h, member.event_bus);
        if (const auto* bus = std::get_if<RackMemberOutput::Bus>(&member.output.value)) {
            // A tag byte keeps the two cases apart: bus 1 feeds 00 01, while a member without a
            // bus of its own feeds 01 alone.
            feed_byte(h, 0x00);
            feed_byte(h, static_cast<std::uint8_t>(bus->output_bus));
        } else {
            feed_byte(h, 0x01);
        }
        if (const auto* channel = std::get_if<RackMidiRoute::Explicit>(&member.midi.value)) {
            feed_byte(h, 0x00);
            feed_u32(h, channel->channel);
        } else {
            feed_byte(h, 0x01);
        }
    }
    h.update_u64(rack.returns.size());
    for (const auto& r : rack.returns) {
        // Only the id and the bus are fed. Adding gain, pan, mute or solo here would make
        // rebind_return_controls refuse the very changes it exists to follow.
        feed_u32(h, r.id);
        feed_u32(h, r.output_bus);
    }
    // Only the shared mode adds anything, so a rack without a bank and one whose bank uses another
    // mode hash alike when their routes agree.
    if (rack.bank && rack.bank->output_mode == quova_app_racks::BankOutputMode::SharedMain) {
        h.update(std::string_view("shared-main-output"));
    }
    return h.value();
}

}  // namespace quova_app_freeze
