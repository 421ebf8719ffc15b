// JSON Lines records: which strings a field names, where they lie in the
// line, and splicing new values back.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "records/json_record.h"

namespace veltrane::records {
namespace {

struct Read {
  std::vector<std::string> texts;
  std::vector<bool> missing;
};

// Reads `line` from a buffer with no bytes after it, so that the reader's
// copy for padding is exercised too.
Read read(std::string_view line, const std::vector<std::string>& names = {}) {
  std::vector<FieldName> fields;
  for (const std::string& name : names) fields.emplace_back(name);
  JsonRecordReader reader;
  const std::string exact(line);
  Result<JsonRecord, MalformedRecord> record = reader.read(exact, exact.size(), fields);
  EXPECT_TRUE(record.ok()) << line << ": " << (record.ok() ? "" : record.error().message);
  Read out;
  if (!record.ok()) return out;
  for (const StringSlot& slot : record.value().slots) {
    const std::string_view token = std::string_view(exact).substr(slot.begin, slot.end - slot.begin);
    EXPECT_EQ(token.front(), '"');
    EXPECT_EQ(token.back(), '"');
    out.texts.emplace_back(slot.text(exact));
  }
  out.missing = record.value().missing;
  return out;
}

using Texts = std::vector<std::string>;

struct FieldCase {
  const char* line;
  std::vector<std::string> fields;
  Texts texts;
  std::vector<bool> missing;
};

class FieldSelection : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldSelection, NamesTheStringsOfTheField) {
  const FieldCase& c = GetParam();
  const Read got = read(c.line, c.fields);
  EXPECT_EQ(got.texts, c.texts) << c.line;
  EXPECT_EQ(got.missing, c.missing) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Records, FieldSelection,
    ::testing::Values(
        // Every string, keys never, in document order.
        FieldCase{R"({"a":"x","n":1,"b":[true,null,"y",{"c":"z"}],"k":"w"})", {}, {"x", "y", "z", "w"}, {}},
        FieldCase{R"("top")", {}, {"top"}, {}},
        FieldCase{R"( [1, "a" , {"b" : "c"} ] )", {}, {"a", "c"}, {}},
        // A top-level key first, then the dotted path.
        FieldCase{R"({"a.b":"flat","a":{"b":"deep"}})", {"a.b"}, {"flat"}, {false}},
        FieldCase{R"({"a":{"b":"deep"}})", {"a.b"}, {"deep"}, {false}},
        FieldCase{R"({"a":[{"b":"in list"}]})", {"a.b"}, {}, {true}},
        // An object or array field means every string inside it.
        FieldCase{R"({"u":{"n":"x","m":["y",{"z":"w"}]},"v":"no"})", {"u"}, {"x", "y", "w"}, {false}},
        // Present without strings is not missing; absent is.
        FieldCase{R"({"a":5,"b":"t"})", {"a", "c"}, {}, {false, true}},
        FieldCase{R"(["a"])", {"a"}, {}, {true}},
        // Fields in the order given; a string named twice comes once.
        FieldCase{R"({"a":{"b":"1","c":"2"},"d":"3"})", {"d", "a.c", "a"}, {"3", "2", "1"},
                  {false, false, false}},
        // Duplicate keys: every one is the field.
        FieldCase{R"({"m":"first","m":"second"})", {"m"}, {"first", "second"}, {false}},
        // Escapes in keys and values are read as their characters.
        FieldCase{R"({"\u006d":"a\"b\\c\/d\n\u00e9\ud83d\ude00"})", {"m"},
                  {"a\"b\\c/d\n\xC3\xA9\xF0\x9F\x98\x80"}, {false}},
        FieldCase{"{\"m\":\"\xED\x95\x9C\xEA\xB8\x80\"}\r", {"m"}, {"\xED\x95\x9C\xEA\xB8\x80"}, {false}}));

TEST(JsonRecordReader, SlotsLieOnTheirTokens) {
  const std::string line = R"(  {"a" : "x\ty" , "b":["", "z"]}  )";
  JsonRecordReader reader;
  auto record = reader.read(line, line.size(), {});
  ASSERT_TRUE(record.ok());
  const auto& slots = record.value().slots;
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(line.substr(slots[0].begin, slots[0].end - slots[0].begin), R"("x\ty")");
  EXPECT_TRUE(slots[0].escaped);
  EXPECT_EQ(slots[0].text(line), "x\ty");
  EXPECT_EQ(line.substr(slots[1].begin, slots[1].end - slots[1].begin), R"("")");
  EXPECT_FALSE(slots[2].escaped);
  EXPECT_EQ(slots[2].text(line), "z");
}

TEST(JsonRecordReader, ReadsInPlaceWhenBytesFollowTheLine) {
  // Two lines of one buffer: the first is read without a copy, and the
  // second line's bytes are not taken as part of the first.
  const std::string buffer = std::string(R"({"a":"one"})") + "\n" + std::string(100, ' ') + R"({"a":"two"})";
  JsonRecordReader reader;
  const std::string_view first = std::string_view(buffer).substr(0, 11);
  auto record = reader.read(first, buffer.size(), {});
  ASSERT_TRUE(record.ok());
  ASSERT_EQ(record.value().slots.size(), 1u);
  EXPECT_EQ(record.value().slots[0].text(first), "one");
}

class Malformed : public ::testing::TestWithParam<const char*> {};

TEST_P(Malformed, IsRefused) {
  JsonRecordReader reader;
  const std::string line = GetParam();
  auto record = reader.read(line, line.size(), {});
  ASSERT_FALSE(record.ok()) << line;
  EXPECT_FALSE(record.error().message.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Records, Malformed,
    ::testing::Values("", "   ", R"({"a":1} x)", "{}{}", R"("a" "b")", "1 2", "{\"a\":\"x\ty\"}",
                      R"({"a":01})", R"({"a":tru})", R"({"a":nulll})", R"({"a":[1,2})", R"([1,])",
                      R"({"a":1,})", R"({"a" 1})", R"({"a":"\x"})", R"({"\x":1})", R"({"a":"\ud800"})",
                      R"({"a":NaN})", "{\"a\":\"\xFF\"}", R"({"a":"open)", "[[[", "-", "1."));

TEST(JsonString, EscapesQuotesBackslashesAndControlsOnly) {
  std::string out;
  append_json_string("a\"b\\c/\n\r\t\b\f\x01\x1f\x7f\xED\x95\x9C", out);
  EXPECT_EQ(out, "\"a\\\"b\\\\c/\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\xED\x95\x9C\"");
}

TEST(Splice, ReplacesOnlyTheGivenTokens) {
  const std::string line = R"({"a": "x", "n": 1.50, "b": "y", "a": "x"})" "\r\n";
  const std::vector<Replacement> replacements = {{6, 9, "new \"1\""}, {27, 30, "[[PII:0]]"}};
  std::string out;
  splice(line, replacements, out);
  EXPECT_EQ(out, R"({"a": "new \"1\"", "n": 1.50, "b": "[[PII:0]]", "a": "x"})" "\r\n");
  out.clear();
  splice(line, {}, out);
  EXPECT_EQ(out, line);
}

}  // namespace
}  // namespace veltrane::records
