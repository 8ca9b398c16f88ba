/*
 * Reads, writes, deletes and unlocks one secret in the desktop's Secret Service, found by its
 * service and account attributes, through blocking libsecret calls. The four operations share a
 * pattern: start a Deadline, connect to the service, then do the work with that Deadline's
 * cancellable, so one time budget covers the whole sequence. A helper thread cancels the call in
 * progress when the budget runs out, and error_of then reports the timeout instead of libsecret's
 * own cancellation error. Reading and writing report a locked keyring to the caller, who can call
 * unlock, which runs on a separate budget because a person may have to answer a prompt.
 */
#include "platform/linux/libsecret_store.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <libsecret/secret.h>

#include "platform/linux/gobject_ptr.h"

namespace vireo {
namespace {

// Items are matched by their two attributes only, whatever schema name wrote them, so the entry
// of the earlier edition is found too.
const SecretSchema k_schema = {
    "ai.vireo.desktop.ApiKey",
    SECRET_SCHEMA_DONT_MATCH_NAME,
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
    nullptr,
};

// Cancels its GCancellable when the time is up; the blocked libsecret call then returns.
class Deadline {
public:
    // The timer starts at construction, so the budget also covers work between libsecret calls.
    // With 5000 ms, a connection that takes 3000 ms leaves 2000 ms for everything after it.
    explicit Deadline(std::chrono::milliseconds timeout) : m_cancellable(g_cancellable_new()) {
        m_timer = std::jthread([this, timeout](const std::stop_token& stop) {
            std::unique_lock lock(m_mutex);
            // The predicate is constantly false, so spurious wakeups go back to waiting and the
            // wait ends only by timeout or by a stop request. Both return false, which is why the
            // stop token is checked next: without that check, an operation that finished early
            // would be cancelled by its own destructor.
            if (!m_wake.wait_for(lock, stop, timeout, [] { return false; })) {
                if (!stop.stop_requested())
                    g_cancellable_cancel(m_cancellable.get());
            }
        });
    }
    // The stop request wakes the waiting thread at once, so a quick operation does not sit out the
    // rest of its timeout. The join must finish before the members go, because the thread uses the
    // mutex, the condition variable and the cancellable through `this`.
    ~Deadline() {
        m_timer.request_stop();
        m_timer.join();
    }
    GCancellable* cancellable() const { return m_cancellable.get(); }
    // Stays true once the timer has fired, so it can still be asked after the libsecret call has
    // returned.
    bool expired() const { return g_cancellable_is_cancelled(m_cancellable.get()); }

private:
    GObjectPtr<GCancellable> m_cancellable;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_timer;
};

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// Takes ownership of `error`, which may be null, so callers must not use or free it afterwards. An
// expired deadline overrides the given kind with `unavailable`, since the error libsecret reports
// then is merely the cancellation.
SecretStoreError error_of(SecretStoreError::Kind kind, GError* error, const Deadline& deadline,
                          std::chrono::milliseconds timeout) {
    GErrorPtr owned(error);
    if (deadline.expired())
        return {SecretStoreError::Kind::unavailable,
                "the Secret Service did not answer within " + std::to_string(timeout.count()) + " ms"};
    return {kind, error ? error->message : "unknown error"};
}

// The views need not be null-terminated, so they are copied into strings for the C varargs call.
// The table keeps its own copies, so those strings may go when this returns.
std::unique_ptr<GHashTable, HashTableUnref> attributes(std::string_view service, std::string_view account) {
    std::string service_text(service), account_text(account);
    return std::unique_ptr<GHashTable, HashTableUnref>(
        secret_attributes_build(&k_schema, "service", service_text.c_str(), "account", account_text.c_str(), nullptr));
}

std::expected<GObjectPtr<SecretService>, SecretStoreError> open_service(const Deadline& deadline,
                                                                        std::chrono::milliseconds timeout) {
    GError* error = nullptr;
    GObjectPtr<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &error));
    if (!service)
        return std::unexpected(error_of(SecretStoreError::Kind::unavailable, error, deadline, timeout));
    return service;
}

