// Masking under every policy: the output is the source with each applied
// finding replaced by its policy's replacement or token; with tokenize,
// unmask gives the source back, the map holds together, recognises its
// masked text and survives its JSON form.  Planned over a copy of the
// text that detection normalizes over, the output is the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "mask/mask.h"

using namespace veltrane;

namespace {

Policy policy_from(fuzz::FuzzInput& input) {
  switch (input.byte() % 8) {
    case 0: return Policy::redact_label();
    case 1: return Policy::redact_code();
    case 2: return Policy::redact_fill(U"*[P:]가\uFFFD"[input.byte() % 7]);
    case 3: return Policy::redact_fixed(input.text(input.byte() % 16));
    case 4: return Policy::partial(input.byte() % 6, input.byte() % 6, U"*[P:]"[input.byte() % 5]);
    case 5: return Policy::hash(input.text(input.byte() % 8), input.byte() % 70);
    default: return Policy::tokenize();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  PolicySet policies(policy_from(input));
  for (int k = input.byte() % 4; k > 0; --k) {
    policies = std::move(policies).with(kAllEntities[input.byte() % kAllEntities.size()],
                                        policy_from(input));
  }
  const std::string text = input.rest();
  auto output = mask(text, Config{}, policies);
  fuzz::expect(output.ok(), "mask failed on a short text");
  const MaskOutput& out = output.value();
  fuzz::expect(out.restore.has_value() == policies.uses_tokenize(), "restore map presence");

  std::string rebuilt;
  std::size_t at = 0;
  std::size_t token = 0;
  fuzz::expect(out.replaced.size() == out.applied.size(), "one replaced range per applied finding");
  for (std::size_t k = 0; k < out.applied.size(); ++k) {
    const Finding& finding = out.applied[k];
    fuzz::expect(finding.source.byte_start >= at, "applied findings overlap");
    rebuilt.append(text, at, finding.source.byte_start - at);
    const std::size_t written_from = rebuilt.size();
    const std::string_view value = finding.source.slice(text);
    const Policy& policy = policies.policy_for(finding.entity);
    if (policy.is_tokenize()) {
      const RestoreEntry& entry = out.restore->entries().at(token++);
      fuzz::expect(entry.original == value && entry.entity == finding.entity, "restore entry");
      rebuilt += entry.token;
    } else {
      rebuilt += policy.replacement(finding.entity, value);
    }
    const Span written = Span::between(
        {static_cast<std::uint32_t>(written_from),
         count_chars(std::string_view(rebuilt).substr(0, written_from))},
        {static_cast<std::uint32_t>(rebuilt.size()), count_chars(rebuilt)});
    fuzz::expect(out.replaced[k] == written, "replaced range is not where the replacement was written");
    at = finding.source.byte_end;
  }
  rebuilt.append(text, at);
  fuzz::expect(rebuilt == out.text, "output is not rebuilt from the applied findings");

  // Planned over a copy the call may normalize over, then written: the same.
  std::string owned = text;
  DetectScratch scratch;
  Result<MaskPlan> plan = plan_mask_in_place(owned, Config{}, policies, scratch);
  fuzz::expect(plan.ok() && owned == text, "planning over the text did not give it back");
  const MaskOutput written = write_plan(owned, std::move(plan).value());
  fuzz::expect(written.text == out.text && written.replaced == out.replaced,
               "planned over the text, the output differs");
  fuzz::expect(written.restore.has_value() == out.restore.has_value() &&
                   (!out.restore || written.restore->entries() == out.restore->entries()),
               "planned over the text, the restore map differs");

  if (out.restore) {
    const RestoreMap& restore = *out.restore;
    fuzz::expect(token == restore.size(), "unused restore entries");
    fuzz::expect(!restore.check(), "map made by mask does not hold together");
    // A map with entries is tied to its masked text; an empty one carries no digest.
    const std::optional<bool> expected_match =
        restore.empty() ? std::nullopt : std::optional<bool>(true);
    fuzz::expect(restore.matches(out.text) == expected_match, "digest");
    auto restored = unmask(out.text, restore);
    if (token == out.applied.size()) {
      // Only tokens: unmask gives the source back.
      fuzz::expect(restored.ok() && restored.value() == text, "unmask(mask(t)) != t");
    } else {
      fuzz::expect(restored.ok(), "unmask failed on a masked text");
    }
    auto json = to_json(restore);
    fuzz::expect(json.ok(), "restore JSON not written");
    auto back = restore_map_from_json(json.value());
    fuzz::expect(back.ok() && back.value() == restore, "restore JSON round trip");
  }
  return 0;
}
