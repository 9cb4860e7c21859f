// The instrument rack: one hosted plug-in instance playing one or more parts, with its member routes, return
// strips and bank data, and the two routing signatures the managers and editors are bound to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "kavlo/vst3/id.h"
#include "quova/app/racks/plugin_state.h"
#include "quova/audio/instrument_component.h"

namespace quova_app_racks {

using quova_audio::instrument_component::InstrumentComponent;
using SharedComponent = std::shared_ptr<const InstrumentComponent>;

/// Non-zero within a session; zero stands for "no rack" wherever an optional id is kept in 64 bits.
using RackId = std::uint64_t;
/// Non-zero within its rack.
using RackReturnId = std::uint32_t;

/// The bit pattern 0x3FFF64C1: the 32-bit float nearest to +6 dB, the loudest return and strip gain.
inline constexpr float kMaxStripGain = 1.9952623f;

struct RackClassResolveError {
    std::string text;  // empty when no explicit class was given
    [[nodiscard]] std::string message() const;
    friend bool operator==(const RackClassResolveError&, const RackClassResolveError&) = default;
};

/// Which class of the bundle a rack instantiates: an explicit class id text (checked only when resolved), or
/// none, which only a rack with a component or one in the dedicated shape may use.
struct RackClassRef {
    struct Explicit {
        std::string text;
        friend bool operator==(const Explicit&, const Explicit&) = default;
    };
    struct Unspecified {
        friend bool operator==(const Unspecified&, const Unspecified&) = default;
    };
    std::variant<Explicit, Unspecified> value = Unspecified{};

    [[nodiscard]] static RackClassRef explicit_text(std::string text) { return {Explicit{std::move(text)}}; }
    /// The explicit text; empty for Unspecified.
    [[nodiscard]] std::string_view text() const;
    [[nodiscard]] base::Result<kavlo::id::ClassId, RackClassResolveError> resolve_explicit() const;
    friend bool operator==(const RackClassRef&, const RackClassRef&) = default;
};

/// MIDI channels are 0 to 15; every text a musician sees shows channel + 1.
struct RackMidiRoute {
    struct Explicit {
        std::uint8_t channel = 0;
        friend bool operator==(const Explicit&, const Explicit&) = default;
    };
    struct PreserveSourceChannel {
        friend bool operator==(const PreserveSourceChannel&, const PreserveSourceChannel&) = default;
    };
    std::variant<Explicit, PreserveSourceChannel> value = PreserveSourceChannel{};
    friend bool operator==(const RackMidiRoute&, const RackMidiRoute&) = default;
};

/// Bus 0 is the plug-in's main output.
struct RackMemberOutput {
    struct Bus {
        std::uint32_t output_bus = 0;
        friend bool operator==(const Bus&, const Bus&) = default;
    };
    struct AllBusesDownmix {
        friend bool operator==(const AllBusesDownmix&, const AllBusesDownmix&) = default;
    };
    std::variant<Bus, AllBusesDownmix> value = AllBusesDownmix{};
    friend bool operator==(const RackMemberOutput&, const RackMemberOutput&) = default;
};

struct RackMemberRoute {
    std::optional<std::string> instrument_label;
    std::size_t part_index = 0;
    std::optional<std::string> voice_key;  // the part's voice ids joined by single spaces
    std::uint32_t event_bus = 0;
    RackMidiRoute midi;
    RackMemberOutput output;
    friend bool operator==(const RackMemberRoute&, const RackMemberRoute&) = default;
};

/// An extra mixer strip fed by one plug-in output bus.
struct RackReturnRoute {
    RackReturnId id = 0;
    std::uint32_t output_bus = 0;
    std::string label;
    float gain = 1.0f;  // 0 to kMaxStripGain
    float pan = 0.0f;   // -1 to 1
    bool mute = false;
    bool solo = false;
    friend bool operator==(const RackReturnRoute&, const RackReturnRoute&) = default;
};

/// Why a plug-in may host a bank; stored as "curated", "override", "grandfathered".
enum class BankAdmission : std::uint8_t { Curated, Override, Grandfathered };
/// Per-part outputs, or every member into the main output heard through one return on bus 0.
enum class BankOutputMode : std::uint8_t { PerPart, SharedMain };

/// The route of a bank member whose part left the document, kept so that the part can come back.
struct UnplacedSlot {
    std::string voice_key;
    std::optional<std::string> instrument_label;
    std::uint32_t event_bus = 0;
    RackMidiRoute midi;
    RackMemberOutput output;
    friend bool operator==(const UnplacedSlot&, const UnplacedSlot&) = default;
};

struct SharedStripSettings {
    std::string label;
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
    friend bool operator==(const SharedStripSettings&, const SharedStripSettings&) = default;
};

struct BankMeta {
    std::uint16_t number = 1;  // "Bank {number}", unique among active and parked racks
    std::optional<std::string> name;
    std::optional<std::string> template_name;
    BankAdmission admission = BankAdmission::Grandfathered;
    BankOutputMode output_mode = BankOutputMode::PerPart;
    std::vector<UnplacedSlot> unplaced;
    std::optional<SharedStripSettings> dormant_shared_strip;
    friend bool operator==(const BankMeta&, const BankMeta&) = default;
};

/// The instrument of one part as the first rack routing it projects it.
struct PartInstrument {
    std::string uid;  // the class id text; empty when none
    std::filesystem::path path;
    SharedPluginState state;
    SharedComponent component;  // null when absent
};

/// One member on event bus 0 that keeps its source channels and hears the downmix of every output, and no
/// returns: the routing of a dedicated instrument.
[[nodiscard]] bool is_dedicated_shape(std::span<const RackMemberRoute> members, std::size_t return_count);

/// Both absent, the same shared value, or equal components.
[[nodiscard]] bool same_component(const SharedComponent& a, const SharedComponent& b);
/// Same component (the same shared value or equal), same uid and path; the state is not compared.
[[nodiscard]] bool same_instrument_route(const std::optional<PartInstrument>& a,
                                         const std::optional<PartInstrument>& b);

struct InstrumentRack {
    RackId id = 0;
    SharedComponent component;  // null when the rack names its plug-in only by path and uid
    std::filesystem::path path;
    RackClassRef uid;
    SharedPluginState state;
    std::vector<RackMemberRoute> members;
    std::vector<RackReturnRoute> returns;
    std::optional<BankMeta> bank;

    /// One member on event bus 0 that keeps its source channels and hears the whole plug-in, and no returns:
    /// the rack behaves as a dedicated instrument of that part.
    [[nodiscard]] bool has_dedicated_shape() const;
    /// The routing identity of the running worker: plug-in, member routes and part indexes, return buses and
    /// the shared-output flag; never labels, voice keys, mixer settings or the state.
    [[nodiscard]] std::uint64_t lifecycle_route_signature() const;
    /// The identity an editor session is bound to: the plug-in and the routes as a multiset, members and
    /// unplaced slots alike, so that renumbering parts or parking a member keeps it.
    [[nodiscard]] std::uint64_t editor_signature() const;

    [[nodiscard]] static InstrumentRack dedicated_compatibility(RackId id, std::size_t part_index,
                                                                PartInstrument instrument);
    [[nodiscard]] PartInstrument project_part_instrument() const;

    friend bool operator==(const InstrumentRack& a, const InstrumentRack& b);
};

/// The first rack of the list with this id; null when none has it.
[[nodiscard]] const InstrumentRack* rack_with_id(std::span<const InstrumentRack> racks, RackId id);

}  // namespace quova_app_racks
