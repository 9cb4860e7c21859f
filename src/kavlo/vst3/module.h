// Loading a plug-in bundle: NAME.vst3/Contents/<arch>-linux/NAME.so is opened privately (RTLD_LOCAL), entered
// through ModuleEntry and asked for its factory. The process counts the live handles of each bundle's
// executable: it is unloaded when the last one goes, unless any holder's ModuleExit failed, in which case it
// stays loaded for the rest of the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "kavlo/vst3/sys/plugin_base.h"

namespace kavlo::module {

enum class ModuleArchitecture { X86_64, Arm64 };

[[nodiscard]] std::string_view name(ModuleArchitecture architecture);

enum class ModuleErrorKind {
    NotABundle,
    LoadFailed,               // detail: the loader's message
    MissingArchitecture,      // required, available
    UnsupportedArchitecture,  // detail: the process architecture
    MissingSymbol,            // detail: the symbol
    EntryRejected,
    NoFactory,
    UnsupportedPlatform,
};

struct ModuleError {
    ModuleErrorKind kind = ModuleErrorKind::NotABundle;
    std::string detail;
    ModuleArchitecture required = ModuleArchitecture::X86_64;
    std::vector<std::string> available;  // the image slices the bundle has
    friend bool operator==(const ModuleError&, const ModuleError&) = default;
};

[[nodiscard]] std::string message(const ModuleError& error);

/// One live hold on a bundle's executable. Shared by the module, its factory wrapper and every plug-in object
/// made through it, so that the code stays loaded while any of them lives; the last share exits the module and
/// returns its lease.
class ModuleHandle {
  public:
    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;
    ~ModuleHandle();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    friend struct Loader;
    explicit ModuleHandle(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;                   // canonical bundle path
    void* library_ = nullptr;                      // this handle's own reference from dlopen
    sys::vst::ModuleExitFunction exit_ = nullptr;  // recorded only once ModuleEntry accepted
};

class Module {
  public:
    [[nodiscard]] static base::Result<Module, ModuleError> open(const std::filesystem::path& bundle);

    [[nodiscard]] sys::vst::IPluginFactory* factory() const { return factory_.get(); }
    [[nodiscard]] const std::shared_ptr<ModuleHandle>& handle() const { return handle_; }

  private:
    friend struct Loader;
    Module(std::shared_ptr<ModuleHandle> handle, sys::vst::Ref<sys::vst::IPluginFactory> factory)
        : handle_(std::move(handle)), factory_(std::move(factory)) {}

    // Declared in this order so that the factory is released before the handle share.
    std::shared_ptr<ModuleHandle> handle_;
    sys::vst::Ref<sys::vst::IPluginFactory> factory_;
};

/// The process-wide accounting of one bundle's executable.
struct LoadState {
    std::uint64_t lease_count = 0;
    bool keep_loaded = false;
    friend bool operator==(const LoadState&, const LoadState&) = default;
};

/// The lease entry of a canonical bundle path, if there is one (for diagnostics).
[[nodiscard]] std::optional<LoadState> executable_lease(const std::filesystem::path& canonical_bundle);

/// The executable inside a bundle folder for this process's architecture.
[[nodiscard]] base::Result<std::filesystem::path, ModuleError> bundle_executable(
    const std::filesystem::path& canonical_bundle);

}  // namespace kavlo::module
