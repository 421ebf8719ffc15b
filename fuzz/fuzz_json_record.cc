// The JSON Lines record reader on any line: no crash; the strings it lists
// lie inside the line on character boundaries and are valid UTF-8;
// splicing them back unchanged reads back the same, and gives the line
// itself when none was escaped; splicing new texts (quotes, backslashes and
// control characters among them) gives a line that reads back with exactly
// those texts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "records/json_record.h"
#include "span/utf8.h"

using namespace veltrane;
using namespace veltrane::records;

namespace {

std::vector<std::string> texts_of(JsonRecordReader& reader, std::string_view line,
                                  const std::vector<FieldName>& fields, bool& ok) {
  auto record = reader.read(line, line.size(), fields);
  ok = record.ok();
  std::vector<std::string> texts;
  if (ok) {
    for (const StringSlot& slot : record.value().slots) texts.emplace_back(slot.text(line));
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  static const char* const kNames[] = {"a", "b.c", "a.b", "msg", ""};
  std::vector<FieldName> fields;
  const std::uint8_t choice = input.byte();
  for (std::size_t i = 0; i < 5; ++i) {
    if (choice & (1u << i)) fields.emplace_back(kNames[i]);
  }
  const std::string extra = input.text(8);  // mixed into the new texts
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string line(raw.substr(std::min<std::size_t>(size, 1 + 8)));

  JsonRecordReader reader;
  auto record = reader.read(line, line.size(), fields);
  if (!record.ok()) {
    fuzz::expect(!record.error().message.empty(), "empty error description");
    return 0;
  }
  const std::vector<StringSlot>& slots = record.value().slots;
  fuzz::expect(record.value().missing.size() == fields.size(), "one missing flag per field");
  std::vector<Replacement> same, changed;
  std::vector<std::string> new_texts;
  bool escaped = false;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const StringSlot& slot = slots[i];
    fuzz::expect(slot.begin < slot.end && slot.end <= line.size() && slot.end - slot.begin >= 2,
                 "slot inside the line");
    fuzz::expect(line[slot.begin] == '"' && line[slot.end - 1] == '"', "slot on a string token");
    fuzz::expect(slot.end == line.size() || utf8::is_lead_byte(static_cast<unsigned char>(line[slot.end])),
                 "slot ends on a character boundary");
    fuzz::expect(utf8::is_valid(slot.text(line)), "slot text is UTF-8");
    escaped = escaped || slot.escaped;
    new_texts.push_back("[[PII:" + std::to_string(i) + "]]\"\\\n\x01" + extra);
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    same.push_back({slots[i].begin, slots[i].end, slots[i].text(line)});
    changed.push_back({slots[i].begin, slots[i].end, new_texts[i]});
  }
  auto by_position = [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; };
  std::sort(same.begin(), same.end(), by_position);
  std::sort(changed.begin(), changed.end(), by_position);
  // Strings named by fields are disjoint: a sorted list must not overlap.
  for (std::size_t i = 1; i < same.size(); ++i) {
    fuzz::expect(same[i - 1].end <= same[i].begin, "slots do not overlap");
  }

  std::vector<std::string> texts;
  for (const StringSlot& slot : slots) texts.emplace_back(slot.text(line));
  std::string unchanged;
  splice(line, same, unchanged);
  if (!escaped) fuzz::expect(unchanged == line, "splicing the same texts gives the line");
  bool ok = false;
  fuzz::expect(texts_of(reader, unchanged, fields, ok) == texts && ok, "unchanged splice reads back");

  std::string spliced;
  splice(line, changed, spliced);
  fuzz::expect(texts_of(reader, spliced, fields, ok) == new_texts && ok, "new texts read back");
  return 0;
}
