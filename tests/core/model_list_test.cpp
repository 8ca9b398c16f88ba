#include "ai/model_list.h"

#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/expected_text.h"
#include "../support/loopback_server.h"
#include "../support/memory_secret_store.h"
#include "shell/fake_shell.h"

namespace vireo {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

struct ShapeCase {
    const char* name;
    const char* reply;
    std::vector<std::string> ids;
};

class ModelIds : public ::testing::TestWithParam<ShapeCase> {};

// The reply must be valid JSON, since parse() throws otherwise; broken JSON is tested through
// list_models instead.
TEST_P(ModelIds, ReadsTheUsualShapes) {
    EXPECT_EQ(model_ids(nlohmann::json::parse(GetParam().reply)), GetParam().ids);
}

// The list may sit under "data" or "models" or be the whole reply, and an entry may be a plain
// text or carry "id", "name" or "model". Names are trimmed, and empty or repeated ones dropped in
// order: "a", " b ", "a", "" leaves a and b. An id that is a number is skipped, and a reply
// without a list gives no ids rather than an error.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ModelIds,
    ::testing::Values(
        ShapeCase{"OpenAiList",
                  R"({"object":"list","data":[{"id":"gpt-4.1-mini","object":"model"},{"id":"whisper-1"}]})",
                  {"gpt-4.1-mini", "whisper-1"}},
        ShapeCase{"ModelsMember", R"({"models":[{"name":"qwen3:8b"},{"model":"llama3"}]})", {"qwen3:8b", "llama3"}},
        ShapeCase{"BareListOfNames", R"(["a", " b ", "a", ""])", {"a", "b"}},
        ShapeCase{"EntriesWithoutAnIdAreSkipped", R"({"data":[{"id":1},{"owned_by":"x"},null,{"id":"ok"}]})", {"ok"}},
        ShapeCase{"NoListAtAll", R"({"error":"nope"})", {}}),
    [](const auto& info) { return std::string(info.param.name); });

class ListModels : public ::testing::Test {
protected:
    // The route is registered once and reads the reply fields at each request, so a test changes
    // the answer with reply() alone.
    ListModels() {
        secrets.put("VireoAI", "sk-models");
        server.server().Get("/v1/models", [this](const httplib::Request& request, httplib::Response& response) {
            // Server thread and test thread share these fields; the lock keeps a reply from being
            // read half changed.
            std::scoped_lock lock(mutex);
            authorization = request.get_header_value("Authorization");
            response.status = status;
            response.set_content(body, content_type);
        });
    }

    // An empty endpoint stands for the fixture's own server. It ends in "/v1", and list_models
    // adds "/models" to reach the route.
    ApiConfig config(std::string endpoint = {}) const {
        // No model is needed to ask for the list.
        return {.endpoint = endpoint.empty() ? server.url("/v1") : endpoint,
                .model = "",
                .visionModel = "",
                .sttModel = "",
                .lowLatency = false,
                .systemPrompt = ""};
    }
    std::expected<std::vector<std::string>, std::string> list() {
        return list_models({.shell = shell, .secrets = secrets}, config());
    }
    void reply(int new_status, std::string new_body, std::string type = "application/json") {
        std::scoped_lock lock(mutex);
        status = new_status;
        body = std::move(new_body);
        content_type = std::move(type);
    }

    std::mutex mutex;
    int status = 200;
    std::string body;
    std::string content_type;
    testing::LoopbackServer server;
    testing::MemorySecretStore secrets;
    FakeShell shell;
    std::string authorization;
};

TEST_F(ListModels, AsksWithTheStoredKeyAndNeedsNoModelChosen) {
    reply(200, R"({"data":[{"id":"deepseek-ai/DeepSeek-V3"},{"id":"Qwen/Qwen3-8B"}]})");
    auto ids = list();
    ASSERT_TRUE(ids) << ids.error();
    EXPECT_THAT(*ids, ElementsAre("deepseek-ai/DeepSeek-V3", "Qwen/Qwen3-8B"));
    EXPECT_EQ(authorization, "Bearer sk-models");
}

TEST_F(ListModels, FailuresUseTheConnectionTestsTexts) {
    reply(401, R"({"error":"invalid key"})");
    EXPECT_EQ(error_of(list()), R"(AI 接口返回 401 Unauthorized：{"error":"invalid key"})");

    reply(200, "<html>", "text/html");
    EXPECT_THAT(error_of(list()), StartsWith("测试响应不是有效 JSON："));

    reply(200, R"({"data":[]})");
    EXPECT_EQ(error_of(list()), "接口已连接，但没有返回模型列表。");

    EXPECT_THAT(error_of(list_models({.shell = shell, .secrets = secrets}, config("http://127.0.0.1:9/v1"))),
                StartsWith("连接测试失败："));

    testing::MemorySecretStore empty;
    EXPECT_EQ(error_of(list_models({.shell = shell, .secrets = empty}, config("https://api.example.test/v1"))),
              "尚未保存 API Key。请先在设置中填写并保存。");
}

TEST_F(ListModels, AListOverOneMebibyteIsRefused) {
    std::string huge = R"({"data":[)";
    // Stops with the first 51-byte entry that passes the limit. The closing entry below keeps the
    // text valid JSON, so the refusal can only be about size.
    while (huge.size() <= k_max_model_list_bytes)
        huge += R"({"id":"model-with-a-rather-long-name-for-padding"},)";
    huge += R"({"id":"last"}]})";
    reply(200, huge);
    EXPECT_EQ(error_of(list()), "模型列表超过 1 MiB，无法读取。");
}

}  // namespace
}  // namespace vireo
