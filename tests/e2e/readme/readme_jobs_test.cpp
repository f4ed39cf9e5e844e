// The print jobs README.md shows, read from the README itself and posted to the built agent as a
// reader would paste them: each must pass every check of a request. A network job goes to a
// loopback printer and a serial job to a pseudo-terminal (their host, port or path replaced by
// the test's own), and both must deliver their labels. A USB job runs on an emulated machine
// with no USB device, so it must fail only at the device, with the not-found text of its ids;
// no printer of the machine running the test is ever opened.
//
// Usage: parvello-readme-tests <path of README.md>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent_process.hpp"
#include "emulated_hardware.hpp"
#include "pty_device.hpp"

namespace e2e {
namespace {

std::string g_readme_path;

// The body of every curl command in a fenced block that follows the marker line: the text
// between `-d '` and the next `'`.
std::vector<std::string> readme_job_bodies(const std::string& readme) {
    static constexpr std::string_view kMarker = "<!-- job example -->\n```sh\n";
    static constexpr std::string_view kData = "-d '";
    std::vector<std::string> bodies;
    for (std::size_t at = readme.find(kMarker); at != std::string::npos; at = readme.find(kMarker, at + 1)) {
        const std::size_t block_end = readme.find("```", at + kMarker.size());
        const std::size_t data = readme.find(kData, at);
        if (block_end == std::string::npos || data == std::string::npos || data > block_end) {
            ADD_FAILURE() << "a job example without `-d '<body>'` at offset " << at;
            continue;
        }
        const std::size_t begin = data + kData.size();
        const std::size_t end = readme.find('\'', begin);
        if (end == std::string::npos || end > block_end) {
            ADD_FAILURE() << "a job example whose body is not closed at offset " << at;
            continue;
        }
        bodies.push_back(readme.substr(begin, end - begin));
    }
    return bodies;
}

std::string decode_base64(const std::string& text) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0, value = 0;
    for (const char c : text) {
        const auto digit = kAlphabet.find(c);
        if (digit == std::string_view::npos) continue;  // padding
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return out;
}

// What the printer should receive for a job: its labels' bytes, in order.
std::string label_bytes(const nlohmann::json& job) {
    std::string bytes;
    for (const auto& label : job.at("labels")) bytes += decode_base64(label.at("data_base64").get<std::string>());
    return bytes;
}

// A raw TCP printer on a loopback port that takes any number of connections, one after another,
// and keeps every byte sent to it.
class LoopbackPrinter {
public:
    LoopbackPrinter() : listener_(::socket(AF_INET, SOCK_STREAM, 0)), port_(listen_on_loopback(listener_)) {
        if (port_ == 0) ADD_FAILURE() << "printer could not listen";
        serving_ = std::thread([this] { serve(); });
    }

    ~LoopbackPrinter() {
        ::shutdown(listener_, SHUT_RDWR);  // ends the accept
        serving_.join();
        ::close(listener_);
    }

    unsigned short port() const { return port_; }

    // What has arrived once `count` bytes are in, or what came within 20 s.
    std::string received(std::size_t count) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return received_.size() >= count; });
        return received_;
    }

private:
    void serve() {
        for (int peer; (peer = ::accept(listener_, nullptr, nullptr)) >= 0;) {
            char chunk[4096];
            for (ssize_t n; (n = ::recv(peer, chunk, sizeof chunk, 0)) > 0;) {
                std::lock_guard lock(mutex_);
                received_.append(chunk, static_cast<std::size_t>(n));
                arrived_.notify_all();
            }
            ::close(peer);
        }
    }

    int listener_;
    unsigned short port_ = 0;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string received_;
    std::thread serving_;
};

// The agent, on this machine or on an emulated machine without USB devices. The emulation's
// preload library stands between the agent and every device file, and does not pass a
// pseudo-terminal's termios2 calls through, so serial jobs go to an agent without it.
class Agent {
public:
    explicit Agent(const pvo_device::test::EmulatedHardware* hardware = nullptr) : port_(free_port()) {
        std::map<std::string, std::string> extra;
        if (hardware) {
            extra = hardware->preload_environment();
            // The preload library is loaded ahead of the sanitizer runtime.
            const char* asan = std::getenv("ASAN_OPTIONS");
            extra["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
        }
        process_.emplace(std::vector<std::string>{"--no-tray", "--port", std::to_string(port_)},
                         sandbox_.environment(extra));
        EXPECT_TRUE(wait_for_listener(port_, *process_)) << process_->stderr_so_far();
    }

    std::optional<HttpResponse> print(const std::string& body) const {
        return http_request(port_, "POST", "/print", {"Content-Type: application/json"}, body);
    }

private:
    Sandbox sandbox_;
    unsigned short port_;
    std::optional<AgentProcess> process_;
};

TEST(ReadmeJobs, EveryExampleJobPassesTheChecksAndReachesItsDevice) {
    const std::string readme = read_text(g_readme_path);
    ASSERT_FALSE(readme.empty()) << "cannot read " << g_readme_path;
    const auto bodies = readme_job_bodies(readme);

    pvo_device::test::EmulatedHardware no_usb_devices;
    const Agent emulated(&no_usb_devices);
    const Agent agent;
    LoopbackPrinter printer;
    pvo_device::test::PtyDevice serial_port;
    std::size_t printed = 0;  // bytes the loopback printer has had so far

    std::set<std::string> shown;  // the kinds of address the examples show
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        const auto job = nlohmann::json::parse(body, nullptr, false);
        ASSERT_FALSE(job.is_discarded()) << "not JSON";
        auto sent = job;
        auto& transport = sent.at("transport");
        const std::string type = transport.at("type");
        const std::string expected = label_bytes(job);
        const std::string counts = fmt::format(R"({{"completed":{0},"total":{0}}})", job.at("labels").size());

        if (type == "network") {
            shown.insert(type);
            transport["host"] = "127.0.0.1";
            transport["port"] = printer.port();
            const auto answer = agent.print(sent.dump());
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->status, 200) << answer->body;
            EXPECT_EQ(answer->body, counts);
            printed += expected.size();
            EXPECT_EQ(printer.received(printed).substr(printed - expected.size()), expected);
        } else if (type == "serial") {
            shown.insert(type);
            transport["path"] = serial_port.path();
            const auto answer = agent.print(sent.dump());
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->status, 200) << answer->body;
            EXPECT_EQ(answer->body, counts);
            const auto got = serial_port.receive(expected.size());
            EXPECT_EQ(std::string(got.begin(), got.end()), expected);
        } else if (type == "usb") {
            shown.insert(transport.contains("serial") ? "usb with serial" : "usb");
            const auto answer = emulated.print(sent.dump());
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->status, 502);
            EXPECT_EQ(answer->body, fmt::format("transport: device not found: usb {:04x}:{:04x}",
                                                transport.at("vendor_id").get<unsigned>(),
                                                transport.at("product_id").get<unsigned>()));
        } else {
            ADD_FAILURE() << "an example of a transport no test here can check: " << type;
        }
    }
    EXPECT_EQ(shown, (std::set<std::string>{"network", "serial", "usb", "usb with serial"}));
}

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <path of README.md>\n", argv[0]);
        return 2;
    }
    e2e::g_readme_path = argv[1];
    return RUN_ALL_TESTS();
}
