/*
 * Asks a service for its models and reduces the reply to a list of distinct ids. list_models
 * resolves the address and key, fetch_model_ids makes the request and sorts the failures into
 * messages, and model_ids reads the parsed JSON whatever its usual shape. Failures travel up as
 * text ready to show.
 */
#include "ai/model_list.h"

#include <algorithm>

#include "ai/api_key_store.h"
#include "ai/service_error.h"
#include "ai/service_urls.h"
#include "util/text.h"

namespace vireo {
namespace {

constexpr char k_failed[] = "连接测试失败：";
constexpr char k_not_json[] = "测试响应不是有效 JSON：";
constexpr char k_too_large[] = "模型列表超过 1 MiB，无法读取。";
constexpr char k_no_models[] = "接口已连接，但没有返回模型列表。";

// Returns a pointer into `reply`, which must outlive its use, or null when there is no list. A key
// whose value is not an array is passed over, so "models" still counts when "data" is an object.
const nlohmann::json* entries_of(const nlohmann::json& reply) {
    if (reply.is_array())
        return &reply;
    if (!reply.is_object())
        return nullptr;
    for (const char* key : {"data", "models"}) {
        auto found = reply.find(key);
        if (found != reply.end() && found->is_array())
            return &*found;
    }
    return nullptr;
}

std::expected<std::vector<std::string>, std::string> fetch_model_ids(const AiServices& services,
                                                                     const ResolvedService& service) {
    auto client = services.http();
    if (!client)
        return std::unexpected(client.error());

    auto response = (*client)->exchange({.method = "GET",
                                         .url = service.url("/models"),
                                         .bearer_token = service.key,
                                         .max_body_bytes = k_max_model_list_bytes});
    if (!response) {
        long status = response.error().status;
        // Status 0 means that no HTTP status came with the error. With a failing status the status
        // decides the message; with a successful one the detail is reported as an unreadable
        // reply.
        if (status == 0)
            return std::unexpected(k_failed + response.error().detail);
        if (!is_success_status(status))
            return std::unexpected(service_error_text(status, ""));
        return std::unexpected(k_not_json + response.error().detail);
    }
    // The size matters just for a successful reply, which would be parsed. An oversized error page
    // falls through to the next check and is reported by its status.
    if (response->body_too_large && is_success_status(response->status))
        return std::unexpected(std::string(k_too_large));
    if (!is_success_status(response->status))
        return std::unexpected(service_error_text(response->status, response->body));
    nlohmann::json reply;
    try {
        reply = nlohmann::json::parse(response->body);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(k_not_json + std::string(error.what()));
    }
    auto ids = model_ids(reply);
    // Also reached when the JSON is valid but has none of the known shapes, since model_ids
    // answers that with an empty list.
    if (ids.empty())
        return std::unexpected(std::string(k_no_models));
    return ids;
}

}  // namespace

// The first of the keys holding a string decides an entry, even if that string is empty, and
// entries left without an id are dropped. For example "a", {"id": "b"}, {"id": 7, "name": "a"} and
// 3 give a and b: the third falls back to its name and is then a duplicate.
std::vector<std::string> model_ids(const nlohmann::json& reply) {
    std::vector<std::string> ids;
    const nlohmann::json* entries = entries_of(reply);
    if (!entries)
        return ids;
    for (const auto& entry : *entries) {
        std::string id;
        if (entry.is_string()) {
            id = entry.get<std::string>();
        } else if (entry.is_object()) {
            for (const char* key : {"id", "name", "model"}) {
                auto found = entry.find(key);
                if (found != entry.end() && found->is_string()) {
                    id = found->get<std::string>();
                    break;
                }
            }
        }
        id = std::string(trim(id));
        if (!id.empty() && std::ranges::find(ids, id) == ids.end())
            ids.push_back(std::move(id));
    }
    return ids;
}

std::expected<std::vector<std::string>, std::string> list_models(const AiServices& services, const ApiConfig& config,
                                                                 std::optional<Role> role) {
    // No model needs to be chosen yet: finding one is what the list is for.
    auto service =
        resolve_service(services.secrets, config, role.value_or(Role::text), UnlockPrompt::allowed, ModelCheck::none);
    if (!service)
        return std::unexpected(service.error());
    auto ids = fetch_model_ids(services, *service);
    // The host is added to failures of the request itself; those of resolving the service have
    // already been returned as they are. Without a role the text service is asked and its errors
    // stay unprefixed.
    if (!ids && role)
        return std::unexpected(with_host(*service, ids.error()));
    return ids;
}

}  // namespace vireo
