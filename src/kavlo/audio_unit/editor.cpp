/*
 * Reads and changes a live Audio Unit for an editor: parameters, presets, bypass, context name and
 * saved state. Free functions check what the unit reports before using it, and two controllers
 * call them. The plain controller owns its instance and calls directly; the realtime one shares
 * the unit with an audio thread and wraps most calls in gated(), which takes a shared gate first.
 * A gesture recorder queues parameter events until the editor takes them. After a change of the
 * unit's whole state the controllers rebuild the recorder, because its queued edits and
 * registrations describe the unit as it was.
 */
#include "kavlo/audio_unit/editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <thread>

#include "base/invariant.h"
#include "base/utf8.h"
#include "kavlo/audio_unit/platform/core_foundation.h"
#include "kavlo/audio_unit/user_preset.h"

namespace kavlo::audio_unit {
namespace {

namespace p = platform;
using CK = ComponentStateError::Kind;

constexpr std::uint32_t kFlagHasClump = 1u << 20;
constexpr std::uint32_t kFlagHasCfNameString = 1u << 27;
// When a unit sets this bit, the reader owns the CF strings in the parameter info and has to
// release them.
constexpr std::uint32_t kFlagCfNameRelease = 1u << 4;
constexpr std::uint32_t kFlagIsReadable = 1u << 30;
constexpr std::uint32_t kFlagIsWritable = 1u << 31;
// The parameter info's unitName is read only when its unit has this value.
constexpr std::uint32_t kCustomUnit = 26;
// The scopes searched for parameters, in listing order. The Note scope is left out, and
// parameter_template_for_address refuses it as well, so the two agree on what can be addressed.
constexpr AudioUnitScope kScopes[] = {p::kAudioUnitScope_Global,   p::kAudioUnitScope_Input, p::kAudioUnitScope_Output,
                                      p::kAudioUnitScope_Group,    p::kAudioUnitScope_Part,  p::kAudioUnitScope_Layer,
                                      p::kAudioUnitScope_LayerItem};

// Compares against the maximum less the amount, since the sum itself could wrap. With a total of
// 4294967290 and an amount of 10 the limit is 4294967285, so the total becomes 4294967295 instead
// of 4.
void saturating_add(std::uint32_t& total, std::uint32_t amount) {
    total = total > std::numeric_limits<std::uint32_t>::max() - amount ? std::numeric_limits<std::uint32_t>::max()
                                                                       : total + amount;
}

void saturating_add(std::atomic<std::uint32_t>& counter, std::uint32_t amount) {
    std::uint32_t seen = counter.load(std::memory_order_relaxed);
    for (;;) {
        std::uint32_t next = seen > std::numeric_limits<std::uint32_t>::max() - amount
                                 ? std::numeric_limits<std::uint32_t>::max()
                                 : seen + amount;
        // On failure the exchange loads the current value into seen, so the next round computes
        // from fresh data and no concurrent addition is lost.
        if (counter.compare_exchange_weak(seen, next, std::memory_order_relaxed)) {
            return;
        }
    }
}

// True only when the unit has the property and announces exactly the expected size. Callers ask
// this before reading a fixed-size value, so a unit with another layout is turned away first. The
// writable flag is filled in only if the caller passes a place for it.
bool info_reports(p::AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                  std::uint32_t size, Boolean32* writable = nullptr) {
    std::uint32_t reported = 0;
    return p::AudioUnitGetPropertyInfo(unit, id, scope, element, &reported, writable) == p::noErr && reported == size;
}

template <class T>
bool read_exact(p::AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, T& out) {
    // The size goes in as the room available and comes back as the bytes written; a short answer
    // counts as a failure, since part of the value would be unset.
    std::uint32_t size = sizeof(T);
    return p::AudioUnitGetProperty(unit, id, scope, element, &out, &size) == p::noErr && size == sizeof(T);
}

/// The factory-preset records of a unit (1 to 65,536 of them for a selection), or none.
std::optional<std::vector<AUPreset>> preset_records(p::AudioUnit unit, cf::Ref& array, std::size_t least) {
    CFArrayRef value = nullptr;
    if (!info_reports(unit, p::kAudioUnitProperty_FactoryPresets, p::kAudioUnitScope_Global, 0, 8) ||
        !read_exact(unit, p::kAudioUnitProperty_FactoryPresets, p::kAudioUnitScope_Global, 0, value)) {
        return std::nullopt;
    }
    // The array is handed to the caller's reference because the name pointers in the copied
    // records belong to it. The caller must keep that reference for as long as it uses the names.
    array = cf::Ref::adopt(value);
    if (cf::type_of(value) != kQuovaCfArray) {
        return std::nullopt;
    }
    std::size_t count = cf::array_count(value);
    if (count > kMaxFactoryPresets || count < least) {
        return std::nullopt;
    }
    std::vector<AUPreset> records;
    for (std::size_t i = 0; i < count; ++i) {
        // Each element is a data object holding one record. The size must match exactly, and one
        // bad element rejects the whole list. The bytes are copied out, so their alignment does
        // not matter.
        auto bytes = cf::data_bytes(cf::array_get(value, i));
        if (!bytes || bytes->size() != sizeof(AUPreset)) {
            return std::nullopt;
        }
        AUPreset preset{};
        std::memcpy(&preset, bytes->data(), sizeof preset);
        records.push_back(preset);
    }
    return records;
}

AudioUnitTime time_property(p::AudioUnit unit, AudioUnitPropertyID id) {
    double seconds = 0;
    // NaN needs its own test, as it compares false with zero. Negative values, negative infinity
    // among them, end here too, so the infinity test below sees only the positive one.
    if (!info_reports(unit, id, p::kAudioUnitScope_Global, 0, 8) ||
        !read_exact(unit, id, p::kAudioUnitScope_Global, 0, seconds) || std::isnan(seconds) || seconds < 0) {
        return {};
    }
    if (std::isinf(seconds)) {
        return {AudioUnitTime::Kind::Infinite};
    }
    return {AudioUnitTime::Kind::Finite, seconds};
}

AudioUnitParameterEdit::Kind kind_of(p::AudioUnitEventType type) {
    switch (type) {
        case p::kAudioUnitEvent_BeginParameterChangeGesture:
            return AudioUnitParameterEdit::Kind::BeginGesture;
        case p::kAudioUnitEvent_EndParameterChangeGesture:
            return AudioUnitParameterEdit::Kind::EndGesture;
        // The event listener drops event types above the end of a gesture before calling this, so
        // only a value change reaches the default.
        default:
            return AudioUnitParameterEdit::Kind::ValueChange;
    }
}

/// Tells every listener but the recorder's to reread a parameter, or every parameter of the unit.
void notify_listeners(p::AudioUnit unit, const std::optional<AudioUnitGestureRecorder>& recorder,
                      AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element) {
    // With no recorder the listener passed is null, so no listener is left out of the notice.
    p::AudioUnitParameter parameter{unit, id, scope, element};
    (void)p::AUParameterListenerNotify(recorder ? recorder->listener() : nullptr,
                                       recorder ? recorder->record() : nullptr, &parameter);
}

void discard_edits(std::optional<AudioUnitGestureRecorder>& recorder, std::uint32_t& discarded) {
    if (recorder) {
        saturating_add(discarded, recorder->discard());
    }
}

/// What a state operation's outcome asks of the controller: a fresh recorder, or the edits discarded and (for
/// the realtime controller) the unit kept from the audio thread for good.
enum class AfterState : std::uint8_t { Nothing, Refresh, Poison };

// Success and a completed rollback both ask for a refresh, because either may have rewritten the
// unit's state. A failed rollback leaves the state unknown and asks for Poison. Other errors leave
// the recorder and its queued edits alone.
AfterState after(const base::Result<void, ComponentStateError>& outcome) {
    if (outcome) {
        return AfterState::Refresh;
    }
    switch (outcome.error().kind) {
        case CK::RolledBack:
            return AfterState::Refresh;
        case CK::RollbackFailed:
            return AfterState::Poison;
        default:
            return AfterState::Nothing;
    }
}

base::Result<void, ComponentStateError> import_checked(p::AudioUnit unit, std::span<const std::uint8_t> document) {
    Boolean32 writable = 0;
    // Asks for writability before the restore starts, so a unit that cannot take a state is
    // refused with StateNotWritable and stays untouched.
    if (!info_reports(unit, p::kAudioUnitProperty_ClassInfo, p::kAudioUnitScope_Global, 0, 8, &writable) ||
        writable == 0) {
        return base::fail(ComponentStateError{CK::StateNotWritable});
    }
    return restore_component_state_for_unit(unit, document);
}

base::Result<void, ComponentStateError> validate_preset(std::span<const std::uint8_t> document,
                                                        const AudioUnitComponentId& id) {
    // The validator's own error is kept in the preset field, so the caller can still tell why the
    // document was refused.
    if (auto valid = validate_audio_unit_user_preset(document, id); !valid) {
        ComponentStateError e{CK::InvalidUserPreset};
        e.preset = valid.error();
        return base::fail(e);
    }
    return {};
}

/// Export, restore and import outcomes, reduced to whether the unit took a state.
template <class T>
base::Result<void, ComponentStateError> as_outcome(const base::Result<T, ComponentStateError>& r) {
    if (r) {
        return {};
    }
    return base::fail(r.error());
}

}  // namespace

// Copies the text, or returns none if it is missing, is kMaxStringBytes long or longer, is not
// valid UTF-8 or holds a NUL. Nothing is shortened or repaired, so a result is always the unit's
// full text.
std::optional<std::string> cf_string(CFStringRef value) {
    auto text = cf::string_view(value);
    if (!text || text->size() >= kMaxStringBytes || !base::is_valid_utf8(*text) ||
        text->find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(*text);
}

std::optional<std::string> legacy_parameter_name(const char (&name)[52]) {
    // The search stays within the 52 bytes. A name that fills them without a terminator is refused
    // rather than read past its end.
    const char* end = static_cast<const char*>(std::memchr(name, 0, sizeof name));
    if (end == nullptr) {
        return std::nullopt;
    }
    std::string_view text(name, static_cast<std::size_t>(end - name));
    if (!base::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return std::string(text);
}

// Tells three cases apart: Absent when the scope has no parameter list, Invalid when the list
// breaks a rule, and Listed otherwise. Listing all parameters skips an absent scope but fails on
// an invalid one.
ParameterIds parameter_ids(p::AudioUnit unit, AudioUnitScope scope) {
    std::uint32_t size = 0;
    if (p::AudioUnitGetPropertyInfo(unit, p::kAudioUnitProperty_ParameterList, scope, 0, &size, nullptr) != p::noErr) {
        return {ParameterIds::State::Absent};
    }
    // Each id takes 4 bytes: a size of 12 means three ids, while 10 leaves a remainder of 2 and is
    // invalid. The upper bound is tested before the vector is allocated.
    if (size > kMaxParameterIds * 4 || size % 4 != 0) {
        return {ParameterIds::State::Invalid};
    }
    std::vector<AudioUnitParameterID> ids(size / 4);
    std::uint32_t got = size;
    // A size of zero is a valid empty list, so the read is skipped and the result is Listed with
    // no ids.
    if (size > 0 &&
        (p::AudioUnitGetProperty(unit, p::kAudioUnitProperty_ParameterList, scope, 0, ids.data(), &got) != p::noErr ||
         got != size)) {
        return {ParameterIds::State::Invalid};
    }
    // A set drops repeats, so a smaller set means some id was listed twice. That would make an
    // address ambiguous.
    std::set<AudioUnitParameterID> seen(ids.begin(), ids.end());
    if (seen.size() != ids.size()) {
        return {ParameterIds::State::Invalid};
    }
    return {ParameterIds::State::Listed, std::move(ids)};
}

// Reads the description that all elements of a scope share for one parameter; the property takes
// the parameter id where others take an element. Any broken value gives none, so callers can rely
// on finite limits with the default between them.
std::optional<ParameterTemplate> parameter_template(p::AudioUnit unit, AudioUnitScope scope, AudioUnitParameterID id) {
    ::AudioUnitParameterInfo info{};
    if (!info_reports(unit, p::kAudioUnitProperty_ParameterInfo, scope, id, sizeof info) ||
        !read_exact(unit, p::kAudioUnitProperty_ParameterInfo, scope, id, info)) {
        return std::nullopt;
    }
    // Strings the unit hands over are adopted before the first check that can fail, so every
    // return below releases them. Without the release bit they stay the unit's and the references
    // remain empty.
    bool release = (info.flags & kFlagCfNameRelease) != 0;
    cf::Ref owned_name =
        (info.flags & kFlagHasCfNameString) != 0 && release ? cf::Ref::adopt(info.cfNameString) : cf::Ref();
    cf::Ref owned_unit = release && info.unit == kCustomUnit ? cf::Ref::adopt(info.unitName) : cf::Ref();
    // The finite tests are needed besides the comparisons: NaN compares false with everything and
    // would pass the range tests.
    if (!std::isfinite(info.minValue) || !std::isfinite(info.maxValue) || !std::isfinite(info.defaultValue) ||
        info.defaultValue > info.maxValue || info.defaultValue < info.minValue || info.minValue > info.maxValue) {
        return std::nullopt;
    }
    ParameterTemplate t;
    if ((info.flags & kFlagHasCfNameString) != 0 && info.cfNameString != nullptr) {
        auto name = cf_string(info.cfNameString);
        // An unusable CF string falls back to the fixed 52-byte name. If that fails as well, the
        // parameter is refused, though a parameter that gave no CF string at all may go without a
        // name.
        if (!name) {
            name = legacy_parameter_name(info.name);
        }
        if (!name) {
            return std::nullopt;
        }
        t.name = std::move(*name);
    } else {
        t.name = legacy_parameter_name(info.name).value_or("");
    }
    if (info.unit == kCustomUnit && info.unitName != nullptr) {
        t.unit_name = cf_string(info.unitName);
        // A custom unit whose label cannot be read refuses the parameter; a null label is accepted
        // and leaves unit_name empty.
        if (!t.unit_name) {
            return std::nullopt;
        }
    }
    t.has_clump = (info.flags & kFlagHasClump) != 0;
    t.clump_id = info.clumpID;
    t.unit = info.unit;
    t.min_value = info.minValue;
    t.max_value = info.maxValue;
    t.default_value = info.defaultValue;
    t.flags = info.flags;
    return t;
}

// Checks an address from outside against what the unit reports now: the scope, then the element,
// then the id. Only then is the template read. The global scope has just element 0; in another
// scope with 2 elements, 0 and 1 pass and 2 is refused.
std::optional<ParameterTemplate> parameter_template_for_address(p::AudioUnit unit, const AudioUnitParameterAddress& a) {
    if (a.scope > p::kAudioUnitScope_LayerItem || a.scope == p::kAudioUnitScope_Note) {
        return std::nullopt;
    }
    if (a.scope == p::kAudioUnitScope_Global) {
        if (a.element != 0) {
            return std::nullopt;
        }
    } else {
        std::uint32_t count = 0;
        if (!info_reports(unit, p::kAudioUnitProperty_ElementCount, a.scope, 0, 4) ||
            !read_exact(unit, p::kAudioUnitProperty_ElementCount, a.scope, 0, count) || count > kMaxElements ||
            count <= a.element) {
            return std::nullopt;
        }
    }
    ParameterIds ids = parameter_ids(unit, a.scope);
    if (ids.state != ParameterIds::State::Listed || std::ranges::find(ids.ids, a.id) == ids.ids.end()) {
        return std::nullopt;
    }
    return parameter_template(unit, a.scope, a.id);
}

// Builds the full list in the order scope, id, element. A scope the unit does not have is skipped,
// but a malformed answer for one it does have makes the whole result none, so a caller does not
// mistake a damaged list for a short one.
std::optional<AudioUnitParameterObservation> parameters_for_unit(p::AudioUnit unit) {
    AudioUnitParameterObservation observation;
    std::uint64_t declared = 0;
    for (AudioUnitScope scope : kScopes) {
        std::uint32_t elements = 1;
        if (scope != p::kAudioUnitScope_Global) {
            std::uint32_t size = 0;
            if (p::AudioUnitGetPropertyInfo(unit, p::kAudioUnitProperty_ElementCount, scope, 0, &size, nullptr) !=
                p::noErr) {
                continue;
            }
            if (size != 4 || !read_exact(unit, p::kAudioUnitProperty_ElementCount, scope, 0, elements) ||
                elements > kMaxElements) {
                return std::nullopt;
            }
            if (elements == 0) {
                continue;
            }
        }
        ParameterIds ids = parameter_ids(unit, scope);
        if (ids.state == ParameterIds::State::Invalid) {
            return std::nullopt;
        }
        if (ids.state == ParameterIds::State::Absent) {
            continue;
        }
        // Counts what the unit declares, whether or not it is listed: 4 elements with 10 ids add
        // 40. The product is made in 64 bits, and the total must fit in 32 because declared_count
        // is that wide.
        declared += std::uint64_t{elements} * ids.ids.size();
        if (declared > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
        for (AudioUnitParameterID id : ids.ids) {
            // Templates are still read after the list is full, so a malformed parameter past the
            // bound fails the observation too.
            auto t = parameter_template(unit, scope, id);
            if (!t) {
                return std::nullopt;
            }
            // The bound limits the list alone; what it cuts off shows up in omitted.
            for (std::uint32_t element = 0; element < elements && observation.parameters.size() < kParameterBound;
                 ++element) {
                AudioUnitParameterInfo info{*t, {scope, element, id}, std::nullopt};
                AudioUnitParameterValue value = 0;
                // A value that is unreadable, not finite or outside the limits leaves
                // current_value empty; the parameter itself is still listed.
                if ((t->flags & kFlagIsReadable) != 0 &&
                    p::AudioUnitGetParameter(unit, id, scope, element, &value) == p::noErr && std::isfinite(value) &&
                    value >= t->min_value && value <= t->max_value) {
                    info.current_value = value;
                }
                observation.parameters.push_back(std::move(info));
            }
        }
    }
    if (observation.parameters.size() > declared) {
        return std::nullopt;
    }
    observation.declared_count = static_cast<std::uint32_t>(declared);
    // With 100 declared and 90 listed this gives 10. Creating a recorder depends on it being 0.
    observation.omitted = observation.declared_count - static_cast<std::uint32_t>(observation.parameters.size());
    return observation;
}

// Applies the same tests to a value as the full listing does, but reads a single address and
// returns none where the listing would leave the value empty.
std::optional<float> parameter_value_for_address(p::AudioUnit unit, const AudioUnitParameterAddress& a) {
    auto t = parameter_template_for_address(unit, a);
    AudioUnitParameterValue value = 0;
    if (!t || (t->flags & kFlagIsReadable) == 0 ||
        p::AudioUnitGetParameter(unit, a.id, a.scope, a.element, &value) != p::noErr || !std::isfinite(value) ||
        value < t->min_value || value > t->max_value) {
        return std::nullopt;
    }
    return value;
}

// The two levels of the result differ in meaning. No outer value means the address or value was
// refused or the unit's answer was malformed; an outer value with nothing inside means the unit
// has no text of its own for this value, so the caller may format it itself.
std::optional<std::optional<std::string>> format_parameter_for_unit(p::AudioUnit unit,
                                                                    const AudioUnitParameterAddress& a, float value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    auto observation = parameters_for_unit(unit);
    if (!observation) {
        return std::nullopt;
    }
    // The address has to be in the bounded listing, so a parameter the listing omitted cannot be
    // formatted either.
    auto listed = std::ranges::find_if(observation->parameters, [&](const auto& p) { return p.address == a; });
    if (listed == observation->parameters.end() || value < listed->info.min_value || value > listed->info.max_value) {
        return std::nullopt;
    }
    std::uint32_t size = 0;
    if (p::AudioUnitGetPropertyInfo(unit, p::kAudioUnitProperty_ParameterStringFromValue, a.scope, a.element, &size,
                                    nullptr) != p::noErr) {
        return std::optional<std::string>();
    }
    if (size != sizeof(AudioUnitParameterStringFromValue)) {
        return std::nullopt;
    }
    AudioUnitParameterStringFromValue request{a.id, &value, nullptr};
    std::uint32_t got = sizeof request;
    OSStatus s = p::AudioUnitGetProperty(unit, p::kAudioUnitProperty_ParameterStringFromValue, a.scope, a.element,
                                         &request, &got);
    // Adopted before the status is looked at, so a string handed out along with an error is
    // released too.
    cf::Ref text = cf::Ref::adopt(request.outString);
    if (s != p::noErr || got != sizeof request) {
        return std::nullopt;
    }
    if (!text) {
        return std::optional<std::string>();
    }
    auto converted = cf_string(text.get());
    if (!converted) {
        return std::nullopt;
    }
    return converted;
}

// An empty list is a valid answer here, hence the minimum of 0. The names are copied while the
// array still holds them; a name that cannot be copied leaves its preset in the list with no name.
AudioUnitFactoryPresets factory_presets(p::AudioUnit unit) {
    cf::Ref array;
    auto records = preset_records(unit, array, 0);
    if (!records) {
        return std::nullopt;
    }
    std::vector<AudioUnitPreset> presets;
    for (const AUPreset& r : *records) {
        presets.push_back({r.presetNumber, cf_string(r.presetName)});
    }
    return presets;
}

std::optional<AudioUnitPreset> current_preset(p::AudioUnit unit) {
    AUPreset preset{};
    if (!info_reports(unit, p::kAudioUnitProperty_PresentPreset, p::kAudioUnitScope_Global, 0, sizeof preset) ||
        !read_exact(unit, p::kAudioUnitProperty_PresentPreset, p::kAudioUnitScope_Global, 0, preset)) {
        return std::nullopt;
    }
    // The name arrives as a reference of our own, unlike the names inside the factory array, so it
    // is released here once copied.
    cf::Ref name = cf::Ref::adopt(preset.presetName);
    return AudioUnitPreset{preset.presetNumber, cf_string(name.get())};
}

bool select_factory_preset(p::AudioUnit unit, std::int32_t number) {
    cf::Ref array;
    auto records = preset_records(unit, array, 1);
    if (!records) {
        return false;
    }
    // Exactly one record must carry the number. If 3 occurs twice there is no telling which preset
    // is meant, so nothing is selected.
    auto matching = std::ranges::count_if(*records, [&](const AUPreset& r) { return r.presetNumber == number; });
    if (matching != 1) {
        return false;
    }
    // The record is passed on with the unit's own name pointer, which stays valid because the
    // array reference lives until the function returns.
    AUPreset chosen = *std::ranges::find_if(*records, [&](const AUPreset& r) { return r.presetNumber == number; });
    return p::AudioUnitSetProperty(unit, p::kAudioUnitProperty_PresentPreset, p::kAudioUnitScope_Global, 0, &chosen,
                                   sizeof chosen) == p::noErr;
}

// Writes only if the property is writable and currently reads as 0 or 1. A unit that reports any
// other value does not treat it as a plain switch and is left alone.
bool set_bypass(p::AudioUnit unit, bool on) {
    Boolean32 writable = 0;
    std::uint32_t current = 0;
    if (!info_reports(unit, p::kAudioUnitProperty_BypassEffect, p::kAudioUnitScope_Global, 0, 4, &writable) ||
        writable == 0 || !read_exact(unit, p::kAudioUnitProperty_BypassEffect, p::kAudioUnitScope_Global, 0, current) ||
        current > 1) {
        return false;
    }
    std::uint32_t value = on ? 1 : 0;
    return p::AudioUnitSetProperty(unit, p::kAudioUnitProperty_BypassEffect, p::kAudioUnitScope_Global, 0, &value,
                                   sizeof value) == p::noErr;
}

base::Result<controller::ChannelContextDelivery, channel_context::ChannelContextError> set_context_name(
    p::AudioUnit unit, const std::string& name) {
    using channel_context::ChannelContextError;
    // The length is counted in bytes, not characters, and a name of exactly the maximum passes.
    // Both checks come before the unit is touched.
    if (name.size() > channel_context::MAX_CHANNEL_NAME_BYTES) {
        return base::fail(ChannelContextError{ChannelContextError::Kind::InvalidContext,
                                              "the channel name exceeds MAX_CHANNEL_NAME_BYTES"});
    }
    if (name.find('\0') != std::string::npos) {
        return base::fail(ChannelContextError{ChannelContextError::Kind::InvalidContext,
                                              "the channel name contains a NUL character"});
    }
    // The property's value is the string reference itself, so the call gets the address of the
    // pointer and the size of a pointer. The string is released when this function returns.
    cf::Ref text = cf::Ref::adopt(cf::string_create(name));
    CFStringRef value = text.get();
    OSStatus s = p::AudioUnitSetProperty(unit, p::kAudioUnitProperty_ContextName, p::kAudioUnitScope_Global, 0, &value,
                                         sizeof value);
    using Delivery = controller::ChannelContextDelivery;
    if (s == p::noErr) {
        return Delivery{Delivery::Kind::Applied};
    }
    // These three codes say the unit has no usable context name, which is an ordinary outcome and
    // not an error. Any other status is reported as Rejected together with its code.
    if (s == p::kAudioUnitErr_InvalidProperty || s == p::kAudioUnitErr_PropertyNotWritable ||
        s == p::kAudioUnitErr_PropertyNotInUse) {
        return Delivery{Delivery::Kind::Unsupported, channel_context::ChannelContextReason::NoContextName};
    }
    return base::fail(ChannelContextError{ChannelContextError::Kind::Rejected, {}, s});
}

AudioUnitEffectCapabilities effect_capabilities(p::AudioUnit unit) {
    AudioUnitEffectCapabilities c;
    c.latency = time_property(unit, p::kAudioUnitProperty_Latency);
    c.tail_time = time_property(unit, p::kAudioUnitProperty_TailTime);
    Boolean32 writable = 0;
    std::uint32_t value = 0;
    // The bypass fields keep their defaults unless the property has the right size and reads as 0
    // or 1. Writability alone then decides between Writable and ReadOnly.
    if (info_reports(unit, p::kAudioUnitProperty_BypassEffect, p::kAudioUnitScope_Global, 0, 4, &writable) &&
        read_exact(unit, p::kAudioUnitProperty_BypassEffect, p::kAudioUnitScope_Global, 0, value) && value <= 1) {
        c.bypass_access = writable != 0 ? AudioUnitEffectCapabilities::BypassAccess::Writable
                                        : AudioUnitEffectCapabilities::BypassAccess::ReadOnly;
        c.bypassed = value == 1;
    }
    return c;
}

// Checks the address, limits and writable flag afresh on each call and refuses an out-of-range
// value instead of clamping it. With limits 0 and 1, a value of 1.5 returns false.
bool set_parameter_for_unit(p::AudioUnit unit, const AudioUnitParameterAddress& a, float value,
                            const std::optional<AudioUnitGestureRecorder>& recorder) {
    auto t = parameter_template_for_address(unit, a);
    if (!t || !std::isfinite(value) || value < t->min_value || value > t->max_value ||
        (t->flags & kFlagIsWritable) == 0) {
        return false;
    }
    p::AudioUnitParameter parameter{unit, a.id, a.scope, a.element};
    // Naming the recorder's listener as the sender keeps this change from coming back as an edit
    // made in the unit's own view. Without a recorder no sender is named.
    return p::AUParameterSet(recorder ? recorder->listener() : nullptr, recorder ? recorder->record() : nullptr,
                             &parameter, value, 0) == p::noErr;
}

// Receives events for the listener that create registered and queues them for take. Events for
// another unit or of another type are ignored. A full queue does not block; the edit is lost and
// counted in dropped.
void audio_unit_event_listener(void* user_data, void*, const p::AudioUnitEvent* event, std::uint64_t,
                               AudioUnitParameterValue value) {
    auto* record = static_cast<GestureRecord*>(user_data);
    if (record == nullptr || event == nullptr || event->mParameter.mAudioUnit != record->unit) {
        return;
    }
    // Only a value change needs a finite value; the begin and end of a gesture pass whatever the
    // value is.
    if (event->mEventType > p::kAudioUnitEvent_EndParameterChangeGesture ||
        (event->mEventType == p::kAudioUnitEvent_ParameterValueChange && !std::isfinite(value))) {
        return;
    }
    const p::AudioUnitParameter& q = event->mParameter;
    AudioUnitParameterEdit edit{kind_of(event->mEventType), value, {q.mScope, q.mElement, q.mParameterID}};
    if (!record->queue.try_push(edit)) {
        saturating_add(record->dropped, 1);
    }
}

std::optional<AudioUnitGestureRecorder> AudioUnitGestureRecorder::create(p::AudioUnit unit) {
    auto observation = parameters_for_unit(unit);
    // An incomplete listing would leave some parameters unwatched, so no recorder is made at all.
    // The controllers then run without one, and take_parameter_edits returns none.
    if (!observation || observation->omitted != 0) {
        return std::nullopt;
    }
    auto record = std::make_shared<GestureRecord>();
    record->unit = unit;
    p::AUEventListenerRef listener = nullptr;
    // The listener keeps a bare pointer to the record. The record sits on the heap behind a shared
    // pointer, so moving the recorder does not change its address.
    if (p::AUEventListenerCreate(audio_unit_event_listener, record.get(), &listener) != p::noErr) {
        return std::nullopt;
    }
    // The recorder takes over the listener before any event is registered, so that every later
    // return disposes it.
    AudioUnitGestureRecorder recorder(record, listener);
    for (const auto& info : observation->parameters) {
        // Three registrations per parameter: value change, gesture begin and gesture end. 100
        // parameters make 300, and the first failure gives up the whole recorder.
        for (auto type : {p::kAudioUnitEvent_ParameterValueChange, p::kAudioUnitEvent_BeginParameterChangeGesture,
                          p::kAudioUnitEvent_EndParameterChangeGesture}) {
            p::AudioUnitEvent event{type, {unit, info.address.id, info.address.scope, info.address.element}};
            if (p::AUEventListenerAddEventType(listener, nullptr, &event) != p::noErr) {
                return std::nullopt;  // the recorder disposes the listener
            }
        }
    }
    return recorder;
}

// The source's listener becomes null, so only one of the two objects disposes it.
AudioUnitGestureRecorder::AudioUnitGestureRecorder(AudioUnitGestureRecorder&& other) noexcept
    : record_(std::move(other.record_)), listener_(std::exchange(other.listener_, nullptr)) {}

AudioUnitGestureRecorder& AudioUnitGestureRecorder::operator=(AudioUnitGestureRecorder&& other) noexcept {
    if (this != &other) {
        // The old listener goes before its record is replaced, because it may still point into
        // that record.
        if (listener_ != nullptr) {
            (void)p::AUListenerDispose(listener_);
        }
        record_ = std::move(other.record_);
        listener_ = std::exchange(other.listener_, nullptr);
    }
    return *this;
}

// Disposes the listener first; the record is released afterwards, when the members are destroyed.
AudioUnitGestureRecorder::~AudioUnitGestureRecorder() {
    if (listener_ != nullptr) {
        (void)p::AUListenerDispose(listener_);
    }
}

// Empties the queue in arrival order. A recorder that has been moved from has no record, so this
// must not be called on one.
std::vector<AudioUnitParameterEdit> AudioUnitGestureRecorder::take() {
    std::vector<AudioUnitParameterEdit> edits;
    while (auto edit = record_->queue.try_pop()) {
        edits.push_back(*edit);
    }
    return edits;
}

// Empties the queue without delivering anything and counts the drained edits as dropped. With 2
// already dropped and 3 waiting it returns 5.
std::uint32_t AudioUnitGestureRecorder::discard() {
    std::uint32_t drained = 0;
    while (record_->queue.try_pop()) {
        ++drained;
    }
    saturating_add(record_->dropped, drained);
    return record_->dropped.load(std::memory_order_relaxed);
}

// Called after the unit's state has changed as a whole. The old recorder's losses are added to the
// running count first, then it is destroyed so that two listeners do not watch the unit at once.
// The new one may fail to come up, leaving the optional empty. The closing notice makes the other
// listeners reread every parameter.
void refresh_gesture_recorder(p::AudioUnit unit, std::optional<AudioUnitGestureRecorder>& recorder,
                              std::uint32_t& discarded) {
    discard_edits(recorder, discarded);
    recorder.reset();
    recorder = AudioUnitGestureRecorder::create(unit);
    notify_listeners(unit, recorder, p::kAUParameterListener_AnyParameter, 0, 0);
}

// Splits the property's bytes into pointers: the bundle first, then one or more class names. With
// 8-byte pointers, 24 bytes give a bundle and two names. Fewer than two entries give none. The
// references are copied as they are, without retaining them.
std::optional<CocoaViewInfo> cocoa_view_info(std::span<const std::uint8_t> bytes) {
    std::size_t entries = bytes.size() / sizeof(void*);
    if (entries < 2) {
        return std::nullopt;
    }
    CocoaViewInfo info;
    // Copied bytewise because the buffer is a plain byte array with no promise of pointer
    // alignment.
    std::memcpy(&info.bundle, bytes.data(), sizeof(void*));
    for (std::size_t i = 1; i < entries; ++i) {
        CFStringRef name = nullptr;
        std::memcpy(&name, bytes.data() + i * sizeof(void*), sizeof(void*));
        info.class_names.push_back(name);
    }
    return info;
}

std::optional<CocoaView> CocoaView::create(p::AudioUnit unit) {
    std::uint32_t size = 0;
    // The smallest valid answer is 16 bytes, one bundle and one class name of 8 bytes each. The
    // upper bound is checked before the buffer is allocated.
    if (p::AudioUnitGetPropertyInfo(unit, p::kAudioUnitProperty_CocoaUI, p::kAudioUnitScope_Global, 0, &size,
                                    nullptr) != p::noErr ||
        size < 16 || size > kMaxViewInfoBytes || size % 8 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(size, 0);
    std::uint32_t got = size;
    if (p::AudioUnitGetProperty(unit, p::kAudioUnitProperty_CocoaUI, p::kAudioUnitScope_Global, 0, bytes.data(),
                                &got) != p::noErr ||
        got != size) {
        return std::nullopt;
    }
    auto info = cocoa_view_info(bytes);
    if (!info) {
        return std::nullopt;
    }
    // The references belong to the caller; a view class in a Cocoa bundle cannot be loaded on this platform.
    cf::release(info->bundle);
    for (CFStringRef name : info->class_names) {
        cf::release(name);
    }
    return std::nullopt;
}

AudioUnitEditorController::AudioUnitEditorController(AudioUnitInstance instance, AudioUnitComponentId id)
    : instance_(std::move(instance)), id_(id) {
    // Uses the member, as the parameter has already been moved from.
    recorder_ = AudioUnitGestureRecorder::create(instance_->unit());
}

// The view and the recorder both refer to the unit, so they go before the instance that owns it.
AudioUnitEditorController::~AudioUnitEditorController() {
    view_.reset();
    recorder_.reset();
    instance_.reset();
}

bool AudioUnitEditorController::set_parameter(const AudioUnitParameterAddress& address, float value) {
    return set_parameter_for_unit(unit(), address, value, recorder_);
}

base::Result<std::optional<std::vector<std::uint8_t>>, ComponentStateError>
AudioUnitEditorController::export_user_preset(std::string_view name) {
    auto exported = export_audio_unit_user_preset(unit(), id_, name);
    AfterState next = after(as_outcome(exported));
    // A successful export that yields no document leaves the recorder as it is. A document, or a
    // failure that was rolled back, calls for a refresh.
    if (next == AfterState::Refresh && (!exported || exported->has_value())) {
        refresh_gesture_recorder(unit(), recorder_, discarded_);
    } else if (next == AfterState::Poison) {
        discard_edits(recorder_, discarded_);
    }
    return exported;
}

base::Result<void, ComponentStateError> AudioUnitEditorController::import_user_preset(
    std::span<const std::uint8_t> document) {
    // A document that is malformed or made for another component is refused here, before the unit
    // is asked anything.
    TRY(validate_preset(document, id_));
    auto imported = import_checked(unit(), document);
    if (!imported && imported.error().kind == CK::StateNotWritable) {
        return imported;
    }
    if (AfterState next = after(imported); next == AfterState::Refresh) {
        refresh_gesture_recorder(unit(), recorder_, discarded_);
    } else if (next == AfterState::Poison) {
        discard_edits(recorder_, discarded_);
    }
    return imported;
}

AudioUnitPresetObservation AudioUnitEditorController::preset_observation() {
    return {factory_presets(unit()), current_preset(unit())};
}

std::optional<std::vector<AudioUnitParameterEdit>> AudioUnitEditorController::take_parameter_edits() {
    if (!recorder_) {
        return std::nullopt;
    }
    return recorder_->take();
}

// The free function of the same name does the selection. Only a success rebuilds the recorder, so
// a refused number keeps the edits already queued.
bool AudioUnitEditorController::select_factory_preset(std::int32_t number) {
    if (!audio_unit::select_factory_preset(unit(), number)) {
        return false;
    }
    refresh_gesture_recorder(unit(), recorder_, discarded_);
    return true;
}

// Takes a raw component state, so unlike import_user_preset it checks neither a preset document
// nor the unit's writability first; what happens to the recorder depends on the outcome alone.
base::Result<void, ComponentStateError> AudioUnitEditorController::restore_component_state(
    std::span<const std::uint8_t> bytes) {
    auto restored = restore_component_state_for_unit(unit(), bytes);
    if (AfterState next = after(restored); next == AfterState::Refresh) {
        refresh_gesture_recorder(unit(), recorder_, discarded_);
    } else if (next == AfterState::Poison) {
        discard_edits(recorder_, discarded_);
    }
    return restored;
}

bool AudioUnitEditorController::reset() {
    if (p::AudioUnitReset(unit(), p::kAudioUnitScope_Global, 0) != p::noErr) {
        return false;
    }
    refresh_gesture_recorder(unit(), recorder_, discarded_);
    return true;
}

// The unit is a bare handle that this object does not own through this constructor; it has to stay
// valid while the recorder is registered on it.
AudioUnitRealtimeEditorController::AudioUnitRealtimeEditorController(
    p::AudioUnit unit, AudioUnitComponentId id, std::shared_ptr<AudioUnitControlGate> gate,
    std::shared_ptr<AudioUnitAutomationNotifications> notifications)
    : unit_(unit), gate_(std::move(gate)), notifications_(std::move(notifications)), id_(id) {
    recorder_ = AudioUnitGestureRecorder::create(unit_);
}

// The recorder and view go before the engine, so nothing here still refers to the unit when the
// engine is torn down.
AudioUnitRealtimeEditorController::~AudioUnitRealtimeEditorController() {
    gate_.reset();
    notifications_.reset();
    recorder_.reset();
    view_.reset();
    engine_.reset();
}

// Runs f while the audio thread is kept off the unit. It claims a free gate, or marks a held one
// as waiting and yields until the audio side hands it over. A stopped gate lets f run without
// claiming anything. Calls must not nest or come from two control threads: the second would take
// ControlHeld for a handover, and its exit would free the gate under the first.
template <class F>
decltype(auto) AudioUnitRealtimeEditorController::gated(F&& f) {
    using S = AudioUnitControlGate;
    bool stopped = false;
    for (;;) {
        std::uint8_t state = gate_->state.load(std::memory_order_acquire);
        if (state == S::Free) {
            // A weak exchange may fail for no reason or because the audio thread was faster;
            // either way the loop reads the state again.
            if (gate_->state.compare_exchange_weak(state, S::ControlHeld, std::memory_order_acq_rel)) {
                break;
            }
        } else if (state == S::AudioHeld) {
            // The result is not checked. If the audio thread let go in the meantime the exchange
            // fails, and the next round finds the gate free.
            gate_->state.compare_exchange_weak(state, S::AudioHeldControlWaiting, std::memory_order_acq_rel);
        } else if (state == S::AudioHeldControlWaiting) {
            std::this_thread::yield();
        } else if (state == S::ControlHeld) {
            break;  // the audio thread handed it over
        } else if (state == S::Stopped) {
            stopped = true;
            break;
        } else {
            base::invariant(false,
                            "internal error: entered unreachable code: Audio Unit control gate state is canonical");
        }
    }
    // Listeners hear of automated changes before f runs, so they are not told of an older change
    // after a newer one made by f.
    sync_automation_notifications();
    struct Release {
        AudioUnitControlGate& gate;
        bool keep;
        ~Release() {
            // Reads the state again on the way out, because f itself may have stored Stopped after
            // a failed rollback. Putting Free back then would let the audio thread in again.
            if (!keep && gate.state.load(std::memory_order_acquire) != S::Stopped) {
                gate.state.store(S::Free, std::memory_order_release);
            }
        }
    } release{*gate_, stopped};
    return f();
}

// Passes on parameter changes queued in the notifications object as listener notices. Each address
// is announced once, in the order first seen: A, B, A gives a notice for A and one for B.
void AudioUnitRealtimeEditorController::sync_automation_notifications() {
    if (!notifications_) {
        return;
    }
    std::vector<AudioUnitParameterAddress> addresses;
    while (auto address = notifications_->queue.try_pop()) {
        if (std::ranges::find(addresses, *address) == addresses.end()) {
            addresses.push_back(*address);
        }
    }
    // Once an entry was lost its address is unknown, so one notice for all parameters replaces the
    // single ones. The exchange also sets the count back to zero for the next round.
    if (notifications_->dropped.exchange(0, std::memory_order_relaxed) != 0) {
        notify_listeners(unit_, recorder_, p::kAUParameterListener_AnyParameter, 0, 0);
        return;
    }
    for (const auto& a : addresses) {
        notify_listeners(unit_, recorder_, a.id, a.scope, a.element);
    }
}

std::optional<AudioUnitParameterObservation> AudioUnitRealtimeEditorController::parameters() {
    return gated([&] { return parameters_for_unit(unit_); });
}

bool AudioUnitRealtimeEditorController::set_bypass(bool on) {
    return gated([&] { return audio_unit::set_bypass(unit_, on); });
}

bool AudioUnitRealtimeEditorController::set_parameter(const AudioUnitParameterAddress& address, float value) {
    return gated([&] { return set_parameter_for_unit(unit_, address, value, recorder_); });
}

base::Result<std::vector<std::uint8_t>, AudioUnitInstanceError> AudioUnitRealtimeEditorController::component_state() {
    return gated([&] { return component_state_for_unit(unit_); });
}

std::optional<float> AudioUnitRealtimeEditorController::parameter_value(const AudioUnitParameterAddress& address) {
    return gated([&] { return parameter_value_for_address(unit_, address); });
}

std::optional<std::optional<std::string>> AudioUnitRealtimeEditorController::format_parameter(
    const AudioUnitParameterAddress& address, float value) {
    return gated([&] { return format_parameter_for_unit(unit_, address, value); });
}

base::Result<std::optional<std::vector<std::uint8_t>>, ComponentStateError>
AudioUnitRealtimeEditorController::export_user_preset(std::string_view name) {
    return gated([&] {
        auto exported = export_audio_unit_user_preset(unit_, id_, name);
        AfterState next = after(as_outcome(exported));
        if (next == AfterState::Refresh && (!exported || exported->has_value())) {
            refresh_gesture_recorder(unit_, recorder_, discarded_);
        } else if (next == AfterState::Poison) {
            discard_edits(recorder_, discarded_);
            // Stored while the gate is still held. The release on the way out sees Stopped and
            // leaves it, so there is no moment at which the gate is free.
            gate_->state.store(AudioUnitControlGate::Stopped, std::memory_order_release);
        }
        return exported;
    });
}

base::Result<void, ComponentStateError> AudioUnitRealtimeEditorController::import_user_preset(
    std::span<const std::uint8_t> document) {
    // Validation needs only the document and the id, so it runs before the gate is taken and a bad
    // document does not hold up the audio thread.
    TRY(validate_preset(document, id_));
    return gated([&]() -> base::Result<void, ComponentStateError> {
        auto imported = import_checked(unit_, document);
        // The unit was not written, so the recorder, its queued edits and the gate's normal
        // release all stay as they are.
        if (!imported && imported.error().kind == CK::StateNotWritable) {
            return imported;
        }
        if (AfterState next = after(imported); next == AfterState::Refresh) {
            refresh_gesture_recorder(unit_, recorder_, discarded_);
        } else if (next == AfterState::Poison) {
            discard_edits(recorder_, discarded_);
            gate_->state.store(AudioUnitControlGate::Stopped, std::memory_order_release);
        }
        return imported;
    });
}

AudioUnitPresetObservation AudioUnitRealtimeEditorController::preset_observation() {
    // Both reads happen under one hold of the gate, so the audio thread does not get the unit
    // between the list and the current preset.
    return gated([&] { return AudioUnitPresetObservation{factory_presets(unit_), current_preset(unit_)}; });
}

AudioUnitEffectCapabilities AudioUnitRealtimeEditorController::effect_capabilities() {
    return gated([&] { return audio_unit::effect_capabilities(unit_); });
}

base::Result<controller::ChannelContextDelivery, channel_context::ChannelContextError>
AudioUnitRealtimeEditorController::set_channel_context(const channel_context::ChannelContext& context) {
    // Only the name of the context is passed on to the unit.
    return gated([&] { return set_context_name(unit_, context.name); });
}

std::optional<std::vector<AudioUnitParameterEdit>> AudioUnitRealtimeEditorController::take_parameter_edits() {
    // Syncing goes first and names the recorder's listener as the sender, so automated changes are
    // not queued as the user's edits.
    sync_automation_notifications();
    if (!recorder_) {
        return std::nullopt;
    }
    return recorder_->take();
}

bool AudioUnitRealtimeEditorController::select_factory_preset(std::int32_t number) {
    return gated([&] {
        if (!audio_unit::select_factory_preset(unit_, number)) {
            return false;
        }
        // Runs inside the same hold of the gate as the selection, so the new recorder is
        // registered before the audio thread can use the unit again.
        refresh_gesture_recorder(unit_, recorder_, discarded_);
        return true;
    });
}

base::Result<void, ComponentStateError> AudioUnitRealtimeEditorController::restore_component_state(
    std::span<const std::uint8_t> bytes) {
    return gated([&] {
        auto restored = restore_component_state_for_unit(unit_, bytes);
        if (AfterState next = after(restored); next == AfterState::Refresh) {
            refresh_gesture_recorder(unit_, recorder_, discarded_);
        } else if (next == AfterState::Poison) {
            discard_edits(recorder_, discarded_);
            // As after a failed preset import, the gate stays stopped; later control calls still
            // run, since gated() lets them through in that state.
            gate_->state.store(AudioUnitControlGate::Stopped, std::memory_order_release);
        }
        return restored;
    });
}

bool AudioUnitRealtimeEditorController::reset() {
    return gated([&] {
        if (p::AudioUnitReset(unit_, p::kAudioUnitScope_Global, 0) != p::noErr) {
            return false;
        }
        refresh_gesture_recorder(unit_, recorder_, discarded_);
        return true;
    });
}

bool AudioUnitRealtimeEditorController::has_view() {
    sync_automation_notifications();
    std::uint32_t size = 0;
    // Applies the size rules of CocoaView::create without fetching the value, so no references are
    // handed over that would need releasing. True means that the unit announces a view, not that
    // one can be opened.
    return p::AudioUnitGetPropertyInfo(unit_, p::kAudioUnitProperty_CocoaUI, p::kAudioUnitScope_Global, 0, &size,
                                       nullptr) == p::noErr &&
           size >= 16 && size <= kMaxViewInfoBytes && size % 8 == 0;
}

// Ends the controller's use of the unit. The recorder goes first, as its listener is registered on
// the unit. An engine must have arrived by now; without one the call fails, with the recorder
// already gone. The engine is dropped whether or not its teardown succeeds, so the call cannot be
// repeated to try again.
base::Result<void, std::string> AudioUnitRealtimeEditorController::finish() && {
    recorder_.reset();
    if (!engine_) {
        return base::fail(std::string("shutdown arrived before the Audio Unit engine stopped"));
    }
    view_.reset();
    auto torn = std::move(*engine_).finish();
    engine_.reset();
    if (!torn) {
        return base::fail(std::string("the stopped Audio Unit refused teardown"));
    }
    return {};
}

}  // namespace kavlo::audio_unit
