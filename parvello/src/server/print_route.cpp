#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "server/device_work.hpp"
#include "server/json_body.hpp"
#include "server/routes.hpp"

namespace parvello {

Response print_response(const JobOutcome& outcome) {
    if (!outcome) return error_response({Status::InternalServerError, outcome.error().message});
    const auto& job = *outcome;
    if (!job) return error_response(job_error_reply(job.error()));
    const nlohmann::ordered_json reply{{"completed", job->completed}, {"total", job->total}};
    return json_response(reply.dump());
}

asio::awaitable<Response> post_print(Request& request, HandlerContext context) {
    // The body waits its turn for room among the jobs that wait, and its memory counts there
    // until the job ends: first the body's, then its labels'.
    JobCharge charge;
    auto body = co_await read_json_body(request, *context.job_budget, charge);
    if (!body) co_return error_response(std::move(body.error()));
    // The labels keep the body alive and view their base64 text in it, so the body goes when the
    // job no longer needs the text.
    auto text = std::make_shared<const std::string>(std::move(*body));
    auto envelope = read_job_envelope(text, ReadMode::HttpBody);
    if (!envelope) co_return error_response(body_fault_reply(envelope.error()));

    // Decoded here, while the text is fresh in this thread's cache from the read above. The labels
    // are counted before the body goes with the text.
    DecodedJob decoded = decode_job(std::move(*envelope));
    charge.set(text->size() + held_bytes(decoded));
    text.reset();
    charge.set(held_bytes(decoded));
    auto job = [decoded = std::move(decoded), charge = std::move(charge)]() mutable {
        DiscardingSink sink;
        return run_job(std::move(decoded), sink);
    };
    const JobOutcome outcome = co_await run_device_work(context, std::move(job), Resume::OnWorker);
    co_return print_response(outcome);
}

}  // namespace parvello
