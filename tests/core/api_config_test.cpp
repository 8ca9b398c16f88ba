#include "ai/api_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vireo {
namespace {

nlohmann::json full_config() {
    return {{"provider", "custom"},  {"endpoint", "https://x.test/v1"},
            {"model", "m"},          {"visionModel", "v"},
            {"sttModel", "s"},       {"lowLatency", true},
            {"systemPrompt", "简短"}};
}

TEST(ApiConfig, DecodesByFieldNameAndIgnoresUnknownKeys) {
    auto config = decode_api_config(full_config());
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->endpoint, "https://x.test/v1");
    EXPECT_EQ(config->visionModel, "v");
    EXPECT_EQ(config->sttModel, "s");
    EXPECT_TRUE(config->lowLatency);
    EXPECT_EQ(config->systemPrompt, "简短");
}

TEST(ApiConfig, LowLatencyDefaultsToFalse) {
    auto json = full_config();
    json.erase("lowLatency");
    // value() throws if decoding failed, so this also shows that the key may be left out.
    EXPECT_FALSE(decode_api_config(json).value().lowLatency);
}

// Stored settings from before the choice read screenshots with the vision model.
TEST(ApiConfig, ScreenshotModeIsVisionUnlessChosen) {
    EXPECT_EQ(decode_api_config(full_config()).value().screenshotMode, "vision");
    for (const char* mode : {"vision", "ocr", "auto"}) {
        auto json = full_config();
        json["screenshotMode"] = mode;
        EXPECT_EQ(decode_api_config(json).value().screenshotMode, mode);
    }
    auto json = full_config();
    json["screenshotMode"] = nullptr;
    EXPECT_EQ(decode_api_config(json).value().screenshotMode, "vision");
    for (const nlohmann::json& bad : {nlohmann::json("OCR"), nlohmann::json(""), nlohmann::json(1)}) {
        json["screenshotMode"] = bad;
        EXPECT_FALSE(decode_api_config(json)) << bad.dump();
    }
}

TEST(ApiConfig, RejectsMissingOrMistypedFields) {
    // These five must be present and must be strings; the key is streamed into the failure message
    // to show which round broke.
    for (const char* key : {"endpoint", "model", "visionModel", "sttModel", "systemPrompt"}) {
        auto missing = full_config();
        missing.erase(key);
        EXPECT_FALSE(decode_api_config(missing)) << key;
        auto mistyped = full_config();
        mistyped[key] = 1;
        EXPECT_FALSE(decode_api_config(mistyped)) << key;
    }
    // Optional does not mean loosely typed: an absent lowLatency reads as false, but a string in
    // its place refuses the whole object.
    auto low_latency = full_config();
    low_latency["lowLatency"] = "yes";
    EXPECT_FALSE(decode_api_config(low_latency));
    EXPECT_FALSE(decode_api_config(nlohmann::json::array()));
}

TEST(ApiConfig, RolesMayHaveServicesOfTheirOwn) {
    auto json = full_config();
    json["vision"] = {{"provider", "ollama"}, {"endpoint", "http://127.0.0.1:11434/v1"}, {"model", "qwen2.5vl:7b"}};
    json["speech"] = {{"endpoint", "http://127.0.0.1:9000/v1"}, {"model", "whisper"}, {"extra", 1}};
    auto config = decode_api_config(json);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->provider, "custom");
    ASSERT_TRUE(config->vision);
    EXPECT_EQ(config->vision->provider, "ollama");
    EXPECT_EQ(config->vision->model, "qwen2.5vl:7b");
    ASSERT_TRUE(config->speech);
    EXPECT_EQ(config->speech->provider, "");
    EXPECT_EQ(config->speech->endpoint, "http://127.0.0.1:9000/v1");

    // Absent or null: the role asks the text service, as settings stored before roles did.
    json["vision"] = nullptr;
    json.erase("speech");
    json.erase("provider");
    config = decode_api_config(json);
    ASSERT_TRUE(config) << config.error();
    EXPECT_FALSE(config->vision);
    EXPECT_FALSE(config->speech);

    for (auto broken : {nlohmann::json("http://x.test"), nlohmann::json{{"endpoint", "http://x.test"}},
                        nlohmann::json{{"endpoint", 1}, {"model", "m"}}}) {
        json["speech"] = broken;
        EXPECT_FALSE(decode_api_config(json)) << broken.dump();
    }
}

}  // namespace
}  // namespace vireo