std::expected<GObjectPtr<SecretCollection>, SecretStoreError> default_collection(SecretService* service,
                                                                                 const Deadline& deadline,
                                                                                 std::chrono::milliseconds timeout) {
    GError* error = nullptr;
    // A missing default keyring comes back as null without an error, so the two cases are checked
    // separately.
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &error));
    if (error)
        return std::unexpected(error_of(SecretStoreError::Kind::failed, error, deadline, timeout));
    if (!collection)
        return std::unexpected(
            SecretStoreError{SecretStoreError::Kind::failed, "the Secret Service has no default keyring"});
    return collection;
}

}  // namespace

// `timeout` bounds read, write and remove; `prompt_timeout` bounds unlock.
LibsecretStore::LibsecretStore(std::chrono::milliseconds timeout, std::chrono::milliseconds prompt_timeout)
    : m_timeout(timeout), m_prompt_timeout(prompt_timeout) {}

std::expected<std::optional<std::string>, SecretStoreError> LibsecretStore::read(std::string_view service,
                                                                                 std::string_view account) {
    Deadline deadline(m_timeout);
    auto secret_service = open_service(deadline, m_timeout);
    if (!secret_service)
        return std::unexpected(secret_service.error());

    GError* error = nullptr;
    auto wanted = attributes(service, account);
    // Without SECRET_SEARCH_ALL at most one match is returned, and without SECRET_SEARCH_UNLOCK a
    // locked item is returned as it is, with no prompt.
    GList* items = secret_service_search_sync(secret_service->get(), &k_schema, wanted.get(),
                                              SECRET_SEARCH_LOAD_SECRETS, deadline.cancellable(), &error);
    if (error)
        return std::unexpected(error_of(SecretStoreError::Kind::failed, error, deadline, m_timeout));
    // An empty list without an error means that no such entry exists, which is a normal result and
    // not a failure.
    if (!items)
        return std::nullopt;
    // The item gets its own reference first, because freeing the list drops the one the list
    // holds.
    GObjectPtr<SecretItem> item(SECRET_ITEM(g_object_ref(items->data)));
    g_list_free_full(items, g_object_unref);

    if (secret_item_get_locked(item.get()))
        return std::unexpected(
            SecretStoreError{SecretStoreError::Kind::locked, "the keyring holding the item is locked"});
    SecretValue* value = secret_item_get_secret(item.get());
    if (!value)
        return std::unexpected(
            SecretStoreError{SecretStoreError::Kind::failed, "the item's secret could not be loaded"});
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes belong to `value`, so they are copied before it is released. The explicit length
    // keeps any zero bytes inside the secret.
    std::string secret(bytes, length);
    secret_value_unref(value);
    return secret;
}

std::expected<void, SecretStoreError> LibsecretStore::write(std::string_view service, std::string_view account,
                                                            std::string_view secret) {
    Deadline deadline(m_timeout);
    auto secret_service = open_service(deadline, m_timeout);
    if (!secret_service)
        return std::unexpected(secret_service.error());

    // Storing into a locked keyring would raise an unlock prompt that nobody may be there to answer.
    auto collection = default_collection(secret_service->get(), deadline, m_timeout);
    if (!collection)
        return std::unexpected(collection.error());
    if (secret_collection_get_locked(collection->get()))
        return std::unexpected(SecretStoreError{SecretStoreError::Kind::locked, "the default keyring is locked"});

    GError* error = nullptr;
    auto wanted = attributes(service, account);
    // The length is passed explicitly because `secret` need not be null-terminated.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    // A service's own key is named after its address, so that the keyring's own window tells them apart.
    std::string label = "Vireo AI API Key (" + std::string(account.starts_with("http") ? account : service) + ")";
    gboolean stored =
        secret_service_store_sync(secret_service->get(), &k_schema, wanted.get(), SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), value, deadline.cancellable(), &error);
    secret_value_unref(value);
    if (!stored)
        return std::unexpected(error_of(SecretStoreError::Kind::failed, error, deadline, m_timeout));
    return {};
}

