#include "ai/role_service.h"

#include <gtest/gtest.h>

#include "../support/expected_text.h"
#include "../support/memory_secret_store.h"

namespace vireo {
namespace {

ApiConfig text_only(std::string endpoint = "https://text.test/v1/") {
    return {.provider = "siliconflow",
            .endpoint = std::move(endpoint),
            .model = "chat",
            .visionModel = "see",
            .sttModel = "hear",
            .systemPrompt = ""};
}

TEST(ServiceTarget, ARoleWithoutAServiceOfItsOwnAsksTheTextServiceWithItsModel) {
    ApiConfig config = text_only();
    for (auto [role, model] : {std::pair{Role::text, "chat"}, {Role::vision, "see"}, {Role::speech, "hear"}}) {
        auto target = service_target(config, role);
        ASSERT_TRUE(target) << target.error();
        EXPECT_EQ(target->url("/chat/completions"), "https://text.test/v1/chat/completions");
        EXPECT_EQ(target->model, model);
        EXPECT_EQ(target->provider, "siliconflow");
        EXPECT_TRUE(target->text_service);
    }
}

TEST(ServiceTarget, ARoleWithItsOwnServiceAsksOnlyThat) {
    ApiConfig config = text_only();
    config.vision = RoleService{
        .provider = "ollama", .endpoint = " http://127.0.0.1:11434/v1/chat/completions ", .model = "qwen2.5vl:7b"};
    config.speech = RoleService{.provider = "custom", .endpoint = "https://text.test/v1", .model = "whisper"};
    auto vision = service_target(config, Role::vision).value();
    EXPECT_EQ(vision.base_url, "http://127.0.0.1:11434/v1");
    EXPECT_EQ(vision.host, "127.0.0.1:11434");
    EXPECT_EQ(vision.model, "qwen2.5vl:7b");
    EXPECT_EQ(vision.provider, "ollama");
    EXPECT_FALSE(vision.text_service);
    EXPECT_TRUE(vision.private_address);
    // The same address as the text role's is the same service, with the same key.
    auto speech = service_target(config, Role::speech).value();
    EXPECT_TRUE(speech.text_service);
    EXPECT_EQ(speech.model, "whisper");
}

TEST(ServiceTarget, EachRoleChecksOnlyWhatItUses) {
    // A text-only service: no picture or speech model, and text questions still go.
    ApiConfig config = text_only();
    config.visionModel = "";
    config.sttModel = " ";
    EXPECT_TRUE(service_target(config, Role::text));
    EXPECT_EQ(error_of(service_target(config, Role::vision)), "视觉模型不能为空。");
    EXPECT_EQ(error_of(service_target(config, Role::speech)), "语音识别模型不能为空。");
    EXPECT_TRUE(service_target(config, Role::vision, ModelCheck::none));

    config.model = "\u3000";
    EXPECT_EQ(error_of(service_target(config, Role::text)), "文本模型不能为空。");
    config.vision = RoleService{.endpoint = "ftp://pictures.test", .model = "m"};
    EXPECT_EQ(error_of(service_target(config, Role::vision)), "API Base URL 必须以 http:// 或 https:// 开头。");
    config.endpoint = "text.test";
    EXPECT_EQ(error_of(service_target(config, Role::speech)), "API Base URL 必须以 http:// 或 https:// 开头。");
}

TEST(ServiceTarget, RolesAreNamedAsThePageNamesThem) {
    EXPECT_EQ(role_named("vision").value(), Role::vision);
    EXPECT_EQ(role_named("speech").value(), Role::speech);
    EXPECT_EQ(role_named("text").value(), Role::text);
    EXPECT_EQ(error_of(role_named("Text")), "未知的服务用途：Text");
}

TEST(PrivateHost, LoopbackAndPrivateNetworksOnly) {
    struct Case {
        const char* base_url;
        const char* host;
        bool is_private;
    };
    for (const Case& c : {
             Case{"http://127.0.0.1:11434/v1", "127.0.0.1:11434", true},
             Case{"http://localhost:1234/v1", "localhost:1234", true},
             Case{"http://LocalHost", "LocalHost", true},
             Case{"http://[::1]:8000/v1", "[::1]:8000", true},
             Case{"http://10.1.2.3/v1", "10.1.2.3", true},
             Case{"http://172.16.0.9", "172.16.0.9", true},
             Case{"http://172.31.255.1", "172.31.255.1", true},
             Case{"http://172.32.0.1", "172.32.0.1", false},
             Case{"http://192.168.1.20:8080", "192.168.1.20:8080", true},
             Case{"http://169.254.0.5", "169.254.0.5", true},
             Case{"http://[fd12::5]", "[fd12::5]", true},
             Case{"http://[fe80::1]", "[fe80::1]", true},
             Case{"http://[::ffff:192.168.0.2]", "[::ffff:192.168.0.2]", true},
             Case{"http://[::ffff:8.8.8.8]", "[::ffff:8.8.8.8]", false},
             Case{"https://api.siliconflow.cn/v1", "api.siliconflow.cn", false},
             Case{"https://user:pw@127.0.0.1.evil.test/v1", "127.0.0.1.evil.test", false},
             Case{"https://localhost.evil.test", "localhost.evil.test", false},
             Case{"http://8.8.8.8", "8.8.8.8", false},
             Case{"http://[2001:db8::1]", "[2001:db8::1]", false},
         }) {
        EXPECT_EQ(url_host(c.base_url), c.host) << c.base_url;
        EXPECT_EQ(is_private_host(url_host(c.base_url)), c.is_private) << c.base_url;
    }
}

class ResolveService : public ::testing::Test {
protected:
    testing::MemorySecretStore store;

