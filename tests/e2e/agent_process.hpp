#pragma once
// Runs the built agent as a child process with a chosen environment, and speaks plain HTTP to
// it over loopback sockets.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pvo-test-support/temp_dir.hpp"

namespace e2e {

// The environment of an agent child. Only a Sandbox makes one, so every agent a test starts
// has the sandbox's private home and XDG folders.
class AgentEnvironment {
public:
    const std::vector<std::string>& entries() const { return entries_; }

private:
    friend class Sandbox;
    explicit AgentEnvironment(std::vector<std::string> entries) : entries_(std::move(entries)) {}
    std::vector<std::string> entries_;
};

// A private home and set of XDG folders, so no test touches the user's settings, log or login
// entry, nor the machine-wide login entry.
class Sandbox {
public:
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path config_file() const;
    std::filesystem::path log_file() const;
    void write_config(const std::string& text) const;
    // A copy of the built agent in the folder `folder` of the sandbox, where no desktop
    // module lies beside it; returns the copy's path.
    std::filesystem::path copy_agent_without_module(const std::string& folder) const;
    // The machine-wide login entry of an agent started in desktop mode.
    std::filesystem::path system_autostart_file() const;
    // The environment for the child: the sandbox's home and XDG folders, no PARVELLO_*,
    // NO_COLOR or display inherited; entries of `extra` added or replaced. `extra` may move a
    // folder variable only to another place inside the sandbox (std::invalid_argument else).
    AgentEnvironment environment(const std::map<std::string, std::string>& extra = {}) const;

private:
    pvo_test_support::TempDir temp_;
    const std::filesystem::path& root_ = temp_.path();
};

// The whole content of a file; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

struct Exit {
    int code = -1;  // -1 when ended by a signal
    std::string out;
    std::string err;
};

class AgentProcess {
public:
    // `binary` is the built agent unless a test runs a copy of it from elsewhere.
    AgentProcess(const std::vector<std::string>& args, const AgentEnvironment& env,
                 const std::string& binary = PARVELLO_BINARY);
    ~AgentProcess();  // kills the child if it still runs
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    // Waits for the child to end (killing it after `limit`) and returns its exit and output.
    Exit wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Sends SIGTERM and waits.
    Exit stop();
    bool running();
    pid_t pid() const { return pid_; }
    // Standard error read so far (non-blocking).
    std::string stderr_so_far();
    // Waits until standard error holds `text`, or the process ends, or the limit passes.
    bool wait_for_stderr(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    void drain(bool block_until_eof);
    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    std::string out_, err_;
    std::optional<int> status_;
};

// Runs the agent to completion.
Exit run_agent(const std::vector<std::string>& args, const AgentEnvironment& env);

// A loopback port that was free a moment ago, from outside the range the kernel picks ports
// from itself (see pvo-test-support/free_port.hpp).
unsigned short free_port();

// A printer's listener on a loopback port the system picks (written to `port`), whose
// connections get a receive buffer of `receive_buffer` bytes; -1 when it cannot listen.
int listen_loopback(unsigned short& port, int receive_buffer);

// A connection to 127.0.0.1:port whose reads give up after 20 s; -1 when it is refused.
int connect_loopback(unsigned short port);

// Binds the socket `fd` (options already set) to a loopback port the kernel picks and listens
// on it; returns that port, or 0 when any step fails.
unsigned short listen_on_loopback(int fd, int backlog = 4);

// Waits until something accepts on 127.0.0.1:port, or the process ends, or the limit passes.
bool wait_for_listener(unsigned short port, AgentProcess& agent,
                       std::chrono::milliseconds limit = std::chrono::seconds(20));

struct HttpResponse {
    int status = 0;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::optional<std::string> header(const std::string& name) const;
};

// Sends one raw HTTP/1.1 request (with "Connection: close") and reads the whole answer.
std::optional<HttpResponse> http_request(unsigned short port, const std::string& method, const std::string& target,
                                         const std::vector<std::string>& headers = {}, const std::string& body = {});

}  // namespace e2e
