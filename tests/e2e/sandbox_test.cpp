// The sandbox every agent child runs in: its home and XDG folders are the sandbox's whatever
// this process inherited, and a test cannot point one of them back at the machine's folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "agent_process.hpp"
#include "pvo-test-support/private_folders.hpp"

namespace e2e {
namespace {

using pvo_test_support::ScopedEnv;
using ::testing::Contains;

// The inherited XDG_CONFIG_DIRS is set to the machine's folder and XDG_CONFIG_HOME is given no
// value, so the loop checks that environment() overrides an inherited value and fills in a missing
// one. Either way each name must appear exactly once, with the value that private_folder_variables
// gives for this root.
TEST(Sandbox, FolderVariablesAreTheSandboxsWhateverWasInherited) {
    ScopedEnv system{"XDG_CONFIG_DIRS", "/etc/xdg"};
    ScopedEnv config{"XDG_CONFIG_HOME", nullptr};
    Sandbox sandbox;
    const auto entries = sandbox.environment().entries();
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const auto set = std::ranges::count_if(
            entries, [&](const std::string& e) { return e.starts_with(name + std::string("=")); });
        EXPECT_EQ(set, 1) << name;
        const auto value = pvo_test_support::private_folder_variables(sandbox.root()).at(name);
        EXPECT_THAT(entries, Contains(name + ("=" + value)));
        EXPECT_TRUE(value.starts_with(sandbox.root().string())) << value;
    }
}

// inside() compares paths lexically, so a path under the root that does not exist is still
// allowed. The relative "data" is refused because a relative path has no relative form against the
// absolute root. The check covers only the folder variables, so PARVELLO_PORT passes with any
// value.
TEST(Sandbox, AFolderVariableMayMoveOnlyInsideTheSandbox) {
    Sandbox sandbox;
    const struct {
        std::string name, value;
        bool allowed;
    } cases[] = {
        {"XDG_CONFIG_DIRS", "/etc/xdg", false},
        {"HOME", "/root", false},
        {"XDG_CONFIG_HOME", (sandbox.root() / ".." / "elsewhere").string(), false},
        {"XDG_DATA_HOME", "data", false},
        {"XDG_DATA_HOME", (sandbox.root() / "not-a-folder").string(), true},
        {"PARVELLO_PORT", "8080", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + "=" + c.value);
        // Passing the map to environment() is what throws, so the refused cases need no entries()
        // call.
        const std::map<std::string, std::string> extra{{c.name, c.value}};
        if (c.allowed)
            EXPECT_THAT(sandbox.environment(extra).entries(), Contains(c.name + "=" + c.value));
        else
            EXPECT_THROW(sandbox.environment(extra), std::invalid_argument);
    }
}

}  // namespace
}  // namespace e2e
