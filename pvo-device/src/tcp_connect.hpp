#pragma once
// Opening the connection of a TCP write or query. Internal to the TCP transport (it brings in
// Asio); the tests reach it to make a connection land on itself.
#include <expected>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "pvo-device/device_error.hpp"
#include "pvo-device/tcp.hpp"

namespace pvo_device {

// How `connect_to` reaches its target beyond the target itself. The agent uses the defaults.
struct ConnectOptions {
    // Bound before each attempt; the agent itself never binds.
    std::optional<boost::asio::ip::tcp::endpoint> local = std::nullopt;
    // Only a numeric address is resolved: the resolver refuses a name itself, without a lookup
    // leaving the machine.
    bool numeric_host = false;
};

// Resolves the target's host and tries each address in turn; the first connection made is
// used. A connection whose local and remote addresses are the same (one to a port of this
// machine where nothing listens can land on itself when the kernel picks that same port for
// our end) is closed and counts as refused. Fails with "connect <host>:<port>: " and the text of
// the last attempt's error ("could not resolve to any addresses" for a name without one, the
// resolver's own text for a name it cannot resolve). An empty host, or one holding a NUL, is
// refused before the resolver with "invalid host name": the resolver would read only up to the
// NUL, or take an empty name for this machine, and so reach a host other than the one named.
std::expected<void, DeviceError> connect_to(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                                            const TcpTarget& target, const ConnectOptions& options = {});

}  // namespace pvo_device
