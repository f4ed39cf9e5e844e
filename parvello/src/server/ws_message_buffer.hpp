#pragma once
// The buffer a WebSocket message is read into: one contiguous block, grown with `realloc`.
//
// A message comes in small reads, and the buffer grows under them on the connection's thread.
// A buffer that grows by allocating anew and copying (as the WebSocket library's own does) copies
// half a large message at once at its last step: tens of milliseconds for a message of tens of
// MiB, during which no other connection of the thread is served. Here, once a message needs more
// than a sixteenth of `kLargeStep`, the block is at least `kLargeStep`, which the allocator gives
// straight from the system, and such a block grows by having its pages moved rather than its
// bytes copied. Pages that no byte has reached yet take no memory.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <boost/asio/buffer.hpp>

namespace parvello {

class WsMessageBuffer {
public:
    using const_buffers_type = boost::asio::const_buffer;
    using mutable_buffers_type = boost::asio::mutable_buffer;

    // A block that must hold more than a sixteenth of this grows to at least this (see above).
    static constexpr std::size_t kLargeStep = 16 * 1024 * 1024;

    WsMessageBuffer() noexcept = default;
    WsMessageBuffer(const WsMessageBuffer&) = delete;
    WsMessageBuffer& operator=(const WsMessageBuffer&) = delete;
    ~WsMessageBuffer() { std::free(data_); }

    std::size_t size() const noexcept { return size_; }
    std::size_t max_size() const noexcept { return static_cast<std::size_t>(-1) / 2; }
    std::size_t capacity() const noexcept { return capacity_; }
    const_buffers_type data() const noexcept { return {data_, size_}; }
    std::string_view text() const noexcept { return {data_, size_}; }

    mutable_buffers_type prepare(std::size_t n) {
        if (n > max_size() - size_) throw std::length_error("WebSocket message buffer overflow");
        if (n > capacity_ - size_) grow(size_ + n);
        return {data_ + size_, n};
    }
    void commit(std::size_t n) noexcept { size_ += std::min(n, capacity_ - size_); }
    void consume(std::size_t n) noexcept {
        n = std::min(n, size_);
        std::memmove(data_, data_ + n, size_ - n);
        size_ -= n;
    }

private:
    void grow(std::size_t needed) {
        std::size_t wanted = std::max({needed, 2 * capacity_, std::size_t{4096}});
        if (wanted > kLargeStep / 16) wanted = std::max(wanted, kLargeStep);
        void* grown = std::realloc(data_, wanted);
        if (!grown) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
        capacity_ = wanted;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace parvello
