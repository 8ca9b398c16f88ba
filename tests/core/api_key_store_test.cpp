#include "ai/api_key_store.h"

#include <gtest/gtest.h>

#include "../support/expected_text.h"

#include "../support/memory_secret_store.h"

namespace vireo {
namespace {

using testing::MemorySecretStore;

TEST(ApiKeyStore, SaveTrimsAndNeedsEightBytes) {
    MemorySecretStore store;
    // Eleven bytes as typed but seven once trimmed, so the refusal shows that trimming comes
    // before the length check.
    EXPECT_EQ(error_of(save_api_key(store, "  1234567  ")), "API Key 长度不正确。");
    // A refused key must not reach the store.
    EXPECT_FALSE(store.get(k_key_service));
    ASSERT_TRUE(save_api_key(store, "  12345678  "));
    EXPECT_EQ(store.get(k_key_service), "12345678");
    // Eight bytes of UTF-8, but only four characters.
    EXPECT_TRUE(save_api_key(store, "密钥ab"));
}

TEST(ApiKeyStore, PrimaryWinsOverLegacy) {
    MemorySecretStore store;
    store.put(k_legacy_key_service, "legacy-key-1");
    EXPECT_EQ(read_api_key(store, UnlockPrompt::never).value(), "legacy-key-1");
    EXPECT_TRUE(api_key_present(store).value());
    ASSERT_TRUE(save_api_key(store, "primary-key-2"));
    EXPECT_EQ(read_api_key(store, UnlockPrompt::never).value(), "primary-key-2");
    EXPECT_EQ(store.get(k_legacy_key_service), "legacy-key-1");  // never written nor removed
}

TEST(ApiKeyStore, BlankPrimaryCountsAsAbsent) {
    MemorySecretStore store;
    // U+3000 is the ideographic space, so trimming has to know Unicode white space and not just
    // the ASCII kind.
    store.put(k_key_service, " \u3000 ");
    EXPECT_FALSE(api_key_present(store).value());
    EXPECT_EQ(error_of(read_api_key(store, UnlockPrompt::never)), "尚未保存 API Key。请先在设置中填写并保存。");
    // With the primary entry still blank, the legacy key is used, and it is trimmed on reading as
    // well.
    store.put(k_legacy_key_service, "\tlegacy-key\n");
    EXPECT_EQ(read_api_key(store, UnlockPrompt::never).value(), "legacy-key");
}

TEST(ApiKeyStore, FailuresCarryTheStoreDetailBehindTheRightPrefix) {
    MemorySecretStore store;
    // An unavailable store gives the same prefix for all three operations, since none of them
    // could even begin.
    store.fail_with(SecretStoreError{SecretStoreError::Kind::unavailable, "no bus"});
    EXPECT_EQ(error_of(read_api_key(store, UnlockPrompt::never)), "无法访问系统安全凭据存储：no bus");
    EXPECT_EQ(error_of(api_key_present(store)), "无法访问系统安全凭据存储：no bus");
    EXPECT_EQ(error_of(save_api_key(store, "12345678")), "无法访问系统安全凭据存储：no bus");

    // A store that is reachable but fails gives each operation its own prefix.
    store.fail_with(SecretStoreError{SecretStoreError::Kind::failed, "locked"});
    EXPECT_EQ(error_of(read_api_key(store, UnlockPrompt::never)), "无法读取 API Key：locked");
    EXPECT_EQ(error_of(api_key_present(store)), "无法读取 API Key 状态：locked");
    EXPECT_EQ(error_of(save_api_key(store, "12345678")), "无法保存 API Key：locked");
}

// A locked keyring is unlocked through the desktop's prompt only on the person's own action;
// the start-up probe and automatic reads report it without prompting.
struct LockedCase {
    const char* name;
    // What the fake store's unlock prompt will answer.
    UnlockOutcome answer;
    const char* save_error;  // nullptr: saved
    const char* read_error;  // nullptr: read
};

class LockedKeyring : public ::testing::TestWithParam<LockedCase> {};

TEST_P(LockedKeyring, IsUnlockedOnlyWhenAPersonActs) {
    const LockedCase& c = GetParam();
    MemorySecretStore store;
    // Stored before locking, so the errors below come from the lock and not from a missing key.
    store.put(k_key_service, "saved-before-12");
    store.lock_until(c.answer);
    // The probe takes no UnlockPrompt argument, so its caller cannot ask for a prompt; it reports
    // the lock, as a read with UnlockPrompt::never does.
    EXPECT_EQ(error_of(api_key_present(store)),
              "无法读取 API Key 状态：系统钥匙环已锁定。保存 API Key、测试连接或提问时会请求解锁。");
    EXPECT_EQ(error_of(read_api_key(store, UnlockPrompt::never)),
              "无法读取 API Key：系统钥匙环已锁定。保存 API Key、测试连接或提问时会请求解锁。");
    EXPECT_EQ(store.unlock_prompts(), 0);

    // Saving prompts by itself, with no argument to allow it, which takes the count from 0 to 1.
    auto saved = save_api_key(store, "new-key-3456");
    EXPECT_EQ(store.unlock_prompts(), 1);
    if (c.save_error) {
        EXPECT_EQ(error_of(saved), c.save_error);
        // The refused prompt left the keyring locked, so an allowed read asks again and the count
        // reaches 2.
        EXPECT_EQ(error_of(read_api_key(store, UnlockPrompt::allowed)), c.read_error);
        EXPECT_EQ(store.unlock_prompts(), 2);
    } else {
        EXPECT_TRUE(saved);
        EXPECT_EQ(read_api_key(store, UnlockPrompt::allowed).value(), "new-key-3456");
        EXPECT_EQ(store.unlock_prompts(), 1);  // unlocked once, for good
    }
}

// After an unlock both operations succeed. A dismissed prompt and an unanswered one differ in
// text, so the person learns whether to enter the password or just to try again.
INSTANTIATE_TEST_SUITE_P(
    Answers, LockedKeyring,
    ::testing::Values(LockedCase{"Unlocked", UnlockOutcome::unlocked, nullptr, nullptr},
                      LockedCase{
                          "Dismissed", UnlockOutcome::dismissed,
                          "无法保存 API Key：系统钥匙环已锁定，解锁已取消。请重试，并在弹出的窗口中输入钥匙环密码。",
                          "无法读取 API Key：系统钥匙环已锁定，解锁已取消。请重试，并在弹出的窗口中输入钥匙环密码。"},
                      LockedCase{"NobodyAnswers", UnlockOutcome::timed_out,
                                 "无法保存 API Key：系统钥匙环已锁定，解锁窗口在 2 分钟内没有得到回应。请重试。",
                                 "无法读取 API Key：系统钥匙环已锁定，解锁窗口在 2 分钟内没有得到回应。请重试。"}),
    [](const ::testing::TestParamInfo<LockedCase>& info) { return std::string(info.param.name); });

TEST(ApiKeyStore, ShortKeyIsRefusedBeforeTheStoreIsTouched) {
    MemorySecretStore store;
    // A call to the store would now produce the "no bus" text, so getting the length error proves
    // that the length is checked first.
    store.fail_with(SecretStoreError{SecretStoreError::Kind::unavailable, "no bus"});
    EXPECT_EQ(error_of(save_api_key(store, "short")), "API Key 长度不正确。");
}

// Each service's key is its own item, so that saving, reading or removing one leaves the others.
TEST(ApiKeyStore, EachServiceHasItsOwnKey) {
    MemorySecretStore store;
    const KeyOwner pictures{"https://pictures.test/v1"};
    ASSERT_TRUE(save_api_key(store, "sk-text-key", {}));
    ASSERT_TRUE(save_api_key(store, " sk-pictures-key ", pictures));
    EXPECT_EQ(store.get(k_key_service), "sk-text-key");
    EXPECT_EQ(store.get(k_key_service, "https://pictures.test/v1"), "sk-pictures-key");
    EXPECT_TRUE(api_key_present(store, pictures).value());
    EXPECT_FALSE(api_key_present(store, KeyOwner{"https://speech.test/v1"}).value());
    // A service's own item never counts for the text role's key, nor the other way round.
    EXPECT_EQ(read_service_key(store, "https://speech.test/v1", false, UnlockPrompt::never).value(), std::nullopt);

    ASSERT_TRUE(delete_api_key(store, pictures));
    EXPECT_FALSE(api_key_present(store, pictures).value());
    EXPECT_TRUE(api_key_present(store).value());
    // Deleting what is not there is no failure.
    EXPECT_TRUE(delete_api_key(store, pictures));
}

TEST(ApiKeyStore, DeletingTheTextKeyLeavesNoOlderKeyBehind) {
    MemorySecretStore store;
    store.put(k_key_service, "sk-primary-key");
    store.put(k_legacy_key_service, "sk-legacy-key");
    ASSERT_TRUE(delete_api_key(store));
    EXPECT_FALSE(api_key_present(store).value());
    EXPECT_EQ(error_of(read_api_key(store, UnlockPrompt::never)), "尚未保存 API Key。请先在设置中填写并保存。");

    store.fail_with(SecretStoreError{SecretStoreError::Kind::failed, "denied"});
    EXPECT_EQ(error_of(delete_api_key(store)), "无法删除 API Key：denied");
}

}  // namespace
}  // namespace vireo
