/*
 * Decodes a job's labels apart from its device work, then runs it. decode_job keeps the labels'
 * decode result and empties the envelope's label list. run_job checks the handshake and the decode
 * result, opens the device, and hands the payloads to deliver_labels through an OpenTransportIo.
 * The envelope overloads decode first and then take the same path; the overloads without options
 * pass a default DeviceOptions.
 */
#include "job/run_job.hpp"
#include "job/open_transport.hpp"
#include "job/transport_io.hpp"
#include "pvo-client-delivery/handshake_id.hpp"

namespace parvello {

DecodedJob decode_job(JobEnvelope envelope) {
    auto labels = decode_labels(envelope.labels);
    // Swapping with an empty vector frees the label text's storage as well as its elements, which
    // clear() would keep as capacity.
    std::vector<JobLabel>().swap(envelope.labels);  // the payloads replace the text from here on
    return DecodedJob{std::move(envelope), std::move(labels)};
}

std::size_t held_bytes(const DecodedJob& job) noexcept {
    std::size_t bytes = 0;
    // A job whose labels failed to decode holds nothing, so it counts as 0 bytes.
    if (job.labels) {
        for (const LabelPayload& label : *job.labels) bytes += label.size();
    }
    return bytes;
}

std::expected<JobCounts, JobError> run_job(DecodedJob job, JobEventSink& sink, const DeviceOptions& options) {
    JobEnvelope& envelope = job.envelope;
    const auto handshake = pvo_client_delivery::parse_handshake_id(envelope.handshake);
    if (!handshake) return std::unexpected(JobError::unknown_handshake(std::move(envelope.handshake)));
    if (!job.labels) return std::unexpected(std::move(job.labels.error()));

    auto device = open_transport(envelope.transport, options);
    if (!device) return std::unexpected(std::move(device.error()));
    // `io` refers to `*device` and is declared after it, so it is destroyed first and never
    // outlives the open device.
    OpenTransportIo io(*device, options);
    return deliver_labels(*handshake, envelope.driver_variant, std::move(*job.labels), io, sink);
    // `device` is dropped here, which closes it whatever the delivery's outcome.
}

std::expected<JobCounts, JobError> run_job(DecodedJob job, JobEventSink& sink) {
    return run_job(std::move(job), sink, DeviceOptions{});
}

std::expected<JobCounts, JobError> run_job(JobEnvelope envelope, JobEventSink& sink, const DeviceOptions& options) {
    return run_job(decode_job(std::move(envelope)), sink, options);
}

std::expected<JobCounts, JobError> run_job(JobEnvelope envelope, JobEventSink& sink) {
    return run_job(decode_job(std::move(envelope)), sink, DeviceOptions{});
}

}  // namespace parvello
