#include "ai/api_key_store.h"

#include <gtest/gtest.h>

#include "../support/expected_text.h"

#include "../support/memory_secret_store.h"

namespace vireo {
namespace {

using testing::MemorySecretStore;

TEST(ApiKeyStore, SaveTrimsAndNeedsEightBytes) {
    MemorySecretStore store;
    EXPECT_EQ(error_of(save_api_key(store, "  1234567  ")), "API Key 长度不正确。");
    EXPECT_FALSE(store.get(k_key_service));
    ASSERT_TRUE(save_api_key(store, "  12345678  "));
    EXPECT_EQ(store.get(k_key_service), "12345678");
    // Eight bytes of UTF-8, but only four characters.
    EXPECT_TRUE(save_api_key(store, "密钥ab"));
}

TEST(ApiKeyStore, PrimaryWinsOverLegacy) {
    MemorySecretStore store;
    store.put(k_legacy_key_service, "legacy-key-1");
    EXPECT_EQ(read_api_key(store).value(), "legacy-key-1");
    EXPECT_TRUE(api_key_present(store).value());
    ASSERT_TRUE(save_api_key(store, "primary-key-2"));
    EXPECT_EQ(read_api_key(store).value(), "primary-key-2");
    EXPECT_EQ(store.get(k_legacy_key_service), "legacy-key-1");  // never written nor removed
}

TEST(ApiKeyStore, BlankPrimaryCountsAsAbsent) {
    MemorySecretStore store;
    store.put(k_key_service, " \u3000 ");
    EXPECT_FALSE(api_key_present(store).value());
    EXPECT_EQ(error_of(read_api_key(store)), "尚未保存 API Key。请先在设置中填写并保存。");
    store.put(k_legacy_key_service, "\tlegacy-key\n");
    EXPECT_EQ(read_api_key(store).value(), "legacy-key");
}

TEST(ApiKeyStore, FailuresCarryTheStoreDetailBehindTheRightPrefix) {
    MemorySecretStore store;
    store.fail_with(SecretStoreError{SecretStoreError::Kind::unavailable, "no bus"});
    EXPECT_EQ(error_of(read_api_key(store)), "无法访问系统安全凭据存储：no bus");
    EXPECT_EQ(error_of(api_key_present(store)), "无法访问系统安全凭据存储：no bus");
    EXPECT_EQ(error_of(save_api_key(store, "12345678")), "无法访问系统安全凭据存储：no bus");

    store.fail_with(SecretStoreError{SecretStoreError::Kind::failed, "locked"});
    EXPECT_EQ(error_of(read_api_key(store)), "无法读取 API Key：locked");
    EXPECT_EQ(error_of(api_key_present(store)), "无法读取 API Key 状态：locked");
    EXPECT_EQ(error_of(save_api_key(store, "12345678")), "无法保存 API Key：locked");
}

TEST(ApiKeyStore, ShortKeyIsRefusedBeforeTheStoreIsTouched) {
    MemorySecretStore store;
    store.fail_with(SecretStoreError{SecretStoreError::Kind::unavailable, "no bus"});
    EXPECT_EQ(error_of(save_api_key(store, "short")), "API Key 长度不正确。");
}

}  // namespace
}  // namespace vireo
