// Blocking work on the pool: its result comes back to the awaiting task, on its own thread or
// on the worker's, a throwing worker becomes a value, and the connection threads stay free
// meanwhile.
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "server/blocking.hpp"

namespace parvello {
namespace {

// One io thread and a pool of one.
class BlockingPool : public ::testing::Test {
protected:
    ~BlockingPool() override {
        work_.reset();
        thread_.join();
        pool_.join();
    }

    template <typename T>
    T run(asio::awaitable<T> task) {
        return asio::co_spawn(io_, std::move(task), asio::use_future).get();
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    std::thread thread_{[this] { io_.run(); }};
    asio::thread_pool pool_{1};
};

TEST_F(BlockingPool, TheResultComesBackToTheTaskOnItsOwnThread) {
    const auto outcome = run([this]() -> asio::awaitable<std::pair<std::string, bool>> {
        const auto io_thread = std::this_thread::get_id();
        auto where = [io_thread] {
            return std::string(std::this_thread::get_id() == io_thread ? "on the io thread" : "on the pool");
        };
        auto result = co_await run_blocking(pool_.get_executor(), std::move(where));
        co_return std::pair{result.value(), std::this_thread::get_id() == io_thread};
    }());
    EXPECT_EQ(outcome.first, "on the pool");
    EXPECT_TRUE(outcome.second);
}

TEST_F(BlockingPool, ATaskThatAsksGoesOnOnTheWorkerWhileItsOwnThreadIsBusyAndThenGoesBack) {
    std::promise<void> went_on;
    const std::shared_future<void> went = went_on.get_future().share();
    std::promise<void> io_busy;
    std::atomic<bool> went_on_while_busy = false;
    auto work = [this, went, &io_busy, &went_on_while_busy] {
        // The io thread is kept busy until the task has gone on, or long enough to tell that
        // the task waited for it.
        asio::post(io_, [went, &io_busy, &went_on_while_busy] {
            io_busy.set_value();
            went_on_while_busy = went.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        });
        io_busy.get_future().wait();
        return 7;
    };
    const auto checks = run([&]() -> asio::awaitable<std::array<bool, 3>> {
        auto result = co_await run_blocking(pool_.get_executor(), std::move(work), Resume::OnWorker);
        const auto home = co_await asio::this_coro::executor;
        const bool away = away_from(home);
        went_on.set_value();
        co_await asio::post(home, asio::use_awaitable);
        co_return std::array{result.value() == 7, away, !away_from(home)};
    }());
    EXPECT_TRUE(went_on_while_busy);
    EXPECT_TRUE(checks[0]) << "the result";
    EXPECT_TRUE(checks[1]) << "away from the io thread after the work";
    EXPECT_TRUE(checks[2]) << "back on the io thread after the post";
}

TEST_F(BlockingPool, AThrowingWorkerBecomesAWorkerFailure) {
    const auto failed = run([this]() -> asio::awaitable<std::expected<int, WorkerFailure>> {
        co_return co_await run_blocking(pool_.get_executor(), []() -> int { throw std::runtime_error("boom"); });
    }());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "blocking worker failed: boom");

    const auto done = run([this]() -> asio::awaitable<std::expected<void, WorkerFailure>> {
        co_return co_await run_blocking(pool_.get_executor(), [] {});
    }());
    EXPECT_TRUE(done);
}

TEST_F(BlockingPool, TheIoThreadServesOthersWhileTheWorkBlocks) {
    std::promise<void> release;
    auto released = release.get_future().share();
    auto job = asio::co_spawn(
        io_,
        [this, released]() -> asio::awaitable<int> {
            auto work = [released] {
                released.wait();  // blocks the pool thread until another task on the io thread runs
                return 7;
            };
            auto result = co_await run_blocking(pool_.get_executor(), std::move(work));
            co_return result.value();
        },
        asio::use_future);
    asio::post(io_, [&release] { release.set_value(); });
    EXPECT_EQ(job.get(), 7);
}

}  // namespace
}  // namespace parvello
