#pragma once

// The only place that calls MuPDF. Every call runs inside fz_try in a small function whose
// frame holds nothing with a destructor; a MuPDF error is copied out and thrown as
// MupdfError after the try/catch has been left, so C++ unwinding never crosses MuPDF's
// setjmp frames and MuPDF's error stack stays balanced. Internal to core_pdf.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace velmaris::mu {

// A MuPDF failure, carrying MuPDF's own message (never empty).
class MupdfError : public std::runtime_error {
public:
    explicit MupdfError(const std::string& message, bool out_of_memory = false)
        : std::runtime_error(message), m_out_of_memory(out_of_memory)
    {
    }
    // MuPDF could not get memory (its allocation cap or the system's).
    bool out_of_memory() const { return m_out_of_memory; }

private:
    bool m_out_of_memory;
};

// The errors MuPDF reports on this thread while it lives (errors it recovered from while
// loading or drawing a page, which leave the page incomplete). Not nested.
class ThreadErrors {
public:
    ThreadErrors();
    ~ThreadErrors();
    ThreadErrors(const ThreadErrors&) = delete;
    ThreadErrors& operator=(const ThreadErrors&) = delete;
    const std::vector<std::string>& errors() const { return m_errors; }
    void add(const char* message);
    // Drops what this thread's collector holds so far.
    static void forget_current();

private:
    std::vector<std::string> m_errors;
};

// One job's MuPDF context: locks for worker clones, an allocator that refuses to grow
// past a cap (a hostile file must fail, not exhaust the machine), a bounded store, and
// MuPDF's messages kept off standard error. Clones share all of it.
class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    fz_context* get() const { return m_ctx; }
    // A context for another thread; nullptr when MuPDF cannot make one. Drop with drop_clone.
    fz_context* clone();
    static void drop_clone(fz_context* clone);

    // Bytes MuPDF may hold at once through one context and its clones: room for the
    // largest page raster (200 million pixels, 600 MB) but not for a decompression bomb
    // (a JBIG2 stream that claims a 100000 x 100000 page, 1.2 GB, fails and is skipped).
    static constexpr std::size_t memory_cap = std::size_t(1) << 30;
    // Decoded images and fonts kept for reuse from page to page. Small: it sits beside the
    // page rasters in flight (three A4 pages at 600 dpi), and whole-page renders gain
    // little from it.
    static constexpr std::size_t store_size = std::size_t(32) << 20;

    struct Shared;  // locks and allocator accounting (mupdf_boundary.cpp)

private:
    std::unique_ptr<Shared> m_shared;
    fz_context* m_ctx = nullptr;
    // Clones are made from a context of their own that no thread works with, one at a time,
    // so any thread may ask for one while the others work.
    std::mutex m_clone_mutex;
    fz_context* m_source = nullptr;
};

// Owning handles; their destructors release through the boundary.
struct DocumentDeleter { fz_context* ctx; void operator()(fz_document* doc) const; };
struct PageDeleter { fz_context* ctx; void operator()(fz_page* page) const; };
struct PixmapDeleter { fz_context* ctx; void operator()(fz_pixmap* pix) const; };
using Document = std::unique_ptr<fz_document, DocumentDeleter>;
using Page = std::unique_ptr<fz_page, PageDeleter>;
using Pixmap = std::unique_ptr<fz_pixmap, PixmapDeleter>;
struct DisplayListDeleter { fz_context* ctx; void operator()(fz_display_list* list) const; };
using DisplayList = std::unique_ptr<fz_display_list, DisplayListDeleter>;


