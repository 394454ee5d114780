#include "page_engine.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <system_error>

#include <opencv2/imgproc.hpp>

#include "core_barcode/barcode_guard.h"
#include "core_pdf/pdf_processor.h"
#include "core_types/utf8_path.h"
#include "engine_parts.h"
#include "enhancement.h"
#include "label_finisher.h"
#include "pdf_failure.h"
#include "pdf_messages.h"
#include "png_data.h"
#include "buffer_pool.h"
#include "worker_pool.h"

namespace velmaris::detail {

bool needs_whole_page(const mu::PageContent& content)
{
    return content.annotations || content.groups || content.shadings || content.patterns || content.too_many_objects;
}

namespace {

using EntryPtr = std::shared_ptr<LabelSet::Entry>;

int largest_width(const std::vector<cv::Rect>& boxes)
{
    int w = 0;
    for (const cv::Rect& b : boxes)
        w = std::max(w, b.width);
    return w;
}

// An object that is drawn whole within any area that touches it, in page pixels, with the
// bytes of its decoded image (0 for other objects).
struct WholeObject {
    cv::Rect box;
    std::size_t image_bytes = 0;
};

// Where the labels of a page are drawn from: the page's display list, with the objects that
// must lie whole in every area drawn.
struct PageList {
    int index = 0;  // the page's, from 0
    fz_display_list* list = nullptr;
    fz_irect page_box{};
    const std::vector<WholeObject>* objects = nullptr;
};

// A label is finished in pieces of about this many pixels, at most this many at once.
constexpr int finish_piece_pixels = 2'000'000;
constexpr int max_finish_pieces = 6;

// Labels whose codes are read at once (each reading holds some megabytes of its own).
constexpr int reading_slots = 2;
struct ReadSlot {
    explicit ReadSlot(std::counting_semaphore<>& s) : slots(s) { slots.acquire(); }
    ~ReadSlot() { slots.release(); }
    ReadSlot(const ReadSlot&) = delete;
    ReadSlot& operator=(const ReadSlot&) = delete;
    std::counting_semaphore<>& slots;
};

// One page's work: its labels, filled in by the worker that renders the page.
struct PageWork {
    int index = 0;
    std::vector<cv::Rect> boxes;  // empty rect: this rectangle is not cut
    std::vector<EntryPtr> labels;
    // The page's renderer and each of its labels still at work (guarded by the engine's mutex);
    // the page is done when none is left.
    int pending = 1;
    bool done = false;  // guarded by the engine's mutex
};

// The finishing and guard of one label, run by whichever comes first: a spare thread of the
// pool or the page's own thread once its other labels are cut (or when it needs the bytes
// the label holds). The page waits for it before its raster or list goes; a queued copy
// that comes too late finds it taken and does nothing.
struct GuardJob {
    std::atomic<bool> taken{false};
    std::function<void()> run;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    GuardOutcome outcome = GuardOutcome::no_code;
    std::string error;

    void run_if_free()
    {
        if (taken.exchange(true))
            return;
        run();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cv.notify_all();
    }
    void finish()
    {
        run_if_free();
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return done; });
        run = nullptr;
    }
    bool finished()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
};

// A page's display list shared by the labels drawn from it: their guards may redraw parts
// of it after the page's renderer has gone on to the next page.
struct SharedList {
    SharedList(mu::Context& owner, mu::DisplayList l) : owner(owner), list(std::move(l)) {}
    ~SharedList()
    {
        // The last holder may be any thread: the list goes with a context of its own.
        fz_context* ctx = owner.clone();
        if (!ctx) {
            (void)list.release();  // kept rather than dropped through a context in use elsewhere
            return;
        }
        list.get_deleter().ctx = ctx;
        list.reset();
        mu::Context::drop_clone(ctx);
    }
    SharedList(const SharedList&) = delete;
    SharedList& operator=(const SharedList&) = delete;

    mu::Context& owner;
    mu::DisplayList list;
    std::vector<WholeObject> objects;
    PageList from;
};

// Label buffers kept for the next label, beside the budget: a label or two of them.
std::size_t pooled_bytes(std::size_t memory_budget) { return memory_budget / 16; }

// How much smaller the guard's search copy is than the crop (0: no guard, no copy).
int search_reduce(const EngineOptions& o) { return o.guard ? GuardOptions{}.reduce : 0; }

// Labels of a fixed threshold are kept gray while drawn and finished as packed bits.
bool gray_labels(const EngineOptions& o) { return o.enable_threshold && o.threshold_val > 0; }

// The budget bytes of one label drawn from the page's list, the one estimate of them: its
// plain crop (gray for a fixed threshold; a label finished as it is drawn holds a band of
// gray rows instead), what is finished from it and the guard's copies, all held until its
// guard is done, and a plain band's drawing, held only while it is drawn (an area grown
// around an image holds the rest only while that area is drawn).
struct LabelCost {
    std::size_t crop = 0, finished = 0, guard = 0, drawing = 0;
    std::size_t held() const { return crop + finished + guard; }
    std::size_t total() const { return held() + drawing; }
};

LabelCost label_cost(const cv::Rect& box, const EngineOptions& o, bool streamed)
{
    const std::size_t area = std::size_t(box.area());
    const bool gray = gray_labels(o);
    LabelCost c;
    c.finished = gray ? png::bilevel_row_bytes(box.width) * std::size_t(box.height)
                      : (o.enable_threshold ? 2 * area : 9 * area);
    // The guard's search copy is a ninth of the crop, and as much for the code checked
    // (from the crop; of a label finished as it is drawn, only the code's own area is
    // made again, from the finished bits, once the drawing is over).
    c.guard = o.guard ? (streamed ? 1 : 2) * area / 9 : 0;
    c.crop = streamed ? RowFinisher::window_bytes(box.size(), o.band_rows, search_reduce(o)) : area * (gray ? 1 : 3);
    c.drawing = std::size_t(box.width) * std::size_t(std::min(box.height, std::max(1, o.area_rows))) * 3;
    return c;
}

