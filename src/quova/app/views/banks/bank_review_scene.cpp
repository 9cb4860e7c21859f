/*
 * Builds a fixed set of plug-in entries, racks, templates and preferences in memory, and reads the
 * environment variables that choose which view of them is staged. `catalog` turns a constant table
 * into entries; `preferences`, `templates` and `install` each call it afresh and pick rows by uid
 * or position. `install` hands the racks to the shell first, then edits lanes, the dedicated part
 * and a mute. Apart from `menu_part`, the staging switches answer only while `scene_on` holds, and
 * those kept in a function-local static ignore later changes of their variable.
 */
#include "quova/app/views/banks/bank_review_scene.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "base/number_text.h"
#include "base/unicode.h"
#include "kavlo/vst3/id.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/studio_view.h"
#include "quova/app/shell/track_controls.h"

namespace quova_app_views_banks::bank_review_scene {

namespace {

namespace racks = quova_app_racks;
using quova_app_catalog::InstrumentInfo;

// Rack ids have to stay distinct from each other and from `kFirstBank`; the return routes use 9211
// and 9212.
constexpr racks::RackId kSecondBank = 9202;
constexpr racks::RackId kParkedBank = 9203;
// 2.4 × 1,048,576 bytes, cut to a whole number. It is both the real length of the parked rack's
// state and the size the winds template reports.
constexpr std::size_t kParkedStateBytes = 2516582;
// 12 × 1,048,576 bytes, used only as a reported size: `templates` allocates no buffer for it.
constexpr std::size_t kStringsStateBytes = 12582912;
constexpr std::uint8_t kOrchestraChannels = 12;
// Zero-based, so this is the last of the eight parts `kSceneParts` asks for.
constexpr std::size_t kDedicatedPart = 7;
// Zero-based as well. `install` puts parts 0 to 5 in banks and gives part 7 the piano, so part 6
// is the one it leaves without a rack of its own.
constexpr std::size_t kDefaultMenuPart = 6;
constexpr float kLaneCrop = 0.34f;
constexpr std::string_view kSymphonicMulti = "0123456789ABCDEFFEDCBA9876543210";
constexpr std::string_view kPianoteq = "5653545054713870696E616E6F746571";

struct Fixture {
    std::string_view name;
    std::string_view vendor;
    std::string_view stem;
    std::string_view class_id;
};
// The order is relied on by index: row 0 is the first bank, the winds and the choir, row 1 the
// second bank, row 2 the piano, row 3 the parked bank and the strings. Add new rows at the end.
constexpr std::array<Fixture, 4> kCatalog{{
    {"Kontakt 7", "Native Instruments", "Kontakt 7", "5653544E694B376B6F6E74616B742037"},
    {"Symphonic Multi", "Quova Fixture", "SymphonicMulti", kSymphonicMulti},
    {"Pianoteq 8", "Modartt", "Pianoteq 8", kPianoteq},
    {"Opus", "East West", "Opus", "0123456789ABCDEF0123456789ABCDEF"},
}};

// A variable set to an empty value counts as set; only an absent one does not.
bool env_set(const char* name) {
    return std::getenv(name) != nullptr;
}

/// An unsigned decimal with an optional "+", surrounding white space ignored.
std::optional<std::size_t> env_number(const char* name) {
    const char* value = std::getenv(name);
    if (!value) {
        return std::nullopt;
    }
    return base::parse_integer<std::size_t>(base::trim(value));
}

// `channel` counts from 1 while the route stores it from 0, so channel 4 is stored as 3. Passing 0
// would wrap to 255.
racks::RackMemberRoute member(std::size_t part, std::uint8_t channel, std::uint32_t bus) {
    racks::RackMemberRoute m;
    m.part_index = part;
    m.midi.value = racks::RackMidiRoute::Explicit{std::uint8_t(channel - 1)};
    m.output.value = racks::RackMemberOutput::Bus{bus};
    return m;
}

racks::RackReturnRoute return_route(std::string label, float gain, racks::RackReturnId id, std::uint32_t bus) {
    racks::RackReturnRoute r;
    r.label = std::move(label);
    r.gain = gain;
    r.id = id;
    r.output_bus = bus;
    return r;
}

racks::InstrumentRack rack_of(const InstrumentInfo& entry, racks::RackId id, std::uint16_t number,
                              racks::BankAdmission admission) {
    racks::InstrumentRack rack;
    rack.id = id;
    rack.path = entry.path;
    rack.uid = racks::RackClassRef::explicit_text(entry.uid);
    // The bank data is optional and must exist before the number and admission are written through
    // it.
    rack.bank = racks::BankMeta{};
    rack.bank->number = number;
    rack.bank->admission = admission;
    return rack;
}

// The counterpart of `member` for a channel no part holds: a voice key stands where the part index
// would be. The channel is converted from 1-based in the same way.
racks::UnplacedSlot reserved(std::string key, std::optional<std::string> label, std::uint8_t channel,
                             std::uint32_t bus) {
    racks::UnplacedSlot slot;
    slot.voice_key = std::move(key);
    slot.instrument_label = std::move(label);
    slot.midi.value = racks::RackMidiRoute::Explicit{std::uint8_t(channel - 1)};
    slot.output.value = racks::RackMemberOutput::Bus{bus};
    return slot;
}

}  // namespace

bool scene_on() {
    return (env_set("QUOVA_SCREENSHOT") && env_set("QUOVA_SCREENSHOT_BANK_SCENE")) || wiring_demonstration();
}

bool wiring_demonstration() {
    const auto is = [](const char* name) {
        const char* value = std::getenv(name);
        return value && std::string_view(value) == "wiring";
    };
    // Either variable is enough, and the value must be exactly "wiring". `QUOVA_SCREENSHOT=wiring`
    // therefore turns the scene on without `QUOVA_SCREENSHOT_BANK_SCENE`.
    return is("QUOVA_DEBUG_CHAT") || is("QUOVA_SCREENSHOT");
}

InstrumentInfo info(std::string name, std::string vendor, std::string class_id, const std::string& stem) {
    InstrumentInfo row;
    row.name = std::move(name);
    row.vendor = std::move(vendor);
    row.version = "1.0.0";
    row.category = "Instrument|Sampler";
    row.has_gui = true;
    row.path = "/bank-review/" + stem + ".vst3";
    row.uid = std::move(class_id);
    // A class id that does not parse leaves `component` unset, and the entry is still returned
    // with its path and uid.
    if (auto id = kavlo::id::ClassId::from_str(row.uid)) {
        row.component =
            std::make_shared<const racks::InstrumentComponent>(racks::InstrumentComponent::vst3(row.path, *id));
    }
    return row;
}

std::vector<InstrumentInfo> catalog() {
    std::vector<InstrumentInfo> rows;
    rows.reserve(kCatalog.size());
    for (const auto& f : kCatalog) {
        rows.push_back(info(std::string(f.name), std::string(f.vendor), std::string(f.class_id), std::string(f.stem)));
    }
    return rows;
}

quova_app_catalog::PluginPreferences preferences() {
    quova_app_catalog::PluginPreferences prefs;
    const auto rows = catalog();
    for (const auto& row : rows) {
        if (row.uid == kSymphonicMulti) {
            // The override is keyed by path and uid together, so it has to be taken from the
            // finished catalog row, whose path `info` composes.
            prefs.bank_overrides.insert({row.path, row.uid});
        }
    }
    return prefs;
}

quova_app_banks::TemplateSlot template_slot(std::uint8_t channel, std::string part_name,
                                            std::optional<std::string> instrument_name,
                                            std::optional<std::string> label) {
    // Bus numbers start at 0: channel 1 goes to bus 0 and channel 12 to bus 11.
    return {channel, std::move(part_name), std::move(instrument_name), std::move(label), std::uint32_t(channel - 1)};
}

quova_app_banks::TemplatePlugin template_plugin(const InstrumentInfo& entry) {
    return {entry.vendor, entry.name, entry.uid, "VST3", entry.path};
}

std::vector<quova_app_banks::BankTemplate> templates() {
    using quova_app_banks::BankTemplate;
    const auto rows = catalog();
    // Channels follow the order of the names: in the choir "Tenor" is third, so it gets channel 3
    // and bus 2. Reordering a list moves its parts to other channels.
    const auto numbered = [](std::initializer_list<std::string_view> names) {
        std::vector<quova_app_banks::TemplateSlot> slots;
        std::uint8_t channel = 1;
        for (const auto name : names) {
            slots.push_back(template_slot(channel++, std::string(name), std::nullopt, std::nullopt));
        }
        return slots;
    };
    BankTemplate winds;
    winds.id = "review-winds";
    winds.name = "Chamber winds";
    winds.plugin = template_plugin(rows[0]);
    winds.bank_name = "Winds";
    winds.state_bytes = kParkedStateBytes;
    // "Keys" has a label but no instrument name, unlike its three neighbours, so the template also
    // holds a slot with that field empty.
    winds.slots = {template_slot(1, "Flute", "Flute", "Flute solo"),
                   template_slot(2, "Keys", std::nullopt, "Concert Grand"), template_slot(3, "Oboe", "Oboe", "Oboe"),
                   template_slot(4, "Clarinet", "Clarinet", "Clarinet")};
    BankTemplate choir;
    choir.id = "review-choir";
    choir.name = "SATB choir";
    choir.plugin = template_plugin(rows[0]);
    choir.bank_name = "Choir";
    choir.slots = numbered({"Soprano", "Alto", "Tenor", "Bass"});
    BankTemplate strings;
    strings.id = "review-strings";
    strings.name = "Opus strings";
    strings.plugin = template_plugin(rows[3]);
    strings.bank_name = "Strings";
    strings.state_bytes = kStringsStateBytes;
    strings.slots = numbered({"Violin I", "Violin II", "Viola", "Cello", "Contrabass"});
    BankTemplate orchestra;
    orchestra.id = "review-orchestra";
    orchestra.name = "Full orchestra";
    // Written out by hand because no row of `kCatalog` has this plug-in; the other three templates
    // take theirs from the catalog.
    orchestra.plugin = {"Steinberg Media Technologies", "HALion 7", "56535448414C696F6E37000000000000", "VST3",
                        "/bank-review/HALion 7.vst3"};
    for (std::uint8_t channel = 1; channel <= kOrchestraChannels; ++channel) {
        orchestra.slots.push_back(
            template_slot(channel, "Part " + std::to_string(channel), std::nullopt, std::nullopt));
    }
    return {winds, choir, strings, orchestra};
}

void install(quova_app_shell::ShellState& shell) {
    // Part indices up to 7 are used below, so a shorter score is left entirely unchanged.
    if (shell.parts.size() < kSceneParts) {
        return;
    }
    const auto rows = catalog();
    auto first = rack_of(rows[0], kFirstBank, 1, racks::BankAdmission::Curated);
    // Parts 0 to 3 take channels 1 to 4 and buses 0 to 3, which leaves bus 4 as the next one for
    // the "Hall" return.
    first.members = {member(0, 1, 0), member(1, 2, 1), member(2, 3, 2), member(3, 4, 3)};
    first.returns = {return_route("Hall", 0.7f, 9211, 4)};
    if (shared_output()) {
        first.bank->output_mode = racks::BankOutputMode::SharedMain;
        // The unnamed return for bus 0 goes in front of "Hall". The members keep their explicit
        // buses 0 to 3; only the output mode and the list of returns differ.
        first.returns.insert(first.returns.begin(), return_route("", 0.85f, 9212, 0));
    }
    auto second = rack_of(rows[1], kSecondBank, 2, racks::BankAdmission::Grandfathered);
    // Two parts on one channel make the wiring invalid, and no rack edit applies over invalid wiring; the wiring
    // demonstration applies its proposal, so there the second violins take a channel of their own.
    const std::uint8_t second_violins = wiring_demonstration() ? 2 : 1;
    // Outside the demonstration both parts sit on channel 1 but still have separate buses, 0 and
    // 1.
    second.members = {member(4, 1, 0), member(5, second_violins, 1)};
    auto parked = rack_of(rows[3], kParkedBank, 3, racks::BankAdmission::Curated);
    parked.bank->name = "Brass";
    // Channels 9 and 10 go with buses 8 and 9. The second slot has no label, so its voice key is
    // all that describes it.
    parked.bank->unplaced = {reserved("Hn", "French Horns a4", 9, 8), reserved("Tpt", std::nullopt, 10, 9)};
    parked.state = racks::SharedPluginState(std::vector<std::uint8_t>(kParkedStateBytes, 0));
    // The first list holds the live racks, the second the parked one.
    quova_app_shell::install_session_racks(shell, {first, second}, {parked});

    quova_app_shell::StudioViewMut studio(shell);
    for (std::size_t n = 1; n <= shell.parts.size(); ++n) {
        // Lane keys count from 1, so part index 0 is "P1".
        studio.set_lane_row_crop("P" + std::to_string(n), kLaneCrop);
    }
    racks::PartInstrument piano;
    // Uid and path must both come from the same catalog entry: `kPianoteq` is the uid of row 2.
    piano.uid = std::string(kPianoteq);
    piano.path = rows[2].path;
    // A refused assignment leaves the part on its built-in sound; the scene needs nothing more of it.
    (void)quova_app_shell::try_replace_part_instrument(shell, kDedicatedPart, piano);
    if (shared_output()) {
        // This flips the mute, so it mutes track 1 only if that track was not muted before.
        quova_app_shell::toggle_track_mute(shell, 1);
    }
}

// Evaluated on each call, unlike the cached switches further down.
bool shared_output() {
    return scene_on() && env_set("QUOVA_SCREENSHOT_BANK_SHARED");
}

std::optional<float> rail_fraction() {
    const char* value = std::getenv("QUOVA_SCREENSHOT_BANK_RAIL");
    if (!scene_on() || !value) {
        return std::nullopt;
    }
    // The number is passed on as parsed; no range is enforced here.
    return base::parse_float32(base::trim(value));
}

bool rail_only() {
    const char* value = std::getenv("QUOVA_SCREENSHOT_BANK_SCENE");
    return scene_on() && value && std::string_view(value) == "rail";
}

std::optional<racks::RackId> forced_rerouting() {
    // The static is initialised on the first call, so the variables must be set before then.
    static const std::optional<racks::RackId> bank =
        scene_on() && env_set("QUOVA_SCREENSHOT_BANK_REROUTING") ? std::optional(kFirstBank) : std::nullopt;
    return bank;
}

std::optional<std::size_t> forced_tooltip_part() {
    // The index is not compared with the number of parts; text that is not a number forces no
    // tooltip.
    static const std::optional<std::size_t> part =
        scene_on() ? env_number("QUOVA_SCREENSHOT_BANK_TOOLTIP") : std::nullopt;
    return part;
}

std::size_t menu_part() {
    // Not tied to `scene_on`. An unset variable and one that does not parse both give part 6.
    static const std::size_t part = env_number("QUOVA_SCREENSHOT_BANK_MENU").value_or(kDefaultMenuPart);
    return part;
}

DialogStage dialog_stage() {
    static const DialogStage stage = [] {
        const char* value = std::getenv("QUOVA_SCREENSHOT_BANK_DIALOG");
        if (!scene_on() || !value) {
            return DialogStage::None;
        }
        constexpr std::array<std::pair<std::string_view, DialogStage>, 6> kStages{{
            {"group", DialogStage::Group},
            {"table", DialogStage::Table},
            {"parked", DialogStage::Parked},
            {"template", DialogStage::Template},
            {"templates", DialogStage::Templates},
            {"save-template", DialogStage::SaveTemplate},
        }};
        for (const auto& [name, kind] : kStages) {
            // Names are compared exactly, without trimming or case folding: "Table" does not match
            // "table".
            if (name == value) {
                return kind;
            }
        }
        // A set but unknown value is kept apart from `None`, which means the scene is off or the
        // variable is absent.
        return DialogStage::Other;
    }();
    return stage;
}

}  // namespace quova_app_views_banks::bank_review_scene
