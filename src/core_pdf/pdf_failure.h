#pragma once

// Inside core_pdf: the kind a failure caught on its way out carries on.

#include <exception>
#include <string>
#include <string_view>

#include "core_pdf/pdf_error.h"

namespace velmaris::detail {

// The kind of `e`: its own for a PdfError, memory for MuPDF or the system out of memory,
// else `otherwise`.
PdfErrorKind kind_of(const std::exception& e, PdfErrorKind otherwise);

// `e` under one of the messages that end in ": " (pdf_messages.h): MuPDF's English words
// become the detail behind the Turkish sentence, a PdfError keeps its own detail, any other
// text (ours, Turkish) follows the message as before. what() reads as `prefix + e.what()`.
PdfError pdf_error_from(const std::exception& e, PdfErrorKind otherwise, std::string_view prefix);

// The message without its closing ": ", as a reason of its own.
std::string sentence_of(std::string_view prefix);

}  // namespace velmaris::detail
