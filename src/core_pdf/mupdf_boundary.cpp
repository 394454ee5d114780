#include "mupdf_boundary.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <type_traits>

namespace velmaris::mu {

// Must run inside fz_catch. The message is copied because MuPDF's text belongs to the context and
// a later error overwrites it; snprintf cuts a long one to fit and still terminates it.
void catch_into(fz_context* ctx, Failure* f)
{
    f->failed = 1;
    f->code = fz_caught(ctx);
    const char* m = fz_caught_message(ctx);
    if (m == nullptr || *m == '\0')
        m = "MuPDF bilinmeyen bir hata bildirdi.";
    std::snprintf(f->message, sizeof f->message, "%s", m);
}

// A step of its own because an exception thrown out of an fz_try block would skip MuPDF's
// unwinding of its error stack. The second argument tells running out of memory apart from other
// failures.
[[noreturn]] void raise(const Failure& f) { throw MupdfError(f.message, f.code == FZ_ERROR_MEMORY); }

namespace {

constexpr std::size_t header_bytes = 16;  // keeps the caller's block 16-byte aligned

}  // namespace

// ---------------------------------------------------------------- context

struct Context::Shared {
    std::mutex locks[FZ_LOCK_MAX];
    // Bytes as asked for, without the 16-byte headers. Atomic because clones allocate from several
    // threads at once.
    std::atomic<std::size_t> in_use{0};
    fz_locks_context locks_ctx{};
    fz_alloc_context alloc_ctx{};
};

namespace {

// MuPDF holds its locks for a few instructions (a lookup, a count), but takes them thousands
// of times a label from every renderer: a short spin before sleeping spares most waits the
// trip through the kernel.
inline void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void lock_cb(void* user, int lock)
{
    std::mutex& m = static_cast<Context::Shared*>(user)->locks[lock];
    for (int i = 0; i < 100; ++i) {
        if (m.try_lock())
            return;
        spin_pause();
    }
    m.lock();
}
void unlock_cb(void* user, int lock) { static_cast<Context::Shared*>(user)->locks[lock].unlock(); }

void* capped_malloc(void* user, std::size_t size)
{
    auto* s = static_cast<Context::Shared*>(user);
    // Tested alone first, so that a huge size cannot wrap around in the sum below.
    if (size > Context::memory_cap)
        return nullptr;
    // Reserves before allocating, so that threads cannot pass the cap together. fetch_add gives
    // the value from before, hence the second `+ size`. With 100 bytes left, a request for 150 is
    // added, found too large, taken back and refused. MuPDF answers a nullptr by evicting from its
    // store and trying again before it reports an error.
    if (s->in_use.fetch_add(size) + size > Context::memory_cap) {
        s->in_use.fetch_sub(size);
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + header_bytes));
    if (!block) {
        s->in_use.fetch_sub(size);
        return nullptr;
    }
    // Freeing and resizing get only the pointer, so the size to give back to the counter is kept
    // in front of the block.
    std::memcpy(block, &size, sizeof size);
    return block + header_bytes;
}

void capped_free(void* user, void* ptr)
{
    if (!ptr)
        return;
    auto* s = static_cast<Context::Shared*>(user);
    unsigned char* block = static_cast<unsigned char*>(ptr) - header_bytes;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    s->in_use.fetch_sub(size);
    std::free(block);
}

// When this fails with nullptr for a non-zero size, the old block, its header and its share of the
// counter are as before, as C's realloc promises.
void* capped_realloc(void* user, void* old, std::size_t size)
{
    if (!old)
        return capped_malloc(user, size);
    if (size == 0) {
        capped_free(user, old);
        return nullptr;
    }
    auto* s = static_cast<Context::Shared*>(user);
    unsigned char* block = static_cast<unsigned char*>(old) - header_bytes;
    std::size_t old_size = 0;
    std::memcpy(&old_size, block, sizeof old_size);
    if (size > Context::memory_cap)
        return nullptr;
    // Growth is reserved before realloc and shrinkage given back only after it has succeeded: 100
    // to 160 bytes reserves 60 here, 160 to 100 returns 60 at the end.
    if (size > old_size) {
        const std::size_t grow = size - old_size;
        if (s->in_use.fetch_add(grow) + grow > Context::memory_cap) {
            s->in_use.fetch_sub(grow);
            return nullptr;
        }
    }
    auto* fresh = static_cast<unsigned char*>(std::realloc(block, size + header_bytes));
    if (!fresh) {
        if (size > old_size)
            s->in_use.fetch_sub(size - old_size);
        return nullptr;
    }
    if (size < old_size)
        s->in_use.fetch_sub(old_size - size);
    // realloc carried the old size over in the header; the next free or resize must find the new
    // one.
    std::memcpy(fresh, &size, sizeof size);
    return fresh + header_bytes;
}

thread_local ThreadErrors* t_errors = nullptr;

// MuPDF's warnings go nowhere (not to standard error, which the program does not own); its
// error reports count as damage of the page being loaded or drawn on this thread.
void warning_cb(void*, const char*) {}
void error_cb(void*, const char* message)
{
    if (t_errors)
        t_errors->add(message);
}

}  // namespace

