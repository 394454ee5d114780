#include "pdf_failure.h"

#include <new>

#include "mupdf_boundary.h"

namespace velmaris::detail {

PdfErrorKind kind_of(const std::exception& e, PdfErrorKind otherwise)
{
    if (const auto* pdf = dynamic_cast<const PdfError*>(&e))
        return pdf->kind();
    if (const auto* mupdf = dynamic_cast<const mu::MupdfError*>(&e); mupdf && mupdf->out_of_memory())
        return PdfErrorKind::memory;
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return PdfErrorKind::memory;
    return otherwise;
}

}  // namespace velmaris::detail
