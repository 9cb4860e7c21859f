/*
 * Keeps one process-wide registry of audio components and event listeners, and forwards calls on a
 * unit to the function table that the unit carries. The first search or registration loads the
 * modules; each is handed kHost, through which it makes property-list values and reports parameter
 * changes. One mutex guards the component and listener lists, but listener procs run after it is
 * released, on copies of the matching registrations. A caller finds or registers a component,
 * instantiates it and drives the resulting unit; a listener hears nothing until an event is added
 * to it.
 */
#include "kavlo/audio_unit/platform/audio_toolbox.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "kavlo/audio_unit/platform/core_foundation.h"

namespace kavlo::audio_unit::platform {

struct RegisteredComponent {
    // Not owned and not copied: it points into the module's memory, or at what the program
    // registered, so that record must outlive the entry. Entries are not removed.
    const QuovaAudioComponentInfo* info;
};

// Made by AUEventListenerCreate and freed by AUListenerDispose. The registry mutex guards its
// events, because another thread may be matching them while one is added.
struct EventListener {
    AUEventListenerProc proc;
    void* user_data;
    std::vector<AudioUnitEvent> events;
};

namespace {

/// A module holds at most this many components; more are not listed.
constexpr std::uint32_t kMaxComponentsPerModule = 4096;

// The mutex covers the three other fields. It is not recursive, and modules are loaded while it is
// held, so a module's entry function must not call anything that locks the registry.
struct Registry {
    std::mutex mutex;
    std::deque<RegisteredComponent> components;  // stable addresses: a component handle is a pointer into it
    std::vector<EventListener*> listeners;
    bool loaded = false;
};

Registry& registry() {
    static auto* r = new Registry();  // lives for the process, like the modules it loaded
    return *r;
}

// Declared ahead of its definition because the last lambda of kHost calls it.
void deliver_parameter_event(const QuovaAudioUnit* unit, std::uint32_t kind, AudioUnitParameterID id,
                             AudioUnitScope scope, AudioUnitElement element, AudioUnitParameterValue value);

// Filled by position, so the order must follow the fields of QuovaAudioHost. Swapping two entries
// of the same signature, such as retain and release, would still compile. The lambdas capture
// nothing, which lets them convert to the plain function pointers of the binary interface.
const QuovaAudioHost kHost{
    [](CFTypeRef v) { cf::retain(v); },
    [](CFTypeRef v) { cf::release(v); },
    [](CFTypeRef v) -> std::uint32_t { return cf::type_of(v); },
    [](const char* utf8, std::size_t length) {
        return cf::string_create({utf8, length});
    },
    [](CFStringRef v, std::size_t* length) -> const char* {
        auto text = cf::string_view(v);
        // For a value that yields no text the result is null and length is left untouched, so a
        // module must test the pointer before reading the length.
        if (!text) {
            return nullptr;
        }
        *length = text->size();
        return text->data();
    },
    [](std::int64_t v) { return cf::number_create(v); },
    [](double v) { return cf::number_create_real(v); },
    [](CFNumberRef v, std::int64_t* integer, double* real) -> int {
        if (auto exact = cf::number_as_int64(v); exact && cf::type_of(v) == kQuovaCfNumber) {
            *integer = *exact;
            *real = static_cast<double>(*exact);
            return 1;
        }
        *integer = 0;
        *real = 0;
        return 0;
    },
    [](const std::uint8_t* bytes, std::size_t length) {
        return cf::data_create({bytes, length});
    },
    [](CFDataRef v, std::size_t* length) -> const std::uint8_t* {
        auto bytes = cf::data_bytes(v);
        // Follows the string service above: null means no bytes, and length is then not written.
        if (!bytes) {
            return nullptr;
        }
        *length = bytes->size();
        return bytes->data();
    },
    [](const CFTypeRef* values, std::size_t count) {
        return cf::array_create({values, count});
    },
    [](CFArrayRef v) { return cf::array_count(v); },
    [](CFArrayRef v, std::size_t i) { return cf::array_get(v, i); },
    [] { return cf::dictionary_create(); },
    [](CFDictionaryRef d, const char* key, CFTypeRef v) { cf::dictionary_set(d, key, v); },
    [](CFDictionaryRef d, const char* key) { return cf::dictionary_get(d, key); },
    [](const QuovaAudioUnit* unit, std::uint32_t kind, AudioUnitParameterID id, AudioUnitScope scope,
       AudioUnitElement element,
       AudioUnitParameterValue value) { deliver_parameter_event(unit, kind, id, scope, element, value); },
};

void load_module(Registry& r, const std::filesystem::path& path) {
    // RTLD_NOW resolves the module's functions here, so a missing one makes this load fail instead
    // of a later call. RTLD_LOCAL keeps its symbols from serving other modules, which matters as
    // they all export the same entry name; dlsym finds it through the handle.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return;
    }
    auto entry = reinterpret_cast<QuovaAudioComponentsEntry>(::dlsym(handle, QUOVA_AUDIO_COMPONENTS_ENTRY));
    const QuovaAudioComponentInfo* components = nullptr;
    std::uint32_t count = 0;
    // The null test must come first, since the entry is called in the same condition. A module
    // that fails or gives no list is closed, which is possible only because nothing of it has been
    // registered yet.
    if (entry == nullptr || entry(&kHost, &components, &count) != noErr || components == nullptr) {
        ::dlclose(handle);
        return;
    }
    // The module stays loaded for the process: its components may be instantiated at any time.
    for (std::uint32_t i = 0; i < std::min(count, kMaxComponentsPerModule); ++i) {
        // Stores the address of the module's own record. With a count of 5000, records 0 to 4095
        // are added and the rest ignored.
        r.components.push_back(RegisteredComponent{&components[i]});
    }
}

/// Loads the modules of the components folder once, in name order.
void ensure_loaded(Registry& r) {
    // The caller must hold the registry mutex; this flag has no other protection.
    if (r.loaded) {
        return;
    }
    // Set before the scan, so a missing folder or a failed module is not tried again in this
    // process.
    r.loaded = true;
    std::error_code error;
    std::vector<std::filesystem::path> modules;
    // With the error argument, a folder that cannot be opened gives an empty range instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(components_folder(), error)) {
        // Only the last extension counts: a.so is taken, a.so.1 has the extension .1 and is not. A
        // link to a regular file passes, because the test follows links.
        if (entry.path().extension() == ".so" && entry.is_regular_file(error)) {
            modules.push_back(entry.path());
        }
    }
    // Directory iteration has no defined order; sorting keeps the order in which
    // AudioComponentFindNext returns components the same from run to run.
    std::sort(modules.begin(), modules.end());
    for (const auto& path : modules) {
        load_module(r, path);
    }
}

