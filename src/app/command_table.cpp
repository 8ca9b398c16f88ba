#include "app/command_table.h"

#include "ai/api_key_store.h"
#include "app/identity.h"
#include "updates/endpoints.h"
#include "updates/mock_tests.h"
#include "updates/update_check.h"
#include "updates/update_install.h"

namespace vireo {
namespace {

CommandOutcome save_api_key_command(const CommandArgs& args, CommandContext& context) {
    return with_args<std::string>(args, {"apiKey"},
                                  [&](const std::string& key) { return save_api_key(context.secrets, key); });
}

CommandOutcome api_key_present_command(const CommandArgs&, CommandContext& context) {
    return to_outcome(api_key_present(context.secrets));
}

CommandOutcome open_mock_test_command(const CommandArgs& args, CommandContext& context) {
    return with_args<std::string>(args, {"kind"}, [&](const std::string& kind) {
        return open_mock_test(kind, context.browser, endpoints::k_service_base_url);
    });
}

CommandOutcome open_update_download_page_command(const CommandArgs&, CommandContext& context) {
    return to_outcome(open_update_download_page(context.browser, endpoints::k_release_site_url));
}

CommandOutcome check_update_command(const CommandArgs& args, CommandContext&) {
    return with_args<std::string>(args, {"updateBaseUrl"},
                                  [](const std::string& base) { return check_update(base, identity::k_version); });
}

CommandOutcome install_update_and_restart_command(const CommandArgs& args, CommandContext& context) {
    return with_args<std::string, std::string, std::string>(
        args, {"url", "sha256", "fileName"},
        [&](const std::string& url, const std::string& sha256, const std::string& file_name) {
            return install_update(url, sha256, file_name, current_install_place(context.data_dir));
        });
}

// The credential store may take seconds to answer (or hang until its own timeout), so the key
// commands run as tasks: a slow store must never freeze a window.
constexpr Command k_commands[] = {
    {"save_api_key", RunsOn::task, &save_api_key_command},
    {"api_key_present", RunsOn::task, &api_key_present_command},
    {"open_mock_test", RunsOn::task, &open_mock_test_command},
    {"open_update_download_page", RunsOn::main, &open_update_download_page_command},
    {"check_update", RunsOn::task, &check_update_command},
    {"install_update_and_restart", RunsOn::task, &install_update_and_restart_command},
};

}  // namespace

std::span<const Command> command_table() {
    return k_commands;
}

}  // namespace vireo
