// The keyring over libsecret. Every call is synchronous on the calling thread; the presence probe has its own
// short timeout so that a desktop without a Secret Service is recognised at once.
#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/keyring.h"

namespace platform {

namespace {

/// How long the presence probe waits for the session bus to answer.
constexpr int kProbeTimeoutMs = 2000;
constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

const SecretSchema* key_schema() {
    static const SecretSchema schema = {"org.quova.ApiKey",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

KeyringError keyring_error(std::string_view action, GError* raw) {
    OwnedError error(raw);
    std::string message = "The keyring could not " + std::string(action);
    if (error && error->message != nullptr) {
        message += ": ";
        message += error->message;
    }
    message += ".";
    return KeyringError{std::move(message)};
}

/// Calls a method of the bus itself, waiting no longer than the probe may.
GVariant* call_bus(GDBusConnection* bus, const char* method, GVariant* arguments, const GVariantType* reply) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       method, arguments, reply, G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr,
                                       nullptr);
}

bool secret_service_running(GDBusConnection* bus) {
    GVariant* owned = call_bus(bus, "NameHasOwner", g_variant_new("(s)", kSecretServiceName), G_VARIANT_TYPE("(b)"));
    if (owned == nullptr) {
        return false;
    }
    gboolean has_owner = FALSE;
    g_variant_get(owned, "(b)", &has_owner);
    g_variant_unref(owned);
    return has_owner != FALSE;
}

/// Starts a Secret Service the bus knows how to launch; one that does not come up within the probe's wait
/// counts as absent, so that the later calls never wait on it.
bool start_secret_service(GDBusConnection* bus) {
    GVariant* started =
        call_bus(bus, "StartServiceByName", g_variant_new("(su)", kSecretServiceName, 0U), G_VARIANT_TYPE("(u)"));
    if (started == nullptr) {
        return false;
    }
    g_variant_unref(started);
    return secret_service_running(bus);
}

class SecretServiceKeyring final : public Keyring {
  public:
    explicit SecretServiceKeyring(std::string service) : service_(std::move(service)) {}

    base::Result<std::optional<std::string>, KeyringError> lookup(std::string_view account) override {
        const std::string name(account);
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(key_schema(), nullptr, &error, "service", service_.c_str(),
                                                    "account", name.c_str(), nullptr);
        if (error != nullptr) {
            return base::fail(keyring_error("read a key", error));
        }
        if (secret == nullptr) {
            return std::nullopt;
        }
        std::string value(secret);
        secret_password_free(secret);
        return value;
    }

    base::Result<void, KeyringError> store(std::string_view account, std::string_view secret) override {
        const std::string name(account);
        const std::string text(secret);
        const std::string label = "Quova API key (" + name + ")";
        GError* error = nullptr;
        secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr,
                                   &error, "service", service_.c_str(), "account", name.c_str(), nullptr);
        if (error != nullptr) {
            return base::fail(keyring_error("store a key", error));
        }
        return {};
    }

    base::Result<void, KeyringError> remove(std::string_view account) override {
        const std::string name(account);
        GError* error = nullptr;
        secret_password_clear_sync(key_schema(), nullptr, &error, "service", service_.c_str(), "account", name.c_str(),
                                   nullptr);
        if (error != nullptr) {
            return base::fail(keyring_error("remove a key", error));
        }
        return {};
    }

  private:
    std::string service_;
};

}  // namespace

std::unique_ptr<Keyring> open_secret_service(std::string_view service) {
    // Without an address GLib would try to launch a bus of its own, which may wait on a display.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') {
        return nullptr;
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        return nullptr;
    }
    const bool present = secret_service_running(bus) || start_secret_service(bus);
    g_object_unref(bus);
    if (!present) {
        return nullptr;
    }
    return std::make_unique<SecretServiceKeyring>(std::string(service));
}

}  // namespace platform