std::expected<void, SecretStoreError> LibsecretStore::remove(std::string_view service, std::string_view account) {
    Deadline deadline(m_timeout);
    auto secret_service = open_service(deadline, m_timeout);
    if (!secret_service)
        return std::unexpected(secret_service.error());
    GError* error = nullptr;
    auto wanted = attributes(service, account);
    // False with no error: there was nothing to remove.
    if (!secret_service_clear_sync(secret_service->get(), &k_schema, wanted.get(), deadline.cancellable(), &error) &&
        error) {
        // Must be worked out before error_of, which takes the error over. If the deadline has
        // passed, `unavailable` still wins over `locked`.
        bool locked = g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED);
        return std::unexpected(error_of(locked ? SecretStoreError::Kind::locked : SecretStoreError::Kind::failed, error,
                                        deadline, m_timeout));
    }
    return {};
}

std::expected<UnlockOutcome, SecretStoreError> LibsecretStore::unlock(std::string_view service,
                                                                      std::string_view account) {
    Deadline deadline(m_prompt_timeout);
    auto secret_service = open_service(deadline, m_prompt_timeout);
    if (!secret_service)
        return std::unexpected(secret_service.error());

    // The default keyring, where the key is written, and whichever keyrings hold the entry now.
    std::vector<GObjectPtr<GDBusProxy>> locked;
    auto collection = default_collection(secret_service->get(), deadline, m_prompt_timeout);
    if (!collection)
        return std::unexpected(collection.error());
    if (secret_collection_get_locked(collection->get()))
        locked.emplace_back(G_DBUS_PROXY(g_object_ref(collection->get())));
    GError* error = nullptr;
    auto wanted = attributes(service, account);
    // SECRET_SEARCH_ALL is needed here because matching entries may lie in several keyrings, and
    // the first match alone could hide a locked one.
    GList* items = secret_service_search_sync(secret_service->get(), &k_schema, wanted.get(), SECRET_SEARCH_ALL,
                                              deadline.cancellable(), &error);
    if (error)
        return std::unexpected(error_of(SecretStoreError::Kind::failed, error, deadline, m_prompt_timeout));
    for (GList* entry = items; entry; entry = entry->next) {
        if (secret_item_get_locked(SECRET_ITEM(entry->data)))
            locked.emplace_back(G_DBUS_PROXY(g_object_ref(entry->data)));
    }
    g_list_free_full(items, g_object_unref);
    if (locked.empty())
        return UnlockOutcome::unlocked;

    GList* objects = nullptr;
    // The list borrows its pointers from `locked`, which holds the references until the function
    // returns; hence the plain g_list_free below, while the returned `unlocked` list is freed with
    // its references.
    for (const auto& object : locked)
        objects = g_list_append(objects, object.get());
    GList* unlocked = nullptr;
    // `count` is the number of objects that were unlocked. With two locked objects, one unlocked
    // is enough for `unlocked` below, and zero gives `dismissed`.
    gint count = secret_service_unlock_sync(secret_service->get(), objects, deadline.cancellable(), &unlocked, &error);
    g_list_free(objects);
    g_list_free_full(unlocked, g_object_unref);
    // Checked before `error`, so that a prompt left unanswered becomes an outcome and not a
    // failure. A deadline that passes in the earlier steps is still returned as an `unavailable`
    // error.
    if (deadline.expired()) {
        g_clear_error(&error);
        return UnlockOutcome::timed_out;
    }
    if (error)
        return std::unexpected(error_of(SecretStoreError::Kind::failed, error, deadline, m_prompt_timeout));
    // A dismissed prompt is no error to libsecret: nothing was unlocked.
    return count > 0 ? UnlockOutcome::unlocked : UnlockOutcome::dismissed;
}

}  // namespace vireo
