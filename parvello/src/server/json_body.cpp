/*
 * Checks a request's Content-Type, reads its body within a byte limit, and turns each failure into
 * an HTTP error reply. Both read_json_body overloads first refuse from the header alone, then hand
 * the read to Request::read_body and pass its result through body_or_reply. A too-large body
 * becomes 413 and any other read failure 400. body_fault_reply maps a later reader fault to 400
 * for syntax and 422 otherwise. Every message is a fixed rule text followed by the specific
 * reason.
 */
#include "server/json_body.hpp"

#include <algorithm>
#include <optional>

#include "pvo-util/text.hpp"

namespace parvello {

namespace {

constexpr std::string_view kNotJsonType = "Expected request with `Content-Type: application/json`";
constexpr std::string_view kUnreadable = "Failed to buffer the request body";
constexpr std::string_view kNotJson = "Failed to parse the request body as JSON";
constexpr std::string_view kWrongShape = "Failed to deserialize the JSON body into the target type";

// A token character of HTTP (RFC 9110): the letters allowed in a type or subtype.
bool is_token_char(char c) {
    static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    // Compared as unsigned so that bytes above 127 can never match a letter or digit range.
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           kSymbols.find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_token_char); }

// Only tab and visible ASCII or space pass; one control byte or non-ASCII byte makes the whole
// header non-JSON.
bool is_header_text(std::string_view value) {
    return std::ranges::all_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 32 && byte <= 126);
    });
}

// For example, kUnreadable with "length limit exceeded" gives "Failed to buffer the request body:
// length limit exceeded".
std::string with_reason(std::string_view rule, std::string_view reason) {
    return std::string(rule) + ": " + std::string(reason);
}

}  // namespace

bool is_json_content_type(std::string_view value) {
    if (!is_header_text(value)) return false;
    // Parameters after the first ';' are dropped before trimming, so "application/json;
    // charset=utf-8" becomes "application/json".
    const std::string_view media_type = pvo_util::trim_blanks(value.substr(0, value.find(';')));
    const auto slash = media_type.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view type = media_type.substr(0, slash);
    const std::string subtype = pvo_util::ascii_lower(media_type.substr(slash + 1));
    if (!is_token(type) || !is_token(subtype)) return false;
    // The size check rejects a bare "+json" subtype, which would otherwise pass as a token, while
    // "vnd.api+json" is accepted.
    return pvo_util::ascii_iequals(type, "application") &&
           (subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json")));
}

namespace {

std::optional<ErrorReply> content_type_refusal(const Request& request) {
    const auto content_type = request.field("Content-Type");
    // A missing header gets the same 415 as a wrong one.
    if (content_type && is_json_content_type(*content_type)) return std::nullopt;
    return ErrorReply{Status::UnsupportedMediaType, std::string(kNotJsonType)};
}

std::expected<std::string, ErrorReply> body_or_reply(std::expected<std::string, BodyError> body) {
    if (body) return std::move(*body);
    // Only a length overrun is 413; every other read failure is 400 with the reader's own text.
    if (body.error().kind == BodyError::Kind::TooLarge) {
        return std::unexpected(ErrorReply{Status::PayloadTooLarge, with_reason(kUnreadable, "length limit exceeded")});
    }
    return std::unexpected(ErrorReply{Status::BadRequest, with_reason(kUnreadable, body.error().text)});
}

}  // namespace

asio::awaitable<std::expected<std::string, ErrorReply>> read_json_body(Request& request, std::size_t limit) {
    if (auto refusal = content_type_refusal(request)) co_return std::unexpected(std::move(*refusal));
    co_return body_or_reply(co_await request.read_body(limit));
}

asio::awaitable<std::expected<std::string, ErrorReply>> read_json_body(Request& request, JobBudget& budget,
                                                                       JobCharge& charge, std::size_t limit) {
    // The header is refused before read_body is called, so a rejected job never waits in or
    // charges the budget.
    if (auto refusal = content_type_refusal(request)) co_return std::unexpected(std::move(*refusal));
    co_return body_or_reply(co_await request.read_body(limit, budget, charge));
}

ErrorReply body_fault_reply(const RequestError& error) {
    // Any kind other than Syntax counts as a shape fault.
    if (error.kind == RequestError::Kind::Syntax) {
        return {Status::BadRequest, with_reason(kNotJson, error.message())};
    }
    return {Status::UnprocessableEntity, with_reason(kWrongShape, error.message())};
}

}  // namespace parvello
