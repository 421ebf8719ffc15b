// Huge pages for the few buffers that grow with a whole long text.
//
// A buffer of tens of megabytes is new memory on every call: the allocator
// maps it afresh (blocks past its mapping threshold always are) and hands
// it back when freed, so the system maps it in again, a 4 KiB page at a
// time, at about a microsecond a page.  For a 64 MB text that is a sixth of
// the call, and the cost per byte rises with the text's length.  Asking for
// huge pages over such a buffer makes that one fault per 2 MiB.  The advice
// is a hint about the buffer's own pages, nothing the allocator or anything
// else in the process sees; where it is not available it does nothing.
#pragma once

#include <cstddef>

namespace veltrane {

// Buffers shorter than this are left as they are: a call keeps reusing the
// same memory for them, and a huge page would outgrow a small buffer.
inline constexpr std::size_t kHugePageAdviceBytes = std::size_t{4} << 20;

// Advises huge pages for the 2 MiB-aligned part of [data, data + bytes),
// when `bytes` reaches kHugePageAdviceBytes.  Call it before the buffer is
// written: pages already mapped in stay as they are.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace veltrane
