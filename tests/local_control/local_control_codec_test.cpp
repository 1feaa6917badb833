/*
 * Tests the local control wire format at two layers. The frame layer puts a 4-byte big-endian
 * length in front of a UTF-8 payload, and the table test below pins the order of its checks and
 * the codec error each failure raises. The message layer turns LocalControlRequest and
 * LocalControlResponse to and from compact JSON text whose keys are sorted, and reading errors
 * name the path to the bad key. Data in responses is kept as written text, with its numbers
 * normalised through JSONValue. Deeply nested input is refused, and every JSON failure surfaces as
 * JSONDecodingError rather than a codec error.
 */
#include "local_control/local_control_codec.hpp"
#include "local_control/local_control_messages.hpp"
#include "support/json_value.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Kind = LocalControlCodecError::Kind;

// Runs the action and returns the kind of the LocalControlCodecError it throws, or nullopt when it
// returns normally; any other exception type propagates and fails the test.
template <class Action> std::optional<Kind> codecErrorOf(Action action) {
    try {
        action();
    } catch (const LocalControlCodecError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// Builds a frame from literal byte values, then appends zeroPadding filler bytes so that a length
// field can be followed by exactly that many payload bytes.
FrameBytes bytes(std::initializer_list<int> values, std::size_t zeroPadding = 0) {
    FrameBytes result;
    for (int value : values) {
        result.push_back(static_cast<std::uint8_t>(value));
    }
    // The filler is the ASCII byte 'x', so padded payloads are valid UTF-8 and only the length
    // checks decide the outcome.
    result.resize(result.size() + zeroPadding, 'x');
    return result;
}

// Frame checks

TEST(LocalControlCodecTest, FrameIsBigEndianLengthThenPayload) {
    // "{}" is two bytes, so the length field reads 0,0,0,2 before the payload.
    EXPECT_EQ(LocalControlCodec::framePayload("{}"), bytes({0, 0, 0, 2, '{', '}'}));
    // 0x010203 bytes gives a distinct value in each of the three low length bytes, which shows the
    // field is most-significant byte first.
    std::string payload(0x010203, 'a');
    auto frame = LocalControlCodec::framePayload(payload);
    ASSERT_EQ(frame.size(), payload.size() + 4);
    EXPECT_EQ(frame[0], 0x00);
    EXPECT_EQ(frame[1], 0x01);
    EXPECT_EQ(frame[2], 0x02);
    EXPECT_EQ(frame[3], 0x03);
    EXPECT_EQ(LocalControlCodec::payload(frame), payload);
}

// An empty payload can't be framed, a payload of exactly maximumPayloadSize bytes round-trips, and
// one byte more raises frameTooLarge.
TEST(LocalControlCodecTest, FramingChecksThePayloadSize) {
    EXPECT_EQ(codecErrorOf([] { LocalControlCodec::framePayload(""); }), Kind::emptyFrame);
    std::string largest(LocalControlCodec::maximumPayloadSize, 'a');
    EXPECT_EQ(LocalControlCodec::payload(LocalControlCodec::framePayload(largest)), largest);
    largest.push_back('a');
    EXPECT_EQ(codecErrorOf([&] { LocalControlCodec::framePayload(largest); }), Kind::frameTooLarge);
}

// Payload extraction checks, in order: at least 4 bytes, non-zero length, length within the
// maximum, length equal to the bytes that follow, then UTF-8 validity. Several cases fail more
// than one check, and each expects the error of the first failing check.
TEST(LocalControlCodecTest, ReceivedFrameChecksInOrder) {
    struct Case {
        const char* name;
        FrameBytes frame;
        std::optional<Kind> expected;
    };
    // Worked lengths: {0,0x10,0,0} is 0x00100000 = 1048576, accepted; {0,0x10,0,1} is 1048577,
    // rejected even with no payload after it, so the size limit is checked before the byte count;
    // 0xFFFFFFFF with only 3 bytes is also frameTooLarge rather than invalidFrame.
    const Case cases[] = {
        {"empty buffer", {}, Kind::invalidFrame},
        {"three bytes", bytes({0, 0, 0}), Kind::invalidFrame},
        {"length 0", bytes({0, 0, 0, 0}), Kind::emptyFrame},
        {"length 0 with bytes after it", bytes({0, 0, 0, 0, 'a'}), Kind::emptyFrame},
        {"length 1048576 exact", bytes({0, 0x10, 0, 0}, 1048576), std::nullopt},
        {"length 1048577", bytes({0, 0x10, 0, 1}, 1048577), Kind::frameTooLarge},
        {"length 1048577 with nothing after it", bytes({0, 0x10, 0, 1}), Kind::frameTooLarge},
        {"length 4294967295", bytes({0xFF, 0xFF, 0xFF, 0xFF}, 3), Kind::frameTooLarge},
        {"length 10, 9 bytes", bytes({0, 0, 0, 10}, 9), Kind::invalidFrame},
        {"length 10, 11 bytes", bytes({0, 0, 0, 10}, 11), Kind::invalidFrame},
        {"length 10, 10 bytes", bytes({0, 0, 0, 10}, 10), std::nullopt},
        {"single 0xFF", bytes({0, 0, 0, 1, 0xFF}), Kind::invalidFrame},
        {"truncated sequence", bytes({0, 0, 0, 2, 'a', 0xC3}), Kind::invalidFrame},
        {"overlong slash", bytes({0, 0, 0, 2, 0xC0, 0xAF}), Kind::invalidFrame},
        {"surrogate", bytes({0, 0, 0, 3, 0xED, 0xA0, 0x80}), Kind::invalidFrame},
        {"beyond U+10FFFF", bytes({0, 0, 0, 4, 0xF4, 0x90, 0x80, 0x80}), Kind::invalidFrame},
        {"stray continuation", bytes({0, 0, 0, 1, 0x80}), Kind::invalidFrame},
        {"valid multibyte", bytes({0, 0, 0, 6, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}), std::nullopt},
    };
    for (const auto& item : cases) {
        // Names the failing row in the test output, since all rows share one assertion.
        SCOPED_TRACE(item.name);
        EXPECT_EQ(codecErrorOf([&] { LocalControlCodec::payload(item.frame); }), item.expected);
    }
}

// The returned payload is the text after the 4 length bytes, with the length field itself left
// out.
TEST(LocalControlCodecTest, PayloadIsACopyWithoutTheLengthField) {
    auto frame = bytes({0, 0, 0, 3, 'a', 'b', 'c'});
    EXPECT_EQ(LocalControlCodec::payload(frame), "abc");
}

// Framing validates only length and UTF-8, so "not json" passes payload() and fails later in
// decode with JSONDecodingError, not a LocalControlCodecError.
TEST(LocalControlCodecTest, TextThatIsNotJSONPassesTheFrameCheckAndFailsDecoding) {
    auto frame = LocalControlCodec::framePayload("not json");
    EXPECT_EQ(LocalControlCodec::payload(frame), "not json");
    EXPECT_THROW(LocalControlCodec::decode<LocalControlRequest>(frame), JSONDecodingError);
}

// Messages

UUID fixedUUID() {
    // Parsed from lowercase text; the writing tests below expect the same id back in upper case.
    return *UUID::parse("0f8e2a4c-1b2d-4e5f-8a9b-0c1d2e3f4a5b");
}

// Covers every JSON value kind plus non-ASCII text, so a round trip exercises multibyte UTF-8. The
// client version is left absent.
LocalControlRequest sampleRequest() {
    LocalControlRequest request;
    request.requestId = fixedUUID();
    // Fields are name, version, processId, in the order the exact texts below show them.
    request.client = {"MCP stdio client", std::nullopt, 4242};
    request.operation = ToolName::sendCommand;
    request.arguments = {
        {"sessionId", JSONValue("6A2B1C3D-0000-4000-8000-000000000001")},
        {"command", JSONValue("ls -la ‘ünïcödé’")},
        {"flag", JSONValue(true)},
        {"count", JSONValue(-7)},
        {"ratio", JSONValue(0.25)},
        {"list", JSONValue(JSONValue::Array{JSONValue(1), JSONValue("two"), JSONValue(nullptr)})},
        {"nested", JSONValue(JSONValue::Object{{"inner", JSONValue(JSONValue::Array{})}})},
    };
    return request;
}

// Data is set from a converted nlohmann value, and one warning is present, so both
// optional-carrying parts of a response are exercised.
LocalControlResponse sampleResponse() {
    LocalControlResponse response;
    response.requestId = fixedUUID();
    response.ok = true;
    response.data.emplace(
        JSONValue(JSONValue::Object{{"text", JSONValue("out")},
                                    {"deliveredAt", JSONValue(789012345.25)},
                                    {"lines", JSONValue(JSONValue::Array{JSONValue(1), JSONValue(2)})}})
            .toJSON());
    response.warnings = {StructuredError(ErrorCode::outputTruncated, "Output was truncated.",
                                         "terminal_read_output", std::nullopt, false,
                                         "Ask for fewer characters.")};
    return response;
}

nlohmann::json parsed(const std::string& text) {
    return nlohmann::json::parse(text);
}

// Each message must survive frame() then decode<T>() unchanged, including a failure response that
// has an error but no data.
TEST(LocalControlMessagesTest, RequestAndResponseRoundTripThroughFrames) {
    auto request = sampleRequest();
    EXPECT_EQ(LocalControlCodec::decode<LocalControlRequest>(LocalControlCodec::frame(request)), request);
    auto response = sampleResponse();
    EXPECT_EQ(LocalControlCodec::decode<LocalControlResponse>(LocalControlCodec::frame(response)), response);

    // ok is left at its default, which the exact text test shows is false.
    LocalControlResponse failure;
    failure.requestId = UUID::random();
    failure.error = StructuredError(ErrorCode::invalidArgument, "Bad.", "terminal_send_key", std::nullopt,
                                    false, "Correct the request arguments and try again.");
    EXPECT_EQ(LocalControlCodec::decode<LocalControlResponse>(LocalControlCodec::frame(failure)), failure);
}

// Compact output has no newlines and no ": " separators. protocolVersion is never set here yet is
// written as 1, and the absent client version is left out instead of being written as null.
TEST(LocalControlMessagesTest, RequestIsCompactWithUpperCaseIdAndNoAbsentVersion) {
    auto text = sampleRequest().jsonText();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(": "), std::string::npos);
    auto json = parsed(text);
    EXPECT_EQ(json["requestId"], "0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B");
    EXPECT_EQ(json["protocolVersion"], 1);
    EXPECT_EQ(json["operation"], "terminal_send_command");
    EXPECT_EQ(json["client"], parsed(R"({"name":"MCP stdio client","processId":4242})"));
}

// Pins the exact bytes. Keys are sorted at every level (arguments, client, operation,
// protocolVersion, requestId; inside arguments count, nested, ratio, sessionId), and reading the
// text back gives an equal message.
TEST(LocalControlMessagesTest, FullyPopulatedMessagesHaveTheirExactText) {
    LocalControlRequest request;
    request.requestId = fixedUUID();
    request.client = {"MCP stdio client", "1.0", 4242};
    request.operation = ToolName::sendCommand;
    request.arguments = {
        {"sessionId", JSONValue("6A2B1C3D-0000-4000-8000-000000000001")},
        {"count", JSONValue(-7)},
        {"ratio", JSONValue(0.25)},
        {"nested", JSONValue(JSONValue::Object{
                       {"inner", JSONValue(JSONValue::Array{JSONValue(nullptr), JSONValue(true)})}})},
    };
    const std::string requestText =
        R"({"arguments":{"count":-7,"nested":{"inner":[null,true]},"ratio":0.25,)"
        R"("sessionId":"6A2B1C3D-0000-4000-8000-000000000001"},)"
        R"("client":{"name":"MCP stdio client","processId":4242,"version":"1.0"},)"
        R"("operation":"terminal_send_command","protocolVersion":1,)"
        R"("requestId":"0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B"})";
    EXPECT_EQ(request.jsonText(), requestText);
    EXPECT_EQ(LocalControlRequest::fromJSONText(requestText), request);

    // ok is not set, so the text below carries "ok":false even though data is present.
    LocalControlResponse response;
    response.requestId = fixedUUID();
    response.data.emplace(nlohmann::json{{"text", "out"}});
    response.warnings = {StructuredError(ErrorCode::outputTruncated, "Output was truncated.",
                                         "terminal_read_output", std::nullopt, false,
                                         "Ask for fewer characters.")};
    response.error = StructuredError(ErrorCode::invalidArgument, "Bad.", "terminal_send_key", std::nullopt,
                                     false, "Correct the request arguments and try again.");
    const std::string responseText =
        R"({"data":{"text":"out"},"error":{"code":"INVALID_ARGUMENT","message":"Bad.",)"
        R"("operation":"terminal_send_key",)"
        R"("recoverySuggestion":"Correct the request arguments and try again.","retryable":false},)"
        R"("ok":false,"requestId":"0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B",)"
        R"("warnings":[{"code":"OUTPUT_TRUNCATED","message":"Output was truncated.",)"
        R"("operation":"terminal_read_output","recoverySuggestion":"Ask for fewer characters.",)"
        R"("retryable":false}]})";
    EXPECT_EQ(response.jsonText(), responseText);
    EXPECT_EQ(LocalControlResponse::fromJSONText(responseText), response);

    // The payload as the router writes it goes into the text as it stands, and reads as parsed data.
    LocalControlResponse routed = response;
    // Pre-written text stored through WrittenJSON gives the same output, and reading it back
    // compares equal to the response that held parsed data.
    routed.data = WrittenJSON::fromWrittenText(R"({"text":"out"})");
    EXPECT_EQ(routed.jsonText(), responseText);
    EXPECT_EQ(LocalControlResponse::fromJSONText(routed.jsonText()), response);
}

// Whatever the data's kind (object, array, string, number or boolean), reading the payload from
// text and setting it from a parsed value must both write the same text. That text is the payload
// as it reads after a trip through JSONValue::fromJSON and toJSON.
TEST(LocalControlMessagesTest, DataOfAnyKindIsReadAndWrittenWithTheNumbersAsJSONValueReadsThem) {
    const std::string rest = R"("ok":true,"requestId":"0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B","warnings":[]})";
    const std::vector<std::string> payloads = {
        R"({"at":7.0,"big":18446744073709551615,"list":[2.5,1e2,{"deep":-0.0}],"text":"a\/b"})",
        R"([1,7.0,"x",null])",
        R"("text")",
        R"(3.0)",
        R"(false)",
    };
    for (const std::string& payload : payloads) {
        SCOPED_TRACE(payload);
        // The expected form is computed through JSONValue rather than written by hand, so the test
        // holds whatever normalisation JSONValue applies to values such as 7.0 or -0.0.
        const nlohmann::json expected = JSONValue::fromJSON(parsed(payload)).toJSON();
        const std::string expectedText = R"({"data":)" + jsonText(expected) + "," + rest;

        const auto read = LocalControlResponse::fromJSONText(R"({"data":)" + payload + "," + rest);
        ASSERT_TRUE(read.data);
        // The stored text is the normalised form, not the raw payload as it arrived.
        EXPECT_EQ(read.data->text, jsonText(expected));
        EXPECT_EQ(read.jsonText(), expectedText);

        LocalControlResponse written;
        written.requestId = fixedUUID();
        written.ok = true;
        written.data.emplace(parsed(payload));
        EXPECT_EQ(written.jsonText(), expectedText);
    }
}

// Each error message is a colon-separated path of type and key names down to the failing value,
// with "[n]:" for array positions, followed by the reason.
TEST(LocalControlMessagesTest, ReadingErrorsNameTheMessageAndTheKey) {
    const std::string head = R"({"protocolVersion":1,"requestId":"0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B",)";
    const std::string client = R"("client":{"name":"x","processId":1},)";
    const std::string response = R"({"requestId":"0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B",)";
    const struct {
        std::string text;
        bool isRequest;
        const char* message;
    } cases[] = {
        {head + client + R"("operation":"terminal_status","arguments":[]})", true,
         "LocalControlRequest.arguments: expected an object"},
        {head + client + R"("operation":"terminal_status","arguments":null})", true,
         "LocalControlRequest.arguments: missing required key"},
        {head +
             R"("client":{"name":"x","processId":2147483648},"operation":"terminal_status","arguments":{}})",
         true,
         "LocalControlRequest.client: LocalClientInput.processId: number 2147483648 does not fit a 32-bit "
         "signed integer"},
        {head + R"("client":{"processId":1},"operation":"terminal_status","arguments":{}})", true,
         "LocalControlRequest.client: LocalClientInput.name: missing required key"},
        {head + client + R"("operation":"terminal_reboot","arguments":{}})", true,
         "LocalControlRequest.operation: \"terminal_reboot\" is not a ToolName value"},
        {response + R"("ok":true})", false, "LocalControlResponse.warnings: missing required key"},
        {response + R"("ok":"yes","warnings":[]})", false,
         "LocalControlResponse.ok: expected a boolean, found a string"},
        {response + R"("ok":true,"warnings":[{}]})", false,
         "LocalControlResponse.warnings: [0]: StructuredError.code: missing required key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // If no exception is thrown, the test records an explicit failure. A JSONDecodingError is
        // compared to the expected message exactly, and any other exception type escapes the try
        // block.
        try {
            if (c.isRequest) {
                (void)LocalControlRequest::fromJSONText(c.text);
            } else {
                (void)LocalControlResponse::fromJSONText(c.text);
            }
            ADD_FAILURE() << "the read should fail";
        } catch (const JSONDecodingError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

// Absent data and error are omitted from the text, while warnings is always written, as an empty
// array when there are none.
TEST(LocalControlMessagesTest, ResponseLeavesOutAbsentDataAndErrorButAlwaysWritesWarnings) {
    LocalControlResponse response;
    response.requestId = fixedUUID();
    response.ok = true;
    auto json = parsed(response.jsonText());
    EXPECT_FALSE(json.contains("data"));
    EXPECT_FALSE(json.contains("error"));
    ASSERT_TRUE(json.contains("warnings"));
    EXPECT_EQ(json["warnings"], nlohmann::json::array());
}

// Explicit null reads the same as a missing optional, unknown keys are ignored, and a lowercase
// request id is accepted.
TEST(LocalControlMessagesTest, NullAndMissingOptionalsReadAsAbsent) {
    auto response = LocalControlResponse::fromJSONText(
        R"({"requestId":"0f8e2a4c-1b2d-4e5f-8a9b-0c1d2e3f4a5b","ok":false,"data":null,"error":null,"warnings":[],"extra":1})");
    EXPECT_EQ(response.requestId, fixedUUID());
    EXPECT_FALSE(response.data);
    EXPECT_FALSE(response.error);

    // protocolVersion 2 and a negative processId still decode here; version checking is left to
    // the router, as its tests show.
    auto request = LocalControlRequest::fromJSONText(
        R"({"protocolVersion":2,"requestId":"0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B","client":{"name":"x","version":null,"processId":-5},"operation":"terminal_status","arguments":{},"unknown":[1]})");
    EXPECT_EQ(request.protocolVersion, 2);
    EXPECT_EQ(request.client, (LocalClientInput{"x", std::nullopt, -5}));
    EXPECT_EQ(request.operation, ToolName::status);
    EXPECT_TRUE(request.arguments.empty());
}

// Each text must fail as a whole with JSONDecodingError. This covers wrong top-level shape,
// missing or mistyped required fields, unknown enum values, invalid UUIDs, out-of-range integers,
// truncated JSON, and trailing content after the first value.
TEST(LocalControlMessagesTest, MalformedRequestsAreRejectedWhole) {
    const std::string validClient = R"("client":{"name":"x","processId":1})";
    const std::string validId = R"("requestId":"0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B")";
    const std::string validRest = R"("operation":"terminal_status","arguments":{})";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty object", "{}"},
        {"array", "[]"},
        {"missing protocolVersion", "{" + validId + "," + validClient + "," + validRest + "}"},
        {"protocolVersion as string",
         R"({"protocolVersion":"1",)" + validId + "," + validClient + "," + validRest + "}"},
        {"unknown operation", R"({"protocolVersion":1,)" + validId + "," + validClient +
                                  R"(,"operation":"terminal_reboot","arguments":{}})"},
        {"requestId not a UUID",
         R"({"protocolVersion":1,"requestId":"abc",)" + validClient + "," + validRest + "}"},
        {"processId beyond 32 bits", R"({"protocolVersion":1,)" + validId +
                                         R"(,"client":{"name":"x","processId":2147483648},)" + validRest +
                                         "}"},
        {"client without name",
         R"({"protocolVersion":1,)" + validId + R"(,"client":{"processId":1},)" + validRest + "}"},
        {"arguments an array", R"({"protocolVersion":1,)" + validId + "," + validClient +
                                   R"(,"operation":"terminal_status","arguments":[]})"},
        {"arguments null", R"({"protocolVersion":1,)" + validId + "," + validClient +
                               R"(,"operation":"terminal_status","arguments":null})"},
        {"not JSON", "{\"protocolVersion\":1,"},
        {"two values", "{} {}"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_THROW(LocalControlRequest::fromJSONText(item.text), JSONDecodingError);
    }
}

// warnings is required on read even though it may be empty, and ok must be a boolean.
TEST(LocalControlMessagesTest, ResponseWithoutWarningsFailsToDecode) {
    EXPECT_THROW(LocalControlResponse::fromJSONText(
                     R"({"requestId":"0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B","ok":true})"),
                 JSONDecodingError);
    EXPECT_THROW(LocalControlResponse::fromJSONText(
                     R"({"requestId":"0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B","ok":"yes","warnings":[]})"),
                 JSONDecodingError);
}

// 600000 nested arrays inside arguments must be refused with JSONDecodingError.
TEST(LocalControlMessagesTest, DeepNestingIsRefusedBeforeParsing) {
    std::string deep = std::string(600000, '[') + std::string(600000, ']');
    std::string text =
        R"({"protocolVersion":1,"requestId":"0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B",)"
        R"("client":{"name":"x","processId":1},"operation":"terminal_status","arguments":{"a":)" +
        deep + "}}";
    EXPECT_THROW(LocalControlRequest::fromJSONText(text), JSONDecodingError);

    // Brackets inside strings do not count, and moderate nesting is fine.
    std::string moderate = std::string(100, '[') + "\"[[[{{{\\\"\"" + std::string(100, ']');
    auto request = LocalControlRequest::fromJSONText(
        R"({"protocolVersion":1,"requestId":"0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B",)"
        R"("client":{"name":"x","processId":1},"operation":"terminal_status","arguments":{"a":)" +
        moderate + "}}");
    EXPECT_TRUE(request.arguments.at("a").is_array());
}

} // namespace
} // namespace corvane
