#include "app/dispatcher.h"

#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/fake_capture.h"
#include "../support/memory_secret_store.h"
#include "../support/recording_browser_opener.h"
#include "shell/fake_shell.h"

namespace vireo {
namespace {

using ::testing::HasSubstr;

// Globals, because the table holds plain function pointers, which cannot capture a test's
// variables. A pool thread may write them, but the test reads them only after future.get() has
// returned, which puts the write before the read.
std::thread::id g_ran_on;
int g_runs = 0;

// The keys match the lambda's parameters by position. The lambda is entered only once all three
// arguments have been read, so g_runs stays unchanged when one is bad.
CommandOutcome sized_command(const CommandArgs& args, CommandContext&) {
    return with_args<double, double, bool>(
        args, {"width", "height", "captureProtection"},
        [](double width, double height, bool protect) -> std::expected<Json, std::string> {
            ++g_runs;
            g_ran_on = std::this_thread::get_id();
            return Json{{"area", width * height}, {"protect", protect}};
        });
}

CommandOutcome first_command(const CommandArgs&, CommandContext&) {
    return Json("first");
}
CommandOutcome second_command(const CommandArgs&, CommandContext&) {
    return Json("second");
}
CommandOutcome failing_command(const CommandArgs&, CommandContext&) {
    return std::unexpected(std::string("失败了"));
}
// Parsing an unfinished object throws, which stands for an exception the command does not catch
// itself.
CommandOutcome throwing_command(const CommandArgs&, CommandContext&) {
    return Json::parse("{");
}

// "sized" and "sized_task" share one function, so only the thread differs between them. "dup"
// appears twice with different replies, to show which entry is chosen.
constexpr Command k_table[] = {
    {"sized", RunsOn::main, &sized_command},   {"sized_task", RunsOn::task, &sized_command},
    {"dup", RunsOn::main, &first_command},     {"dup", RunsOn::main, &second_command},
    {"fails", RunsOn::task, &failing_command}, {"throws", RunsOn::main, &throwing_command},
};

class DispatcherTest : public ::testing::Test {
protected:
    // Dispatches and waits for the one reply.
    std::optional<CommandOutcome> call(std::string_view name, Json args, std::span<const Command> table = k_table) {
        // A promise cannot be copied, so a shared pointer lets the callback be copied and keeps
        // the promise alive for both sides.
        auto replied = std::make_shared<std::promise<CommandOutcome>>();
        auto future = replied->get_future();
        Dispatcher dispatcher(table, context, pool);
        // False means that no entry has this name. No reply will come then, and waiting on the
        // future would block forever.
        if (!dispatcher.dispatch(name, std::move(args),
                                 [replied](CommandOutcome outcome) { replied->set_value(outcome); }))
            return std::nullopt;
        // The dispatcher, a local, lives until the reply is here. A second reply would make
        // set_value throw.
        return future.get();
    }

