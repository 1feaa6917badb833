#include "mcp_server/json_rpc_message.hpp"

#include "bridge_models/json_coding.hpp"
#include "bridge_models/json_scanner.hpp"
#include "mcp_server/stdio_transport.hpp"
#include "platform/log.hpp"

namespace corvane {

namespace {

bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

/// The UTF-16 code unit of the four hex digits at `at`, if they are four hex digits.
std::optional<unsigned> codeUnitAt(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) {
        return std::nullopt;
    }
    unsigned unit = 0;
    for (std::size_t index = at; index < at + 4; ++index) {
        char digit = text[index];
        unit <<= 4;
        if (digit >= '0' && digit <= '9') {
            unit |= unsigned(digit - '0');
        } else if (digit >= 'a' && digit <= 'f') {
            unit |= unsigned(digit - 'a' + 10);
        } else if (digit >= 'A' && digit <= 'F') {
            unit |= unsigned(digit - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return unit;
}

bool isHighSurrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

/// The JSON text with every "\uXXXX" escape of a lone surrogate inside a string replaced by
/// "\ufffd", as JavaScript's own reader takes them; no value when there is none. Clients written in
/// JavaScript produce such escapes from ordinary strings cut in the middle of a character.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text) {
    if (text.find("\\u") == std::string_view::npos) {
        return std::nullopt;
    }
    std::string repaired;
    std::size_t copiedUpTo = 0;
    bool inString = false;
    std::size_t index = 0;
    while (index < text.size()) {
        char c = text[index];
        if (!inString || c != '\\') {
            if (c == '"') {
                inString = !inString;
            }
            ++index;
            continue;
        }
        auto unit =
            text.size() > index + 1 && text[index + 1] == 'u' ? codeUnitAt(text, index + 2) : std::nullopt;
        if (!unit) {
            index += 2; // any other escape: the escaped character cannot end the string
            continue;
        }
        if (isHighSurrogate(*unit) && text.substr(index + 6, 2) == "\\u") {
            auto next = codeUnitAt(text, index + 8);
            if (next && isLowSurrogate(*next)) {
                index += 12; // a proper pair
                continue;
            }
        }
        if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) {
            repaired.append(text.substr(copiedUpTo, index - copiedUpTo));
            repaired.append("\\ufffd");
            copiedUpTo = index + 6;
        }
        index += 6;
    }
    if (copiedUpTo == 0) {
        return std::nullopt;
    }
    repaired.append(text.substr(copiedUpTo));
    return repaired;
}

/// Whether a key written with escapes is "id"; one that holds a lone surrogate is not.
bool isIdKey(std::string_view key) {
    try {
        return JSONScanner::unescapedKey(key) == "id";
    } catch (const JSONDecodingError&) {
        return false;
    }
}

/// Checks in one pass that `line` is JSON that is not too deep to parse and, when it holds an object,
/// finds the text of its "id" member: the last one, as the reader keeps the last of repeated keys.
/// Throws JSONDecodingError when the line is not JSON.
std::string_view scannedIdText(std::string_view line) {
    std::string_view found;
    try {
        JSONScanner(line, maximumJSONNestingDepth)
            .members([&](std::string_view key, const ScannedJSONValue& value) {
                if (key == "id" || (key.find('\\') != std::string_view::npos && isIdKey(key))) {
                    found = value.in(line);
                }
            });
    } catch (const JSONDecodingError&) {
        // Not an object, or not JSON: the value alone tells which.
        (void)JSONScanner(line, maximumJSONNestingDepth).value();
        return {};
    }
    return found;
}

} // namespace

const char* jsonRPCStandardMessage(JSONRPCErrorCode code) {
    switch (code) {
    case JSONRPCErrorCode::parseError:
        return "Parse error";
    case JSONRPCErrorCode::invalidRequest:
        return "Invalid Request";
    case JSONRPCErrorCode::methodNotFound:
        return "Method not found";
    case JSONRPCErrorCode::invalidParams:
        return "Invalid params";
    case JSONRPCErrorCode::internalError:
        return "Internal error";
    }
    return "Internal error";
}

bool isValidJSONRPCId(const nlohmann::json& id) {
    return id.is_string() || id.is_number_integer();
}

std::string jsonRPCIdKey(const nlohmann::json& id) {
    return id.dump();
}

void writeJSONRPCIdAndVersion(JSONTextWriter& writer, const std::string& idText) {
    if (!idText.empty()) {
        writer.key("id");
        writer.written(idText);
    }
    writer.key("jsonrpc");
    writer.string("2.0");
}

std::string jsonRPCErrorAnswer(const std::string& idText, JSONRPCErrorCode code, const std::string& message) {
    std::string line;
    JSONTextWriter writer(line, DateForm::secondsSinceReferenceDate);
    writer.beginObject();
    writer.key("error");
    writer.json(nlohmann::json{{"code", static_cast<int>(code)}, {"message", message}});
    writeJSONRPCIdAndVersion(writer, idText);
    writer.endObject();
    return line;
}

void answerOutOfMemory(StdioTransport& transport, const std::string& idText) noexcept {
    try {
        transport.writeMessage(jsonRPCErrorAnswer(idText, JSONRPCErrorCode::internalError,
                                                  jsonRPCStandardMessage(JSONRPCErrorCode::internalError)));
    } catch (const std::exception&) {
        logging::relay().error("out of memory answering a request; it gets no answer");
    }
}

JSONRPCMessage JSONRPCMessage::read(std::string_view line) {
    if (isBlank(line)) {
        return {};
    }
    auto refused = [](JSONRPCErrorCode code, std::string idText = {}) {
        return JSONRPCMessage{jsonRPCErrorAnswer(idText, code, jsonRPCStandardMessage(code))};
    };
    std::string_view scannedId;
    try {
        scannedId = scannedIdText(line);
    } catch (const JSONDecodingError&) {
        return refused(JSONRPCErrorCode::parseError);
    }
    auto repaired = withLoneSurrogatesReplaced(line);
    nlohmann::json message =
        nlohmann::json::parse(repaired ? std::string_view(*repaired) : line, nullptr, false);
    if (message.is_discarded()) {
        return refused(JSONRPCErrorCode::parseError);
    }
    if (!message.is_object()) {
        return refused(JSONRPCErrorCode::invalidRequest); // batches included: MCP does not carry them
    }

    // The id goes back as the client wrote it: read back and written again, a lone surrogate
    // or a negative zero would come back as another id.
    std::string idText;
    if (auto found = message.find("id"); found != message.end() && isValidJSONRPCId(*found)) {
        idText = scannedId;
    }
    auto version = message.find("jsonrpc");
    if (version == message.end() || *version != "2.0") {
        return refused(JSONRPCErrorCode::invalidRequest, std::move(idText));
    }
    auto method = message.find("method");
    if (method == message.end()) {
        bool isResponse = !idText.empty() && (message.contains("result") != message.contains("error"));
        if (isResponse) {
            return {}; // this server sends no requests, so no answer is awaited
        }
        return refused(JSONRPCErrorCode::invalidRequest, std::move(idText));
    }
    if (!method->is_string()) {
        return refused(JSONRPCErrorCode::invalidRequest, std::move(idText));
    }
    if (!message.contains("id")) {
        return {std::nullopt, std::nullopt, std::move(message)}; // a notification is never answered
    }
    if (idText.empty()) {
        return refused(JSONRPCErrorCode::invalidRequest);
    }
    return {std::nullopt, JSONRPCRequest{std::move(message), std::move(idText)}};
}

} // namespace corvane
