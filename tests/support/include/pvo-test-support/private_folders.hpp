#pragma once
// The home and XDG base folders of a test, all inside one private root: the agent finds its
// settings, log, web-view data and login entry through these variables, so a test that sets
// every one of them leaves the machine's own folders (/etc/xdg, ~/.config, ...) untouched.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pvo-test-support/temp_dir.hpp"

namespace pvo_test_support {

// Each variable and its folder under `root`. XDG_CONFIG_DIRS is among them: the machine-wide
// login entry goes into its first folder, which is /etc/xdg when it is unset.
inline std::map<std::string, std::string> private_folder_variables(const std::filesystem::path& root) {
    return {
        {"HOME", root.string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"XDG_CONFIG_DIRS", (root / "xdg-system").string()},
        {"XDG_DATA_HOME", (root / "data").string()},
        {"XDG_CACHE_HOME", (root / "cache").string()},
        {"XDG_STATE_HOME", (root / "state").string()},
    };
}

// This process's own environment pointed at the private folders under `root` for the scope's
// life, for tests that call the settings or login-entry code in-process.
class ScopedPrivateFolders {
public:
    explicit ScopedPrivateFolders(const std::filesystem::path& root) {
        for (const auto& [name, value] : private_folder_variables(root))
            vars_.push_back(std::make_unique<ScopedEnv>(name.c_str(), value.c_str()));
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> vars_;
};

}  // namespace pvo_test_support
