/*
 * Reads Arrow string columns from Python objects that offer the PyCapsule interface, and exports
 * this module's own string buffers through the same interface. On import, import_text_column calls
 * __arrow_c_array__ or __arrow_c_stream__ and takes the C structs out of their capsules.
 * check_format then fixes the layout, and add_chunk takes each array, hands it to read_rows or
 * read_view_rows, and appends row views, data pieces and tiled chunks to the column.
 * rows_well_formed later uses those tiled chunks to check UTF-8 in one pass. On export, the
 * ArrowTextBuffers constructor builds offsets, validity and data, and export_capsules wraps them
 * in capsules whose private data holds a shared reference until the consumer releases it.
 */
#include "python/arrow_strings.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "python/parallel.h"
#include "span/utf8.h"
#include "span/utf8_validate.h"

namespace veltrane::py {
namespace {

// PyCapsule_GetPointer fails unless a capsule carries exactly the name asked for, so these three
// names must match the ones producers and consumers of the interface use.
constexpr const char* kSchemaCapsule = "arrow_schema";
constexpr const char* kArrayCapsule = "arrow_array";
constexpr const char* kStreamCapsule = "arrow_array_stream";

// Returns false so bool readers can write `return arrow_error(...)`; the note names the caller's
// parameter.
bool arrow_error(const char* param, const std::string& message) {
  PyErr_SetString(PyExc_ValueError, message.c_str());
  add_note(param);
  return false;
}

// Moves the struct out of a producer's capsule: the capsule's copy is
// marked released, so its destructor leaves our copy alone.
template <class Struct>
bool take_from_capsule(PyObject* capsule, const char* name, Struct& out) {
  // On a missing or misnamed capsule PyCapsule_GetPointer returns null with an exception set, and
  // the callers then only add their note.
  auto* inside = static_cast<Struct*>(PyCapsule_GetPointer(capsule, name));
  if (inside == nullptr) return false;
  // A null release marks a released struct, so a capsule that was already taken is refused instead
  // of being read a second time.
  if (inside->release == nullptr) {
    PyErr_Format(PyExc_ValueError, "the %s capsule was already consumed", name);
    return false;
  }
  // Shallow copy followed by clearing the capsule's release: ownership moves here, and the
  // producer's capsule destructor then sees nothing to free.
  out = *inside;
  inside->release = nullptr;
  return true;
}

// Releases a moved-out struct when it goes out of scope.
template <class Struct>
struct Released {
  // Value-initialised so release stays null until take_from_capsule fills it; if taking fails, the
  // destructor does nothing.
  Struct value{};
  Released() = default;
  // Copying would run release twice on the same buffers.
  Released(const Released&) = delete;
  ~Released() {
    if (value.release != nullptr) value.release(&value);
  }
};

// A null format is read as empty and refused like any other format; for example "U" gives
// Offsets64, while "l" (int64) is refused.
bool check_format(const ArrowSchema& schema, const char* param, TextLayout& layout) {
  const std::string_view format = schema.format != nullptr ? schema.format : "";
  if (format == "u") {
    layout = TextLayout::Offsets32;
  } else if (format == "U") {
    layout = TextLayout::Offsets64;
  } else if (format == "vu") {
    layout = TextLayout::Views;
  } else {
    return arrow_error(param,
                       "expected an Arrow string, large_string or string_view array, got format " +
                           quote(format));
  }
  return true;
}

// Validity bits are least-significant first: row 10 is bit 2 of byte 1, and a cleared bit means
// null. A missing bitmap means no row is null.
bool is_null(const std::uint8_t* validity, std::int64_t i) {
  return validity != nullptr && ((validity[i >> 3] >> (i & 7)) & 1) == 0;
}

// A string_view array: one 16-byte view per row -- the length, then either
// the text itself (up to 12 bytes) or a 4-byte prefix, the index of a data
// buffer and the offset in it.  The data buffers' sizes come in the last
// buffer, so every view is checked against the buffer it points into.
bool read_view_rows(const ArrowArray& array, const char* param, std::size_t first_row,
                    std::vector<std::optional<std::string_view>>& rows,
                    std::vector<std::string_view>& chunk_data) {
  // At least the validity, views and sizes buffers; any data buffers sit between the views and the
  // sizes.
  if (array.n_buffers < 3) {
    return arrow_error(param, "the Arrow string_view array lacks its buffers");
  }
  const auto* validity = static_cast<const std::uint8_t*>(array.buffers[0]);
  const auto* views = static_cast<const std::uint8_t*>(array.buffers[1]);
  const std::int64_t data_count = array.n_buffers - 3;
  const auto* sizes = static_cast<const std::int64_t*>(array.buffers[array.n_buffers - 1]);
  // An empty array is accepted before any buffer is checked, so its buffers may be null.
  if (array.length == 0) return true;
  if (views == nullptr) return arrow_error(param, "the Arrow array has no views buffer");
  if (validity == nullptr && array.null_count > 0) {
    return arrow_error(param, "the Arrow array counts nulls but has no validity bitmap");
  }
  if (data_count > 0 && sizes == nullptr) {
    return arrow_error(param, "the Arrow string_view array lacks its buffer sizes");
  }
  // Every data buffer is checked against its declared size; empty buffers add no piece to
  // chunk_data.
  for (std::int64_t d = 0; d < data_count; ++d) {
    const auto* data = static_cast<const char*>(array.buffers[2 + d]);
    if (sizes[d] < 0 || (data == nullptr && sizes[d] > 0)) {
      return arrow_error(param, "the Arrow string_view array has a bad data buffer");
    }
    if (sizes[d] > 0) chunk_data.emplace_back(data, static_cast<std::size_t>(sizes[d]));
  }
  // i is the physical index, including the array offset, as validity bits and views use; row is
  // the column-wide index used in messages.
  for (std::int64_t i = array.offset; i < array.offset + array.length; ++i) {
    const std::size_t row = first_row + static_cast<std::size_t>(i - array.offset);
    if (is_null(validity, i)) {
      rows.emplace_back(std::nullopt);
      continue;
    }
    // memcpy reads the 32-bit fields without assuming the views buffer is aligned: length at byte
    // 0, buffer index at byte 8, offset at byte 12.
    const std::uint8_t* view = views + 16 * i;
    std::int32_t length = 0, buffer = 0, offset = 0;
    std::memcpy(&length, view, 4);
    if (length < 0) return arrow_error(param, "row " + std::to_string(row) + " has a negative length");
    // Texts of up to 12 bytes sit inside the view itself, in bytes 4 to 15.
    if (length <= 12) {
      const std::string_view text(reinterpret_cast<const char*>(view + 4),
                                  static_cast<std::size_t>(length));
      rows.emplace_back(text);
      // Keeps chunk_data covering every row, so a sequence missing from all pieces is missing from
      // every row.
      chunk_data.push_back(text);  // inline texts live in no data buffer
      continue;
    }
    std::memcpy(&buffer, view + 8, 4);
    std::memcpy(&offset, view + 12, 4);
    // Computed in 64 bits, so offset plus length cannot overflow. For example, length 20 at offset
    // 100 in a 110-byte buffer is refused.
    if (buffer < 0 || buffer >= data_count || offset < 0 ||
        std::int64_t{offset} + length > sizes[buffer]) {
      return arrow_error(param, "row " + std::to_string(row) +
                                    " of the Arrow string_view array points outside its buffers");
    }
    const auto* data = static_cast<const char*>(array.buffers[2 + buffer]);
    rows.emplace_back(std::string_view(data + offset, static_cast<std::size_t>(length)));
  }
  return true;
}

// Offset is int32 for "u" and int64 for "U"; offsets[offset + length] is read, so the offsets
// buffer must hold offset + length + 1 entries.
template <class Offset>
bool read_rows(const ArrowArray& array, const char* param, std::size_t first_row,
               std::vector<std::optional<std::string_view>>& rows,
               std::vector<std::string_view>& chunk_data) {
  const auto* offsets = static_cast<const Offset*>(array.buffers[1]);
  const auto* data = static_cast<const char*>(array.buffers[2]);
  const auto* validity = static_cast<const std::uint8_t*>(array.buffers[0]);
  if (array.length == 0) return true;
  if (offsets == nullptr) return arrow_error(param, "the Arrow array has no offsets buffer");
  if (validity == nullptr && array.null_count > 0) {
    return arrow_error(param, "the Arrow array counts nulls but has no validity bitmap");
  }
  const std::int64_t begin = array.offset;
  const std::int64_t end = array.offset + array.length;
  // Only the first offset needs this check, because the non-decreasing check below keeps every
  // later one at or above it.
  if (offsets[begin] < 0) return arrow_error(param, "the Arrow array has a negative offset");
  for (std::int64_t i = begin; i < end; ++i) {
    const std::int64_t start = offsets[i];
    const std::int64_t stop = offsets[i + 1];
    const std::size_t row = first_row + static_cast<std::size_t>(i - begin);
    // Null rows are checked too, since their offsets also bound the piece added at the end.
    if (stop < start) {
      return arrow_error(param, "the Arrow array's offsets decrease at row " + std::to_string(row));
    }
    if (stop - start > arg::kMaxTextBytes) {
      return arrow_error(param, "row " + std::to_string(row) + " is longer than 4294967295 bytes");
    }
    if (is_null(validity, i)) {
      rows.emplace_back(std::nullopt);
      continue;
    }
    // A missing data buffer is allowed only while every non-null row is empty.
    if (data == nullptr && stop > start) {
      return arrow_error(param, "the Arrow array has no data buffer");
    }
    rows.emplace_back(stop > start ? std::string_view(data + start, static_cast<std::size_t>(stop - start))
                                   : std::string_view());
  }
  // The whole span from the first to the last offset becomes one piece, bytes under null rows
  // included; this is why rows_well_formed falls back to row-by-row checks when the piece fails.
  const std::int64_t first = offsets[begin], last = offsets[end];
  if (data != nullptr && last > first) {
    chunk_data.emplace_back(data + first, static_cast<std::size_t>(last - first));
  }
  return true;
}

// ---------------------------------------------------------------- export

struct ExportedArray {
  // The shared pointer keeps the buffers alive while a consumer holds the array, and buffers must
  // live as long as ArrowArray::buffers points at it.
  std::shared_ptr<const ArrowTextBuffers> owner;
  const void* buffers[3];
};

// The schema points only at string literals, so there is nothing to free.
void release_schema(ArrowSchema* schema) { schema->release = nullptr; }

// Deleting the private data drops one reference; the buffers go away when their last owner does.
void release_array(ArrowArray* array) {
  delete static_cast<ExportedArray*>(array->private_data);
  array->release = nullptr;
}

// Runs when a capsule made here is destroyed. If the consumer never moved the struct out, release
// is still set and is called here; the struct was allocated by export_capsules and is deleted
// either way. A destructor cannot raise, so a lookup error is cleared.
template <class Struct>
void capsule_destructor(PyObject* capsule, const char* name) {
  auto* inside = static_cast<Struct*>(PyCapsule_GetPointer(capsule, name));
  if (inside == nullptr) {
    PyErr_Clear();
    return;
  }
  if (inside->release != nullptr) inside->release(inside);
  delete inside;
}

void schema_capsule_destructor(PyObject* capsule) {
  capsule_destructor<ArrowSchema>(capsule, kSchemaCapsule);
}

void array_capsule_destructor(PyObject* capsule) {
  capsule_destructor<ArrowArray>(capsule, kArrayCapsule);
}

}  // namespace

// ---------------------------------------------------------------- import

ArrowTextColumn::ArrowTextColumn(ArrowTextColumn&& other) noexcept
    : arrays_(std::move(other.arrays_)),
      rows_(std::move(other.rows_)),
      chunk_data_(std::move(other.chunk_data_)),
      tiled_(std::move(other.tiled_)),
      layout_(other.layout_) {
  // Emptied so that the moved-from column's destructor releases nothing it no longer owns.
  other.arrays_.clear();
}

ArrowTextColumn& ArrowTextColumn::operator=(ArrowTextColumn&& other) noexcept {
  if (this != &other) {
    // The arrays this column holds are released before the other column's are taken; a self-move
    // is skipped, so it cannot release its own rows.
    release_all();
    arrays_ = std::move(other.arrays_);
    rows_ = std::move(other.rows_);
    chunk_data_ = std::move(other.chunk_data_);
    tiled_ = std::move(other.tiled_);
    layout_ = other.layout_;
    other.arrays_.clear();
  }
  return *this;
}

ArrowTextColumn::~ArrowTextColumn() { release_all(); }

void ArrowTextColumn::release_all() {
  for (ArrowArray& array : arrays_) {
    if (array.release != nullptr) array.release(&array);
  }
  arrays_.clear();
}

namespace {

// Whether `data` is well-formed UTF-8, checked in parts on up to `threads`
// threads.  Parts are cut before bytes that start a character (any byte
// but a continuation byte): text is well formed exactly when each such part
// is, since well-formed text has a character boundary before each of them.
bool well_formed_in_parts(std::string_view data, unsigned threads) {
  // Parts of 1 MiB; data under 2 MiB, or a single thread, is checked in one pass.
  constexpr std::size_t kPartBytes = 1 << 20;
  if (threads <= 1 || data.size() < 2 * kPartBytes) return utf8::is_well_formed(data);
  std::vector<std::size_t> cuts{0};
  for (std::size_t at = kPartBytes; at < data.size(); at += kPartBytes) {
    while (at < data.size() && !utf8::is_lead_byte(static_cast<unsigned char>(data[at]))) ++at;
    if (at > cuts.back() && at < data.size()) cuts.push_back(at);
  }
  cuts.push_back(data.size());
  // char rather than bool, because vector<bool> packs bits and concurrent writes to neighbouring
  // elements would touch the same byte.
  std::vector<char> bad(cuts.size() - 1, 0);
  for_each_row(bad.size(), threads, [&](std::size_t part) {
    bad[part] = !utf8::is_well_formed(data.substr(cuts[part], cuts[part + 1] - cuts[part]));
  });
  return std::none_of(bad.begin(), bad.end(), [](char b) { return b != 0; });
}

}  // namespace

// row is shared by the lambda and the loops below and only moves forward, so each row is checked
// at most once.
bool ArrowTextColumn::rows_well_formed(unsigned threads) const {
  std::size_t row = 0;
  // Rows up to `end` checked one by one.
  const auto each_well_formed = [&](std::size_t end) {
    for (; row < end; ++row) {
      if (rows_[row] && !utf8::is_well_formed(*rows_[row])) return false;
    }
    return true;
  };
  for (const TiledChunk& chunk : tiled_) {
    // Rows between tiled chunks, such as those of view chunks, are checked one by one.
    if (!each_well_formed(chunk.first_row)) return false;
    if (!well_formed_in_parts(chunk.data, threads)) {
      // Bytes under a null row need not be text at all.
      if (!each_well_formed(chunk.end_row)) return false;
      continue;
    }
    // Well-formed data splits into whole characters in one way only, so a
    // row of it is well formed exactly when it starts and ends between two
    // of them: on a byte that starts a character, or at the end.
    const char* data_end = chunk.data.data() + chunk.data.size();
    const auto starts_character = [&](const char* at) {
      return at == data_end || utf8::is_lead_byte(static_cast<unsigned char>(*at));
    };
    // For example, é is C3 A9: a row that starts at the A9 begins on a continuation byte and
    // fails.
    for (; row < chunk.end_row; ++row) {
      const std::optional<std::string_view>& text = rows_[row];
      if (!text || text->empty()) continue;
      if (!starts_character(text->data()) || !starts_character(text->data() + text->size())) {
        return false;
      }
    }
  }
  // Rows after the last tiled chunk.
  return each_well_formed(rows_.size());
}

bool ArrowTextColumn::add_chunk(ArrowArray& array, const char* param) {
  arrays_.push_back(array);  // owned from here on, whatever follows
  array.release = nullptr;
  const ArrowArray& kept = arrays_.back();
  const bool views = layout_ == TextLayout::Views;
  // string and large_string have exactly three buffers; string_view has at least three (validity,
  // views, any data buffers, sizes).
  if ((views ? kept.n_buffers < 3 : kept.n_buffers != 3) || kept.buffers == nullptr ||
      kept.n_children != 0) {
    return arrow_error(param, "the Arrow array does not have the buffers of a string array");
  }
  // offset + length + 1 must fit in int64, because read_rows reads offsets[offset + length].
  if (kept.length < 0 || kept.offset < 0 ||
      kept.length > std::numeric_limits<std::int64_t>::max() - kept.offset - 1) {
    return arrow_error(param, "the Arrow array has a negative or overflowing length or offset");
  }
  const std::size_t first_row = rows_.size();
  // read_rows() adds the data its rows tile as one piece, when they hold any.
  const auto tile = [&](std::size_t pieces_before) {
    tiled_.push_back({first_row, rows_.size(),
                      chunk_data_.size() > pieces_before ? chunk_data_.back() : std::string_view()});
    return true;
  };
  const std::size_t pieces = chunk_data_.size();
  switch (layout_) {
    case TextLayout::Offsets32:
      // Because of && short-circuiting, a chunk is tiled only after its rows were read
      // successfully.
      return read_rows<std::int32_t>(kept, param, first_row, rows_, chunk_data_) && tile(pieces);
    case TextLayout::Offsets64:
      return read_rows<std::int64_t>(kept, param, first_row, rows_, chunk_data_) && tile(pieces);
    case TextLayout::Views:
      // View chunks get no tile, so rows_well_formed checks their rows one at a time.
      return read_view_rows(kept, param, first_row, rows_, chunk_data_);
  }
  // Reached only for a layout value outside the enum.
  return false;
}

bool has_arrow_interface(PyObject* object) {
  return PyObject_HasAttrString(object, "__arrow_c_array__") ||
         PyObject_HasAttrString(object, "__arrow_c_stream__");
}

std::optional<ArrowTextColumn> import_text_column(PyObject* object, const char* param) {
  ArrowTextColumn column;
  // When an object offers both methods, the array method is used.
  if (PyObject_HasAttrString(object, "__arrow_c_array__")) {
    Ref pair = Ref::steal(PyObject_CallMethod(object, "__arrow_c_array__", nullptr));
    if (!pair) return std::nullopt;
    if (!PyTuple_Check(pair.get()) || PyTuple_Size(pair.get()) != 2) {
      arrow_error(param, "__arrow_c_array__ did not return a (schema, array) pair");
      return std::nullopt;
    }
    Released<ArrowSchema> schema;
    Released<ArrowArray> array;
    if (!take_from_capsule(PyTuple_GetItem(pair.get(), 0), kSchemaCapsule, schema.value) ||
        !take_from_capsule(PyTuple_GetItem(pair.get(), 1), kArrayCapsule, array.value)) {
      // take_from_capsule has already set the exception, either itself or through
      // PyCapsule_GetPointer.
      add_note(param);
      return std::nullopt;
    }
    if (!check_format(schema.value, param, column.layout_)) return std::nullopt;
    // add_chunk clears array.value.release, so the column releases the array and Released leaves
    // it alone; the schema is released at scope exit.
    if (!column.add_chunk(array.value, param)) return std::nullopt;
    return column;
  }

  Ref capsule = Ref::steal(PyObject_CallMethod(object, "__arrow_c_stream__", nullptr));
  if (!capsule) return std::nullopt;
  Released<ArrowArrayStream> stream;
  if (!take_from_capsule(capsule.get(), kStreamCapsule, stream.value)) {
    add_note(param);
    return std::nullopt;
  }
  auto stream_error = [&](const char* what) {
    // get_last_error may return null, in which case the message carries no detail.
    const char* detail = stream.value.get_last_error(&stream.value);
    arrow_error(param, std::string("the Arrow stream failed to ") + what +
                           (detail != nullptr ? std::string(": ") + detail : std::string()));
    return std::nullopt;
  };
  Released<ArrowSchema> schema;
  if (stream.value.get_schema(&stream.value, &schema.value) != 0) return stream_error("give its schema");
  if (!check_format(schema.value, param, column.layout_)) return std::nullopt;
  for (;;) {
    // Zeroed, so a chunk that the producer leaves with a null release marks the end of the stream.
    ArrowArray chunk{};
    if (stream.value.get_next(&stream.value, &chunk) != 0) return stream_error("give a chunk");
    if (chunk.release == nullptr) break;  // end of stream
    // add_chunk took ownership even when it fails, so the column's destructor releases that chunk.
    if (!column.add_chunk(chunk, param)) return std::nullopt;
  }
  return column;
}

// ---------------------------------------------------------------- export

ArrowTextBuffers::ArrowTextBuffers(std::span<const std::optional<std::string_view>> texts,
                                   bool large, unsigned threads)
    : length_(static_cast<std::int64_t>(texts.size())) {
  // null_count_ is counted in the same pass that sums the text bytes.
  std::size_t total = 0;
  for (const auto& text : texts) {
    if (text) total += text->size();
    else ++null_count_;
  }
  // For example, texts totalling 3,000,000,000 bytes exceed INT32_MAX, so 64-bit offsets are used
  // even when large is false.
  large_ = large || total > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  // Bytes start at zero and non-null rows set their bit below, so nulls stay cleared.
  if (null_count_ > 0) validity_.assign((texts.size() + 7) / 8, 0);
  // The offsets and validity first, then the texts, each copied to its
  // place: a column of many megabytes is copied on every thread.
  if (large_) offsets64_.reserve(texts.size() + 1); else offsets32_.reserve(texts.size() + 1);
  // Running byte offset: texts.size() + 1 offsets, where a null or empty row i gets offsets[i + 1]
  // == offsets[i].
  std::size_t at = 0;
  auto push_offset = [&] {
    if (large_) offsets64_.push_back(static_cast<std::int64_t>(at));
    else offsets32_.push_back(static_cast<std::int32_t>(at));
  };
  push_offset();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i]) {
      at += texts[i]->size();
      if (!validity_.empty()) validity_[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
    }
    push_offset();
  }
  // At least one byte, so the data pointer is non-null even when every text is empty.
  data_.reset(new char[std::max<std::size_t>(total, 1)]);
  // Every offset is already known and each row writes its own disjoint span, so rows can be copied
  // on separate threads without locking.
  for_each_row(texts.size(), threads, [&](std::size_t i) {
    if (!texts[i] || texts[i]->empty()) return;
    const std::size_t start = large_ ? static_cast<std::size_t>(offsets64_[i])
                                     : static_cast<std::size_t>(offsets32_[i]);
    std::memcpy(data_.get() + start, texts[i]->data(), texts[i]->size());
  });
}

