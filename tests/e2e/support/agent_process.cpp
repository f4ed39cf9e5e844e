/*
 * Starts the agent binary as a child process inside a private sandbox folder and talks to it over
 * loopback. Sandbox builds its paths and its environment: the inherited variables minus the
 * PARVELLO_ and display ones, with the private folder variables and then any extras laid over
 * them. AgentProcess spawns the child with stdout and stderr on non-blocking pipes, gathers them
 * through drain(), and reaps the child through running(). wait(), stop() and the destructor end it
 * with SIGKILL if it is still up. The socket helpers open loopback connections, and http_request
 * sends one request and parses the answer only after the agent closes the connection.
 */
#include "agent_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "pvo-test-support/free_port.hpp"
#include "pvo-test-support/private_folders.hpp"

// Declared here so environment() can walk this process's own variables.
extern char** environ;

namespace e2e {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// This lies under XDG_CONFIG_HOME (root/config) and log_file under XDG_DATA_HOME (root/data), as
// private_folder_variables sets them.
fs::path Sandbox::config_file() const { return root_ / "config" / "parvello" / "config.toml"; }
fs::path Sandbox::log_file() const { return root_ / "data" / "parvello" / "parvello.log"; }

void Sandbox::write_config(const std::string& text) const {
    // The parent folders are made first, because ofstream cannot open a file in a folder that does
    // not exist; any earlier text is truncated.
    fs::create_directories(config_file().parent_path());
    std::ofstream(config_file(), std::ios::binary) << text;
}

fs::path Sandbox::copy_agent_without_module(const std::string& folder) const {
    const fs::path copy = root_ / folder / "parvello";
    fs::create_directories(copy.parent_path());
    // copy_file with no options throws if the target exists, so each folder can be used only once
    // per sandbox.
    fs::copy_file(PARVELLO_BINARY, copy);
    return copy;
}

std::string read_text(const fs::path& path) {
    // A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path Sandbox::system_autostart_file() const {
    // XDG_CONFIG_DIRS holds a single folder here, so this is
    // root/xdg-system/autostart/parvello.desktop.
    return fs::path(pvo_test_support::private_folder_variables(root_).at("XDG_CONFIG_DIRS")) / "autostart" /
           "parvello.desktop";
}

namespace {

// Whether `path` names a place inside `root` (lexically, after normalising).
bool inside(const fs::path& path, const fs::path& root) {
    // Example: root /tmp/s and path /tmp/s/../elsewhere give ../elsewhere, which is refused. A
    // relative path against an absolute root gives an empty result, also refused. The root itself
    // gives ".", which is accepted.
    const fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

AgentEnvironment Sandbox::environment(const std::map<std::string, std::string>& extra) const {
    const auto folders = pvo_test_support::private_folder_variables(root_);
    for (const auto& [name, value] : extra) {
        // Every extra is checked before anything is built, so a refused call returns nothing.
        if (folders.contains(name) && !inside(value, root_))
            throw std::invalid_argument(name + " outside the sandbox: " + value);
    }
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        // An entry without '=' has no name to keep.
        if (eq == std::string::npos) continue;
        std::string name = entry.substr(0, eq);
        // Inherited PARVELLO_ variables, NO_COLOR, DISPLAY and WAYLAND_DISPLAY never reach the
        // child unless an extra sets them again.
        if (name.rfind("PARVELLO_", 0) == 0 || name == "NO_COLOR" || name == "DISPLAY" || name == "WAYLAND_DISPLAY")
            continue;
        vars[name] = entry.substr(eq + 1);
    }
    // Later layers overwrite earlier ones by name: folders replace inherited values and extras
    // replace both. The map keeps one entry per name, in sorted order.
    for (const auto& [k, v] : folders) vars[k] = v;
    for (const auto& [k, v] : extra) vars[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
    return AgentEnvironment(std::move(out));
}

AgentProcess::AgentProcess(const std::vector<std::string>& args, const AgentEnvironment& env,
                           const std::string& binary) {
    int out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 actions still give the
    // child plain descriptors 1 and 2.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    // argv[0] is the binary path. The pointer vectors point into these strings, which must live
    // until posix_spawn returns.
    std::vector<std::string> argv_storage{binary};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_storage = env.entries();
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);

    // posix_spawn returns an error number instead of setting errno, hence strerror(rc) below.
    const int rc = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
    ::fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    ::fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

// The child is killed and reaped so that no zombie outlives the object.
AgentProcess::~AgentProcess() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
}

// With block_until_eof false this returns at the first poll that finds nothing to read. With it
// true, it keeps polling in one-second rounds until both pipes hit end of file or a read fails. A
// poll entry of -1 is ignored, so a closed pipe drops out.
void AgentProcess::drain(bool block_until_eof) {
    char buffer[4096];
    bool out_open = out_fd_ >= 0, err_open = err_fd_ >= 0;
    while (out_open || err_open) {
        pollfd fds[2] = {{out_open ? out_fd_ : -1, POLLIN, 0}, {err_open ? err_fd_ : -1, POLLIN, 0}};
        if (::poll(fds, 2, block_until_eof ? 1000 : 0) <= 0) {
            if (!block_until_eof) return;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            const int fd = i == 0 ? out_fd_ : err_fd_;
            // EAGAIN or EINTR leaves the pipe open for the next round.
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                (i == 0 ? out_open : err_open) = false;
        }
    }
}

// waitpid reports an exit only once, so the status is kept and every later call answers from
// status_.
bool AgentProcess::running() {
    if (status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

std::string AgentProcess::stderr_so_far() {
    drain(false);
    return err_;
}

// Polls every 5 ms. Once the child has exited, one last drained check decides, since no more
// output can come.
bool AgentProcess::wait_for_stderr(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (stderr_so_far().find(text) != std::string::npos) return true;
        if (!running()) return stderr_so_far().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

Exit AgentProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // Draining while waiting keeps the child from blocking on a full pipe.
    while (running() && Clock::now() < deadline) {
        drain(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (running()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = status;
    }
    // After reaping, a blocking drain collects the rest of the output up to end of file.
    drain(true);
    Exit exit;
    // A child ended by a signal, such as the SIGKILL above, gets code -1.
    exit.code = WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    exit.out = out_;
    exit.err = err_;
    return exit;
}

Exit AgentProcess::stop() {
    // SIGTERM gives the agent a chance to exit on its own before wait() falls back to SIGKILL.
    if (running()) ::kill(pid_, SIGTERM);
    return wait();
}

Exit run_agent(const std::vector<std::string>& args, const AgentEnvironment& env) {
    AgentProcess agent(args, env);
    return agent.wait();
}

unsigned short free_port() { return pvo_test_support::free_port(); }

namespace {

std::string lower(std::string s) {
    // The unsigned char parameter keeps tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

int listen_loopback(unsigned short& port, int receive_buffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_RCVBUF is set before binding and listening. On failure the socket is closed and -1 is
    // returned, with port set to 0 when the listen step failed.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer) != 0 ||
        (port = listen_on_loopback(fd, 8)) == 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int connect_loopback(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // A 20-second receive timeout makes a blocking recv return -1 instead of waiting forever on a
    // silent agent.
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

unsigned short listen_on_loopback(int fd, int backlog) {
    // The zeroed sin_port asks the kernel for any free port, which getsockname then reads back. A
    // real port is never 0, so 0 can signal failure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

bool wait_for_listener(unsigned short port, AgentProcess& agent, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // The wait ends early with false if the agent exits before it listens.
    while (Clock::now() < deadline && agent.running()) {
        const int fd = connect_loopback(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::optional<std::string> HttpResponse::header(const std::string& name) const {
    // Header names are stored in lower case, so the lookup ignores case.
    auto it = headers.find(lower(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

std::optional<HttpResponse> http_request(unsigned short port, const std::string& method, const std::string& target,
                                         const std::vector<std::string>& headers, const std::string& body) {
    const int fd = connect_loopback(port);
    if (fd < 0) return std::nullopt;
    std::string request =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
    for (const auto& h : headers) request += h + "\r\n";
    // A POST always carries Content-Length, even an empty one (Content-Length: 0).
    if (!body.empty() || method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        // A failed send stops sending, but whatever the agent answered is still read.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);

    const auto head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos) return std::nullopt;
    HttpResponse response;
    std::istringstream head(raw.substr(0, head_end));
    std::string line;
    std::getline(head, line);
    // In "HTTP/1.1 200 OK" the status is the three characters from index 9, so a line shorter than
    // 12 characters is refused.
    if (line.size() < 12) return std::nullopt;
    response.status = std::stoi(line.substr(9, 3));
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        // Only leading spaces are stripped; the trailing '\r' was already removed above.
        value.erase(0, value.find_first_not_of(' '));
        response.headers.emplace(lower(line.substr(0, colon)), value);
    }
    // The body is taken raw, so a chunked body stays undecoded.
    response.body = raw.substr(head_end + 4);
    return response;
}

}  // namespace e2e
