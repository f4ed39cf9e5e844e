#include "server/head_refusal.hpp"

#include <string>

#include <boost/beast/http/error.hpp>

#include "pvo-util/text.hpp"
#include "server/cors.hpp"

namespace parvello {

namespace {

namespace http = boost::beast::http;

Response refuse_head(Status status, std::string reason, const Request& partial) {
    Response answer = empty_response(status);
    answer.fields.set("Content-Type", "text/plain; charset=utf-8");
    answer.body = std::move(reason);
    apply_cors_headers(answer.fields, trusted_origin(partial));
    return answer;
}

}  // namespace

Response head_too_large(const Request& partial, std::size_t limit) {
    return refuse_head(Status::HeaderFieldsTooLarge, "request head larger than " + std::to_string(limit) + " bytes",
                       partial);
}

bool is_malformed_head(const boost::system::error_code& error) noexcept {
    if (error.category() != make_error_code(http::error::bad_method).category()) return false;
    switch (static_cast<http::error>(error.value())) {
        case http::error::bad_line_ending:
        case http::error::bad_method:
        case http::error::bad_target:
        case http::error::bad_version:
        case http::error::bad_field:
        case http::error::bad_value:
        case http::error::bad_content_length:
        case http::error::bad_transfer_encoding:
        case http::error::bad_obs_fold:
        case http::error::multiple_content_length:
            return true;
        default:
            return false;
    }
}

Response malformed_head(const Request& partial, const boost::system::error_code& error) {
    return refuse_head(Status::BadRequest, "malformed request head: " + error.message(), partial);
}

std::optional<Response> refused_head(const Request& request) {
    const std::size_t hosts = request.field_count("Host");
    if (hosts == 0 && request.version() >= 11) {
        return refuse_head(Status::BadRequest, "malformed request head: missing Host", request);
    }
    if (hosts > 1) return refuse_head(Status::BadRequest, "malformed request head: multiple Host", request);
    // HTTP/1.0 has no transfer codings: a 1.0 message that names one may have come through a
    // hop that did not know it, so neither the end of its body nor the start of the next
    // request can be trusted.
    const std::size_t codings = request.field_count("Transfer-Encoding");
    if (codings > 0 && request.version() < 11) {
        return refuse_head(Status::BadRequest, "malformed request head: Transfer-Encoding in HTTP/1.0", request);
    }
    // Only the one coding is read; a coding list in front of it ("gzip, chunked") would be
    // left undone, and one the body's end cannot be found by is no body at all.
    if (codings > 0 && (codings > 1 || !pvo_util::ascii_iequals(
                                           pvo_util::trim_blanks(*request.field("Transfer-Encoding")), "chunked"))) {
        return refuse_head(Status::BadRequest, "Transfer-Encoding other than chunked is not supported", request);
    }
    return std::nullopt;
}

}  // namespace parvello
