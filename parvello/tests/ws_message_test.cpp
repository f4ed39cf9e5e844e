// A WebSocket message: the buffer it is read into, and the message turned into its job or its
// refusal, with the message's memory given up by the time that is done, whatever the outcome:
// a job waiting for the lock holds its decoded labels only.
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "job_test_devices.hpp"
#include "server/ws.hpp"
#include "server/ws_message_buffer.hpp"
#include "server_fixture.hpp"

namespace parvello {
namespace {

using test::Bytes;
using test::bytes_of;

struct MessageCase {
    const char* what;
    std::string text;
    bool binary;
    // The refusal's message, or empty for a job.
    std::string refusal;
    // For a job: its decoded labels, or the text of the decoding error.
    std::vector<Bytes> labels;
    std::string label_error;
};

TEST(WsMessage, GivesTheJobOrTheRefusalAndLetsTheMessageGo) {
    const NetworkAddress printer{"127.0.0.1", 9100};
    const MessageCase cases[] = {
        {"a text job", test::print_job(printer, {"QUJD", " REVG "}), false, "", {bytes_of("ABC"), bytes_of("DEF")}, ""},
        {"a binary job", test::print_job(printer, {"QUJD"}), true, "", {bytes_of("ABC")}, ""},
        {"a job whose label does not decode",
         test::print_job(printer, {"QUJD", "QUI"}),
         false,
         "",
         {},
         "label 1: invalid base64: Invalid padding"},
        {"binary that is not UTF-8", "{\"protocol\":\"\xff\"}", true, "websocket binary must be UTF-8 JSON", {}, ""},
        {"text that is no job", "{}", false, "invalid job JSON: missing field `protocol` at line 1 column 2", {}, ""},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto message = std::make_shared<const std::string>(c.text);
        const std::weak_ptr<const std::string> watched = message;
        const std::string_view text = *message;
        auto outcome = read_ws_job(std::move(message), text, c.binary);

        EXPECT_TRUE(watched.expired()) << "the message is still held";
        if (!c.refusal.empty()) {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().serialize(), JobEvent{JobEvent::Error{c.refusal}}.serialize());
            continue;
        }
        ASSERT_TRUE(outcome) << outcome.error().serialize();
        EXPECT_TRUE(outcome->envelope.labels.empty());
        if (c.label_error.empty()) {
            ASSERT_TRUE(outcome->labels) << outcome->labels.error().to_string();
            EXPECT_EQ(*outcome->labels, c.labels);
        } else {
            ASSERT_FALSE(outcome->labels);
            EXPECT_EQ(outcome->labels.error().to_string(), c.label_error);
        }
    }
}

// Bytes written in pieces of every size keep their order while the buffer grows past its
// large step; consumed ones leave the front.
TEST(WsMessageBuffer, KeepsWhatWasWrittenAsItGrows) {
    WsMessageBuffer buffer;
    std::string written;
    const std::size_t pieces[] = {1, 1535, 4096, 1024 * 1024, WsMessageBuffer::kLargeStep, 3};
    for (const std::size_t piece : pieces) {
        const auto room = buffer.prepare(piece);
        ASSERT_EQ(room.size(), piece);
        const std::string part(piece, static_cast<char>('a' + written.size() % 26));
        std::memcpy(room.data(), part.data(), piece);
        buffer.commit(piece);
        written += part;
        ASSERT_EQ(buffer.size(), written.size());
        ASSERT_GE(buffer.capacity(), written.size());
        ASSERT_TRUE(buffer.text() == written);
    }
    buffer.consume(1536);
    EXPECT_TRUE(buffer.text() == std::string_view(written).substr(1536));
}

}  // namespace
}  // namespace parvello