// Each page is handled by one rendering thread with its own context and its own open copy
// of the document. Its labels are drawn from the page's display list band by band, so no
// page raster exists: MuPDF draws an area as it draws the same part of the whole page as
// long as the objects it draws differently in part (images, slanted edges, glyphs drawn as
// paths) lie whole in the area, which is grown to hold them. Pages with content drawn for
// its clipped extent (groups, soft masks, shadings, tiled patterns, annotations) are
// rendered whole through the very call the page-at-a-time path uses. The pool's other
// threads guard the labels' codes and turn black-and-white labels into the PDF's RGB form
// meanwhile.
class Engine {
public:
    using Outstanding = std::vector<std::shared_ptr<GuardJob>>;

    Engine(mu::Context& context, const std::string& pdf_path, double zoom, const EngineOptions& options,
           std::size_t pages_hint)
        : m_context(context), m_path(pdf_path), m_zoom(zoom), m_options(options), m_budget(options.memory_budget),
          m_finisher(options.threshold_val, options.sharpen, options.enable_threshold, options.band_rows),
          m_buffers(pooled_bytes(options.memory_budget)), m_timer(options.page_time_limit), m_spool(LabelSpool::make(options.spool_threshold))
    {
        int renderers = options.workers > 0 ? options.workers : default_worker_count();
        renderers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(renderers), pages_hint));
        for (int i = 0; i < renderers; ++i) {
            fz_context* clone = m_context.clone();
            if (!clone)
                break;
            m_clones.push_back(clone);
        }
        m_docs.resize(m_clones.size());
        m_storage.resize(m_clones.size() + 1);
        m_outstanding.resize(m_clones.size() + 1);
        m_doc_pages.resize(m_clones.size());
        m_open_error.resize(m_clones.size());
        const int threads = std::max(default_worker_count(), static_cast<int>(m_clones.size()));
        m_pool.emplace(threads, static_cast<int>(m_clones.size()));
    }

    ~Engine()
    {
        m_pool.reset();  // joins the threads before their documents and contexts go
        for (std::size_t i = 0; i < m_clones.size(); ++i) {
            m_docs[i].reset();
            mu::Context::drop_clone(m_clones[i]);
        }
    }

    FirstFailure& failure() { return m_failure; }
    int renderers() const { return std::max(1, m_pool->pinned_threads()); }

    // `doc` is the caller's open document, used when no rendering thread could be started.
    void submit(PageWork& page, fz_document* doc)
    {
        m_pool->submit(
            [this, &page, doc](int k) {
                if (k < 0)
                    execute(m_context.get(), doc, page, m_storage.back(), m_outstanding.back());
                else if (fz_document* own = document(k))
                    execute(m_clones[std::size_t(k)], own, page, m_storage[std::size_t(k)],
                            m_outstanding[std::size_t(k)]);
                else
                    m_failure.record(page.index, stage_render,
                                     PdfError(PdfErrorKind::render, sentence_of(msg_render), m_open_error[std::size_t(k)]));
                release(page);
            },
            WorkerPool::Lane::pinned);
    }

    // One holder of the page less: its renderer, or a label once stored.
    void release(PageWork& page)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (--page.pending > 0)
                return;
            page.done = true;
        }
        m_done_cv.notify_all();
    }

    // Until the page is done, asking `stop_now` (on this thread) meanwhile: a stop gives up
    // the drawings under way, whose labels a stopped job drops, rather than wait for them.
    void wait(PageWork& page, const std::function<bool()>& stop_now)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_done_cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return page.done; })) {
            lock.unlock();
            stop_now();
            lock.lock();
        }
    }

    void stop_drawing() { m_timer.stop_all(); }

    // Until the background encoding of every label is done.
    void finish() { m_pool->wait_idle(); }

