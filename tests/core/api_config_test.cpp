/*
 * Checks which JSON settings objects decode into an API configuration and which are refused. The
 * tests take a fresh, complete object from full_config and, where needed, spoil a single key in
 * it, so that a refusal can be put down to that key.
 */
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

}  // namespace
}  // namespace vireo