// The pointer is per thread and there is just one, so an object must end on the thread that made
// it, and two must not overlap on one thread.
ThreadErrors::ThreadErrors() { t_errors = this; }
ThreadErrors::~ThreadErrors() { t_errors = nullptr; }

void ThreadErrors::forget_current()
{
    if (t_errors)
        t_errors->m_errors.clear();
}

void ThreadErrors::add(const char* message)
{
    try {
        // Keeps the first 16 and ignores the rest, whereas MessageCollector keeps the latest.
        if (m_errors.size() < 16)
            m_errors.emplace_back(message ? message : "");
    } catch (...) {
        // Never throw into MuPDF.
    }
}

Context::Context() : m_shared(std::make_unique<Shared>())
{
    m_shared->locks_ctx = fz_locks_context{m_shared.get(), lock_cb, unlock_cb};
    m_shared->alloc_ctx = fz_alloc_context{m_shared.get(), capped_malloc, capped_realloc, capped_free};
    m_ctx = fz_new_context(&m_shared->alloc_ctx, &m_shared->locks_ctx, store_size);
    if (!m_ctx)
        throw MupdfError("MuPDF başlatılamadı (bellek yetersiz).");
    // Not MuPDF calls that can throw: they only store the callback.
    fz_set_warning_callback(m_ctx, warning_cb, nullptr);
    fz_set_error_callback(m_ctx, error_cb, nullptr);
    // Does not throw: nullptr when it fails (then no clone can be made).
    m_source = fz_clone_context(m_ctx);
}

// m_shared and m_messages still exist while this body runs, and both are needed: flushing may
// report held-back repeats of a warning through the callback, and dropping frees through the
// allocator. Contexts from clone() use the same two, so they must be dropped before this object
// goes.
Context::~Context()
{
    if (!m_ctx)
        return;
    drop_clone(m_source);
    fz_context* ctx = m_ctx;
    fz_try(ctx) { fz_flush_warnings(ctx); }
    fz_catch(ctx) { /* nothing left to report to */ }
    fz_drop_context(ctx);
}

// Two threads must not use one context at the same time. Cloning from m_source under the mutex
// leaves m_ctx out of it, so any thread may ask. The caller gives the result back with
// drop_clone().
fz_context* Context::clone()
{
    std::lock_guard<std::mutex> lock(m_clone_mutex);
    // Does not throw: nullptr when MuPDF cannot make one.
    return m_source ? fz_clone_context(m_source) : nullptr;
}

void Context::drop_clone(fz_context* clone)
{
    if (!clone)
        return;
    fz_try(clone) { fz_flush_warnings(clone); }
    fz_catch(clone) { /* nothing */ }
    fz_drop_context(clone);
}

// ---------------------------------------------------------------- deleters

void DocumentDeleter::operator()(fz_document* doc) const
{
    // Deleters run inside destructors, so an error has to end here. Each one drops with the
    // context stored in it, which must therefore outlive the handle and not be in use on another
    // thread at that moment.
    fz_try(ctx) { fz_drop_document(ctx, doc); }
    fz_catch(ctx) { /* a drop has nothing to undo */ }
}

void PageDeleter::operator()(fz_page* page) const
{
    fz_try(ctx) { fz_drop_page(ctx, page); }
    fz_catch(ctx) { /* nothing */ }
}

void PixmapDeleter::operator()(fz_pixmap* pix) const
{
    fz_try(ctx) { fz_drop_pixmap(ctx, pix); }
    fz_catch(ctx) { /* nothing */ }
}

namespace {

void drop_buffer(fz_context* ctx, fz_buffer* buf)
{
    fz_try(ctx) { fz_drop_buffer(ctx, buf); }
    fz_catch(ctx) { /* nothing */ }
}

fz_matrix zoom_matrix(double zoom) { return fz_scale(static_cast<float>(zoom), static_cast<float>(zoom)); }

}  // namespace

// ---------------------------------------------------------------- reading

Document open_pdf(fz_context* ctx, const std::string& path)
{
    const char* cpath = path.c_str();
    pdf_document* doc = nullptr;
    Failure f{};
    // A local changed inside fz_try has no certain value after a jump unless it is marked this
    // way.
    fz_var(doc);
    fz_try(ctx) { doc = pdf_open_document(ctx, cpath); }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
    // The handle takes over the reference; `super` is the generic document inside the PDF one.
    return Document(&doc->super, DocumentDeleter{ctx});
}

