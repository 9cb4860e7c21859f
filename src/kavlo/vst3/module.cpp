/*
 * Loads VST 3 bundles with the dynamic loader and counts how many handles share each one. Opening
 * resolves the bundle's canonical path, finds the image for this process's architecture, takes a
 * lease, loads the library, looks up its three entry points, enters it and asks for the factory.
 * Destroying a handle runs that path backwards: exit the module, return the lease, close the
 * library. The lease table is shared by the whole process under one mutex, and an image whose exit
 * failed stays loaded from then on.
 */
#include "kavlo/vst3/module.h"

#include <dlfcn.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>

namespace kavlo::module {
namespace {

#if defined(__x86_64__)
// The enumerator is what errors report, while the machine string names the image's folder inside
// the bundle. On other processors the empty optional makes every open fail before the disk is
// touched.
constexpr std::optional<ModuleArchitecture> kProcessArchitecture = ModuleArchitecture::X86_64;
constexpr const char* kProcessMachine = "x86_64";
#elif defined(__aarch64__)
constexpr std::optional<ModuleArchitecture> kProcessArchitecture = ModuleArchitecture::Arm64;
constexpr const char* kProcessMachine = "aarch64";
#else
constexpr std::optional<ModuleArchitecture> kProcessArchitecture = std::nullopt;
constexpr const char* kProcessMachine = "unknown";
#endif

constexpr const char* kLinuxSuffix = "-linux";

// One entry per canonical bundle path; the mutex guards the map and the states in it.
struct Leases {
    std::mutex mutex;
    std::map<std::filesystem::path, LoadState> states;
};

Leases& leases() {
    static Leases* instance = new Leases();  // never destroyed: handles may outlive static destruction
    return *instance;
}

// Two names give ["a", "b"], and an empty list gives [].
std::string bracketed_names(const std::vector<std::string>& names) {
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += '"' + names[i] + '"';
    }
    return text + "]";
}

}  // namespace

// This spelling is for messages: the Arm folder in a bundle is called aarch64, not arm64.
std::string_view name(ModuleArchitecture architecture) {
    return architecture == ModuleArchitecture::X86_64 ? "x86_64" : "arm64";
}

std::string message(const ModuleError& error) {
    switch (error.kind) {
        case ModuleErrorKind::NotABundle:
            return "the path is not a loadable VST 3 bundle";
        case ModuleErrorKind::LoadFailed:
            return "the module failed to load: " + error.detail;
        case ModuleErrorKind::MissingArchitecture:
            return "the bundle has no `" + std::string(name(error.required)) +
                   "` image; available slices: " + bracketed_names(error.available);
        case ModuleErrorKind::UnsupportedArchitecture:
            return "module loading does not support the `" + error.detail + "` process architecture";
        case ModuleErrorKind::MissingSymbol:
            return "the module does not export `" + error.detail + "`";
        case ModuleErrorKind::EntryRejected:
            return "the module entry point rejected initialization";
        case ModuleErrorKind::NoFactory:
            return "the module returned no plugin factory";
        case ModuleErrorKind::UnsupportedPlatform:
            return "module loading is not supported on this platform yet";
    }
    // Reached only if the kind holds a value outside the enumerators handled above.
    return "";
}

base::Result<std::filesystem::path, ModuleError> bundle_executable(const std::filesystem::path& bundle) {
    if (!kProcessArchitecture) {
        return base::fail(ModuleError{ModuleErrorKind::UnsupportedArchitecture, kProcessMachine});
    }
    // With an error code these calls report a missing or unreadable path as false instead of
    // throwing, so it ends up as an ordinary error result.
    std::error_code ec;
    if (!std::filesystem::is_directory(bundle, ec)) {
        return base::fail(ModuleError{ModuleErrorKind::NotABundle});
    }
    std::filesystem::path contents = bundle / "Contents";
    std::string stem = bundle.stem().string();
    // On x86-64, /p/Foo.vst3 leads to /p/Foo.vst3/Contents/x86_64-linux/Foo.so; the library must
    // carry the bundle's own stem.
    std::filesystem::path executable = contents / (std::string(kProcessMachine) + kLinuxSuffix) / (stem + ".so");
    if (std::filesystem::is_regular_file(executable, ec)) {
        return executable;
    }
    std::vector<std::string> slices;
    // This runs just to make the error useful: it lists the Linux folders that do exist. If
    // Contents cannot be opened the iterator starts at its end and the list stays empty.
    for (const auto& entry : std::filesystem::directory_iterator(contents, ec)) {
        std::string folder = entry.path().filename().string();
        if (entry.is_directory(ec) && folder.ends_with(kLinuxSuffix)) {
            slices.push_back(folder);
        }
    }
    // Directory order is unspecified, so sorting makes the message repeatable.
    std::sort(slices.begin(), slices.end());
    return base::fail(ModuleError{ModuleErrorKind::MissingArchitecture, {}, *kProcessArchitecture, std::move(slices)});
}