// XOR leaves the flag bits that differ and the wanted mask selects those that matter. With have 4
// and want 0, mask 4 gives 4 and no match, while mask 0 ignores the difference. The mask in the
// component's own description is not used.
bool matches(const AudioComponentDescription& have, const AudioComponentDescription& want) {
    return (want.componentType == 0 || want.componentType == have.componentType) &&
           (want.componentSubType == 0 || want.componentSubType == have.componentSubType) &&
           (want.componentManufacturer == 0 || want.componentManufacturer == have.componentManufacturer) &&
           ((have.componentFlags ^ want.componentFlags) & want.componentFlagsMask) == 0;
}

// A copy of one registration, so the call can be made without the lock and without touching the
// listener again.
struct Delivery {
    AUEventListenerProc proc;
    void* user_data;
    AudioUnitEvent event;
    AudioUnitParameterValue value;
};

/// Every registration, of every listener but `sender`, that an event for (unit, id, scope, element) reaches; the
/// any-parameter id reaches every parameter registered for the unit.
std::vector<Delivery> deliveries(const QuovaAudioUnit* unit, AudioUnitEventType type, AudioUnitParameterID id,
                                 AudioUnitScope scope, AudioUnitElement element, const EventListener* sender) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<Delivery> out;
    for (const EventListener* listener : r.listeners) {
        // Listeners in the list are never null, so a null sender excludes none of them.
        if (listener == sender) {
            continue;
        }
        for (const AudioUnitEvent& e : listener->events) {
            const AudioUnitParameter& p = e.mParameter;
            // The wildcard is looked for in the event sent, and then scope and element are ignored
            // too. It is not looked for in the registration: one made with the any-parameter id
            // does not match an event for parameter 5.
            bool any = id == kAUParameterListener_AnyParameter;
            if (e.mEventType == type && p.mAudioUnit == unit &&
                (any || (p.mParameterID == id && p.mScope == scope && p.mElement == element))) {
                out.push_back({listener->proc, listener->user_data, e, 0.0F});
            }
        }
    }
    return out;
}

