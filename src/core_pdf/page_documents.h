#pragma once

// Inside core_pdf: what each rendering thread keeps of its own from page to page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "label_tasks.h"
#include "mupdf_boundary.h"

namespace velmaris::detail {

// One rendering thread's own: its context, its open copy of the document, its band raster
// and its labels whose guards may still be at work. Touched only by its own thread.
struct Renderer {
    fz_context* ctx = nullptr;
    mu::Document doc;
    int pages = 0;  // drawn from this opening of the document
    std::string open_error;
    std::vector<std::uint8_t> storage;
    std::vector<std::uint8_t> second_storage;  // the other band raster of a gray crop's drawing
    Outstanding outstanding;
};

// A renderer for each rendering thread (each with a context cloned from the job's; fewer
// when cloning fails), and one for the caller's thread, which uses the job's own context and
// document. The documents and contexts go with it, after the threads are joined.
class Renderers {
public:
    Renderers(mu::Context& context, std::size_t wanted);
    ~Renderers();
    Renderers(const Renderers&) = delete;
    Renderers& operator=(const Renderers&) = delete;

    // Rendering threads that have a context.
    std::size_t count() const { return m_threads.size(); }
    // Thread k's (k < 0: the caller's).
    Renderer& of(int k) { return k < 0 ? m_caller : m_threads[std::size_t(k)]; }
    // Thread k's copy of the document at `path`, opened on first use and opened afresh every
    // few hundred pages (its labels' guards finished first, as their lists came from it):
    // MuPDF keeps every object it has read until the document is closed, which would grow
    // with the page count. None when it cannot be opened (open_error says why).
    fz_document* document(int k, const std::string& path);

private:
    std::vector<Renderer> m_threads;
    Renderer m_caller;
};

}  // namespace velmaris::detail
