// The batch machinery shared by mask_many, detect_many and the JSON Lines
// functions: reading the thread count, and masking rows on native threads
// with results and token numbering independent of the thread count.
//
// Internal to the extension; every function here but run_mask needs the
// interpreter lock, and run_mask must run without it.
#pragma once

#include "python/binding.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "error/error.h"
#include "mask/mask.h"
#include "mask/policy.h"
#include "mask/restore.h"
#include "mask/token_numbering.h"
#include "python/text_arena.h"

namespace veltrane::py {

// threads=None: every core; otherwise a positive count.
bool read_threads(PyObject* object, unsigned& out);

// The arguments of a masking call after its texts.  The policies and the
// config are copies, so that the core owns them for the whole call; a
// RestoreMap cannot change once made, and the call's arguments keep it alive.
struct MaskSettings {
  PolicySet policies;
  Config config;
  const RestoreMap* restore = nullptr;  // none given
  unsigned threads = 1;
};
bool read_mask_settings(PyObject* policies, PyObject* config, PyObject* restore, PyObject* threads,
                        MaskSettings& out);

// Rows that are bytes from outside are checked before the core reads them
// (the core takes valid UTF-8 for granted).  Returns the first bad row.
std::optional<std::size_t> first_invalid_row(const std::vector<char>& invalid);

// What the worker threads and the numbering pass produce, per row.  With
// `texts_only` only each row's masked text is kept, in the arena of the
// thread that masked it, and none for a row that nothing changed (it reads
// as the row itself: masked_text); a row waiting for numbering keeps only
// its plan.  A large batch holds little besides its output.
struct MaskRun {
  bool texts_only = false;
  std::vector<std::optional<MaskOutput>> outputs;             // unless texts_only
  std::vector<std::optional<std::string_view>> masked;        // texts_only: into arenas; none: unchanged
  std::shared_ptr<TextArenas> arenas = std::make_shared<TextArenas>();  // moving a run moves no text
  std::vector<std::unique_ptr<MaskPlan>> plans;               // awaiting numbering
  std::vector<char> clashed;                                  // rows holding the opening
  std::vector<std::unique_ptr<Error>> errors;                 // rare: a pointer a row, not an Error
  std::vector<char> invalid;                                  // rows that are not UTF-8
  std::vector<std::size_t> entries_after;                     // run map size after each row
  std::optional<std::size_t> clash;                           // first row holding the opening
  std::optional<RestoreMap> clash_map;                        // the map that row would continue
  std::shared_ptr<RestoreMap> run_map;  // the caller may take it when no result shares it

  // Keeps row's output; a texts_only run copies its text into `arena`, the
  // calling thread's own (see RowState).
  void keep(std::size_t row, MaskOutput output, TextArena*& arena);
  // Whether some row's detection failed.
  bool has_error() const {
    return std::any_of(errors.begin(), errors.end(), [](const auto& error) { return error != nullptr; });
  }
  // texts_only: the masked text of a row of a finished run (nothing for a
  // null row).
  std::optional<std::string_view> masked_text(std::span<const std::optional<std::string_view>> rows,
                                              std::size_t row) const {
    if (masked[row]) return *masked[row];
    return rows[row];
  }
};

// Masks `rows` (nullopt: a null row) on up to `threads` threads.  With a
// `start` map the rows continue it, numbered in one pass in row order as a
// loop of mask(restore=...) would (planned and written on the threads,
// numbered between the two), and run.run_map is the final map;
// without one each row is masked on its own.  `check_utf8` checks each row
// first.  The run stops at the first row with an error, an invalid text or
// a clash; the caller reports it.
void run_mask(std::span<const std::optional<std::string_view>> rows, bool check_utf8,
              const Config& config, const PolicySet& policies, const RestoreMap* start,
              unsigned threads, MaskRun& run);

// The continuing run of run_mask, numbering into `tokens`, which a caller
// may carry from batch to batch instead of a map copied for each (the
// command's run over a corpus).  False at the first row with an error, an
// invalid text or a clash; `tokens` then holds the rows numbered before it.
bool run_mask_into(std::span<const std::optional<std::string_view>> rows, bool check_utf8,
                   const Config& config, const PolicySet& policies, TokenNumbering& tokens,
                   unsigned threads, MaskRun& run);

// The three steps of a continuing run, for a caller that takes them apart
// (the command numbers one chunk while the next is planned): plan every
// row (detection and plan, on up to `threads` threads, for a map whose
// tokens open with "[[" + prefix + ":"), number the rows' tokens in order
// continuing `tokens` (false at the first row with an error, an invalid
// text or a clash), and write the numbered rows.  Memory a row's plan holds
// is freed by write_rows; the thread that ran plan_rows should run it.
void plan_rows(std::span<const std::optional<std::string_view>> rows, bool check_utf8,
               const Config& config, const PolicySet& policies, std::string_view prefix,
               unsigned threads, MaskRun& run);
bool number_rows(std::span<const std::optional<std::string_view>> rows, TokenNumbering& tokens,
                 MaskRun& run);
void write_rows(std::span<const std::optional<std::string_view>> rows, unsigned threads,
                MaskRun& run);

}  // namespace veltrane::py