bool needs_password(fz_context* ctx, fz_document* doc)
{
    int needs = 0;
    Failure f{};
    fz_var(needs);
    fz_try(ctx) { needs = fz_needs_password(ctx, doc); }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
    return needs != 0;
}

bool was_repaired(fz_document* doc)
{
    // Only PDF documents are opened here (open_pdf), and fz_document is a pdf_document's first member.
    return reinterpret_cast<pdf_document*>(doc)->repair_attempted != 0;
}

int count_pages(fz_context* ctx, fz_document* doc)
{
    int n = 0;
    Failure f{};
    fz_var(n);
    fz_try(ctx) { n = fz_count_pages(ctx, doc); }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
    return n;
}

Page load_page(fz_context* ctx, fz_document* doc, int index)
{
    fz_page* page = nullptr;
    Failure f{};
    fz_var(page);
    fz_try(ctx) { page = fz_load_page(ctx, doc, index); }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
    return Page(page, PageDeleter{ctx});
}

// Uses the same transform and rounding as render_page, so the pixmap's size is known before it is
// allocated: a page of 612 x 792 points at zoom 2 gives 1224 x 1584 pixels.
fz_irect page_pixel_box(fz_context* ctx, fz_page* page, double zoom)
{
    const fz_matrix ctm = zoom_matrix(zoom);
    fz_irect box = fz_empty_irect;
    Failure f{};
    fz_var(box);
    fz_try(ctx) { box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), ctm)); }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
    return box;
}

Pixmap render_page(fz_context* ctx, fz_page* page, double zoom, fz_cookie* cookie)
{
    const fz_matrix ctm = zoom_matrix(zoom);
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    Failure f{};
    fz_var(pix);
    fz_var(dev);
    // What fz_new_pixmap_from_page does, with a cookie.
    fz_try(ctx)
    {
        const fz_irect bbox = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), ctm));
        // No alpha channel, so a pixel is three bytes. The samples start uninitialised, and
        // filling them with 0xFF gives the white paper that the page is drawn on.
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), bbox, nullptr, 0);
        fz_clear_pixmap_with_value(ctx, pix, 0xFF);
        dev = fz_new_draw_device(ctx, ctm, pix);
        // A cookie can stop the run without raising an error, and the pixmap then comes back
        // partly drawn; the caller has to look at the cookie.
        fz_run_page(ctx, page, dev, fz_identity, cookie);
        // Closing finishes pending work and can throw, so it belongs inside the try; the drop in
        // fz_always only releases the device.
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) { fz_drop_device(ctx, dev); }
    fz_catch(ctx)
    {
        // Dropped on failure only: on success the reference passes to the returned handle.
        fz_drop_pixmap(ctx, pix);
        catch_into(ctx, &f);
    }
    if (f.failed)
        raise(f);
    return Pixmap(pix, PixmapDeleter{ctx});
}

namespace {

// Plain data in, plain data out: MuPDF may jump out of here.
double pattern_cells(fz_context* ctx, pdf_obj* resources, double area, int depth)
{
    // Estimates how many copies of a tiling pattern's cell would cover `area` and keeps the
    // largest figure among these resources, those of the patterns and those of the XObjects. Depth
    // runs from 0 to 2, which also ends the walk when resources refer back to themselves.
    double most = 0;
    pdf_obj* patterns = pdf_dict_get(ctx, resources, PDF_NAME(Pattern));
    const int n = pdf_dict_len(ctx, patterns);
    for (int i = 0; i < n; ++i) {
        pdf_obj* pat = pdf_dict_get_val(ctx, patterns, i);
        // Type 1 is a tiling pattern; type 2 is a shading and has no cell to repeat.
        if (pdf_dict_get_int(ctx, pat, PDF_NAME(PatternType)) != 1)
            continue;
        const double xs = std::fabs(pdf_dict_get_real(ctx, pat, PDF_NAME(XStep)));
        const double ys = std::fabs(pdf_dict_get_real(ctx, pat, PDF_NAME(YStep)));
        // The determinant is the factor by which the pattern's matrix scales areas. Without a
        // six-number Matrix the steps count as they stand.
        double det = 1;
        pdf_obj* m = pdf_dict_get(ctx, pat, PDF_NAME(Matrix));
        if (pdf_array_len(ctx, m) == 6)
            det = std::fabs(pdf_array_get_real(ctx, m, 0) * pdf_array_get_real(ctx, m, 3) -
                            pdf_array_get_real(ctx, m, 1) * pdf_array_get_real(ctx, m, 2));
        const double cell = xs * ys * det;
        // Steps of 10 x 10 under a matrix that halves both axes give 10 * 10 * 0.25 = 25, so a
        // page of 612 x 792 takes about 19388 cells. A step of zero, which is also how a missing
        // one reads, gives 1e300 in place of a division by zero.
        most = std::max(most, cell > 0 ? area / cell : 1e300);
        if (depth < 2)
            most = std::max(most, pattern_cells(ctx, pdf_dict_get(ctx, pat, PDF_NAME(Resources)), area, depth + 1));
    }
    if (depth < 2) {
        pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
        const int k = pdf_dict_len(ctx, xobjects);
        for (int i = 0; i < k; ++i)
            most = std::max(most, pattern_cells(ctx, pdf_dict_get(ctx, pdf_dict_get_val(ctx, xobjects, i),
                                                                  PDF_NAME(Resources)),
                                                area, depth + 1));
    }
    return most;
}

}  // namespace

