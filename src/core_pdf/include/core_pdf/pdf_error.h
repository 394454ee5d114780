#pragma once

// A failure of label imaging: the operator's Turkish text and what kind of failure it is, so
// that a caller decides what to do from the kind, never from the text or by looking at the
// file again.

#include <stdexcept>
#include <string>

namespace velmaris {

enum class PdfErrorKind {
    missing,      // no file at the path
    empty,        // a file of 0 bytes
    unreadable,   // not a PDF, or cut so short that MuPDF cannot open it
    damaged,      // opened, but MuPDF had to repair it or a page is incomplete
    locked,       // needs a password
    no_pages,
    bad_template, // no rectangle, or a rectangle that cuts nothing
    too_large,    // a page past the pixel bound
    time_limit,   // a page that did not draw within its time
    memory,       // MuPDF or the system ran out of memory
    render,       // any other failure while drawing
    enhance,      // sharpening or thresholding failed
    write,        // the cropped-label PDF could not be written
    stopped,      // the caller asked the extraction to stop
};

class PdfError : public std::runtime_error {
public:
    PdfError(PdfErrorKind kind, const std::string& text) : std::runtime_error(text), m_kind(kind), m_reason(text) {}
    // A Turkish reason with MuPDF's or the system's own words: what() holds both
    // ("{reason}: {detail}") for the log line; reason() the Turkish alone, for rows and boxes.
    PdfError(PdfErrorKind kind, const std::string& reason, const std::string& detail)
        : std::runtime_error(detail.empty() ? reason : reason + ": " + detail), m_kind(kind), m_reason(reason),
          m_detail(detail)
    {
    }
    PdfErrorKind kind() const { return m_kind; }
    const std::string& reason() const { return m_reason; }
    const std::string& detail() const { return m_detail; }

private:
    PdfErrorKind m_kind;
    std::string m_reason;
    std::string m_detail;
};

// What a row or a box shows of any failure: a PdfError's Turkish reason, else the text.
inline std::string reason_of(const std::exception& e)
{
    const auto* pdf = dynamic_cast<const PdfError*>(&e);
    return pdf ? pdf->reason() : std::string(e.what());
}

class ExtractionStopped : public PdfError {
public:
    ExtractionStopped() : PdfError(PdfErrorKind::stopped, "İşlem durduruldu.") {}
};

}  // namespace velmaris
