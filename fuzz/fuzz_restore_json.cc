// The restore-map reader on any bytes: no crash, and a map it accepts is
// written and read back unchanged and can be checked and used.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.h"
#include "mask/restore.h"

using namespace veltrane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  auto map = restore_map_from_json(raw);
  if (!map.ok()) {
    fuzz::expect(!map.error().empty(), "empty error description");
    return 0;
  }
  auto json = to_json(map.value());
  if (!json.ok()) return 0;  // strings that are not UTF-8 cannot be written as JSON
  auto back = restore_map_from_json(json.value());
  fuzz::expect(back.ok() && back.value() == map.value(), "restore JSON round trip");
  (void)map.value().check();
  std::string masked;
  for (const RestoreEntry& entry : map.value().entries()) masked += entry.token + " ";
  (void)unmask(masked, map.value());
  (void)map.value().matches(masked);
  return 0;
}
