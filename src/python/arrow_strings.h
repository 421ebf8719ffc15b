// Arrow string columns in and out of the module, through the Arrow
// PyCapsule interface (__arrow_c_array__ / __arrow_c_stream__).
//
// A column comes in read in place: every row is a view into the producer's
// buffers, and no Python object is made per row.  A column goes out as
// buffers this module owns, exported to whichever Arrow library asks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "python/arrow_c_data.h"
#include "python/binding.h"

namespace veltrane::py {

// How an Arrow string column lays out its rows: string ("u"), large_string
// ("U") or string_view ("vu", what polars hands out).
enum class TextLayout { Offsets32, Offsets64, Views };

// The rows of an imported string or large_string column (one array, or the
// chunks of a stream).  Invariant: every non-null row lies inside the data
// its chunk's offsets describe; rows are valid UTF-8 once
// rows_well_formed() has said so.  The producer's arrays are released when
// the column is destroyed.
class ArrowTextColumn {
 public:
  ArrowTextColumn() = default;
  ArrowTextColumn(ArrowTextColumn&& other) noexcept;
  ArrowTextColumn& operator=(ArrowTextColumn&& other) noexcept;
  ArrowTextColumn(const ArrowTextColumn&) = delete;
  ~ArrowTextColumn();

  const std::vector<std::optional<std::string_view>>& rows() const { return rows_; }
  // Whether the column came with 64-bit offsets, or as views (whose
  // masked texts go out as large_string: views are an input format only).
  bool large() const { return layout_ != TextLayout::Offsets32; }
  // Pieces of the column's data that hold every row between them (a row
  // lies inside one piece), so a sequence absent from all of them is
  // absent from every row.
  const std::vector<std::string_view>& chunk_data() const { return chunk_data_; }

  // Whether every non-null row is valid UTF-8.  A chunk of offsets is
  // checked as a whole, on up to `threads` threads, and its rows then only
  // at their ends (see the definition), so this costs one pass over the
  // data.
  bool rows_well_formed(unsigned threads = 1) const;

 private:
  friend std::optional<ArrowTextColumn> import_text_column(PyObject* object, const char* param);
  bool add_chunk(ArrowArray& array, const char* param);
  void release_all();

  std::vector<ArrowArray> arrays_;  // moved out of the producer; released here
  std::vector<std::optional<std::string_view>> rows_;
  std::vector<std::string_view> chunk_data_;
  // The chunks of offsets, whose rows lie one after another and make up
  // its data between them: rows [first_row, end_row) tile `data`.
  struct TiledChunk {
    std::size_t first_row;
    std::size_t end_row;
    std::string_view data;
  };
  std::vector<TiledChunk> tiled_;
  TextLayout layout_ = TextLayout::Offsets32;
};

// Whether `object` offers a column through the PyCapsule interface.
bool has_arrow_interface(PyObject* object);

// Reads `object` (an array via __arrow_c_array__, else a chunked array or
// stream via __arrow_c_stream__).  Refuses, with ValueError naming `param`,
// any type but string ("u"), large_string ("U") and string_view ("vu"), and
// any inconsistent array (missing buffers, offsets that decrease or are
// negative, a view outside its data buffer, a row over 4 GiB, nulls without
// a validity bitmap).  Nothing on failure.  The C data interface does not
// carry the size of an offset array's data buffer: offsets are trusted to
// stay inside it once they are non-negative and non-decreasing.
std::optional<ArrowTextColumn> import_text_column(PyObject* object, const char* param);

// Texts (nullopt for null) laid out as one Arrow string column.
class ArrowTextBuffers {
 public:
  // `large`: 64-bit offsets; otherwise 32-bit unless the data would not
  // fit them, in which case 64-bit offsets are used after all.  The texts
  // are copied on up to `threads` threads.
  ArrowTextBuffers(std::span<const std::optional<std::string_view>> texts, bool large,
                   unsigned threads = 1);

  std::int64_t length() const { return length_; }
  bool large() const { return large_; }

  // A (schema capsule, array capsule) pair exporting these buffers; the
  // export keeps them alive until the consumer releases it.
  static PyObject* export_capsules(std::shared_ptr<const ArrowTextBuffers> buffers);

 private:
  std::int64_t length_ = 0;
  std::int64_t null_count_ = 0;
  bool large_ = false;
  std::vector<std::uint8_t> validity_;  // empty when nothing is null
  std::vector<std::int32_t> offsets32_;
  std::vector<std::int64_t> offsets64_;
  std::unique_ptr<char[]> data_;  // every text, one after another (written once, so never zeroed)
};

}  // namespace veltrane::py