double tiling_cells(fz_context* ctx, fz_page* page)
{
    double cells = 0;
    Failure f{};
    fz_var(cells);
    fz_try(ctx)
    {
        // Only PDF pages are loaded here; fz_page is a pdf_page's first member.
        pdf_obj* obj = reinterpret_cast<pdf_page*>(page)->obj;
        const fz_rect box = fz_bound_page(ctx, page);
        // In page units, not pixels, so the result does not depend on the zoom.
        const double area = double(box.x1 - box.x0) * double(box.y1 - box.y0);
        // A page may take its Resources from a parent node of the page tree, hence the inheritable
        // lookup.
        cells = pattern_cells(ctx, pdf_dict_get_inheritable(ctx, obj, PDF_NAME(Resources)), area, 0);
    }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
    return cells;
}

void empty_store(fz_context* ctx)
{
    // Not fz_empty_store: it evicts what the other rendering threads hold as well, and an
    // item one of them is storing at that moment (found and linked by a third meanwhile) is
    // freed while it is still being stored, which corrupts the shared store and the heap.
    // Shrinking to nothing evicts only the items the store alone holds.
    fz_try(ctx) { fz_shrink_store(ctx, 0); }
    fz_catch(ctx) { /* nothing was dropped; nothing to undo */ }
}

void forget_loaded_objects(fz_context* ctx, fz_document* doc)
{
    pdf_document* pdf = pdf_specifics(ctx, doc);
    if (!pdf)
        return;
    // The document stays open: an object dropped here is parsed from the file again when it is
    // next needed.
    fz_try(ctx) { pdf_clear_xref(ctx, pdf); }
    fz_catch(ctx) { /* what could not be dropped stays cached */ }
}

void DisplayListDeleter::operator()(fz_display_list* list) const
{
    fz_try(ctx) { fz_drop_display_list(ctx, list); }
    fz_catch(ctx) { /* dropping does not fail */ }
}

// Records the page unscaled, so one list serves any zoom, which page_content and render_area take
// as an argument of their own.
DisplayList page_display_list(fz_context* ctx, fz_page* page)
{
    fz_display_list* list = nullptr;
    Failure f{};
    fz_var(list);
    fz_try(ctx) { list = fz_new_display_list_from_page(ctx, page); }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
    return DisplayList(list, DisplayListDeleter{ctx});
}