void deliver_parameter_event(const QuovaAudioUnit* unit, std::uint32_t kind, AudioUnitParameterID id,
                             AudioUnitScope scope, AudioUnitElement element, AudioUnitParameterValue value) {
    // Kinds 0 to 2 pass. The number comes from a module, so the check also keeps the cast below
    // within the declared event types.
    if (kind > kAudioUnitEvent_EndParameterChangeGesture) {
        return;
    }
    // The lock is already released when deliveries returns, so a proc may itself call registry
    // functions. The event pointer refers to an element of this temporary list and is valid only
    // during the call.
    for (Delivery& d : deliveries(unit, static_cast<AudioUnitEventType>(kind), id, scope, element, nullptr)) {
        d.proc(d.user_data, nullptr, &d.event, 0, value);
    }
}

}  // namespace

std::filesystem::path components_folder() {
    // A variable that is set but empty counts as unset, here and for XDG_DATA_HOME.
    if (const char* set = std::getenv(kComponentsFolderVariable); set != nullptr && *set != '\0') {
        return set;
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
        return std::filesystem::path(data) / "quova" / "audio-units";
    }
    // With HOME as /home/a the result is /home/a/.local/share/quova/audio-units; without HOME the
    // path starts at the root.
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / ".local" / "share" / "quova" / "audio-units";
}

AudioComponent AudioComponentFindNext(AudioComponent after, const AudioComponentDescription* desc) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    ensure_loaded(r);
    // With no starting point, matching begins at the first entry. Otherwise entries are skipped up
    // to and including `after`: given A, B, C and after = A, the first one tested is B. A handle
    // that is not in the registry gives null.
    bool passed = after == nullptr;
    for (const RegisteredComponent& c : r.components) {
        if (!passed) {
            passed = &c == after;
            continue;
        }
        if (desc == nullptr || matches(c.info->description, *desc)) {
            return &c;
        }
    }
    return nullptr;
}

AudioComponent AudioComponentRegister(const QuovaAudioComponentInfo* component) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Loading first puts the modules' components ahead of the program's own, whichever call comes
    // first.
    ensure_loaded(r);
    r.components.push_back(RegisteredComponent{component});
    // Appending to a deque does not move its elements, so this address and the handles given out
    // earlier stay valid.
    return &r.components.back();
}

// Takes no lock, nor do the three calls below: a registered entry is neither changed nor removed.
OSStatus AudioComponentGetDescription(AudioComponent component, AudioComponentDescription* out) {
    if (component == nullptr || out == nullptr) {
        return kAudio_ParamError;
    }
    *out = component->info->description;
    return noErr;
}

OSStatus AudioComponentCopyName(AudioComponent component, CFStringRef* out) {
    if (component == nullptr || out == nullptr) {
        return kAudio_ParamError;
    }
    *out = component->info->name == nullptr ? nullptr : cf::string_create(component->info->name);
    return noErr;
}

OSStatus AudioComponentGetVersion(AudioComponent component, std::uint32_t* out) {
    if (component == nullptr || out == nullptr) {
        return kAudio_ParamError;
    }
    *out = component->info->version;
    return noErr;
}

OSStatus AudioComponentInstanceNew(AudioComponent component, AudioUnit* out) {
    if (component == nullptr || out == nullptr || component->info->instantiate == nullptr) {
        return kAudio_ParamError;
    }
    *out = component->info->instantiate(component->info);
    return noErr;
}

OSStatus AudioComponentInstanceDispose(AudioUnit unit) {
    if (unit == nullptr) {
        return kAudio_ParamError;
    }
    // Goes through the unit's own table, because the module that made the unit must also end it.
    // The pointer must not be used afterwards.
    unit->vtbl->dispose(unit);
    return noErr;
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, std::uint32_t* size, Boolean32* writable) {
    // The unit writes to locals, so callers may pass null for either result. A result that is
    // wanted is written even on failure, and is 0 if the unit set nothing.
    std::uint32_t s = 0;
    Boolean32 w = 0;
    OSStatus status = unit->vtbl->getPropertyInfo(unit, id, scope, element, &s, &w);
    if (size != nullptr) {
        *size = s;
    }
    if (writable != nullptr) {
        *writable = w;
    }
    return status;
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              void* data, std::uint32_t* size) {
    if (data == nullptr || size == nullptr) {
        return kAudio_ParamError;
    }
    return unit->vtbl->getProperty(unit, id, scope, element, data, size);
}

// Like the other plain forwarders here, it reads the table from the unit without a check, so the
// unit must be non-null and not disposed.
OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              const void* data, std::uint32_t size) {
    return unit->vtbl->setProperty(unit, id, scope, element, data, size);
}

OSStatus AudioUnitInitialize(AudioUnit unit) {
    return unit->vtbl->initialize(unit);
}

OSStatus AudioUnitUninitialize(AudioUnit unit) {
    return unit->vtbl->uninitialize(unit);
}

OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp,
                         std::uint32_t bus, std::uint32_t frames, AudioBufferList* data) {
    return unit->vtbl->render(unit, flags, stamp, bus, frames, data);
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element) {
    return unit->vtbl->reset(unit, scope, element);
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue* value) {
    if (value == nullptr) {
        return kAudio_ParamError;
    }
    return unit->vtbl->getParameter(unit, id, scope, element, value);
}

OSStatus AudioUnitScheduleParameters(AudioUnit unit, const AudioUnitParameterEvent* events, std::uint32_t count) {
    return unit->vtbl->scheduleParameters(unit, events, count);
}

OSStatus AudioUnitAddRenderNotify(AudioUnit unit, AudioUnitRenderNotify proc, void* ref) {
    return unit->vtbl->addRenderNotify(unit, proc, ref);
}

OSStatus AudioUnitRemoveRenderNotify(AudioUnit unit, AudioUnitRenderNotify proc, void* ref) {
    return unit->vtbl->removeRenderNotify(unit, proc, ref);
}

OSStatus MusicDeviceMIDIEvent(AudioUnit unit, std::uint32_t status, std::uint32_t data1, std::uint32_t data2,
                              std::uint32_t offset) {
    return unit->vtbl->midiEvent(unit, status, data1, data2, offset);
}

OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* user_data, AUEventListenerRef* out) {
    if (proc == nullptr || out == nullptr) {
        return kAudio_ParamError;
    }
    auto* listener = new EventListener{proc, user_data, {}};
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // From here deliveries can see the listener, but with no events it matches nothing.
    r.listeners.push_back(listener);
    *out = listener;
    return noErr;
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void*, const AudioUnitEvent* event) {
    if (listener == nullptr || event == nullptr || event->mParameter.mAudioUnit == nullptr) {
        return kAudio_ParamError;
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The event is copied, so the caller's need not outlive the call. Duplicates are kept: adding
    // the same event twice makes the proc run twice for one change.
    listener->events.push_back(*event);
    return noErr;
}

OSStatus AUListenerDispose(AUEventListenerRef listener) {
    if (listener == nullptr) {
        return kAudio_ParamError;
    }
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        // Removed from the list under the lock before it is deleted, so a later match cannot reach
        // freed memory.
        std::erase(r.listeners, listener);
    }
    delete listener;
    return noErr;
}

OSStatus AUParameterSet(AUEventListenerRef sender, void*, const AudioUnitParameter* p, AudioUnitParameterValue value,
                        std::uint32_t offset) {
    if (p == nullptr || p->mAudioUnit == nullptr) {
        return kAudio_ParamError;
    }
    AudioUnit unit = p->mAudioUnit;
    OSStatus status = unit->vtbl->setParameter(unit, p->mParameterID, p->mScope, p->mElement, value, offset);
    // A value the unit refuses is not announced.
    if (status != noErr) {
        return status;
    }
    for (Delivery& d :
         deliveries(unit, kAudioUnitEvent_ParameterValueChange, p->mParameterID, p->mScope, p->mElement, sender)) {
        // Listeners get the value that was requested; it is not read back from the unit. The
        // offset goes to the unit alone.
        d.proc(d.user_data, nullptr, &d.event, 0, value);
    }
    return noErr;
}

OSStatus AUParameterListenerNotify(AUEventListenerRef sender, void*, const AudioUnitParameter* p) {
    if (p == nullptr || p->mAudioUnit == nullptr) {
        return kAudio_ParamError;
    }
    AudioUnit unit = p->mAudioUnit;
    for (Delivery& d :
         deliveries(unit, kAudioUnitEvent_ParameterValueChange, p->mParameterID, p->mScope, p->mElement, sender)) {
        const AudioUnitParameter& q = d.event.mParameter;
        AudioUnitParameterValue value = 0;
        // The value is read for the registered parameter, not for the one passed in. If a listener
        // registered parameters 1 and 2 and the any-parameter id is sent, it gets two calls, each
        // with that parameter's own value. A parameter that cannot be read is skipped, and the
        // result is still noErr.
        if (unit->vtbl->getParameter(unit, q.mParameterID, q.mScope, q.mElement, &value) == noErr) {
            d.proc(d.user_data, nullptr, &d.event, 0, value);
        }
    }
    return noErr;
}

}  // namespace kavlo::audio_unit::platform

namespace kavlo::audio_unit::cf {

// Defined here because kHost is in an unnamed namespace and can be named only within this source.
// It returns the same table the modules receive.
const QuovaAudioHost& host_services() {
    return platform::kHost;
}

}  // namespace kavlo::audio_unit::cf
