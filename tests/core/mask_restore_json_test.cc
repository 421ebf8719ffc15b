/*
 * Tests writing a RestoreMap as JSON and reading it back. to_json writes a compact object: prefix
 * first, then entries, each with token, original and entity label in that order.
 * restore_map_from_json accepts that object form, array forms, an entity written as a one-key
 * object, keys in any order, and unknown keys. It rejects anything else with an exact message
 * ending in a line and column. The write helper turns a map into text for the other tests, and
 * expect_errors runs tables of texts that must fail.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detect/entity.h"
#include "mask/restore.h"

namespace veltrane {
namespace {

// Returns the JSON of a map, or records a failure and returns an empty string, so a failed write
// fails the test rather than calling value() on an error.
std::string write(const RestoreMap& map) {
  const Result<std::string, JsonError> json = to_json(map);
  EXPECT_TRUE(json.ok());
  return json.ok() ? json.value() : std::string();
}

TEST(MaskRestoreJson, WritesCompactKeysInOrder) {
  // A default-constructed map writes the prefix PII and an empty entry list.
  EXPECT_EQ(write(RestoreMap()), R"({"prefix":"PII","entries":[]})");

  // The text already holds the opening of PII, so the prefix becomes PII0 and pushes yield
  // [[PII0:0]], then [[PII0:1]].
  RestoreMap map = RestoreMap::for_text("[[PII:");
  map.push(EntityKind::Phone, "공일공-1234");
  map.push(EntityKind::CreditCard, "tab\there \"q\" \\ \x01\x1f");
  EXPECT_EQ(write(map),
            R"({"prefix":"PII0","entries":[)"
            R"({"token":"[[PII0:0]]","original":"공일공-1234","entity":"phone"},)"
            R"({"token":"[[PII0:1]]","original":"tab\there \"q\" \\ \u0001\u001f",)"
            R"("entity":"credit_card"}]})");
}

TEST(MaskRestoreJson, RoundTripsEveryKind) {
  RestoreMap map;
  // Each value mixes Hangul, the kind's label and a newline, so reading back an equal map shows
  // that the labels written and the names accepted agree for every kind.
  for (const EntityKind kind : kAllEntities) {
    map.push(kind, "값 " + std::string(entity_label(kind)) + "\n끝");
  }
  const Result<RestoreMap, std::string> back = restore_map_from_json(write(map));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), map);
}

TEST(MaskRestoreJson, ReadsEveryAcceptedShape) {
  // Built directly from a prefix and entries; the tokens t0 and t1 follow no token format, and
  // reading never requires one.
  const RestoreMap expected("P", {{"t0", "원문", EntityKind::Phone},
                                  {"t1", "o1", EntityKind::Passport}});
  const std::vector<std::string> texts = {
      R"({"prefix":"P","entries":[{"token":"t0","original":"원문","entity":"phone"},)"
      R"({"token":"t1","original":"o1","entity":"passport"}]})",
      // Keys in any order, whitespace anywhere JSON allows it.
      " \n{ \"entries\" : [ { \"entity\" : \"phone\" , \"original\" : \"원문\" ,\r\n"
      "\"token\" : \"t0\" } , {\"original\":\"o1\",\"token\":\"t1\",\"entity\":\"passport\"} ] ,"
      " \"prefix\" : \"P\" }\t\n",
      // Array forms of the map and of the entries.
      R"(["P",[["t0","원문","phone"],["t1","o1","passport"]]])",
      // The object form of the entity, and escapes that spell the names.
      R"({"prefix":"\u0050","entries":[["t0","원문",{"phone":null}],)"
      R"({"token":"t1","original":"o1","entity":{ "pass\u0070ort" : null }}]})",
      // Unknown keys are skipped with their nested values.
      R"({"version":{"a":[1,{"prefix":2}],"entries":null},"prefix":"P","entries":[)"
      R"({"token":"t0","note":[[],{}],"original":"원문","entity":"phone"},)"
      R"({"token":"t1","original":"o1","entity":"passport","entity2":"nope"}],"x":[]})",
  };
  // Every spelling above must decode to the same expected map; the text is printed beside any
  // error.
  for (const std::string& text : texts) {
    const Result<RestoreMap, std::string> map = restore_map_from_json(text);
    ASSERT_TRUE(map.ok()) << text << "\n" << map.error();
    EXPECT_EQ(map.value(), expected) << text;
  }
}

TEST(MaskRestoreJson, SkipsDeeplyNestedUnknownValues) {
  // 100000 nested arrays under an unknown key; the test passes only if skipping an unknown value
  // copes with nesting this deep.
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  const Result<RestoreMap, std::string> map =
      restore_map_from_json(R"({"x":)" + nested + R"(,"prefix":"P","entries":[]})");
  ASSERT_TRUE(map.ok()) << map.error();
  EXPECT_EQ(map.value(), RestoreMap("P", {}));
}

TEST(MaskRestoreJson, AcceptsAnyPrefixAndTokens) {
  const Result<RestoreMap, std::string> map =
      restore_map_from_json(R"({"prefix":"","entries":[["x","y","email"]]})");
  ASSERT_TRUE(map.ok()) << map.error();
  EXPECT_EQ(map.value().prefix(), "");
  // unmask goes by the prefix and the entry's position, so [[:0]] restores entry 0's original y
  // even though its stored token is x.
  EXPECT_EQ(unmask("[[:0]]", map.value()).value(), "y");
}

// One failing input and the exact message it must produce.
struct ErrorCase {
  std::string text;
  std::string error;
};

void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    const Result<RestoreMap, std::string> map = restore_map_from_json(c.text);
    // ASSERT_FALSE returns from this helper, so the first input that parses stops the remaining
    // cases of its table.
    ASSERT_FALSE(map.ok()) << c.text;
    EXPECT_EQ(map.error(), c.error) << c.text;
  }
}

// The column points at the last character read: the closing brace of an object missing a field,
// the closing quote of a duplicate key, or the closing bracket of an array of the wrong length.
TEST(MaskRestoreJson, ReportsStructuralErrorsWithPosition) {
  expect_errors({
      {R"({"entries":[]})", "missing field `prefix` at line 1 column 14"},
      {R"({"prefix":"P"})", "missing field `entries` at line 1 column 14"},
      {"{\n  \"prefix\": \"P\",\n  \"entries\": [{\"token\":\"t\",\"entity\":\"phone\"}]\n}",
       "missing field `original` at line 3 column 44"},
      {R"({"prefix":"P","prefix":"Q","entries":[]})",
       "duplicate field `prefix` at line 1 column 22"},
      {R"({"prefix":"P","entries":[],"entries":[]})",
       "duplicate field `entries` at line 1 column 36"},
      {R"({"prefix":"P","entries":[{"token":"t","token":"u","original":"o","entity":"phone"}]})",
       "duplicate field `token` at line 1 column 45"},
      {R"(["P",[],"extra"])",
       "invalid length 3, expected struct RestoreMap with 2 elements at line 1 column 16"},
      {R"(["P"])", "invalid length 1, expected struct RestoreMap with 2 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct RestoreMap with 2 elements at line 1 column 2"},
      {R"(["P",[["t","o"]]])",
       "invalid length 2, expected struct RestoreEntry with 3 elements at line 1 column 15"},
      {R"(["P",[["t","o","phone",{"x":[1]}]]])",
       "invalid length 4, expected struct RestoreEntry with 3 elements at line 1 column 33"},
  });
}

// Entity names match exactly, so PHONE is refused. An unknown name lists all ten accepted names.
// Containers are reported at their opening character and scalars at their last. A second key in
// the entity object fails at that key's closing quote, with no count given.
TEST(MaskRestoreJson, ReportsEntityErrors) {
  expect_errors({
      {R"(["P",[["t","o","mail"]]])",
       "unknown variant `mail`, expected one of `resident`, `foreigner_registration`, "
       "`business_registration`, `credit_card`, `bank_account`, `phone`, `email`, "
       "`driver_license`, `birth_date`, `passport` at line 1 column 21"},
      {R"(["P",[["t","o",{"PHONE":null}]]])",
       "unknown variant `PHONE`, expected one of `resident`, `foreigner_registration`, "
       "`business_registration`, `credit_card`, `bank_account`, `phone`, `email`, "
       "`driver_license`, `birth_date`, `passport` at line 1 column 23"},
      {R"(["P",[["t","o",5]]])",
       "invalid type: integer `5`, expected variant identifier at line 1 column 16"},
      {R"(["P",[["t","o",-2.5e1]]])",
       "invalid type: floating point `-2.5e1`, expected variant identifier at line 1 column 21"},
      {R"(["P",[["t","o",true]]])",
       "invalid type: boolean `true`, expected variant identifier at line 1 column 19"},
      {R"(["P",[["t","o",null]]])",
       "invalid type: null, expected variant identifier at line 1 column 19"},
      {R"(["P",[["t","o",["phone"]]]])",
       "invalid type: sequence, expected variant identifier at line 1 column 16"},
      {R"(["P",[["t","o",{"phone":1}]]])",
       "invalid type: integer `1`, expected null at line 1 column 25"},
      {R"(["P",[["t","o",{"phone":null,"email":null}]]])",
       "invalid length, expected map with a single key at line 1 column 36"},
      {R"(["P",[["t","o",{}]]])",
       "invalid length 0, expected map with a single key at line 1 column 17"},
  });
}

// Each field insists on its JSON type; the message names the type found, with the value for
// scalars, and the type expected.
TEST(MaskRestoreJson, ReportsWrongValueTypes) {
  expect_errors({
      {R"("PII")", "invalid type: string \"PII\", expected struct RestoreMap at line 1 column 5"},
      {"7", "invalid type: integer `7`, expected struct RestoreMap at line 1 column 1"},
      {R"({"prefix":1,"entries":[]})",
       "invalid type: integer `1`, expected a string at line 1 column 11"},
      {R"({"prefix":"P","entries":{}})",
       "invalid type: map, expected a sequence at line 1 column 25"},
      {R"({"prefix":"P","entries":"x"})",
       "invalid type: string \"x\", expected a sequence at line 1 column 27"},
      {R"({"prefix":"P","entries":["t"]})",
       "invalid type: string \"t\", expected struct RestoreEntry at line 1 column 28"},
      {R"(["P",[[null,"o","phone"]]])",
       "invalid type: null, expected a string at line 1 column 11"},
      {R"(["P",[["t",["o"],"phone"]]])",
       "invalid type: sequence, expected a string at line 1 column 12"},
  });
}

// Columns count characters, not bytes: in the last case each three-byte syllable counts once,
// which puts the closing brace at column 16. The std::string constructor with a length keeps the
// embedded NUL, and that NUL counts as a trailing character.
TEST(MaskRestoreJson, ReportsSyntaxErrorsWithPosition) {
  expect_errors({
      {"", "unexpected end of input, expected a value at line 1 column 0"},
      {R"({"prefix":"P","entries":[])", "unexpected end of input, expected `}`"
                                        " at line 1 column 26"},
      {R"({"prefix":"P","entries":[]} x)", "trailing characters at line 1 column 29"},
      {"{\"prefix\":\"P\",\"entries\":[]}\n\n  []", "trailing characters at line 3 column 3"},
      {std::string("{\"prefix\":\"P\",\"entries\":[]}\0x", 29),
       "trailing characters at line 1 column 28"},
      {R"({"prefix" "P","entries":[]})", "unexpected string, expected `:` at line 1 column 13"},
      {R"({"prefix":"P",})", "unexpected `}`, expected a string at line 1 column 15"},
      {R"({"prefix":tru})", "invalid literal at line 1 column 14"},
      {R"({"prefix":"P\q"})", "invalid escape in string at line 1 column 14"},
      {"{\"prefix\":\"a\nb\"}", "control character U+000A in string must be escaped"
                               " at line 2 column 0"},
      {"{\"prefix\":\"\xE4\x41\"}", "invalid UTF-8 in string at line 1 column 13"},
      {R"({"prefix":"\ud800"})", "unpaired surrogate escape in string at line 1 column 18"},
      {R"({"prefix":-})", "invalid number: expected digit after '-' at line 1 column 12"},
      {"{\"prefix\":\"주민\",}", "unexpected `}`, expected a string at line 1 column 16"},
  });
}

}  // namespace
}  // namespace veltrane