    FakeShell shell;
    ManagedStates states;
    testing::MemorySecretStore secrets;
    testing::FakeScreenCapture screen;
    testing::FakeTextRecognition text;
    testing::FakeAudioCapture audio;
    testing::RecordingBrowserOpener browser;
    CommandContext context{shell, states, secrets, screen, text, audio, browser};
    TaskPool pool;
};

TEST_F(DispatcherTest, MainCommandsRunInlineAndTasksOnThePool) {
    g_runs = 0;
    // The integer 2 is accepted where a double is wanted, and the area is 2 * 3.5 = 7.0.
    auto inline_result = call("sized", {{"width", 2}, {"height", 3.5}, {"captureProtection", true}});
    EXPECT_EQ(g_ran_on, std::this_thread::get_id());
    EXPECT_EQ(inline_result->value(), (Json{{"area", 7.0}, {"protect", true}}));
    auto task_result = call("sized_task", {{"width", 1}, {"height", 1}, {"captureProtection", false}});
    EXPECT_NE(g_ran_on, std::this_thread::get_id());
    EXPECT_TRUE(task_result->has_value());
    EXPECT_EQ(g_runs, 2);
}

// The first of two equal names wins. Case and trailing spaces count, and an empty name matches
// nothing.
TEST_F(DispatcherTest, NamesAreComparedExactlyInTableOrder) {
    EXPECT_EQ(call("dup", {})->value(), "first");
    EXPECT_FALSE(call("Sized", {}));
    EXPECT_FALSE(call("sized ", {}));
    EXPECT_FALSE(call("", {}));
}

// The key is the argument that the error text must name.
struct ArgumentCase {
    std::string name;
    Json args;
    std::string key;
};

// GoogleTest finds this by the argument's namespace and prints the case's name instead of its raw
// bytes.
void PrintTo(const ArgumentCase& c, std::ostream* out) {
    *out << c.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base.
class DispatcherArguments : public DispatcherTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(DispatcherArguments, BadArgumentsStopTheCommandBeforeItRuns) {
    g_runs = 0;
    auto outcome = call("sized", GetParam().args);
    ASSERT_FALSE(outcome->has_value());
    EXPECT_THAT(outcome->error(), HasSubstr("`" + GetParam().key + "`"));
    EXPECT_THAT(outcome->error(), HasSubstr("sized"));
    EXPECT_EQ(g_runs, 0);
}

// Nothing is converted: "350" is no number and null is not false. Arguments that are no object are
// reported under the first key, width.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatcherArguments,
    ::testing::Values(
        ArgumentCase{"WidthAsString", {{"width", "350"}, {"height", 1}, {"captureProtection", true}}, "width"},
        ArgumentCase{"MissingHeight", {{"width", 1}, {"captureProtection", true}}, "height"},
        ArgumentCase{"NullBoolean", {{"width", 1}, {"height", 1}, {"captureProtection", nullptr}}, "captureProtection"},
        ArgumentCase{"KeyCaseMatters", {{"Width", 1}, {"height", 1}, {"captureProtection", true}}, "width"},
        ArgumentCase{"NotAnObject", Json::array({1, 2}), "width"}),
    [](const auto& info) { return info.param.name; });

// A returned error arrives unchanged, even from the pool. A thrown exception becomes an error that
// names the command.
TEST_F(DispatcherTest, CommandErrorsAndSurprisesBecomeOneText) {
    EXPECT_EQ(call("fails", {})->error(), "失败了");
    EXPECT_THAT(call("throws", {})->error(), HasSubstr("throws"));
}

TEST_F(DispatcherTest, TheApplicationTableStartsWithTheKeyCommands) {
    std::vector<std::string_view> names;
    for (const auto& command : command_table())
        names.push_back(command.name);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "save_api_key");
    EXPECT_EQ(names[1], "api_key_present");
    // A set drops duplicates, so equal sizes mean unique names. A repeated name would hide its
    // later entry.
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
}

// The order matters: each call makes a new dispatcher, but all share the fixture's secrets, so the
// key is absent before the save and present after it.
TEST_F(DispatcherTest, KeyCommandsRoundTripThroughTheTable) {
    EXPECT_EQ(call("api_key_present", {}, command_table())->value(), false);
    EXPECT_EQ(call("save_api_key", {{"apiKey", " sk-12345678 "}}, command_table())->value(), nullptr);
    // The key is stored without its surrounding spaces.
    EXPECT_EQ(secrets.get("VireoAI"), "sk-12345678");
    EXPECT_EQ(call("api_key_present", Json(), command_table())->value(), true);
    EXPECT_THAT(call("save_api_key", {{"apiKey", 12345678}}, command_table())->error(), HasSubstr("apiKey"));
    EXPECT_THAT(call("save_api_key", {{"apikey", "sk-12345678"}}, command_table())->error(), HasSubstr("apiKey"));
}

}  // namespace
}  // namespace vireo
