#include "python/batch_run.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "detect/detect.h"
#include "mask/token_numbering.h"
#include "python/parallel.h"
#include "span/utf8_validate.h"

namespace veltrane::py {

bool read_threads(PyObject* object, unsigned& out) {
  if (object == nullptr || object == Py_None) {
    out = all_cores();
    return true;
  }
  std::uint32_t threads = 0;
  if (!arg::u32(object, "threads", threads)) return false;
  if (threads == 0) {
    raise(PyExc_ValueError, "threads must be at least 1 (or None for every core)");
    add_note("threads");
    return false;
  }
  out = threads;
  return true;
}

bool read_mask_settings(PyObject* policies, PyObject* config, PyObject* restore, PyObject* threads,
                        MaskSettings& out) {
  PolicySet* given_policies = nullptr;
  Config* given_config = nullptr;
  RestoreMap* given_restore = nullptr;
  if (!arg::optional_instance<PolicySet>(policies, "policies", given_policies)) return false;
  if (!arg::optional_instance<Config>(config, "config", given_config)) return false;
  if (!arg::optional_instance<RestoreMap>(restore, "restore", given_restore)) return false;
  if (!read_threads(threads, out.threads)) return false;
  if (given_policies != nullptr) out.policies = *given_policies;
  if (given_config != nullptr) out.config = *given_config;
  out.restore = given_restore;
  return true;
}

std::optional<std::size_t> first_invalid_row(const std::vector<char>& invalid) {
  for (std::size_t i = 0; i < invalid.size(); ++i) {
    if (invalid[i]) return i;
  }
  return std::nullopt;
}

void MaskRun::keep(std::size_t row, MaskOutput output, TextArena*& arena) {
  if (texts_only) {
    if (output.applied.empty()) return;
    if (arena == nullptr) arena = &arenas->add();
    masked[row] = arena->keep(output.text);
  } else {
    outputs[row] = std::move(output);
  }
}

namespace {

// What a thread of a batch keeps for the rows it works on.  A row reaches
// detection only as read from a str or checked (checked_row): well-formed.
struct RowState {
  RowState() { scratch.well_formed_texts = true; }

  DetectScratch scratch;
  TextArena* arena = nullptr;  // the thread's own, from its first kept text on
};

// The row as the core may read it, or nothing for a null row and for a row
// that is not UTF-8 (marked invalid).
std::optional<std::string_view> checked_row(std::span<const std::optional<std::string_view>> rows,
                                            std::size_t i, bool check_utf8, MaskRun& run) {
  const auto& row = rows[i];
  if (!row) return std::nullopt;
  if (check_utf8 && !utf8::is_well_formed(*row)) {
    run.invalid[i] = 1;
    return std::nullopt;
  }
  return row;
}

void prepare(std::size_t count, MaskRun& run) {
  if (run.texts_only) {
    run.masked.resize(count);
  } else {
    run.outputs.resize(count);
  }
  run.errors.resize(count);
  run.invalid.assign(count, 0);
}

// The first step of a continuing run for row i: detection and the plan.  A
// row with no token to wait for is written at once.
void plan_row(std::span<const std::optional<std::string_view>> rows, std::size_t i,
              bool check_utf8, const Config& config, const PolicySet& policies,
              std::string_view prefix, RowState& state, MaskRun& run) {
  const std::optional<std::string_view> row = checked_row(rows, i, check_utf8, run);
  if (!row) return;
  Result<std::vector<Finding>> findings = detect_findings(*row, config, state.scratch);
  if (!findings) {
    run.errors[i] = std::make_unique<Error>(findings.error());
    return;
  }
  std::optional<MaskPlan> planned =
      plan_continuing(*row, std::move(findings).value(), policies, prefix);
  if (!planned) {
    run.clashed[i] = 1;
  } else if (std::none_of(planned->replacements.begin(), planned->replacements.end(),
                          [](const auto& r) { return !r.has_value(); })) {
    run.keep(i, write_plan(*row, std::move(*planned)), state.arena);
  } else {
    run.plans[i] = std::make_unique<MaskPlan>(std::move(*planned));
  }
}

void write_row(std::span<const std::optional<std::string_view>> rows, std::size_t i,
               RowState& state, MaskRun& run) {
  if (!run.plans[i]) return;
  run.keep(i, write_plan(*rows[i], std::move(*run.plans[i])), state.arena);
  run.plans[i].reset();
}

// Numbers row i's tokens after those of the rows before it; false when
// the run stops at row i (an invalid text, an error or a clash, which the
// caller reports).
bool number_row(std::span<const std::optional<std::string_view>> rows, std::size_t i,
                TokenNumbering& tokens, MaskRun& run) {
  run.entries_after[i] = tokens.map().size();
  if (run.invalid[i] || run.errors[i]) return false;
  if (run.clashed[i]) {
    run.clash = i;
    run.clash_map = RestoreMap(tokens.map().prefix(), {});
    return false;
  }
  if (!run.plans[i]) return true;
  number_tokens(*rows[i], *run.plans[i], tokens);
  run.entries_after[i] = tokens.map().size();
  return true;
}

}  // namespace

void plan_rows(std::span<const std::optional<std::string_view>> rows, bool check_utf8,
               const Config& config, const PolicySet& policies, std::string_view prefix,
               unsigned threads, MaskRun& run) {
  prepare(rows.size(), run);
  run.plans.resize(rows.size());
  run.clashed.assign(rows.size(), 0);
  for_each_row_with<RowState>(rows.size(), threads, [&](RowState& state, std::size_t i) {
    plan_row(rows, i, check_utf8, config, policies, prefix, state, run);
  });
}

bool number_rows(std::span<const std::optional<std::string_view>> rows, TokenNumbering& tokens,
                 MaskRun& run) {
  run.entries_after.assign(rows.size(), 0);
  if (first_invalid_row(run.invalid)) return false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!number_row(rows, i, tokens, run)) return false;
  }
  return true;
}

