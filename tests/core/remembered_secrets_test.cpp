// The app's credential store remembers the key for a short while, so that one question's requests
// ask the system's store once.

#include "ai/remembered_secrets.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "../support/memory_secret_store.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;

TEST(RememberedSecrets, ReadsTheStoreOnceWithinItsLifetime) {
    testing::MemorySecretStore store;
    store.put("VireoAI", "sk-remembered");
    RememberedSecrets remembered(store, 1h);
    for (int i = 0; i < 3; ++i) {
        auto secret = remembered.read("VireoAI", "openai-compatible");
        // The result has two layers: the outer one is false when the store failed, the inner one
        // when it holds no such item.
        ASSERT_TRUE(secret && *secret);
        EXPECT_EQ(**secret, "sk-remembered");
    }
    // Three reads reach the wrapper and one reaches the store; the 1h lifetime cannot run out
    // during the test.
    EXPECT_EQ(store.reads(), 1);
}

TEST(RememberedSecrets, AWriteReplacesWhatIsRemembered) {
    testing::MemorySecretStore store;
    store.put("VireoAI", "sk-old-key-1");
    RememberedSecrets remembered(store, 1h);
    ASSERT_EQ(*remembered.read("VireoAI", "openai-compatible").value(), "sk-old-key-1");
    ASSERT_TRUE(remembered.write("VireoAI", "openai-compatible", "sk-new-key-2"));
    EXPECT_EQ(*remembered.read("VireoAI", "openai-compatible").value(), "sk-new-key-2");
    EXPECT_EQ(store.get("VireoAI"), "sk-new-key-2");

    // A failed write leaves the store's item unknown: the next read asks the store.
    store.fail_with(SecretStoreError{SecretStoreError::Kind::failed, "disk full"});
    EXPECT_FALSE(remembered.write("VireoAI", "openai-compatible", "sk-third-key"));
    // The store still fails here, so an error proves that the read went to it; a remembered
    // "sk-new-key-2" would have come back as a success.
    EXPECT_FALSE(remembered.read("VireoAI", "openai-compatible"));
}

TEST(RememberedSecrets, MissingItemsFailuresAndOldReadsAreNotRemembered) {
    testing::MemorySecretStore store;
    RememberedSecrets remembered(store, 1h);
    // A missing item is a successful read with an empty value. Had that absence been remembered
    // for the hour, the read after the put would still come back empty.
    ASSERT_FALSE(remembered.read("VireoAI", "openai-compatible").value());
    store.put("VireoAI", "sk-saved-later");
    EXPECT_EQ(*remembered.read("VireoAI", "openai-compatible").value(), "sk-saved-later");

    RememberedSecrets brief(store, 1ms);
    ASSERT_TRUE(brief.read("VireoAI", "openai-compatible"));
    // 5ms outlasts the 1ms lifetime, and the store is locked next, so a value kept too long would
    // show as a success instead of the error.
    std::this_thread::sleep_for(5ms);
    store.fail_with(SecretStoreError{SecretStoreError::Kind::locked, "locked"});
    auto after = brief.read("VireoAI", "openai-compatible");
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().kind, SecretStoreError::Kind::locked);
}

}  // namespace
}  // namespace vireo
