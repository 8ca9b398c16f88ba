/*
 * Tests LibsecretStore both directly and through the API key functions built on it. The fixture
 * blanks the primary and the legacy entry, so each of its tests begins with no key. Reading
 * prefers the primary entry and falls back to the legacy one, while saving touches the primary
 * alone. The fixture needs a running Secret Service and the last test needs no bus at all, so the
 * two cannot pass in the same session.
 */
#include "platform/linux/libsecret_store.h"

#include <chrono>
#include <csignal>
#include <cstdlib>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "../support/expected_text.h"
#include "ai/api_key_store.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;

// These run against a real, unlocked Secret Service on a private session bus.
class LibsecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from empty entries; blank secrets count as absent.
        ASSERT_TRUE(store.write(k_key_service, k_key_account, ""));
        // The legacy entry must be blanked as well, or a leftover there would be found as the
        // fallback key.
        ASSERT_TRUE(store.write(k_legacy_key_service, k_key_account, ""));
    }
    LibsecretStore store;
};

TEST_F(LibsecretStoreTest, MissingItemIsNotAnError) {
    auto secret = store.read("VireoAI-never-written", k_key_account);
    // Two layers are checked: the read itself succeeded, and the optional inside it is empty.
    ASSERT_TRUE(secret);
    EXPECT_FALSE(*secret);
}

TEST_F(LibsecretStoreTest, SavedKeyIsFoundTrimmed) {
    EXPECT_FALSE(api_key_present(store).value());
    // Eleven characters with the spaces but seven without: the length is judged after trimming,
    // and eight is accepted below.
    EXPECT_EQ(error_of(save_api_key(store, "  1234567  ")), "API Key 长度不正确。");
    EXPECT_FALSE(api_key_present(store).value());
    ASSERT_TRUE(save_api_key(store, "  12345678  "));
    EXPECT_TRUE(api_key_present(store).value());
    EXPECT_EQ(read_api_key(store, UnlockPrompt::never).value(), "12345678");
    // Read past the key functions to show that the spaces were removed before storing, not merely
    // on reading.
    EXPECT_EQ(store.read(k_key_service, k_key_account).value(), "12345678");
}

TEST_F(LibsecretStoreTest, LegacyEntryIsTheFallbackAndPrimaryWins) {
    ASSERT_TRUE(store.write(k_legacy_key_service, k_key_account, " legacy-key-0001 "));
    EXPECT_TRUE(api_key_present(store).value());
    EXPECT_EQ(read_api_key(store, UnlockPrompt::never).value(), "legacy-key-0001");
    ASSERT_TRUE(save_api_key(store, "primary-key-0002"));
    EXPECT_EQ(read_api_key(store, UnlockPrompt::never).value(), "primary-key-0002");
    // Saving leaves the old entry as it was, spaces included; only read_api_key trims it.
    EXPECT_EQ(store.read(k_legacy_key_service, k_key_account).value(), " legacy-key-0001 ");
}

TEST_F(LibsecretStoreTest, BlankPrimaryFallsBackToLegacy) {
    // Written straight to the store, since save_api_key would refuse a blank key.
    ASSERT_TRUE(store.write(k_key_service, k_key_account, " \t "));
    EXPECT_FALSE(api_key_present(store).value());
    ASSERT_TRUE(store.write(k_legacy_key_service, k_key_account, "legacy-key-0003"));
    EXPECT_EQ(read_api_key(store, UnlockPrompt::never).value(), "legacy-key-0003");
}

// The process id of whoever owns the Secret Service name on this session bus.
pid_t secret_service_pid() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return 0;
    // The bus daemon answers this itself, so it works whatever state the Secret Service is in. The
    // wait is limited to 2000 ms, and failure yields 0.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply)
        return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
}

TEST_F(LibsecretStoreTest, AHungStoreIsReportedWithinTheBound) {
    pid_t keyring = secret_service_pid();
    // Must stop the test on 0: kill with process id 0 would signal the test's own process group.
    ASSERT_GT(keyring, 0);
    LibsecretStore impatient(1s);
    // A stopped process keeps its bus name and connection, so calls to it hang where a killed one
    // would make them fail at once.
    ASSERT_EQ(kill(keyring, SIGSTOP), 0);
    auto started = std::chrono::steady_clock::now();
    auto present = api_key_present(impatient);
    auto saved = save_api_key(impatient, "12345678-hung");
    auto waited = std::chrono::steady_clock::now() - started;
    // Comes before the first ASSERT that could leave the test, or the service would stay stopped
    // for the tests that follow.
    kill(keyring, SIGCONT);
    ASSERT_FALSE(present);
    EXPECT_TRUE(present.error().starts_with("无法访问系统安全凭据存储：")) << present.error();
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("无法访问系统安全凭据存储：")) << saved.error();
    // Each call is bounded to a second; without the bound the provider holds each for 25 s.
    EXPECT_LT(waited, 20s);
    // And the store works again once it answers.
    EXPECT_TRUE(api_key_present(store));
}

// Runs with no session bus at all.
TEST(LibsecretStoreNoService, EveryCommandSaysTheStoreIsUnreachable) {
    LibsecretStore store;
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(error_of(api_key_present(store)).starts_with("无法访问系统安全凭据存储："));
    EXPECT_TRUE(error_of(read_api_key(store, UnlockPrompt::never)).starts_with("无法访问系统安全凭据存储："));
    EXPECT_TRUE(error_of(save_api_key(store, "12345678")).starts_with("无法访问系统安全凭据存储："));
    // Equality would mean that the bare prefix was all the user got.
    EXPECT_NE(error_of(api_key_present(store)), "无法访问系统安全凭据存储：");  // the store's own detail follows
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

}  // namespace
}  // namespace vireo