void write_rows(std::span<const std::optional<std::string_view>> rows, unsigned threads,
                MaskRun& run) {
  for_each_row_with<RowState>(rows.size(), threads,
                              [&](RowState& state, std::size_t i) { write_row(rows, i, state, run); });
}

void run_mask(std::span<const std::optional<std::string_view>> rows, bool check_utf8,
              const Config& config, const PolicySet& policies, const RestoreMap* start,
              unsigned threads, MaskRun& run) {
  const std::size_t count = rows.size();
  if (start == nullptr) {
    prepare(count, run);
    for_each_row_with<RowState>(count, threads, [&](RowState& state, std::size_t i) {
      const std::optional<std::string_view> row = checked_row(rows, i, check_utf8, run);
      if (!row) return;
      // As for a single call, a map's digest waits for the first read of
      // the map (MaskResult::restore).
      Result<MaskOutput> output =
          veltrane::mask(*row, config, policies, MaskDigest::Defer, state.scratch);
      if (!output) {
        run.errors[i] = std::make_unique<Error>(output.error());
      } else {
        run.keep(i, std::move(output).value(), state.arena);
      }
    });
    return;
  }

  TokenNumbering tokens = TokenNumbering::continuing(*start);
  if (run_mask_into(rows, check_utf8, config, policies, tokens, threads, run)) {
    run.run_map = std::make_shared<RestoreMap>(std::move(tokens).take());
  }
}

bool run_mask_into(std::span<const std::optional<std::string_view>> rows, bool check_utf8,
                   const Config& config, const PolicySet& policies, TokenNumbering& tokens,
                   unsigned threads, MaskRun& run) {
  const std::size_t count = rows.size();
  prepare(count, run);
  run.plans.resize(count);
  run.clashed.assign(count, 0);
  const std::string prefix = tokens.map().prefix();
  // The steps of plan_rows, number_rows and write_rows on one set of
  // threads: rows are numbered in order as soon as they are planned, while
  // the other threads go on planning, and each row is written by the
  // thread that planned it.  On one thread each row is planned, numbered
  // and written before the next, so no row's plan waits in memory.
  run.entries_after.assign(count, 0);
  bool numbered = true;
  for_each_row_in_order<RowState>(
      count, threads,
      [&](RowState& state, std::size_t i) {
        plan_row(rows, i, check_utf8, config, policies, prefix, state, run);
      },
      [&](std::size_t i) { return numbered = number_row(rows, i, tokens, run); },
      [&](RowState& state, std::size_t i) { write_row(rows, i, state, run); });
  return numbered;
}

}  // namespace veltrane::py