namespace {

// A device that draws nothing and notes what it is shown.
constexpr int probe_slots = 512;

// A device that draws nothing and notes what it is shown: the kinds of content that are
// drawn differently for part of the page, and where the objects lie whose pixels depend
// on the drawn area unless it holds them whole.
struct ContentProbe {
    fz_device super;
    float zoom;
    int groups, shadings, patterns, count;
    fz_rect objects[probe_slots];
    double image_bytes[probe_slots];
    // Something is painted that a gray drawing could give otherwise than RGB made gray.
    int not_gray;
    fz_default_colorspaces* defaults;  // the page's, as the draw device is given them
    // The last colour judged, with its verdict: a page paints most of its objects alike.
    fz_colorspace* last_space;
    float last_colour[FZ_MAX_COLORS];
    fz_color_params last_params;
    int last_exact;
};

void probe_drop(fz_context* ctx, fz_device* dev)
{
    auto* probe = reinterpret_cast<ContentProbe*>(dev);
    fz_drop_default_colorspaces(ctx, probe->defaults);
    probe->defaults = nullptr;
}

void probe_defaults(fz_context* ctx, fz_device* dev, fz_default_colorspaces* defaults)
{
    auto* probe = reinterpret_cast<ContentProbe*>(dev);
    fz_drop_default_colorspaces(ctx, probe->defaults);
    probe->defaults = fz_keep_default_colorspaces(ctx, defaults);
}

// The space the draw device paints a colour of `cs` from: the page's default for a device space.
fz_colorspace* drawn_space(fz_context* ctx, const fz_default_colorspaces* defaults, fz_colorspace* cs)
{
    if (!defaults)
        return cs;
    if (cs == fz_device_gray(ctx))
        return fz_default_gray(ctx, defaults);
    if (cs == fz_device_rgb(ctx))
        return fz_default_rgb(ctx, defaults);
    if (cs == fz_device_cmyk(ctx))
        return fz_default_cmyk(ctx, defaults);
    return cs;
}

// The byte the draw device paints for a converted component (it truncates).
int painted_byte(float v) { return v >= 0.0f && v <= 1.0f ? int(static_cast<unsigned char>(v * 255)) : -1; }

// Whether the draw device paints this colour into a gray pixmap as the very byte that each of
// its three bytes in an RGB pixmap is: converted the way it converts it.
int colour_gray_exact(fz_context* ctx, ContentProbe* probe, fz_colorspace* cs, const float* colour,
                      fz_color_params params)
{
    if (!cs || !colour)
        return 0;
    const int n = fz_colorspace_n(ctx, cs);
    if (n < 1 || n > FZ_MAX_COLORS)
        return 0;
    if (probe->last_space == cs && std::memcmp(probe->last_colour, colour, sizeof(float) * std::size_t(n)) == 0 &&
        std::memcmp(&probe->last_params, &params, sizeof params) == 0)
        return probe->last_exact;
    fz_colorspace* space = drawn_space(ctx, probe->defaults, cs);
    float gray[FZ_MAX_COLORS] = {};
    float rgb[FZ_MAX_COLORS] = {};
    fz_convert_color(ctx, space, colour, fz_device_gray(ctx), gray, nullptr, params);
    fz_convert_color(ctx, space, colour, fz_device_rgb(ctx), rgb, nullptr, params);
    const int g = painted_byte(gray[0]);
    const int exact = g >= 0 && painted_byte(rgb[0]) == g && painted_byte(rgb[1]) == g && painted_byte(rgb[2]) == g;
    probe->last_space = cs;
    std::memcpy(probe->last_colour, colour, sizeof(float) * std::size_t(n));
    probe->last_params = params;
    probe->last_exact = exact;
    return exact;
}

void probe_colour(fz_context* ctx, fz_device* dev, fz_colorspace* cs, const float* colour, fz_color_params params)
{
    auto* probe = reinterpret_cast<ContentProbe*>(dev);
    if (!probe->not_gray && !colour_gray_exact(ctx, probe, cs, colour, params))
        probe->not_gray = 1;
}

// A Type 3 glyph is drawn by its own content, which may paint anything.
int type3_text(fz_context* ctx, const fz_text* text)
{
    for (const fz_text_span* span = text->head; span; span = span->next)
        if (fz_font_t3_procs(ctx, span->font))
            return 1;
    return 0;
}

void probe_not_gray(fz_device* dev) { reinterpret_cast<ContentProbe*>(dev)->not_gray = 1; }

// Areas are in page units, as page_content runs the list with the identity matrix.
void probe_whole(fz_device* dev, fz_rect area, const fz_image* image = nullptr)
{
    auto* probe = reinterpret_cast<ContentProbe*>(dev);
    if (probe->count < probe_slots) {
        probe->objects[probe->count] = area;
        // The decoded size at one byte per component: 2000 x 1000 pixels with 3 components give
        // 6000000. An image with no colour components, such as a mask, counts as having one.
        // Multiplying as double keeps large images from overflowing an int.
        probe->image_bytes[probe->count] = image ? double(image->w) * image->h * std::max<int>(1, image->n) : 0.0;
    }
    ++probe->count;
}

// Whether a path's edges are all horizontal or vertical once transformed: the rasterizer
// cuts a slanted or curved edge at the drawn area's border into a new edge of its own,
// whose pixels then differ slightly; a vertical edge is cut at the same x.
struct EdgeWalk {
    fz_matrix ctm;
    // `start` is kept for closepath, whose closing edge may itself be slanted.
    fz_point current, start;
    int slanted;
};

void walk_moveto(fz_context*, void* arg, float x, float y)
{
    auto* w = static_cast<EdgeWalk*>(arg);
    w->current = w->start = fz_transform_point_xy(x, y, w->ctm);
}
void walk_line_to_point(EdgeWalk* w, fz_point p)
{
    // Compared exactly, after the transform: from (10, 10) to (10, 50) is upright, to (12, 50) is
    // slanted. An edge of no length passes as straight.
    if (p.x != w->current.x && p.y != w->current.y)
        w->slanted = 1;
    w->current = p;
}
void walk_lineto(fz_context*, void* arg, float x, float y)
{
    auto* w = static_cast<EdgeWalk*>(arg);
    walk_line_to_point(w, fz_transform_point_xy(x, y, w->ctm));
}
void walk_curveto(fz_context*, void* arg, float, float, float, float, float, float)
{
    // The current point is left behind here, which does no harm: nothing sets `slanted` back to 0,
    // so later edges cannot change the answer.
    static_cast<EdgeWalk*>(arg)->slanted = 1;
}
void walk_closepath(fz_context*, void* arg)
{
    auto* w = static_cast<EdgeWalk*>(arg);
    walk_line_to_point(w, w->start);
}
void walk_quadto(fz_context*, void* arg, float, float, float, float) { static_cast<EdgeWalk*>(arg)->slanted = 1; }
void walk_curvetovy(fz_context*, void* arg, float, float, float, float)
{
    static_cast<EdgeWalk*>(arg)->slanted = 1;
}
void walk_rectto(fz_context*, void* arg, float x1, float y1, float x2, float y2)
{
    auto* w = static_cast<EdgeWalk*>(arg);
    // Scaling, mirroring and quarter turns keep a rectangle's edges upright; other rotations and
    // skews do not. One corner is enough afterwards, since the path ends where it began.
    if (!fz_is_rectilinear(w->ctm))
        w->slanted = 1;
    w->current = w->start = fz_transform_point_xy(x1, y1, w->ctm);
    (void)x2;
    (void)y2;
}

int slanted_path(fz_context* ctx, const fz_path* path, fz_matrix ctm)
{
    fz_path_walker walker{};
    walker.moveto = walk_moveto;
    walker.lineto = walk_lineto;
    walker.curveto = walk_curveto;
    walker.closepath = walk_closepath;
    walker.quadto = walk_quadto;
    walker.curvetov = walk_curvetovy;
    walker.curvetoy = walk_curvetovy;
    walker.rectto = walk_rectto;
    EdgeWalk w{};
    w.ctm = ctm;
    fz_walk_path(ctx, path, &walker, &w);
    return w.slanted;
}

// Round or triangular caps and round or bevelled joins make slanted edges of their own.
int slanted_stroke(const fz_stroke_state* stroke)
{
    // Butt and square caps and mitred joins add no slant of their own, so for those the answer is
    // left to slanted_path().
    auto round_cap = [](fz_linecap c) { return c == FZ_LINECAP_ROUND || c == FZ_LINECAP_TRIANGLE; };
    return round_cap(stroke->start_cap) || round_cap(stroke->dash_cap) || round_cap(stroke->end_cap) ||
           stroke->linejoin == FZ_LINEJOIN_ROUND || stroke->linejoin == FZ_LINEJOIN_BEVEL;
}

void probe_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace* cs,
                     const float* colour, float, fz_color_params params)
{
    probe_colour(ctx, dev, cs, colour, params);
    if (slanted_path(ctx, path, ctm))
        probe_whole(dev, fz_bound_path(ctx, path, nullptr, ctm));
}
void probe_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_colorspace* cs, const float* colour, float, fz_color_params params)
{
    probe_colour(ctx, dev, cs, colour, params);
    if (slanted_stroke(stroke) || slanted_path(ctx, path, ctm))
        probe_whole(dev, fz_bound_path(ctx, path, stroke, ctm));
}
void probe_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_rect)
{
    if (slanted_path(ctx, path, ctm))
        probe_whole(dev, fz_bound_path(ctx, path, nullptr, ctm));
}
void probe_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                            fz_matrix ctm, fz_rect)
{
    if (slanted_stroke(stroke) || slanted_path(ctx, path, ctm))
        probe_whole(dev, fz_bound_path(ctx, path, stroke, ctm));
}

