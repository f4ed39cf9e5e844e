#pragma once
// Answers to a request head the server does not take. They are given before anything behind
// the head is read, carry a short plain-text reason and the CORS and version headers, and the
// connection sends them as HTTP/1.1 with Connection: close, then ends.
#include <cstddef>
#include <optional>

#include <boost/system/error_code.hpp>

#include "server/request.hpp"
#include "server/response.hpp"

namespace parvello {

// 431 with a reason naming `limit`. Browsers send every cookie of localhost with each request,
// whatever the port, so a page can run into the limit through no fault of its own; it gets a
// readable reason instead of a dropped connection. `partial` holds the fields the parser took
// before the head grew too large (it takes each line as it comes); a trusted Origin among them
// lets the page read the answer.
Response head_too_large(const Request& partial, std::size_t limit);

// True when the parser refused the head itself: a bad request line, a field that is not
// "name: value", a bad or conflicting Content-Length or Transfer-Encoding.
bool is_malformed_head(const boost::system::error_code& error) noexcept;

// 400 naming what the parser refused in the head (`error`, one of `is_malformed_head`).
Response malformed_head(const Request& partial, const boost::system::error_code& error);

// 400 for a head the parser took but the server does not: an HTTP/1.1 request without Host
// or any request with more than one (the server could not tell which host it was sent to), a
// Transfer-Encoding other than exactly "chunked", or any Transfer-Encoding in HTTP/1.0 (the end
// of the body could not be found, and the bytes behind the head must not be taken for a new
// request). None for a head to serve.
std::optional<Response> refused_head(const Request& request);

}  // namespace parvello
