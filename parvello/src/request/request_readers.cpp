// The request records and their readers: one reader for HTTP bodies and WebSocket messages,
// the mode deciding only whether a fault names the path of the value at fault.
#include "parvello/request.hpp"

#include "record_reader.hpp"

namespace parvello {
namespace request {
namespace {

// Each field pairs a JSON key with a member. The Presence mark lets `index` be defaulted and
// `filename` and `size` be absent; `data_base64` carries no mark.
constexpr auto kLabel = shape<JobLabel>(
    "struct JobLabel", "struct JobLabel with 4 elements", field("index", &JobLabel::index, Presence::Defaulted),
    field("filename", &JobLabel::filename, Presence::Optional), field("size", &JobLabel::size, Presence::Optional),
    field("data_base64", &JobLabel::data_base64));

// Of the envelope's five fields only driver_variant is marked optional.
constexpr auto kEnvelope =
    shape<JobEnvelope>("struct JobEnvelope", "struct JobEnvelope with 5 elements",
                       field("protocol", &JobEnvelope::protocol), field("handshake", &JobEnvelope::handshake),
                       field("driver_variant", &JobEnvelope::driver_variant, Presence::Optional),
                       field("transport", &JobEnvelope::transport), field("labels", &JobEnvelope::labels));

constexpr auto kStatusQuery = shape<StatusQueryRequest>(
    "struct StatusQueryRequest", "struct StatusQueryRequest with 2 elements",
    field("protocol", &StatusQueryRequest::protocol), field("transport", &StatusQueryRequest::transport));

constexpr auto kSoftReboot = shape<SoftRebootRequest>(
    "struct SoftRebootRequest", "struct SoftRebootRequest with 2 elements",
    field("protocol", &SoftRebootRequest::protocol), field("transport", &SoftRebootRequest::transport));

// HTTP body mode is passed to the cursor as a flag. The keeper rides with the cursor so values
// read from the text can hold on to it (see the LabelText reader). A read succeeds only when the
// record reads and finish() also passes. Otherwise the cursor's fault supplies the kind (syntax or
// shape), the path and text, and the fault's offset is turned into a line and column.
template <class R, class... T>
std::expected<R, RequestError> read_request(std::string_view text, ReadMode mode, const Shape<R, T...>& shape,
                                            std::shared_ptr<const void> keeper = {}) {
    json::Cursor in(text, mode == ReadMode::HttpBody, std::move(keeper));
    R out{};
    if (read_record(in, out, shape) && in.finish()) return out;
    const json::Fault& fault = *in.fault();
    const auto [line, column] = in.position(fault.at);
    return std::unexpected(RequestError{fault.syntax ? RequestError::Kind::Syntax : RequestError::Kind::Shape,
                                        fault.path, fault.text, line, column});
}

}  // namespace

bool read_value(json::Cursor& in, std::vector<JobLabel>& out) {
    if (in.peek() != '[') return refuse_type(in, "a sequence");
    if (!in.open()) return false;
    bool first = true;
    // Trace for `[a, b]`: i=0 and i=1 each push an index, read a record and pop it. i=2 pushes an
    // index, next_element reports End, and the pop after the loop removes that last index.
    for (std::size_t i = 0;; ++i) {
        in.push_index(i);
        const auto step = in.next_element(first);
        if (step == json::Cursor::Step::Failed) return false;
        if (step == json::Cursor::Step::End) break;
        // emplace_back appends a default label that read_record fills in place. On failure that
        // partial label stays in `out`, but the false result ends the whole read.
        if (!read_record(in, out.emplace_back(), kLabel)) return false;
        in.pop();
    }
    in.pop();
    in.close();
    return true;
}

// The scalar is assigned with the cursor's keeper, so the label text can stay tied to the source
// buffer. A refused assignment becomes a shape fault at the current position, and shape_here's
// result is returned.
bool read_value(json::Cursor& in, LabelText& out) {
    json::Scalar value;
    if (!in.read_scalar(value)) return false;
    auto assigned = assign(value, out, in.keeper());
    return assigned ? true : in.shape_here(std::move(assigned.error()));
}

}  // namespace request

std::string RequestError::message() const {
    std::string out;
    if (!path.empty()) {
        out += path;
        out += ": ";
    }
    out += text;
    out += " at line " + std::to_string(line) + " column " + std::to_string(column);
    return out;
}

std::expected<JobEnvelope, RequestError> read_job_envelope(std::string_view json, ReadMode mode) {
    return request::read_request(json, mode, request::kEnvelope);
}

std::expected<JobEnvelope, RequestError> read_job_envelope(std::shared_ptr<const std::string> json, ReadMode mode) {
    // The view is taken in its own statement before `json` is moved into the call; the moved
    // pointer then keeps the viewed string alive as the keeper.
    const std::string_view text = *json;
    return read_job_envelope(std::move(json), text, mode);
}

std::expected<JobEnvelope, RequestError> read_job_envelope(std::shared_ptr<const void> keeper, std::string_view json,
                                                           ReadMode mode) {
    return request::read_request(json, mode, request::kEnvelope, std::move(keeper));
}

// Status and reboot requests are read without a keeper.
std::expected<StatusQueryRequest, RequestError> read_status_query_request(std::string_view json, ReadMode mode) {
    return request::read_request(json, mode, request::kStatusQuery);
}

std::expected<SoftRebootRequest, RequestError> read_soft_reboot_request(std::string_view json, ReadMode mode) {
    return request::read_request(json, mode, request::kSoftReboot);
}

}  // namespace parvello