// Glyphs come from the glyph cache, placed whole, unless they are too large for it or
// drawn by a Type 3 procedure; those are drawn as paths or clipped to the area.
int text_drawn_as_paths(fz_context* ctx, const fz_text* text, fz_matrix ctm, float zoom)
{
    for (const fz_text_span* span = text->head; span; span = span->next) {
        if (fz_font_t3_procs(ctx, span->font))
            return 1;
        if (fz_matrix_expansion(fz_concat(span->trm, ctm)) * zoom > 96.0f)
            return 1;
    }
    return 0;
}
void probe_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm)
{
    if (type3_text(ctx, text))
        probe_not_gray(dev);
    if (text_drawn_as_paths(ctx, text, ctm, reinterpret_cast<ContentProbe*>(dev)->zoom))
        probe_whole(dev, fz_bound_text(ctx, text, nullptr, ctm));
}
void probe_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                     const float* colour, float, fz_color_params params)
{
    probe_colour(ctx, dev, cs, colour, params);
    probe_text(ctx, dev, text, ctm);
}
void probe_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect)
{
    probe_text(ctx, dev, text, ctm);
}
void probe_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_colorspace* cs, const float* colour, float, fz_color_params params)
{
    probe_colour(ctx, dev, cs, colour, params);
    if (type3_text(ctx, text))
        probe_not_gray(dev);
    probe_whole(dev, fz_bound_text(ctx, text, stroke, ctm));
}
void probe_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                            fz_matrix ctm, fz_rect)
{
    if (type3_text(ctx, text))
        probe_not_gray(dev);
    probe_whole(dev, fz_bound_text(ctx, text, stroke, ctm));
}