private:
    // Rendering thread k's copy of the document, opened on first use and opened afresh
    // every few hundred pages: MuPDF keeps every object it has read until the document is
    // closed, which would grow with the page count.
    fz_document* document(int k)
    {
        constexpr int pages_per_opening = 500;
        const std::size_t i = static_cast<std::size_t>(k);
        if (m_docs[i] && ++m_doc_pages[i] >= pages_per_opening) {
            finish_outstanding(m_outstanding[i]);  // their lists came from this copy
            m_docs[i].reset();
            m_doc_pages[i] = 0;
        }
        if (!m_docs[i] && m_open_error[i].empty()) {
            try {
                m_docs[i] = mu::open_pdf(m_clones[i], m_path);
            } catch (const std::exception& e) {
                m_open_error[i] = e.what();
                if (m_open_error[i].empty())
                    m_open_error[i] = "?";
            }
        }
        return m_docs[i].get();
    }

    void execute(fz_context* ctx, fz_document* doc, PageWork& work, std::vector<std::uint8_t>& storage,
                 Outstanding& outstanding)
    {
        if (work.index > m_failure.page_limit())
            return;
        // Guards of earlier pages that are done need no keeping.
        outstanding.erase(std::remove_if(outstanding.begin(), outstanding.end(),
                                         [](const std::shared_ptr<GuardJob>& g) { return g->finished(); }),
                          outstanding.end());
        try {
            cut_page(ctx, doc, work, storage, outstanding);
        } catch (const std::exception& e) {
            // Only allocation failures get here.
            m_failure.record(work.index, stage_render, e, PdfErrorKind::render, msg_render);
        }
    }

    LabelForm configured() const { return m_finisher.configured(); }
    bool banded(const LabelForm& form) const { return m_finisher.banded(form); }

    // Raster bytes a page's crops need besides the page raster.
    std::size_t crop_bytes(const PageWork& work) const
    {
        std::size_t crop_pixels = 0, largest_crop = 0, bits = 0;
        for (const cv::Rect& b : work.boxes) {
            crop_pixels += std::size_t(b.area());
            largest_crop = std::max(largest_crop, std::size_t(b.area()));
            bits += png::bilevel_row_bytes(b.width) * std::size_t(b.height);
        }
        // The guard searches a gray copy of a crop a ninth of its size, and checks each code
        // it finds on the pixels around it (usually much smaller again): two ninths.
        const std::size_t guard = m_options.guard ? 2 * largest_crop / 9 : 0;
        if (banded(configured()))
            return guard + bits +
                   3 * std::size_t(std::max(1, m_options.band_rows) + 2) * std::size_t(largest_width(work.boxes));
        // Thresholded crops: one gray raster each plus the one being converted; colour
        // crops: three colour rasters each.
        return guard + (m_options.enable_threshold ? crop_pixels + largest_crop : crop_pixels * 9);
    }

    // MuPDF's memory cap is shared by every rendering thread: a page that finds it used up
    // by the pages beside it gets it to itself. Only a page that cannot be rendered alone
    // fails for memory.
    mu::Pixmap render(fz_context* ctx, fz_page* page, int index)
    {
        return with_memory_retry(ctx, [&] { return timed_render(ctx, page, index); });
    }

    // A drawing of a page or a label, alone if MuPDF's memory ran out beside the others.
    // `held`: budget bytes the caller holds meanwhile, which drawings beside it may wait for.
    template <class Draw>
    auto with_memory_retry(fz_context* ctx, const Draw& draw, std::size_t held = 0) -> decltype(draw())
    {
        {
            SharedTurn turn(m_gate);
            try {
                return draw();
            } catch (const mu::MupdfError& e) {
                if (!e.out_of_memory())
                    throw;
            }
        }
        std::optional<SoloTurn> solo;
        {
            const Budget::Waiting waiting(m_budget, held);
            solo.emplace(m_gate);
        }
        mu::ThreadErrors::forget_current();  // the memory failure is not damage
        mu::empty_store(ctx);
        return draw();
    }

    mu::Pixmap timed_render(fz_context* ctx, fz_page* page, int index)
    {
        check_tiling(ctx, page, index + 1, m_timer.limit());
        return draw_timed(m_timer, index + 1,
                          [&](RenderTimer::Turn& turn) { return mu::render_page(ctx, page, m_zoom, turn.cookie()); });
    }

    // Where the objects that must be drawn whole lie in the page's pixels (with a margin),
    // cut to the page.
    std::vector<WholeObject> whole_objects(const mu::PageContent& content, const fz_irect& page_box) const
    {
        std::vector<WholeObject> out;
        const cv::Rect page(0, 0, page_box.x1 - page_box.x0, page_box.y1 - page_box.y0);
        for (std::size_t i = 0; i < content.whole_objects.size(); ++i) {
            const fz_rect& r = content.whole_objects[i];
            const fz_rect d = fz_transform_rect(r, fz_scale(float(m_zoom), float(m_zoom)));
            if (fz_is_empty_rect(d) || fz_is_infinite_rect(d))
                continue;
            const int x0 = int(std::floor(d.x0)) - 1 - page_box.x0, y0 = int(std::floor(d.y0)) - 1 - page_box.y0;
            const int x1 = int(std::ceil(d.x1)) + 1 - page_box.x0, y1 = int(std::ceil(d.y1)) + 1 - page_box.y0;
            const cv::Rect b = cv::Rect(x0, y0, x1 - x0, y1 - y0) & page;
            if (b.area() > 0)
                out.push_back({b, std::size_t(content.image_bytes[i])});
        }
        return out;
    }

    // The area to draw for rows top .. bottom - 1 of `box`: grown until every object it
    // touches that must be drawn whole lies in it.
    static cv::Rect draw_area(const cv::Rect& box, int top, int bottom, const std::vector<WholeObject>& objects)
    {
        cv::Rect a(box.x, box.y + top, box.width, bottom - top);
        for (bool grown = true; grown;) {
            grown = false;
            for (const WholeObject& o : objects)
                if ((a & o.box).area() > 0 && (a | o.box) != a) {
                    a |= o.box;
                    grown = true;
                }
        }
        return a;
    }

    // Bytes of drawing one area: its raster, and the images MuPDF decodes and scales for it.
    static std::size_t area_cost(const cv::Rect& area, const std::vector<WholeObject>& objects)
    {
        std::size_t bytes = std::size_t(area.area()) * 3;
        for (const WholeObject& o : objects)
            if ((area & o.box).area() > 0)
                bytes += o.image_bytes * 2;
        return bytes;
    }

    // Bytes of drawing the largest band of `box`: areas grown around objects, and their images.
    std::size_t largest_area_cost(const cv::Rect& box, const std::vector<WholeObject>& objects) const
    {
        const int step = std::max(1, m_options.area_rows);
        std::size_t largest = 0;
        for (int y = 0; y < box.height;) {
            const cv::Rect a = draw_area(box, y, std::min(box.height, y + step), objects);
            largest = std::max(largest, area_cost(a, objects));
            y = std::max(y + 1, std::min(box.height, a.y + a.height - box.y));
        }
        return largest;
    }

    // Areas up to this size are drawn into the thread's own band raster, kept while it stays
    // this size; a larger area (grown around an image) gets memory of its own.
    static constexpr std::size_t band_memory_limit = std::size_t(8) << 20;

    // The plain pixels of `box` (page pixels) drawn from the list band by band, each band
    // grown to hold the objects it touches: gray (one channel, as cv::COLOR_RGB2GRAY makes
    // it) or RGB, as the same part of the whole page raster has them.
    // With `finisher`, the rows go to it as they are drawn and no crop is made. With `held`,
    // the budget already counts the drawing of a plain band (held->drawing bytes of the
    // held->label bytes), and an area beyond it is counted while it is drawn.
    struct BudgetShare {
        std::size_t label = 0;
        std::size_t drawing = 0;
        Outstanding* outstanding = nullptr;  // the drawing thread's guards still at work
        RenderTimer::Turn* turn = nullptr;   // the drawing's time limit, paused while it waits
    };
    cv::Mat draw_crop(fz_context* ctx, const PageList& page, const cv::Rect& box, bool gray,
                      std::vector<std::uint8_t>& storage, fz_cookie* cookie, RowFinisher* finisher = nullptr,
                      const BudgetShare* held = nullptr)
    {
        const int h = box.height, step = std::max(1, m_options.area_rows);
        cv::Mat crop;
        if (!finisher)
            crop.create(h, box.width, gray ? CV_8UC1 : CV_8UC3);
        for (int y = 0; y < h;) {
            const cv::Rect area = draw_area(box, y, std::min(h, y + step), *page.objects);
            const std::size_t raster_bytes = std::size_t(area.area()) * 3;
            const bool own_memory = raster_bytes > band_memory_limit;
            // A drawing counted by the budget draws a large area into a raster kept from an
            // earlier one where there is one; it holds at least the raster's bytes, so that
            // the raster can be kept for the next.
            Budget::Raster raster;
            std::optional<BudgetHold> more, kept_hold;
            if (held) {
                const std::size_t cost = area_cost(area, *page.objects);
                std::size_t need = cost > held->drawing ? cost - held->drawing : 0;
                if (own_memory)
                    need = std::max(need, raster_bytes);
                const std::size_t wanted = own_memory ? raster_bytes : 0;
                if (need > 0 && !m_budget.try_acquire(need, wanted, raster)) {
                    held->turn->pause();
                    acquire_for_label(need, held->label, *held->outstanding, wanted, &raster);
                    held->turn->resume();
                }
                if (raster.memory) {
                    kept_hold.emplace(m_budget, raster.bytes, BudgetHold::held);
                    need = need > raster.bytes ? need - raster.bytes : 0;
                }
                more.emplace(m_budget, need, BudgetHold::held);
            }
            if (own_memory && !raster.memory) {
                raster.memory.reset(new std::uint8_t[raster_bytes]);  // not cleared: MuPDF clears it to white
                raster.bytes = raster_bytes;
            }
            if (!own_memory && storage.size() < raster_bytes)
                storage.resize(raster_bytes);
            std::uint8_t* memory = own_memory ? raster.memory.get() : storage.data();
            const fz_irect& pb = page.page_box;
            mu::render_area(ctx, page.list, m_zoom,
                            fz_irect{pb.x0 + area.x, pb.y0 + area.y, pb.x0 + area.x + area.width,
                                     pb.y0 + area.y + area.height},
                            memory, cookie);
            const cv::Mat all(area.height, area.width, CV_8UC3, memory);
            // The area may have grown below the band: every row of the crop it holds is taken.
            const int end = std::min(h, area.y + area.height - box.y);
            const cv::Mat rows = all(cv::Rect(box.x - area.x, box.y + y - area.y, box.width, end - y));
            if (finisher) {
                finisher->add(rows);
            } else {
                cv::Mat out = crop.rowRange(y, end);
                if (gray)
                    cv::cvtColor(rows, out, cv::COLOR_RGB2GRAY);
                else
                    rows.copyTo(out);
            }
            y = end;
            if (held && own_memory) {
                (kept_hold ? *kept_hold : *more).hand_on(raster.bytes);
                m_budget.keep(std::move(raster));
            }
        }
        return crop;
    }

    // The RGB pixels of `part` of the label `box`, drawn on the calling thread (a guard
    // thread) with a context of its own, for the rare form the gray crop cannot give.
    cv::Mat redraw_rgb(const PageList& page, const cv::Rect& box, const cv::Rect& part)
    {
        fz_context* ctx = m_context.clone();
        if (!ctx)
            throw std::runtime_error("MuPDF bağlamı açılamadı");
        std::vector<std::uint8_t> storage;
        cv::Mat rgb;
        try {
            rgb = draw_timed(m_timer, page.index + 1, [&](RenderTimer::Turn& turn) {
                return draw_crop(ctx, page, part + box.tl(), false, storage, turn.cookie());
            });
        } catch (...) {
            mu::Context::drop_clone(ctx);
            throw;
        }
        mu::Context::drop_clone(ctx);
        return rgb;
    }

    // One label's plain crop drawn from the page's list, under the page's time limit and
    // with the memory retry of whole pages.
    // With `finisher` (made afresh for each try), the label is finished as it is drawn.
    cv::Mat draw_label(fz_context* ctx, const PageList& page, int index, const cv::Rect& box, bool gray,
                       std::vector<std::uint8_t>& storage, std::optional<RowFinisher>* finisher,
                       const BudgetShare& held)
    {
        return with_memory_retry(
            ctx,
            [&] {
                if (finisher)
                    finisher->emplace(box.size(), m_options.threshold_val, m_options.sharpen,
                                      std::max(1, m_options.band_rows), search_reduce(), &m_buffers);
                return timed_draw(ctx, page, index, box, gray, storage, finisher ? &finisher->value() : nullptr,
                                  held);
            },
            held.label);
    }

    cv::Mat timed_draw(fz_context* ctx, const PageList& page, int index, const cv::Rect& box, bool gray,
                       std::vector<std::uint8_t>& storage, RowFinisher* finisher, const BudgetShare& held)
    {
        return draw_timed(m_timer, index + 1, [&](RenderTimer::Turn& turn) {
            BudgetShare share = held;
            share.turn = &turn;
            return draw_crop(ctx, page, box, gray, storage, turn.cookie(), finisher, &share);
        });
    }

    int search_reduce() const { return detail::search_reduce(m_options); }

    // Where a page's labels come from: cut from its whole raster, or drawn one by one from its
    // display list, each label's bytes held from its drawing until its guard is done.
    struct LabelSource {
        const cv::Mat* raster = nullptr;     // the whole page raster, or
        std::shared_ptr<SharedList> list;    // the page's list,
        fz_context* ctx = nullptr;           // drawn on this thread's context
        std::vector<std::uint8_t>* storage = nullptr;
        bool gray = false;                   // plain crops kept gray (fixed threshold)
        Outstanding* outstanding = nullptr;  // this thread's guards still at work
    };

    // Budget bytes for a label being drawn by a thread that holds `held` of them already. The
    // pool's spare threads give back what the guards hold; without any, the labels this
    // thread drew are guarded here rather than waited for.
    // With `raster`, for a drawing into a raster of `raster_bytes` (Budget::try_acquire).
    void acquire_for_label(std::size_t bytes, std::size_t held, Outstanding& outstanding, std::size_t raster_bytes = 0,
                           Budget::Raster* raster = nullptr)
    {
        Budget::Raster none;
        Budget::Raster& into = raster ? *raster : none;
        const bool spare_threads = m_pool->threads() > m_pool->pinned_threads();
        for (std::size_t next = 0; !m_budget.try_acquire(bytes, raster_bytes, into);) {
            if (spare_threads || next >= outstanding.size()) {
                if (held > 0)
                    m_budget.acquire_more(bytes, held, raster_bytes, into);
                else
                    m_budget.acquire(bytes);
                return;
            }
            outstanding[next++]->finish();
        }
    }

    static void finish_outstanding(Outstanding& outstanding)
    {
        for (auto& g : outstanding)
            g->finish();
        outstanding.clear();
    }

    // A label drawn (or cut from the page raster) on its way to be finished, guarded and
    // stored, by whichever comes first: a spare thread of the pool or the page's own thread
    // once its other labels are cut (or when it needs the bytes the label holds).
    struct PendingLabel {
        PageWork* work = nullptr;
        std::size_t rect = 0;
        cv::Rect box;
        bool gray = false;                  // a gray plain crop (fixed threshold)
        bool streamed = false;              // finished as it was drawn: `done` and `search` are made
        cv::Mat crop;                       // the plain crop, unless streamed
        Finished done;
        PooledGray search;                  // a streamed label's search copy
        std::shared_ptr<BudgetHold> hold;   // its budget bytes (none when cut from the page raster)
        std::shared_ptr<SharedList> list;   // the page's list, for the guard's redrawing
    };

    // Each label is finished, guarded and stored by a spare thread (or by this one, when the
    // budget asks for its bytes back), so this thread goes on drawing, and with a list to
    // the next page. Labels cut from the page raster are waited for, as the raster goes
    // next. False when a drawing failed (recorded with msg_render); a failure to finish is
    // recorded by the label itself.
    bool finish_labels(PageWork& work, const LabelSource& source)
    {
        Outstanding mine;
        for (std::size_t r = 0; r < work.boxes.size(); ++r) {
            if (work.boxes[r].area() <= 0)
                continue;
            if (work.index > m_failure.page_limit())
                break;  // stopped, or failed on an earlier page: its labels are not used
            auto label = std::make_shared<PendingLabel>();
            label->work = &work;
            label->rect = r;
            label->box = work.boxes[r];
            label->gray = source.gray;
            label->list = source.list;
            if (source.raster) {
                label->crop = (*source.raster)(label->box);
            } else if (!draw_pending(*label, source)) {
                return false;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++work.pending;
            }
            auto job = std::make_shared<GuardJob>();
            job->run = [this, label = std::move(label)]() mutable {
                finish_pending(*label);
                label.reset();  // its bytes and the page's list go before the page is released
            };
            mine.push_back(job);
            source.outstanding->push_back(job);
            m_pool->submit([job = std::move(job)](int) { job->run_if_free(); });
        }
        if (source.raster)
            finish_outstanding(mine);
        return true;
    }

    // A label of the page's list drawn, with its bytes held from now until its guard is done.
    // A thresholded label is finished as its rows come, so that no gray crop of it is held
    // whole, when memory is what bounds how many labels are drawn at once; with room for
    // every renderer's crop, it is finished on the spare threads instead, and the renderer
    // only draws. False when the drawing failed (recorded).
    bool draw_pending(PendingLabel& label, const LabelSource& source)
    {
        const cv::Rect& box = label.box;
        label.streamed = label.gray && RowFinisher::streams(box.size(), search_reduce()) &&
                         std::size_t(renderers()) * (label_cost(box, m_options, false).held() +
                                                     largest_area_cost(box, source.list->objects)) >
                             m_options.memory_budget;
        const LabelCost cost = label_cost(box, m_options, label.streamed);
        acquire_for_label(cost.total(), 0, *source.outstanding);
        label.hold = std::make_shared<BudgetHold>(m_budget, cost.total(), BudgetHold::held);
        std::optional<RowFinisher> finisher;
        try {
            label.crop = draw_label(source.ctx, source.list->from, label.work->index, box, label.gray,
                                    *source.storage, label.streamed ? &finisher : nullptr,
                                    BudgetShare{cost.total(), cost.drawing, source.outstanding});
        } catch (const std::exception& e) {
            m_failure.record(label.work->index, stage_render, e, PdfErrorKind::render, msg_render);
            return false;
        }
        label.hold->release(cost.drawing);
        if (label.streamed) {
            label.done.bits = finisher->take_bits();
            label.search = finisher->take_pooled_search();
            finisher.reset();
            label.hold->release(cost.crop);
        }
        return true;
    }

    // The finishing, guard and storing of one label. A stop (or a failure on an earlier page)
    // drops the labels: a stop does not wait for their finishing and guards.
    void finish_pending(PendingLabel& label)
    {
        PageWork& work = *label.work;
        if (work.index <= m_failure.page_limit()) {
            try {
                GuardOutcome outcome = GuardOutcome::no_code;
                if (label.streamed)
                    outcome = guard_streamed(label);
                else if (label.gray)
                    outcome = finish_gray_crop(label);
                else {
                    label.done = m_finisher.finish(label.crop, configured());
                    if (m_options.guard)
                        outcome = m_finisher.guard(label.crop, label.done).outcome;
                }
                label.crop.release();
                label.search.release();
                EntryPtr entry = LabelFinisher::compact(label.done, label.box.size());
                m_buffers.give(std::move(label.done.bits));
                entry->guard = outcome;
                m_spool->keep(*entry);
                work.labels[label.rect] = std::move(entry);
            } catch (const std::exception& e) {
                m_failure.record(work.index, stage_enhance(static_cast<int>(label.rect)), e, PdfErrorKind::enhance,
                                 msg_enhance);
            }
        }
        label.crop.release();
        label.hold.reset();
        label.list.reset();
        release(work);
    }

    // The label's plain RGB pixels drawn again, for the guard (on the guard's thread).
    LabelFinisher::Redraw redraw(const PendingLabel& label)
    {
        return [this, &label](const cv::Rect& part) { return redraw_rgb(label.list->from, label.box, part); };
    }

    GuardOutcome guard_streamed(PendingLabel& label)
    {
        if (!m_options.guard)
            return GuardOutcome::no_code;
        // The reading's own copies are not counted by the budget: few read at once, which is
        // still several times what the drawing needs.
        ReadSlot slot(m_reading);
        return m_finisher.guard_gray(read_search_copy(label.search.mat(), search_reduce(), label.box.size()), label.done,
                                     label.box.size(), redraw(label));
    }

    // A gray crop finished in pieces on spare threads, beside the guard's search copy, so the
    // crop goes soon after its drawing.
    GuardOutcome finish_gray_crop(PendingLabel& label)
    {
        const cv::Rect& box = label.box;
        const int reduce = search_reduce();
        cv::Mat copy;
        std::vector<std::function<void()>> pieces;
        if (m_options.guard)
            pieces.emplace_back([&] { copy = search_copy(label.crop, reduce, ChannelOrder::bgr); });
        label.done.bits = m_buffers.zeroed(png::bilevel_row_bytes(box.width) * std::size_t(box.height));
        const int band = std::max(1, m_options.band_rows);
        const int count = std::clamp(box.area() / finish_piece_pixels, 1, max_finish_pieces);
        const int bands = (box.height + band - 1) / band;
        const int rows = band * ((bands + count - 1) / count);
        for (int y0 = 0; y0 < box.height; y0 += rows)
            pieces.emplace_back([&, y0] {
                threshold_bits_gray_rows(label.crop, m_options.threshold_val, m_options.sharpen, y0,
                                         std::min(box.height, y0 + rows), label.done.bits.data());
            });
        run_pieces(pieces);
        label.crop.release();
        if (!m_options.guard)
            return GuardOutcome::no_code;
        // The finished label is held without the guard as well: only the guard's own copies
        // stay counted while it reads.
        const LabelCost cost = label_cost(box, m_options, false);
        label.hold->release(cost.crop + cost.finished);
        return m_finisher.guard_gray(read_search_copy(copy, reduce, box.size()), label.done, box.size(), redraw(label));
    }

    // Pieces of one label's work run side by side: all but the first are offered to the pool's
    // spare threads, and whatever no thread has taken yet when the first is done runs here,
    // so a full pool never makes this wait. The first failure is thrown.
    void run_pieces(const std::vector<std::function<void()>>& pieces)
    {
        std::vector<std::shared_ptr<GuardJob>> offered;
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            auto piece = std::make_shared<GuardJob>();
            piece->run = [&pieces, i, piece = piece.get()] {
                try {
                    pieces[i]();
                } catch (const std::exception& e) {
                    piece->error = e.what();
                }
            };
            m_pool->submit([piece](int) { piece->run_if_free(); });
            offered.push_back(std::move(piece));
        }
        std::string error;
        if (!pieces.empty()) {
            try {
                pieces[0]();
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        for (const auto& piece : offered) {
            piece->finish();
            if (error.empty())
                error = piece->error;
        }
        if (!error.empty())
            throw std::runtime_error(error);
    }

    bool page_views() const { return m_options.control && m_options.control->page_view; }

    // Where the caller's view of the page lies at its resolution; none when no view is wanted
    // or the page's box cannot be had.
    std::optional<fz_irect> page_view_box(fz_context* ctx, fz_page* page) const
    {
        if (!page_views())
            return std::nullopt;
        try {
            return mu::page_pixel_box(ctx, page, m_options.control->page_view_dpi / 72.0);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    void show_page(int index, const cv::Mat& rgb)
    {
        if (index > m_failure.page_limit())
            return;  // stopped, or failed on an earlier page
        // A few pages read at once beside the guards' readings, each holding some megabytes.
        // Counted under a lock: libstdc++'s counting_semaphore can miss a wake-up on MinGW.
        {
            std::unique_lock<std::mutex> lock(m_view_mutex);
            m_view_cv.wait(lock, [&] { return m_views_free > 0; });
            --m_views_free;
        }
        try {
            m_options.control->page_view(index, rgb);
        } catch (const std::exception&) {
            // the look beyond the labels is the caller's own; the labels stand
        }
        {
            std::lock_guard<std::mutex> lock(m_view_mutex);
            ++m_views_free;
        }
        m_view_cv.notify_one();
    }

    // The page whole at the view's resolution, drawn from the list its labels came from; a
    // drawing that fails or runs out of time is left out (its labels stand).
    void view_page(fz_context* ctx, const SharedList& shared, const fz_irect& box, Outstanding& outstanding)
    {
        const int w = box.x1 - box.x0, h = box.y1 - box.y0;
        if (w <= 0 || h <= 0 || std::int64_t(w) * h > max_page_pixels)
            return;
        const std::size_t bytes = std::size_t(w) * std::size_t(h) * 3;
        acquire_for_label(bytes, 0, outstanding);
        BudgetHold hold(m_budget, bytes, BudgetHold::held);
        const double zoom = m_options.control->page_view_dpi / 72.0;
        cv::Mat rgb;
        try {
            rgb.create(h, w, CV_8UC3);
            with_memory_retry(
                ctx,
                [&] {
                    return draw_timed(m_timer, shared.from.index + 1, [&](RenderTimer::Turn& turn) {
                        mu::render_area(ctx, shared.list.get(), zoom, box, rgb.data, turn.cookie());
                        return true;
                    });
                },
                bytes);
        } catch (const std::exception&) {
            return;
        }
        show_page(shared.from.index, rgb);
    }

    void cut_page(fz_context* ctx, fz_document* doc, PageWork& work, std::vector<std::uint8_t>& storage,
                  Outstanding& outstanding)
    {
        const int p = work.index;
        const bool repaired_before = mu::was_repaired(doc);
        mu::ThreadErrors errors;
        mu::Page page{nullptr, mu::PageDeleter{ctx}};
        try {
            page = load_checked(ctx, doc, p);
        } catch (const std::exception& e) {
            m_failure.record(p, stage_load, e, PdfErrorKind::damaged);
            return;
        }
        const fz_irect box = mu::page_pixel_box(ctx, page.get(), m_zoom);
        const std::optional<fz_irect> view_box = page_view_box(ctx, page.get());
        if (!m_options.whole_pages) {
            std::shared_ptr<SharedList> shared;
            bool whole = false;
            try {
                shared = std::make_shared<SharedList>(m_context, mu::page_display_list(ctx, page.get()));
                const mu::PageContent content = mu::page_content(ctx, page.get(), shared->list.get(), m_zoom);
                whole = m_options.whole_page_fallback && needs_whole_page(content);
                shared->objects = whole_objects(content, box);
                shared->from = PageList{p, shared->list.get(), box, &shared->objects};
            } catch (const std::exception& e) {
                m_failure.record(p, stage_render, e, PdfErrorKind::render, msg_render);
                return;
            }
            if (!whole) {
                page.reset();
                LabelSource source;
                source.list = std::move(shared);
                source.ctx = ctx;
                source.storage = &storage;
                source.gray = banded(configured());
                source.outstanding = &outstanding;
                const bool drawn = finish_labels(work, source);
                // Damage found while drawing comes first, as the whole page's render would.
                if (const auto damage = page_damage(doc, repaired_before, errors))
                    m_failure.record(p, stage_render, *damage);
                else if (drawn && view_box)
                    view_page(ctx, *source.list, *view_box, outstanding);
                source.list.reset();  // what the guards still at work need, they hold
                mu::empty_store(ctx);
                return;
            }
        }
        const std::size_t page_bytes = std::size_t(box.x1 - box.x0) * std::size_t(box.y1 - box.y0) * 3;
        BudgetHold hold(m_budget, page_bytes + crop_bytes(work));

        mu::Pixmap pix{nullptr, mu::PixmapDeleter{ctx}};
        try {
            pix = render(ctx, page.get(), p);
        } catch (const std::exception& e) {
            m_failure.record(p, stage_render, e, PdfErrorKind::render, msg_render);
            return;
        }
        page.reset();
        if (const auto damage = page_damage(doc, repaired_before, errors)) {
            m_failure.record(p, stage_render, *damage);
            return;
        }
        const cv::Mat rgb(pix->h, pix->w, CV_8UC3, pix->samples, static_cast<std::size_t>(pix->stride));

        // While the page raster exists, each label is cut, finished and stored.
        LabelSource source;
        source.raster = &rgb;
        source.outstanding = &outstanding;
        if (finish_labels(work, source) && page_views())
            show_page(p, rgb);
        pix.reset();
        hold.release(page_bytes);
        // Nothing this page decoded is kept for the next one, so MuPDF's memory stays flat
        // however long the document is (what other pages use right now stays).
        mu::empty_store(ctx);
    }

    mu::Context& m_context;
    const std::string m_path;
    const double m_zoom;
    const EngineOptions m_options;
    Budget m_budget;
    const LabelFinisher m_finisher;
    BufferPool m_buffers;  // before everything that holds labels
    std::counting_semaphore<> m_reading{reading_slots};
    std::mutex m_view_mutex;
    std::condition_variable m_view_cv;
    int m_views_free = reading_slots;
    RenderGate m_gate;
    RenderTimer m_timer;
    FirstFailure m_failure;
    const std::shared_ptr<LabelSpool> m_spool;  // shared with the labels it holds

    std::mutex m_mutex;
    std::condition_variable m_done_cv;
    std::vector<fz_context*> m_clones;      // one per rendering thread
    std::vector<mu::Document> m_docs;       // touched only by its own thread
    std::vector<int> m_doc_pages;           // likewise
    std::vector<std::string> m_open_error;  // likewise
    // Each rendering thread's band raster, kept from band to band and page to page (the
    // last one serves the caller's thread).
    std::vector<std::vector<std::uint8_t>> m_storage;
    // Each rendering thread's labels whose guards may still be at work (likewise).
    std::vector<Outstanding> m_outstanding;
    std::optional<WorkerPool> m_pool;       // declared last: it goes first
};

}  // namespace

namespace {

// With whole page rasters, renderers beyond those that fit the budget would only wait, each
// holding an open document: by default one more than fit, judged by the first page. Labels
// drawn from display lists hold a label's cost each, so renderers beyond the labels that fit
// would only wait as well.
std::size_t renderers_that_fit(fz_context* ctx, fz_document* doc, double zoom, const RelativeRectList& rects,
                               const EngineOptions& options, int page_count)
{
    std::size_t cap = static_cast<std::size_t>(page_count);
    try {
        mu::Page first = mu::load_page(ctx, doc, 0);
        const fz_irect b = mu::page_pixel_box(ctx, first.get(), zoom);
        const int w = std::max(0, b.x1 - b.x0), h = std::max(0, b.y1 - b.y0);
        std::size_t bytes = std::size_t(w) * std::size_t(h) * 3;
        if (!options.whole_pages) {
            bytes = 0;
            for (const RelativeRect& r : rects) {
                try {
                    bytes = std::max(bytes, label_cost(crop_box(w, h, r), options, false).total());
                } catch (const std::exception&) {
                    // an empty crop: the page loop fails there
                }
            }
        }
        if (bytes > 0)
            cap = std::min(cap, options.memory_budget / bytes + 1);
    } catch (const std::exception&) {
        // The page loop meets this failure in its place.
    }
    return cap;
}

// Page p loaded and measured in the order of the page-at-a-time path (loading failures and
// the size bound found where it finds them); its pixel size, or none once a failure is
// recorded.
std::optional<cv::Size> measured_page(fz_context* ctx, fz_document* doc, int p, double zoom, int dpi,
                                      FirstFailure& failure)
{
    const bool repaired_before = mu::was_repaired(doc);
    mu::Page page{nullptr, mu::PageDeleter{ctx}};
    try {
        page = load_checked(ctx, doc, p);
    } catch (const std::exception& e) {
        failure.record(p, stage_load, e, PdfErrorKind::damaged);
        return std::nullopt;
    }
    if (!repaired_before && mu::was_repaired(doc)) {
        failure.record(p, stage_load, PdfErrorKind::damaged, std::string(msg_damaged) + msg_repaired);
        return std::nullopt;
    }
    fz_irect page_box{};
    try {
        page_box = mu::page_pixel_box(ctx, page.get(), zoom);
    } catch (const std::exception& e) {
        failure.record(p, stage_render, e, PdfErrorKind::render, msg_render);
        return std::nullopt;
    }
    page.reset();
    // This document loads every page of the file: what it cached for the page goes, so
    // that it does not grow with the page count (the renderers' copies are opened
    // afresh every few hundred pages).
    mu::forget_loaded_objects(ctx, doc);
    const int w = page_box.x1 - page_box.x0, h = page_box.y1 - page_box.y0;
    if (std::int64_t(w) * h > max_page_pixels) {
        failure.record(p, stage_render, PdfErrorKind::too_large,
                       std::string(msg_render) + page_too_large_detail(p + 1, w, h, dpi));
        return std::nullopt;
    }

    return cv::Size(w, h);
}

}  // namespace

std::vector<std::shared_ptr<const LabelSet::Entry>> run_engine(int dpi, double zoom, const std::string& pdf_path,
                                                               const RelativeRectList& rects,
                                                               const EngineOptions& options)
{
    use_imaging_threads_only();
    check_inputs(pdf_path, rects);
    mu::Context context;
    fz_context* ctx = context.get();
    mu::Document doc = open_checked(ctx, pdf_path);
    const int page_count = mu::count_pages(ctx, doc.get());
    if (page_count <= 0)
        return {};
    const int rect_count = static_cast<int>(rects.size());

    // Declared before the engine, whose destructor joins the workers first.
    std::deque<PageWork> pages;
    const std::size_t worker_cap =
        options.workers <= 0 ? renderers_that_fit(ctx, doc.get(), zoom, rects, options, page_count) : page_count;
    Engine engine(context, pdf_path, zoom, options, worker_cap);
    FirstFailure& failure = engine.failure();
    const ExtractionControl* control = options.control;
    bool stopped = false;
    // A stop skips every page not yet begun and gives up the drawings under way.
    const std::function<bool()> stop_now = [&] {
        if (!stopped && control && control->stop_requested && control->stop_requested()) {
            stopped = true;
            failure.stop();
            engine.stop_drawing();
        }
        return stopped;
    };
    const auto report = [&](int done) {
        if (!stopped && control && control->page_done)
            control->page_done(done, page_count);
    };
    report(0);
    // Pages queued ahead of the renderers; they hold only their crop boxes until rendered.
    const std::size_t max_pages_ahead = static_cast<std::size_t>(std::max(2, 2 * engine.renderers()));
    std::size_t oldest = 0;

    // The pages are loaded and measured here, in order, so that loading failures, the
    // size bound and empty crops are found exactly where the page-at-a-time path finds
    // them; the renderers render.
    for (int p = 0; p < page_count; ++p) {
        if (p > failure.page_limit() || stop_now())
            break;
        while (pages.size() - oldest >= max_pages_ahead) {
            engine.wait(pages[oldest++], stop_now);
            report(static_cast<int>(oldest));
        }
        if (stop_now())
            break;

        const std::optional<cv::Size> size = measured_page(ctx, doc.get(), p, zoom, dpi, failure);
        if (!size)
            break;
        const int w = size->width, h = size->height;

        pages.emplace_back();
        PageWork& work = pages.back();
        work.index = p;
        work.boxes.resize(static_cast<std::size_t>(rect_count));
        work.labels.resize(static_cast<std::size_t>(rect_count));
        int first_bad = -1;
        for (int r = 0; r < rect_count; ++r) {
            try {
                work.boxes[static_cast<std::size_t>(r)] = crop_box(w, h, rects[static_cast<std::size_t>(r)]);
            } catch (const std::exception&) {
                first_bad = r;
                break;  // the plain path never gets past this rectangle
            }
        }
        // The page is still rendered: a render failure comes before the crop failure.
        engine.submit(work, doc.get());
        if (first_bad >= 0) {
            failure.record(p, stage_crop(first_bad), PdfErrorKind::bad_template, msg_crop);
            break;
        }
    }

    for (std::size_t i = oldest; i < pages.size(); ++i) {
        stop_now();
        engine.wait(pages[i], stop_now);
        report(static_cast<int>(i + 1));
    }
    if (stopped)
        throw ExtractionStopped();
    if (failure.has())
        throw failure.error();
    engine.finish();

    std::vector<std::shared_ptr<const LabelSet::Entry>> result;
    result.reserve(pages.size() * std::size_t(rect_count));
    for (PageWork& work : pages)
        for (EntryPtr& l : work.labels)
            result.push_back(std::move(l));
    return result;
}

}  // namespace velmaris::detail
