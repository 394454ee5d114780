#pragma once

// Inside core_pdf: the kind a failure caught on its way out carries on.

#include <exception>

#include "core_pdf/pdf_error.h"

namespace velmaris::detail {

// The kind of `e`: its own for a PdfError, memory for MuPDF or the system out of memory,
// else `otherwise`.
PdfErrorKind kind_of(const std::exception& e, PdfErrorKind otherwise);

}  // namespace velmaris::detail
