#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ai/api_config.h"
#include "ai/conversation.h"
#include "util/json.h"

namespace vireo {

using CommandOutcome = std::expected<Json, std::string>;

// A command's JSON arguments, read by exact key and type before the command runs. Errors are the
// shell's own texts and name the key and the command.
class CommandArgs {
public:
    CommandArgs(std::string_view command, const Json& object) : m_command(command), m_object(object) {}

    std::expected<double, std::string> number(std::string_view key) const;
    std::expected<bool, std::string> boolean(std::string_view key) const;
    std::expected<std::string, std::string> text(std::string_view key) const;
    std::expected<std::vector<std::string>, std::string> texts(std::string_view key) const;
    std::expected<ApiConfig, std::string> api_config(std::string_view key) const;
    // A window's earlier exchanges; an absent or null key is an empty conversation.
    std::expected<Conversation, std::string> conversation(std::string_view key) const;
    std::expected<Json, std::string> any(std::string_view key) const;

    // An absent or null key.
    bool absent(std::string_view key) const;

    template <class T>
    std::expected<T, std::string> get(std::string_view key) const {
        if constexpr (is_optional<T>::value) {
            if (absent(key))
                return T{};
            auto value = get<typename T::value_type>(key);
            if (!value)
                return std::unexpected(std::move(value.error()));
            return T{std::move(*value)};
        } else if constexpr (std::is_same_v<T, Conversation>)
            return conversation(key);
        else if constexpr (std::is_same_v<T, double>)
            return number(key);
        else if constexpr (std::is_same_v<T, bool>)
            return boolean(key);
        else if constexpr (std::is_same_v<T, std::string>)
            return text(key);
        else if constexpr (std::is_same_v<T, std::vector<std::string>>)
            return texts(key);
        else if constexpr (std::is_same_v<T, ApiConfig>)
            return api_config(key);
        else
            return any(key);
    }

private:
    template <class T>
    struct is_optional : std::false_type {};
    template <class T>
    struct is_optional<std::optional<T>> : std::true_type {};

    std::expected<const Json*, std::string> find(std::string_view key) const;
    std::string invalid(std::string_view key, std::string_view why) const;

    std::string_view m_command;
    const Json& m_object;
};

// The page's JSON for a value. Records that define their own `to_json` for `Json` keep their
// declaration order; the rest go through nlohmann's default form.
template <class T>
Json to_json_value(T&& value) {
    if constexpr (std::is_constructible_v<Json, T>)
        return Json(std::forward<T>(value));
    else
        return Json(nlohmann::json(std::forward<T>(value)));
}

// Turns what a command returned into the value the page receives: nothing becomes null.
template <class T>
CommandOutcome to_outcome(std::expected<T, std::string> result) {
    if (!result)
        return std::unexpected(std::move(result.error()));
    if constexpr (std::is_void_v<T>)
        return Json(nullptr);
    else
        return to_json_value(std::move(*result));
}

namespace detail {
template <class T, std::size_t I, class Values>
bool read_arg(const CommandArgs& args, std::string_view key, Values& values, std::optional<std::string>& error) {
    auto value = args.get<T>(key);
    if (!value) {
        error = std::move(value.error());
        return false;
    }
    std::get<I>(values).emplace(std::move(*value));
    return true;
}
}  // namespace detail

// Reads the arguments of types `Ts` under `keys` in order, stopping at the first error, and then
// calls `run` with them. A `std::optional` type makes its key optional.
template <class... Ts, class Run>
CommandOutcome with_args(const CommandArgs& args, const std::array<std::string_view, sizeof...(Ts)>& keys, Run&& run) {
    std::tuple<std::optional<Ts>...> values;
    std::optional<std::string> error;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (detail::read_arg<Ts, I>(args, keys[I], values, error) && ...);
    }
    (std::index_sequence_for<Ts...>{});
    if (error)
        return std::unexpected(std::move(*error));
    return std::apply([&](auto&... value) { return to_outcome(run(std::move(*value)...)); }, values);
}

}  // namespace vireo