void probe_group(fz_context*, fz_device* dev, fz_rect, fz_colorspace*, int, int, int, float)
{
    reinterpret_cast<ContentProbe*>(dev)->groups = 1;
    probe_not_gray(dev);
}
void probe_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params)
{
    reinterpret_cast<ContentProbe*>(dev)->groups = 1;
    probe_not_gray(dev);
}
void probe_shade(fz_context*, fz_device* dev, fz_shade*, fz_matrix, float, fz_color_params)
{
    reinterpret_cast<ContentProbe*>(dev)->shadings = 1;
    probe_not_gray(dev);
}
// An image is decoded and scaled for the part of it that is drawn. Its pixels are converted
// to the raster's space one by one (gray to RGB and RGB to gray by rules of their own).
void probe_image(fz_context*, fz_device* dev, fz_image* image, fz_matrix ctm, float, fz_color_params)
{
    probe_whole(dev, fz_transform_rect(fz_unit_rect, ctm), image);
    probe_not_gray(dev);
}
void probe_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                      const float* colour, float, fz_color_params params)
{
    probe_colour(ctx, dev, cs, colour, params);
    probe_whole(dev, fz_transform_rect(fz_unit_rect, ctm), image);
}
void probe_clip_image_mask(fz_context*, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect)
{
    probe_whole(dev, fz_transform_rect(fz_unit_rect, ctm), image);
}
int probe_tile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int)
{
    reinterpret_cast<ContentProbe*>(dev)->patterns = 1;
    probe_not_gray(dev);
    return 0;
}

// Asked of the page because the display list does not tell annotations from page content. MuPDF
// lists form widgets apart from the other annotations, so both are checked.
int has_annotations(fz_context* ctx, fz_page* page)
{
    int any = 0;
    Failure f{};
    fz_var(any);
    fz_try(ctx)
    {
        pdf_page* pp = pdf_page_from_fz_page(ctx, page);
        any = pp && (pdf_first_annot(ctx, pp) || pdf_first_widget(ctx, pp));
    }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
    return any;
}

}  // namespace

PageContent page_content(fz_context* ctx, fz_page* page, fz_display_list* list, double zoom)
{
    PageContent c;
    c.annotations = has_annotations(ctx, page) != 0;
    ContentProbe* probe = nullptr;
    int groups = 0, shadings = 0, patterns = 0, count = 0, not_gray = 1;
    static_assert(std::is_trivially_copyable_v<fz_rect>);
    // Made before the try, so no jump of MuPDF's passes their construction.
    std::vector<fz_rect> objects(probe_slots);
    std::vector<double> image_bytes(probe_slots);
    fz_rect* out = objects.data();
    double* out_bytes = image_bytes.data();
    Failure f{};
    fz_var(probe);
    fz_var(groups);
    fz_var(shadings);
    fz_var(patterns);
    fz_var(count);
    fz_var(not_gray);
    fz_try(ctx)
    {
        probe = fz_new_derived_device(ctx, ContentProbe);
        probe->zoom = static_cast<float>(zoom);
        probe->super.drop_device = probe_drop;
        probe->super.set_default_colorspaces = probe_defaults;
        probe->super.fill_path = probe_fill_path;
        probe->super.stroke_path = probe_stroke_path;
        probe->super.clip_path = probe_clip_path;
        probe->super.clip_stroke_path = probe_clip_stroke_path;
        probe->super.fill_text = probe_fill_text;
        probe->super.stroke_text = probe_stroke_text;
        probe->super.clip_text = probe_clip_text;
        probe->super.clip_stroke_text = probe_clip_stroke_text;
        probe->super.begin_group = probe_group;
        probe->super.begin_mask = probe_mask;
        probe->super.fill_shade = probe_shade;
        probe->super.fill_image = probe_image;
        probe->super.fill_image_mask = probe_image_mask;
        probe->super.clip_image_mask = probe_clip_image_mask;
        probe->super.begin_tile = probe_tile;
        fz_run_display_list(ctx, list, &probe->super, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, &probe->super);
        groups = probe->groups;
        shadings = probe->shadings;
        patterns = probe->patterns;
        count = probe->count;
        not_gray = probe->not_gray;
        std::memcpy(out, probe->objects, sizeof probe->objects);
        std::memcpy(out_bytes, probe->image_bytes, sizeof probe->image_bytes);
    }
    fz_always(ctx) { fz_drop_device(ctx, probe ? &probe->super : nullptr); }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
    c.groups = groups != 0;
    c.shadings = shadings != 0;
    c.patterns = patterns != 0;
    c.too_many_objects = count > probe_slots;
    c.gray_exact = not_gray == 0;
    objects.resize(static_cast<std::size_t>(std::min(count, probe_slots)));
    image_bytes.resize(objects.size());
    c.whole_objects = std::move(objects);
    c.image_bytes = std::move(image_bytes);
    return c;
}

