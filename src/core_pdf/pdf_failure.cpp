/*
 * Turns a caught exception into a PdfError: kind_of picks the kind from the dynamic type, and
 * pdf_error_from builds the text, using sentence_of to trim the prefix for MuPDF failures.
 */
#include "pdf_failure.h"

#include <new>

#include "mupdf_boundary.h"

namespace velmaris::detail {

PdfErrorKind kind_of(const std::exception& e, PdfErrorKind otherwise)
{
    if (const auto* pdf = dynamic_cast<const PdfError*>(&e))
        return pdf->kind();
    // A MuPDF error other than out of memory falls through to `otherwise`.
    if (const auto* mupdf = dynamic_cast<const mu::MupdfError*>(&e); mupdf && mupdf->out_of_memory())
        return PdfErrorKind::memory;
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return PdfErrorKind::memory;
    return otherwise;
}

std::string sentence_of(std::string_view prefix)
{
    if (prefix.ends_with(": "))
        prefix.remove_suffix(2);
    return std::string(prefix);
}

PdfError pdf_error_from(const std::exception& e, PdfErrorKind otherwise, std::string_view prefix)
{
    const PdfErrorKind kind = kind_of(e, otherwise);
    if (dynamic_cast<const mu::MupdfError*>(&e))
        return PdfError(kind, sentence_of(prefix), e.what());
    // The prefix goes before the reason alone; the detail is passed on separately.
    if (const auto* pdf = dynamic_cast<const PdfError*>(&e))
        return PdfError(kind, std::string(prefix) + pdf->reason(), pdf->detail());
    return PdfError(kind, std::string(prefix) + e.what());
}

}  // namespace velmaris::detail