// Opens modules and returns their leases; a friend of ModuleHandle.
struct Loader {
    static base::Result<Module, ModuleError> open(const std::filesystem::path& bundle) {
        std::error_code ec;
        // Symbolic links and relative spellings of one bundle resolve to the same path and
        // therefore share one lease entry.
        std::filesystem::path canonical = std::filesystem::canonical(bundle, ec);
        if (ec) {
            return base::fail(ModuleError{ModuleErrorKind::NotABundle});
        }
        auto executable = TRY(bundle_executable(canonical));
        // Taken after the image was found, so a bundle without one leaves no lease behind, and
        // before the handle exists, because the handle's destructor gives back exactly one lease.
        TRY(take_lease(canonical));

        // From here on, dropping the handle returns the lease (and exits the module once it was entered).
        std::shared_ptr<ModuleHandle> handle(new ModuleHandle(canonical));
        // Clears any older error, so the text read after a failed load belongs to this load.
        dlerror();
        // Binding at once makes unresolved symbols fail here rather than at a later call, and
        // local scope keeps one plug-in's symbols from satisfying another's.
        handle->library_ = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle->library_ == nullptr) {
            const char* why = dlerror();
            return base::fail(ModuleError{ModuleErrorKind::LoadFailed, why != nullptr ? why : "dlopen failed"});
        }
        // All three symbols are looked up before the module is entered, so a module lacking one is
        // closed without having been initialized.
        auto entry = reinterpret_cast<sys::vst::ModuleEntryFunction>(dlsym(handle->library_, "ModuleEntry"));
        if (entry == nullptr) {
            return base::fail(ModuleError{ModuleErrorKind::MissingSymbol, "ModuleEntry"});
        }
        auto exit = reinterpret_cast<sys::vst::ModuleExitFunction>(dlsym(handle->library_, "ModuleExit"));
        if (exit == nullptr) {
            return base::fail(ModuleError{ModuleErrorKind::MissingSymbol, "ModuleExit"});
        }
        auto get_factory =
            reinterpret_cast<sys::vst::GetPluginFactoryFunction>(dlsym(handle->library_, "GetPluginFactory"));
        if (get_factory == nullptr) {
            return base::fail(ModuleError{ModuleErrorKind::MissingSymbol, "GetPluginFactory"});
        }
        if (!entry(handle->library_)) {
            return base::fail(ModuleError{ModuleErrorKind::EntryRejected});
        }
        // Stored only once entry has succeeded; until then it is null, which tells the release
        // step to skip the exit call for a module that was not entered.
        handle->exit_ = exit;
        sys::vst::IPluginFactory* factory = get_factory();
        if (factory == nullptr) {
            return base::fail(ModuleError{ModuleErrorKind::NoFactory});
        }
        return Module(std::move(handle), sys::vst::Ref<sys::vst::IPluginFactory>::adopt(factory));
    }

    // Adds one lease for the path. The first opener creates the entry with a count of 1; an entry
    // kept after a failed exit is found again and counts up from 0. A count at its maximum is
    // refused, since wrapping to 0 would make a bundle in use look unused.
    static base::Result<void, ModuleError> take_lease(const std::filesystem::path& canonical) {
        Leases& all = leases();
        std::lock_guard lock(all.mutex);
        auto found = all.states.find(canonical);
        if (found == all.states.end()) {
            all.states.emplace(canonical, LoadState{1, false});
            return {};
        }
        if (found->second.lease_count == std::numeric_limits<std::uint64_t>::max()) {
            return base::fail(ModuleError{ModuleErrorKind::LoadFailed,
                                          "executable lease count overflow for `" + canonical.string() + "`"});
        }
        ++found->second.lease_count;
        return {};
    }

    // Undoes one open, including one that failed partway, when the exit function or library may
    // still be null. The exit function runs before the lock is taken, so other threads can use the
    // lease table meanwhile.
    static void release(ModuleHandle& handle) {
        bool exit_failed = false;
        if (handle.exit_ != nullptr && !handle.exit_()) {
            exit_failed = true;
        }
        // The handle's own library reference is given back unless the executable must stay loaded for good,
        // in which case it is simply never closed.
        bool close_own_reference = !exit_failed;
        {
            Leases& all = leases();
            std::lock_guard lock(all.mutex);
            auto found = all.states.find(handle.path_);
            if (found == all.states.end()) {
                // Without a matching lease the table cannot say who else uses the image, so the
                // library is left open.
                close_own_reference = false;
            } else if (found->second.lease_count == 0) {
                found->second.keep_loaded = true;
                close_own_reference = false;
            } else {
                LoadState& state = found->second;
                // The flag is sticky. Say handles A and B share a bundle and A's exit fails: the
                // count drops to 1 and A's library reference is left open. B then exits normally,
                // the count reaches 0, and B closes its own reference, but A's keeps the image
                // loaded and the entry stays in the table.
                state.keep_loaded = state.keep_loaded || exit_failed;
                --state.lease_count;
                if (state.lease_count == 0 && !state.keep_loaded) {
                    // The last reference: closing it unloads the executable, under the lock so that a concurrent
                    // open of the same bundle loads it afresh.
                    if (handle.library_ != nullptr) {
                        dlclose(handle.library_);
                    }
                    handle.library_ = nullptr;
                    // The erase comes last because it ends the life of the state referred to
                    // above. The null library pointer keeps the code below from closing it a
                    // second time.
                    all.states.erase(found);
                }
            }
        }
        // Covers a handle that was not the last, or the last one of an image kept loaded: the
        // loader counts its opens, so this close takes away just this handle's share.
        if (close_own_reference && handle.library_ != nullptr) {
            dlclose(handle.library_);
        }
        handle.library_ = nullptr;
    }
};

ModuleHandle::~ModuleHandle() {
    Loader::release(*this);
}

base::Result<Module, ModuleError> Module::open(const std::filesystem::path& bundle) {
    return Loader::open(bundle);
}

// The path is used as the key unchanged, so it must already be canonical. The result is a copy
// made under the lock and can be out of date once returned; a count of 0 appears for a bundle kept
// loaded after a failed exit.
std::optional<LoadState> executable_lease(const std::filesystem::path& canonical_bundle) {
    Leases& all = leases();
    std::lock_guard lock(all.mutex);
    auto found = all.states.find(canonical_bundle);
    if (found == all.states.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace kavlo::module