// ---- reading ----
Document open_pdf(fz_context* ctx, const std::string& path);
bool needs_password(fz_context* ctx, fz_document* doc);
// MuPDF had to rebuild the file's structure (a damaged or cut file), at opening or later.
bool was_repaired(fz_document* doc);
int count_pages(fz_context* ctx, fz_document* doc);
Page load_page(fz_context* ctx, fz_document* doc, int index);
// The pixel box MuPDF gives the whole page at this zoom (fz_round_rect of the
// transformed page bounds); /Rotate is already applied.
fz_irect page_pixel_box(fz_context* ctx, fz_page* page, double zoom);
// Whole page, RGB without alpha, as MuPDF renders it (fz_new_pixmap_from_page). Another
// thread may stop it through the cookie (may be null); the caller checks cookie->abort.
Pixmap render_page(fz_context* ctx, fz_page* page, double zoom, fz_cookie* cookie = nullptr);
// How many cells the page's tiling patterns would draw over the whole page at most (its own
// and those of its form XObjects). MuPDF repeats a cell without looking at the cookie, so
// a pattern with a tiny step can keep a render busy for hours.
double tiling_cells(fz_context* ctx, fz_page* page);
// Drops what the context's store keeps for reuse (decoded images, fonts) that is not in use.
void empty_store(fz_context* ctx);
// Drops the objects a PDF document has read and cached that nothing else holds; MuPDF reads
// them again when they are wanted. Without it the document holds every page it has loaded.
void forget_loaded_objects(fz_context* ctx, fz_document* doc);
// The page recorded once (contents, annotations, widgets), for rendering it area by area;
// a list may be run by several threads at once.
DisplayList page_display_list(fz_context* ctx, fz_page* page);
// What a page holds that makes MuPDF draw an area of it differently from the same part of
// the whole page. Groups, soft masks, shadings and tiled patterns are drawn for their
// clipped extent. Images (decoded and scaled for the part drawn), slanted or curved path
// edges (cut anew at the area's border) and glyphs drawn as paths are drawn alike only
// when the area holds them whole: where they lie is kept, in page space.
struct PageContent {
    bool annotations = false;  // annotations or form fields
    bool groups = false;       // transparency groups or soft masks
    bool shadings = false;
    bool patterns = false;     // tiled patterns
    std::vector<fz_rect> whole_objects;
    std::vector<double> image_bytes;  // for each: the bytes of the image decoded, 0 for others
    bool too_many_objects = false;  // more than the probe keeps
    // Drawn into one gray channel, the page gives exactly what cv::COLOR_RGB2GRAY makes of its
    // RGB drawing: it paints only paths, glyphs of ordinary fonts and image masks (clipped or
    // not), each in a colour that MuPDF turns into one gray byte equal to all three of its
    // RGB bytes. Painting a neutral colour is the same blend in every channel.
    bool gray_exact = false;
};
PageContent page_content(fz_context* ctx, fz_page* page, fz_display_list* list, double zoom);
// Pixel area `area` (the page's pixel coordinates at this zoom) of the list, RGB without
// alpha on white, into `rgb` (area width * 3 bytes a row, rows packed), drawn as
// render_page draws the whole page; with `gray`, one gray byte a pixel instead (area width
// bytes a row), which is that drawing made gray only where PageContent::gray_exact says so.
// Another thread may stop it through the cookie (may be null), as for render_page.
void render_area(fz_context* ctx, fz_display_list* list, double zoom, fz_irect area, unsigned char* rgb,
                 fz_cookie* cookie = nullptr, bool gray = false);
// `width` x `height` pixels of the list drawn through `ctm` (page space to those pixels,
// which may scale across and down differently), RGB without alpha on white, into `rgb`
// (width * 3 bytes a row, rows packed): a label drawn straight at a printer's pixels.
void render_transformed(fz_context* ctx, fz_display_list* list, fz_matrix ctm, int width, int height,
                        unsigned char* rgb, fz_cookie* cookie = nullptr);
// The template manager's sample: first page at `dpi`, PNG-encoded.
std::vector<std::uint8_t> render_page_png(fz_context* ctx, fz_page* page, double zoom, fz_cookie* cookie = nullptr);

// ---- text
// The page's box in points as shown (/Rotate applied).
fz_rect page_bounds(fz_context* ctx, fz_page* page);
// The page's text as MuPDF extracts it, UTF-8, a line break after each line; empty for a page
// without text. Another thread may stop it through the cookie, as for render_page.
std::string page_text(fz_context* ctx, fz_page* page, fz_cookie* cookie = nullptr);

// ---- for code that makes MuPDF calls of its own (the test fixtures) ----
// What a fz_catch leaves behind: plain data only, so nothing needs destroying when MuPDF
// jumps. fz_caught() may be 0 for a real failure, hence the explicit flag. Use:
//     Failure f{}; fz_try(ctx) { ... } fz_catch(ctx) { catch_into(ctx, &f); } if (f.failed) raise(f);
struct Failure {
    int failed;
    int code;
    char message[1024];
};
void catch_into(fz_context* ctx, Failure* f);
[[noreturn]] void raise(const Failure& f);

}  // namespace velmaris::mu
