/*
 * Saves, looks up and removes passwords in the desktop keyring through libsecret's blocking calls.
 * Each operation first passes no_store, which stops it before libsecret is reached when no session
 * bus is configured. The operations share one schema and identify an item by its user attribute,
 * so a password is found again only under the same user string. Library errors end in take_error,
 * which hands over the text and frees the error.
 */
#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

const SecretSchema* login_schema()
{
    // Static, so the returned pointer stays valid; the entry with a null name ends the attribute
    // list.
    static const SecretSchema schema = {
        "org.quenmar.Login",
        SECRET_SCHEMA_NONE,
        {
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// Takes a GError's text and frees it.
void take_error(GError* e, std::string* error)
{
    if (!e)
        return;
    if (error)
        *error = e->message ? e->message : "secret store error";
    g_error_free(e);
}

// True tells the caller to stop, with the reason already in *error.
bool no_store(std::string* error)
{
    if (secret_store_configured())
        return false;
    if (error)
        *error = "no session bus";
    return true;
}

} // namespace

bool secret_store_configured()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    // The per-user bus of a systemd session, which GLib finds without the variable.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path answer false instead of throwing.
    return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec);
}

bool secret_store_save(const std::string& user, const std::string& password, std::string* error)
{
    if (no_store(error))
        return false;
    GError* e = nullptr;
    // The attributes are name and value pairs closed by the final nullptr, which the variadic call
    // needs to find their end.
    const gboolean ok = secret_password_store_sync(login_schema(), SECRET_COLLECTION_DEFAULT, "Quenmar login",
                                                   password.c_str(), nullptr, &e, "user", user.c_str(), nullptr);
    take_error(e, error);
    return ok != FALSE;
}

std::optional<std::string> secret_store_load(const std::string& user, std::string* error)
{
    if (no_store(error))
        return std::nullopt;
    GError* e = nullptr;
    gchar* found = secret_password_lookup_sync(login_schema(), nullptr, &e, "user", user.c_str(), nullptr);
    take_error(e, error);
    // A null result without a GError means no matching item, so *error keeps whatever the caller
    // had in it.
    if (!found)
        return std::nullopt;
    std::string out(found);
    // The text belongs to libsecret and must be copied before this call wipes and frees it.
    secret_password_free(found);
    return out;
}

bool secret_store_clear(const std::string& user, std::string* error)
{
    if (no_store(error))
        return false;
    GError* e = nullptr;
    secret_password_clear_sync(login_schema(), nullptr, &e, "user", user.c_str(), nullptr);
    // The call's own result is also false when nothing matched, so success is judged by the error
    // alone. Read e before take_error frees it.
    const bool ok = e == nullptr;
    take_error(e, error);
    return ok;
}

} // namespace platform
