/*
 * Checks how a typed endpoint becomes the service root, how request URLs are built on that root,
 * and in which order a configuration is validated. The first and last parts are tables: each row
 * gives an input and the expected text, where an empty string stands for the opposite outcome,
 * rejection for URLs and success for configurations.
 */
#include "ai/service_urls.h"

#include <gtest/gtest.h>

#include "../support/expected_text.h"

namespace vireo {
namespace {

struct BaseUrlCase {
    std::string endpoint;
    std::string expected;  // empty: rejected
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; failures then print the endpoint.
void PrintTo(const BaseUrlCase& c, std::ostream* out) {
    *out << '"' << c.endpoint << '"';
}

class NormalizeBaseUrl : public ::testing::TestWithParam<BaseUrlCase> {};

TEST_P(NormalizeBaseUrl, ReducesToTheServiceRoot) {
    auto base = normalize_base_url(GetParam().endpoint);
    // Since empty means rejected, a row cannot expect an empty root as a success.
    if (GetParam().expected.empty()) {
        ASSERT_FALSE(base);
        EXPECT_EQ(base.error(), "API Base URL 必须以 http:// 或 https:// 开头。");
    } else {
        ASSERT_TRUE(base) << base.error();
        EXPECT_EQ(*base, GetParam().expected);
    }
}

// Blanks go first, then trailing slashes, then one known request path: ` …/v1/chat/completions/ `
// loses its blanks, its slash and its suffix and ends as `…/v1`. The ideographic space U+3000
// counts as a blank. The scheme is matched in lower case only, and a scheme with no host is
// rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeBaseUrl,
    ::testing::Values(BaseUrlCase{"https://api.example.com/v1", "https://api.example.com/v1"},
                      BaseUrlCase{"  https://api.example.com/v1/chat/completions/ \n", "https://api.example.com/v1"},
                      BaseUrlCase{"https://api.example.com/v1///", "https://api.example.com/v1"},
                      BaseUrlCase{"http://127.0.0.1:8080/v1/audio/transcriptions", "http://127.0.0.1:8080/v1"},
                      BaseUrlCase{"https://api.example.com/v1/responses", "https://api.example.com/v1"},
                      // Only the last suffix goes.
                      BaseUrlCase{"https://x.test/responses/chat/completions", "https://x.test/responses"},
                      BaseUrlCase{"https://x.test/v1/chat/completions/", "https://x.test/v1"},
                      BaseUrlCase{"https://x.test/chat/completions//", "https://x.test"},
                      BaseUrlCase{"\u3000https://x.test\u3000", "https://x.test"}, BaseUrlCase{"HTTPS://x.test", ""},
                      BaseUrlCase{"https://", ""}, BaseUrlCase{"http://", ""}, BaseUrlCase{"ftp://x.test", ""},
                      BaseUrlCase{"x.test/v1", ""}, BaseUrlCase{"", ""}));

// The base is normalized again here, so an endpoint that already names the chat path does not get
// it twice.
TEST(ServiceUrls, RequestUrlsFollowTheBase) {
    EXPECT_EQ(chat_completions_url(" https://x.test/v1/chat/completions/ ").value(),
              "https://x.test/v1/chat/completions");
    EXPECT_EQ(transcriptions_url("https://x.test/v1/").value(), "https://x.test/v1/audio/transcriptions");
    EXPECT_FALSE(chat_completions_url("x.test"));
}

// The starting point for every row; an empty system prompt is allowed.
ApiConfig valid_config() {
    return {.endpoint = "https://x.test/v1", .model = "m", .visionModel = "v", .sttModel = "s", .systemPrompt = ""};
}

struct ValidationCase {
    std::string name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*edit)(ApiConfig&);
    std::string expected;  // empty: valid
};

void PrintTo(const ValidationCase& c, std::ostream* out) {
    *out << c.name;
}

class ValidateServiceConfig : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(ValidateServiceConfig, StopsAtTheFirstFailingCheck) {
    ApiConfig config = valid_config();
    // Each row changes a fresh valid configuration, so only its own edits can cause the error.
    GetParam().edit(config);
    auto valid = validate_service_config(config);
    if (GetParam().expected.empty())
        EXPECT_TRUE(valid);
    else
        EXPECT_EQ(error_of(valid), GetParam().expected);
}

// Two rows break two fields at once to pin the order: a bad endpoint is reported before an empty
// text model, and a blank text model before an empty vision model. The others break one field
// each.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateServiceConfig,
    ::testing::Values(ValidationCase{"Valid", [](ApiConfig&) {}, ""},
                      ValidationCase{"EmptyPromptIsFine", [](ApiConfig& c) { c.systemPrompt = ""; }, ""},
                      ValidationCase{"BadEndpointFirst",
                                     [](ApiConfig& c) {
                                         c.endpoint = "x";
                                         c.model = "";
                                     },
                                     "API Base URL 必须以 http:// 或 https:// 开头。"},
                      ValidationCase{"BlankModel",
                                     [](ApiConfig& c) {
                                         c.model = " \u3000";
                                         c.visionModel = "";
                                     },
                                     "文本模型不能为空。"},
                      ValidationCase{"BlankVision", [](ApiConfig& c) { c.visionModel = "\t"; }, "视觉模型不能为空。"},
                      ValidationCase{"BlankSpeech", [](ApiConfig& c) { c.sttModel = ""; }, "语音识别模型不能为空。"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vireo