PyObject* ArrowTextBuffers::export_capsules(std::shared_ptr<const ArrowTextBuffers> buffers) {
  auto* schema = new ArrowSchema{};
  schema->format = buffers->large_ ? "U" : "u";
  schema->name = "";
  schema->flags = ARROW_FLAG_NULLABLE;
  schema->release = release_schema;
  Ref schema_capsule = Ref::steal(PyCapsule_New(schema, kSchemaCapsule, schema_capsule_destructor));
  if (!schema_capsule) {
    delete schema;
    return nullptr;
  }

  // Holds a copy of the shared pointer and the three buffer pointers the exported array refers to.
  auto* exported = new ExportedArray{buffers, {nullptr, nullptr, nullptr}};
  // A null validity buffer is exported when null_count is zero.
  exported->buffers[0] = buffers->validity_.empty() ? nullptr : buffers->validity_.data();
  exported->buffers[1] = buffers->large_ ? static_cast<const void*>(buffers->offsets64_.data())
                                         : static_cast<const void*>(buffers->offsets32_.data());
  exported->buffers[2] = buffers->data_.get();
  auto* array = new ArrowArray{};
  array->length = buffers->length_;
  array->null_count = buffers->null_count_;
  array->n_buffers = 3;
  array->buffers = exported->buffers;
  array->release = release_array;
  array->private_data = exported;
  Ref array_capsule = Ref::steal(PyCapsule_New(array, kArrayCapsule, array_capsule_destructor));
  if (!array_capsule) {
    // Frees the ExportedArray, dropping its reference to the buffers; the capsule was never made,
    // so no destructor will do it.
    release_array(array);
    delete array;
    return nullptr;
  }
  // PyTuple_Pack takes its own references; the Refs then drop theirs, and if packing fails, the
  // capsules' destructors release both structs.
  return PyTuple_Pack(2, schema_capsule.get(), array_capsule.get());
}

}  // namespace veltrane::py
