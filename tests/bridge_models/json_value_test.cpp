/*
 * Tests JSONValue, a free-form JSON value that keeps integers, doubles and booleans as distinct
 * kinds. Reading classifies each number by whether an int64 holds it exactly. Equality compares
 * containers by content and texts under canonical equivalence, and values must survive both text
 * and nlohmann-tree round trips. applyJSONValueNumberRules is checked to bring a parsed tree to
 * the numbers a JSONValue would give, and the second block covers conversions between typed models
 * and JSONValue, plus standalone optionals.
 */
#include "bridge_models/date.hpp"
#include "bridge_models/json_coding.hpp"
#include "bridge_models/terminal_key.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_payloads.hpp"
#include "bridge_models/uuid.hpp"
#include "support/json_value.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

JSONValue read(std::string_view text) {
    return decodeJSONText<JSONValue>(text);
}

TEST(JSONValueTest, NumbersReadAsIntWhenAnInt64HoldsThemExactly) {
    struct Case {
        const char* text;
        JSONValue expected;
    };
    // "7.0" and "7e2" are whole and fit int64, so they read as Int. 1e20, 2^63 and the unsigned
    // 64-bit maximum do not fit and stay double.
    const Case cases[] = {
        {"7", JSONValue(7)},
        {"-7", JSONValue(-7)},
        {"7.0", JSONValue(7)},
        {"7e2", JSONValue(700)},
        {"7.5", JSONValue(7.5)},
        {"1e20", JSONValue(1e20)},
        {"9223372036854775807", JSONValue(INT64_MAX)},
        {"-9223372036854775808", JSONValue(INT64_MIN)},
        {"9223372036854775808", JSONValue(9223372036854775808.0)},
        {"18446744073709551615", JSONValue(18446744073709551615.0)},
        {"100000000000000000000000", JSONValue(1e23)},
        {"\"12\"", JSONValue("12")},
        {"true", JSONValue(true)},
        {"null", JSONValue()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const JSONValue value = read(c.text);
        // The kind is compared separately so that a failure shows which kind was chosen.
        EXPECT_EQ(value.kind(), c.expected.kind());
        EXPECT_EQ(value, c.expected);
    }
}

TEST(JSONValueTest, IntAndDoubleAreDifferentCases) {
    EXPECT_NE(JSONValue(1), JSONValue(1.0));
    EXPECT_NE(JSONValue(true), JSONValue(1));
    const JSONValue integral(3.0);
    // A whole double is written without a fraction, so it reads back as Int and no longer equals
    // the double 3.0. Only non-whole doubles such as 0.1 survive with their kind.
    const JSONValue back = read(encodeJSONText(integral));
    EXPECT_TRUE(back.isInt());
    EXPECT_NE(back, integral);
    const JSONValue fraction(0.1);
    EXPECT_EQ(read(encodeJSONText(fraction)), fraction);
}

TEST(JSONValueTest, ContainersCompareByContent) {
    const JSONValue ab(JSONValue::Object{{"a", 1}, {"b", "x"}});
    // Object equality ignores key order but not values or missing keys; arrays compare in order.
    EXPECT_EQ(read(R"({"b":"x","a":1})"), ab);
    EXPECT_NE(read(R"({"b":"x","a":2})"), ab);
    EXPECT_NE(read(R"({"a":1})"), ab);
    EXPECT_EQ(read("[1,2]"), JSONValue(JSONValue::Array{1, 2}));
    EXPECT_NE(read("[2,1]"), JSONValue(JSONValue::Array{1, 2}));
    EXPECT_NE(JSONValue(JSONValue::Array{}), JSONValue(JSONValue::Object{}));
    EXPECT_EQ(JSONValue(), read("null"));
    EXPECT_EQ(encodeJSONText(JSONValue()), "null");
}

TEST(JSONValueTest, TextsCompareUnderCanonicalEquivalence) {
    // The two byte strings are different spellings that are canonically equivalent, and the
    // equivalence holds for object keys as well.
    EXPECT_EQ(JSONValue("caf\xC3\xA9"), JSONValue("cafe\xCC\x81"));
    EXPECT_NE(JSONValue("cafe"), JSONValue("caf\xC3\xA9"));
    EXPECT_EQ(JSONValue(JSONValue::Object{{"caf\xC3\xA9", 1}}),
              JSONValue(JSONValue::Object{{"cafe\xCC\x81", 1}}));
}

TEST(JSONValueTest, ObjectsNeedTheSameKeySetEitherWay) {
    // Both keys of the first object are equivalent to one key of the second; "x" has no match.
    const JSONValue twoSpellings(JSONValue::Object{{"caf\xC3\xA9", 1}, {"cafe\xCC\x81", 1}});
    const JSONValue otherKeys(JSONValue::Object{{"caf\xC3\xA9", 1}, {"x", 1}});
    // Checked both ways: each key of twoSpellings finds an equivalent in otherKeys, so a
    // one-directional check would pass. "x" only fails when looking from otherKeys.
    EXPECT_NE(twoSpellings, otherKeys);
    EXPECT_NE(otherKeys, twoSpellings);
}

TEST(JSONValueTest, NestedValuesSurviveWritingAndReading) {
    const JSONValue value(JSONValue::Object{
        {"list", JSONValue::Array{JSONValue(), false, -3, 2.25, "s", JSONValue::Object{}}},
        {"nested", JSONValue::Object{{"deep", JSONValue::Array{JSONValue::Array{}}}}},
    });
    // Both the text path and the tree path must give back an equal value, with null, false, a
    // negative, a fraction and empty containers inside.
    EXPECT_EQ(read(encodeJSONText(value)), value);
    EXPECT_EQ(JSONValue::fromJSON(value.toJSON()), value);
}

TEST(JSONValueTest, NumberRulesInPlaceWriteTheSameTextAsAFreeFormValue) {
    const char* const cases[] = {
        R"({"a":7})",
        R"({"a":7.0,"b":-7.0,"c":7e2,"d":-0.0})",
        R"({"a":7.5,"b":1e20,"c":-1e-3})",
        R"({"max":9223372036854775807,"min":-9223372036854775808})",
        R"({"past":9223372036854775808,"top":18446744073709551615})",
        R"({"deep":[[1.0,{"x":[2.0,3.25,"4.0"]}],null,true,"s\u00e9"]})",
        R"({})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // The same text is parsed twice: once converted through JSONValue, once changed in place
        // by the rules. Both must then write the same text, for example 7.0 as 7.
        nlohmann::json parsed = nlohmann::json::parse(text);
        const std::string freeForm = jsonText(JSONValue::fromJSON(parsed).toJSON());
        applyJSONValueNumberRules(parsed);
        EXPECT_EQ(jsonText(parsed), freeForm);
        // The rules change only how numbers are held, not what JSONValue reads from the tree.
        EXPECT_EQ(JSONValue::fromJSON(parsed), JSONValue::fromJSON(nlohmann::json::parse(text)));
        // decodeJSON into an nlohmann tree applies the same rules.
        EXPECT_EQ(decodeJSON<nlohmann::json>(nlohmann::json::parse(text)), parsed);
    }
    EXPECT_EQ(jsonText(nlohmann::json::parse(R"({"a":7.5,"b":18446744073709551615})")),
              R"({"a":7.5,"b":18446744073709551615})")
        << "without the rules the text stays as parsed";
    // A top-level array is refused.
    EXPECT_THROW((void)decodeJSON<nlohmann::json>(nlohmann::json::array()), JSONDecodingError);
}

TEST(JSONValueTest, NonFiniteDoublesWriteAsNull) {
    // An infinity has no JSON number, so it becomes null in the tree.
    EXPECT_EQ(JSONValue(std::numeric_limits<double>::infinity()).toJSON(), nlohmann::json(nullptr));
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST(JSONValueTest, CarriesTypedValuesBothWays) {
    const UUID id = UUID::random();
    const auto arguments =
        decodeJSONText<JSONValue>(R"({"sessionId":")" + id.uuidString() + R"(","key":"delete"})");
    // No repeatCount is given, so the expected input carries 1; "delete" reads as
    // TerminalKey::deleteKey.
    const auto input = fromJSONValue<SendKeyInput>(arguments);
    EXPECT_EQ(input, SendKeyInput(id, TerminalKey::deleteKey, 1));
    EXPECT_THROW((void)fromJSONValue<SendKeyInput>(JSONValue(JSONValue::Array{})), JSONDecodingError);

    const KeyPayload payload(id, TerminalKey::end, 2, referenceDate() + std::chrono::seconds(10));
    const JSONValue data = toJSONValue(payload);
    ASSERT_TRUE(data.isObject());
    // A date 10 seconds after the reference date is written in the seconds form as a whole number,
    // so it arrives as Int.
    EXPECT_TRUE(data.objectValue()->at("deliveredAt").isInt());
    EXPECT_EQ(fromJSONValue<KeyPayload>(data), payload);
}

TEST(JSONValueTest, StandaloneOptionalsUseNull) {
    EXPECT_EQ(encodeJSONText(std::optional<UUID>()), "null");
    EXPECT_FALSE(decodeJSON<std::optional<UUID>>(nlohmann::json(nullptr)).has_value());
    // A value of the wrong type fails rather than reading as empty.
    EXPECT_THROW((void)decodeJSON<std::optional<UUID>>(nlohmann::json("x")), JSONDecodingError);
}

} // namespace
} // namespace corvane