namespace {

// Draws the list through ctm into the caller's rows for the device pixels of area; the list
// skips what lies outside them.
void render_into(fz_context* ctx, fz_display_list* list, fz_matrix ctm, fz_irect area, unsigned char* rgb,
                 fz_cookie* cookie, int gray = 0)
{
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    Failure f{};
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx)
    {
        pix = fz_new_pixmap_with_bbox_and_data(ctx, gray ? fz_device_gray(ctx) : fz_device_rgb(ctx), area, nullptr, 0,
                                               rgb);
        fz_clear_pixmap_with_value(ctx, pix, 0xFF);
        // The device carries the transform and the list runs untransformed, as for the whole page.
        dev = fz_new_draw_device(ctx, ctm, pix);
        const fz_rect scissor = fz_transform_rect(fz_rect_from_irect(area), fz_invert_matrix(ctm));
        fz_run_display_list(ctx, list, dev, fz_identity, scissor, cookie);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
}

}  // namespace

void render_area(fz_context* ctx, fz_display_list* list, double zoom, fz_irect area, unsigned char* rgb,
                 fz_cookie* cookie, bool gray)
{
    render_into(ctx, list, zoom_matrix(zoom), area, rgb, cookie, gray ? 1 : 0);
}

void render_transformed(fz_context* ctx, fz_display_list* list, fz_matrix ctm, int width, int height,
                        unsigned char* rgb, fz_cookie* cookie)
{
    render_into(ctx, list, ctm, fz_irect{0, 0, width, height}, rgb, cookie);
}

namespace {

// Data pointer and size of a buffer MuPDF made.
void buffer_view(fz_context* ctx, fz_buffer* buf, unsigned char** data, std::size_t* size)
{
    Failure f{};
    fz_try(ctx) { *size = fz_buffer_storage(ctx, buf, data); }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
}

// The caller owns the returned buffer and must give it to drop_buffer().
fz_buffer* pixmap_png(fz_context* ctx, fz_pixmap* pix)
{
    fz_buffer* buf = nullptr;
    Failure f{};
    fz_var(buf);
    fz_try(ctx) { buf = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params); }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
    return buf;
}

}  // namespace

std::vector<std::uint8_t> render_page_png(fz_context* ctx, fz_page* page, double zoom, fz_cookie* cookie)
{
    Pixmap pix = render_page(ctx, page, zoom, cookie);
    fz_buffer* buf = pixmap_png(ctx, pix.get());
    unsigned char* data = nullptr;
    std::size_t size = 0;
    // `buf` has no owning handle, so it is dropped by hand on both ways out: after a MuPDF error
    // and when the copy below cannot be allocated.
    try {
        buffer_view(ctx, buf, &data, &size);
        // `data` points into the buffer, so the bytes are copied before it is dropped.
        std::vector<std::uint8_t> bytes(data, data + size);
        drop_buffer(ctx, buf);
        return bytes;
    } catch (...) {
        drop_buffer(ctx, buf);
        throw;
    }
}

// ---------------------------------------------------------------- text

fz_rect page_bounds(fz_context* ctx, fz_page* page)
{
    fz_rect box = fz_empty_rect;
    Failure f{};
    fz_var(box);
    fz_try(ctx) { box = fz_bound_page(ctx, page); }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
    return box;
}

namespace {

fz_buffer* stext_buffer(fz_context* ctx, fz_page* page, fz_cookie* cookie)
{
    fz_stext_page* text = nullptr;
    fz_device* dev = nullptr;
    fz_buffer* buf = nullptr;
    Failure f{};
    fz_var(text);
    fz_var(dev);
    fz_var(buf);
    fz_try(ctx)
    {
        fz_stext_options opts;
        memset(&opts, 0, sizeof opts);
        text = fz_new_stext_page(ctx, fz_bound_page(ctx, page));
        dev = fz_new_stext_device(ctx, text, &opts);
        fz_run_page(ctx, page, dev, fz_identity, cookie);
        fz_close_device(ctx, dev);
        buf = fz_new_buffer_from_stext_page(ctx, text);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_stext_page(ctx, text);
    }
    fz_catch(ctx)
    {
        fz_drop_buffer(ctx, buf);
        buf = nullptr;
        catch_into(ctx, &f);
    }
    if (f.failed)
        raise(f);
    return buf;
}

}  // namespace

std::string page_text(fz_context* ctx, fz_page* page, fz_cookie* cookie)
{
    fz_buffer* buf = stext_buffer(ctx, page, cookie);
    unsigned char* data = nullptr;
    std::size_t size = 0;
    try {
        buffer_view(ctx, buf, &data, &size);
        std::string text(reinterpret_cast<const char*>(data), size);
        drop_buffer(ctx, buf);
        return text;
    } catch (...) {
        drop_buffer(ctx, buf);
        throw;
    }
}

// ---------------------------------------------------------------- writing

}  // namespace velmaris::mu