    std::expected<ResolvedService, std::string> resolve(const ApiConfig& config, Role role) {
        return resolve_service(store, config, role, UnlockPrompt::never);
    }
};

TEST_F(ResolveService, AKeyGoesOnlyToTheServiceItWasSavedFor) {
    store.put("VireoAI", "sk-text-key");
    store.put("VireoAI", "sk-pictures-key", "https://pictures.test/v1");
    ApiConfig config = text_only();
    config.vision = RoleService{.endpoint = "https://pictures.test/v1/", .model = "see"};
    config.speech = RoleService{.endpoint = "https://speech.test/v1", .model = "hear"};

    EXPECT_EQ(resolve(config, Role::text).value().key, "sk-text-key");
    EXPECT_EQ(resolve(config, Role::vision).value().key, "sk-pictures-key");
    // A public service without a key of its own never borrows another's.
    EXPECT_EQ(error_of(resolve(config, Role::speech)), "请先为 speech.test 保存 API Key。");
}

TEST_F(ResolveService, TheTextRolesKeyIsTheOneSavedWithoutAServiceThenItsOwn) {
    ApiConfig config = text_only();
    EXPECT_EQ(error_of(resolve(config, Role::text)), "尚未保存 API Key。请先在设置中填写并保存。");
    store.put("VireoAI", "sk-by-address", "https://text.test/v1");
    EXPECT_EQ(resolve(config, Role::text).value().key, "sk-by-address");
    store.put("OstraLocal", "sk-earlier-edition");
    EXPECT_EQ(resolve(config, Role::text).value().key, "sk-earlier-edition");
    store.put("VireoAI", "sk-text-key");
    EXPECT_EQ(resolve(config, Role::vision).value().key, "sk-text-key");
}

TEST_F(ResolveService, AServiceOnAPrivateAddressMayHaveNoKey) {
    ApiConfig config = text_only("http://127.0.0.1:11434/v1");
    config.speech = RoleService{.endpoint = "http://192.168.1.7:9000/v1", .model = "whisper"};
    auto text = resolve(config, Role::text);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text->key, std::nullopt);
    EXPECT_EQ(resolve(config, Role::speech).value().key, std::nullopt);
    // One that has a key gets it.
    store.put("VireoAI", "sk-local-proxy", "http://192.168.1.7:9000/v1");
    EXPECT_EQ(resolve(config, Role::speech).value().key, "sk-local-proxy");
}

TEST_F(ResolveService, AKeyringThatFailsIsReportedNotTakenForAMissingKey) {
    store.fail_with(SecretStoreError{SecretStoreError::Kind::failed, "boom"});
    ApiConfig config = text_only("http://127.0.0.1:11434/v1");
    EXPECT_EQ(error_of(resolve(config, Role::text)), "无法读取 API Key：boom");
}

}  // namespace
}  // namespace vireo
