// The job budget in a running server, with real clients and a loopback printer: jobs beyond
// the budget wait unread and then all run, a job larger than the budget runs, and a connection
// waiting for room is neither timed out nor carried out when it is closed to make room.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <gtest/gtest.h>

#include "base64_encoder.hpp"
#include "job_test_devices.hpp"
#include "lock/fair_mutex.hpp"
#include "server_fixture.hpp"
#include "ws_test_client.hpp"

namespace parvello {
namespace {

using namespace test;
using namespace std::chrono_literals;

// A label of `size` bytes that tells its job apart: every byte is `mark`.
Bytes budget_label(std::size_t size, int mark) { return Bytes(size, static_cast<std::uint8_t>(mark)); }

class BudgetServer {
public:
    explicit BudgetServer(ConnectionLimits limits) {
        auto started = RunningServer::start(state_, {.io_threads = 2, .blocking_threads = 2, .limits = limits});
        if (!started) throw std::runtime_error(started.error().message);
        server_.emplace(std::move(*started));
    }

    std::uint16_t port() const { return server_->port(); }
    FairMutex& job_lock() { return *state_.job_lock; }
    const RunningServer& server() const { return *server_; }

    // True once `jobs` jobs wait, each either for the job lock or for room in the budget.
    bool waiting(std::size_t jobs) {
        return eventually([&] { return job_lock().waiting() + server_->jobs_waiting_for_room() == jobs; });
    }

private:
    AppState state_{free_port(), false};
    std::optional<RunningServer> server_;
};

// Jobs whose labels are many times the budget wait, part of them unread, while the job lock is
// held; the agent holds no more than the budget and one job meanwhile, and the stall limit does
// not close a connection that waits for room far longer. Then every job runs: each channel's in
// the order it sent them, every label whole.
TEST(ServerJobBudget, JobsBeyondTheBudgetWaitUnreadThenAllRun) {
    constexpr std::size_t kBudget = 1024 * 1024;
    constexpr std::size_t kLabel = 192 * 1024;  // its base64 text is 256 KiB
    constexpr int kChannels = 4, kPosts = 4, kJobsPerChannel = 2;
    constexpr auto kStall = 300ms;
    BudgetServer agent({.stall = kStall, .job_budget_bytes = kBudget});
    LoopbackPrinter printer;
    auto received = printer.serve(kChannels * kJobsPerChannel + kPosts);

    std::vector<std::unique_ptr<WsClient>> channels;
    std::vector<std::unique_ptr<Client>> posts;
    {
        std::optional<FairMutex::Guard> held{agent.job_lock().lock()};
        for (int c = 0; c < kChannels; ++c) {
            channels.push_back(std::make_unique<WsClient>(agent.port()));
            // Each message in one frame, whose header tells its size: a message in several
            // frames claims the message limit until it is read.
            channels.back()->stream().auto_fragment(false);
            for (int j = 0; j < kJobsPerChannel; ++j) {
                const Bytes label = budget_label(kLabel, c * kJobsPerChannel + j);
                channels.back()->send_text(print_job(printer.address(), {encode_base64(label)}));
            }
        }
        for (int p = 0; p < kPosts; ++p) {
            posts.push_back(std::make_unique<Client>(agent.port()));
            const Bytes label = budget_label(kLabel, 100 + p);
            send_request(*posts.back(), http::verb::post, "/print", kJsonHeaders,
                         print_job(printer.address(), {encode_base64(label)}));
        }
        // A channel reads its second job only once its first has ended.
        ASSERT_TRUE(agent.waiting(kChannels + kPosts));
        EXPECT_GT(agent.server().jobs_waiting_for_room(), 0u) << "the budget held no job back";

        // Longer than the stall limit: the agent, not the clients, holds these jobs up.
        std::this_thread::sleep_for(4 * kStall);
        EXPECT_EQ(agent.job_lock().waiting() + agent.server().jobs_waiting_for_room(),
                  static_cast<std::size_t>(kChannels + kPosts));
    }

    for (auto& channel : channels) {
        for (int j = 0; j < kJobsPerChannel; ++j)
            EXPECT_EQ(channel->read(4).back(), R"({"type":"done","completed":1,"total":1})");
    }
    for (auto& post : posts) EXPECT_EQ(post->read_response().body(), R"({"completed":1,"total":1})");

    const std::vector<Bytes> printed = received.get();
    ASSERT_EQ(printed.size(), static_cast<std::size_t>(kChannels * kJobsPerChannel + kPosts));
    std::vector<int> marks;
    for (const Bytes& label : printed) {
        ASSERT_EQ(label, budget_label(kLabel, label.front()));
        marks.push_back(label.front());
    }
    for (int c = 0; c < kChannels; ++c) {
        const auto first = std::ranges::find(marks, c * kJobsPerChannel);
        const auto second = std::ranges::find(marks, c * kJobsPerChannel + 1);
        EXPECT_LT(first, second) << "channel " << c << " printed its jobs out of order";
    }
    // One job at most beyond the budget, its message and its labels decoded beside it.
    const std::size_t message = print_job(printer.address(), {encode_base64(budget_label(kLabel, 0))}).size();
    EXPECT_GE(agent.server().most_job_bytes_held(), kBudget);
    EXPECT_LE(agent.server().most_job_bytes_held(), kBudget + message + message / 4 * 3 + 3);
}

// A job larger than the whole budget runs when it is first in line, over either road, and the
// next one waits for it.
TEST(ServerJobBudget, AJobLargerThanTheWholeBudgetRuns) {
    constexpr std::size_t kBudget = 64 * 1024;
    constexpr std::size_t kLabel = 3 * kBudget;
    BudgetServer agent({.job_budget_bytes = kBudget});
    LoopbackPrinter printer;
    auto received = printer.serve(2);
    WsClient channel(agent.port());
    Client post(agent.port());
    {
        std::optional<FairMutex::Guard> held{agent.job_lock().lock()};
        channel.send_text(print_job(printer.address(), {encode_base64(budget_label(kLabel, 1))}));
        ASSERT_TRUE(eventually([&] { return agent.job_lock().waiting() == 1; }));
        send_request(post, http::verb::post, "/print", kJsonHeaders,
                     print_job(printer.address(), {encode_base64(budget_label(kLabel, 2))}));
        ASSERT_TRUE(eventually([&] { return agent.server().jobs_waiting_for_room() == 1; }));
    }
    EXPECT_EQ(channel.read(4).back(), R"({"type":"done","completed":1,"total":1})");
    EXPECT_EQ(post.read_response().body(), R"({"completed":1,"total":1})");
    EXPECT_EQ(received.get(), (std::vector<Bytes>{budget_label(kLabel, 1), budget_label(kLabel, 2)}));
}

// At the connection cap, a connection that waits for room counts as waiting on its client: it is
// closed to make room, unanswered, and its job never runs.
TEST(ServerJobBudget, AConnectionWaitingForRoomMakesRoomAtTheCapAndItsJobNeverRuns) {
    constexpr std::size_t kBudget = 64 * 1024;
    BudgetServer agent({.max_connections = 2, .job_budget_bytes = kBudget});
    LoopbackPrinter printer;
    auto received = printer.serve(2);
    WsClient channel(agent.port());
    Client waiting(agent.port());
    {
        std::optional<FairMutex::Guard> held{agent.job_lock().lock()};
        channel.send_text(print_job(printer.address(), {encode_base64(budget_label(2 * kBudget, 1))}));
        ASSERT_TRUE(eventually([&] { return agent.job_lock().waiting() == 1; }));
        send_request(waiting, http::verb::post, "/print", kJsonHeaders,
                     print_job(printer.address(), {encode_base64(budget_label(1024, 2))}));
        ASSERT_TRUE(eventually([&] { return agent.server().jobs_waiting_for_room() == 1; }));

        Client page(agent.port());
        EXPECT_EQ(waiting.read_to_end(), "");
        EXPECT_EQ(page.request(http::verb::get, "/status").result(), http::status::ok);
        EXPECT_EQ(agent.server().jobs_waiting_for_room(), 0u);
    }
    EXPECT_EQ(channel.read(4).back(), R"({"type":"done","completed":1,"total":1})");
    // The closed connection's job would have run before this one.
    channel.send_text(print_job(printer.address(), {"QUJD"}));
    EXPECT_EQ(channel.read(4).back(), R"({"type":"done","completed":1,"total":1})");
    EXPECT_EQ(received.get(), (std::vector<Bytes>{budget_label(2 * kBudget, 1), bytes_of("ABC")}));
}

}  // namespace
}  // namespace parvello
