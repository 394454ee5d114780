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
#include <stdexcept>
#include <system_error>

#include <opencv2/imgproc.hpp>

#include "band_drawing.h"
#include "buffer_pool.h"
#include "core_barcode/barcode_guard.h"
#include "core_pdf/pdf_processor.h"
#include "core_types/utf8_path.h"
#include "engine_parts.h"
#include "enhancement.h"
#include "label_cost.h"
#include "label_finisher.h"
#include "label_tasks.h"
#include "page_documents.h"
#include "page_list.h"
#include "page_schedule.h"
#include "pdf_failure.h"
#include "pdf_messages.h"
#include "png_data.h"
#include "worker_pool.h"

namespace velmaris::detail {

bool needs_whole_page(const mu::PageContent& content)
{
    return content.annotations || content.groups || content.shadings || content.patterns || content.too_many_objects;
}

namespace {

using EntryPtr = std::shared_ptr<LabelSet::Entry>;

// A label is finished in pieces of about this many pixels, at most this many at once.
constexpr int finish_piece_pixels = 2'000'000;
constexpr int max_finish_pieces = 6;

// Labels whose codes are read at once (each reading holds some megabytes of its own, beside
// the budget): enough for the pool's spare threads to keep up with several renderers, whose
// labels otherwise wait with their budget bytes for a turn to be read.
constexpr int reading_slots = 8;
// Pages handed whole to the caller's look at once.
constexpr int view_slots = 2;
// A few at once. Counted under a lock: libstdc++'s counting_semaphore can miss a wake-up on
// MinGW, which left a reading thread asleep for good.
class Slots {
public:
    explicit Slots(int n) : m_free(n) {}
    void acquire()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_free > 0; });
        --m_free;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_free;
        }
        m_cv.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_free;
};
struct ReadSlot {
    explicit ReadSlot(Slots& s) : slots(s) { slots.acquire(); }
    ~ReadSlot() { slots.release(); }
    ReadSlot(const ReadSlot&) = delete;
    ReadSlot& operator=(const ReadSlot&) = delete;
    Slots& slots;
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
    Engine(mu::Context& context, const std::string& pdf_path, double zoom, const EngineOptions& options,
           std::size_t pages_hint)
        : m_context(context), m_path(pdf_path), m_zoom(zoom), m_options(options), m_budget(options.memory_budget),
          m_finisher(options.threshold_val, options.sharpen, options.enable_threshold, options.band_rows),
          m_buffers(pooled_bytes(options.memory_budget)), m_timer(options.page_time_limit),
          m_spool(LabelSpool::make(options.spool_threshold)),
          m_drawer(m_budget, zoom, options.area_rows),
          m_renderers(context, std::min<std::size_t>(
                                   std::size_t(options.workers > 0 ? options.workers : default_worker_count()), pages_hint))
    {
        const int renderers = static_cast<int>(m_renderers.count());
        const int threads = options.pool_threads > 0 ? options.pool_threads : default_worker_count();
        m_pool.emplace(std::max(threads, renderers), renderers);
    }

    ~Engine()
    {
        m_pool.reset();  // joins the threads before their documents and contexts go
    }

    FirstFailure& failure() { return m_failure; }
    int renderers() const { return std::max(1, m_pool->pinned_threads()); }

    // `doc` is the caller's open document, used when no rendering thread could be started.
    void submit(PageWork& page, fz_document* doc)
    {
        m_pool->submit(
            [this, &page, doc](int k) {
                if (k < 0)
                    execute(doc, page, m_renderers.of(k));
                else if (fz_document* own = m_renderers.document(k, m_path))
                    execute(own, page, m_renderers.of(k));
                else
                    m_failure.record(page.index, stage_render,
                                     PdfError(PdfErrorKind::render, sentence_of(msg_render), m_renderers.of(k).open_error));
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
    void execute(fz_document* doc, PageWork& work, Renderer& renderer)
    {
        Outstanding& outstanding = renderer.outstanding;
        if (work.index > m_failure.page_limit())
            return;
        // Guards of earlier pages that are done need no keeping.
        outstanding.erase(std::remove_if(outstanding.begin(), outstanding.end(),
                                         [](const std::shared_ptr<GuardJob>& g) { return g->finished(); }),
                          outstanding.end());
        try {
            cut_page(doc, work, renderer);
        } catch (const std::exception& e) {
            // Only allocation failures get here.
            m_failure.record(work.index, stage_render, e, PdfErrorKind::render, msg_render);
        }
    }

    LabelForm configured() const { return m_finisher.configured(); }
    bool banded(const LabelForm& form) const { return m_finisher.banded(form); }

    // MuPDF's memory cap is shared by every rendering thread: a page that finds it used up
    // by the pages beside it gets it to itself. Only a page that cannot be rendered alone
    // fails for memory.
    // `held`: the budget bytes the page holds meanwhile.
    mu::Pixmap render(fz_context* ctx, fz_page* page, int index, std::size_t held, Outstanding& outstanding)
    {
        return with_memory_retry(ctx, [&] { return timed_render(ctx, page, index); }, outstanding, held);
    }

    // A drawing of a page or a label, alone if MuPDF's memory ran out beside the others.
    // `held`: budget bytes the caller holds meanwhile, which drawings beside it may wait for;
    // `outstanding`: the calling renderer's labels, run here before it waits (finish_own).
    template <class Draw>
    auto with_memory_retry(fz_context* ctx, const Draw& draw, Outstanding& outstanding, std::size_t held = 0)
        -> decltype(draw())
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
        finish_own(outstanding);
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
                return m_drawer.draw(ctx, page, part + box.tl(), false, storage, turn.cookie());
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
                       const BandDrawer::Share& held, Outstanding& outstanding, const cv::Mat& into)
    {
        return with_memory_retry(
            ctx,
            [&] {
                if (finisher)
                    finisher->emplace(box.size(), m_options.threshold_val, m_options.sharpen,
                                      std::max(1, m_options.band_rows), search_reduce(), &m_buffers);
                return timed_draw(ctx, page, index, box, gray, storage, finisher ? &finisher->value() : nullptr,
                                  held, into);
            },
            outstanding, held.label);
    }

    cv::Mat timed_draw(fz_context* ctx, const PageList& page, int index, const cv::Rect& box, bool gray,
                       std::vector<std::uint8_t>& storage, RowFinisher* finisher, const BandDrawer::Share& held,
                       const cv::Mat& into)
    {
        return draw_timed(m_timer, index + 1, [&](RenderTimer::Turn& turn) {
            BandDrawer::Share share = held;
            share.turn = &turn;
            return m_drawer.draw(ctx, page, box, gray, storage, turn.cookie(), finisher, &share, into);
        });
    }

    int search_reduce() const { return detail::search_reduce(m_options); }

    // Where a page's labels come from: cut from its whole raster, or drawn one by one from its
    // display list, each label's bytes held from its drawing until its guard is done.
    struct LabelSource {
        const cv::Mat* raster = nullptr;     // the whole page raster, or
        std::shared_ptr<SharedList> list;    // the page's list,
        Renderer* renderer = nullptr;        // drawn by this thread, its guards kept there
        bool gray = false;                   // plain crops kept gray (fixed threshold)
    };

    bool spare_threads() const { return m_pool->threads() > m_pool->pinned_threads(); }

    // Without spare threads (every thread renders: one or two cores), a renderer's labels
    // queued for their guards run only when a renderer runs them, and the bytes they hold may
    // be what every renderer waits for: a renderer runs its own before it waits for anything.
    void finish_own(Outstanding& outstanding)
    {
        if (!spare_threads())
            finish_all(outstanding);
    }

    // Budget bytes for a drawing (a label, a page view, a whole page) by a rendering thread
    // that holds `held` of them already. The pool's spare threads give back what the guards
    // hold; without any, the labels this thread drew are guarded here rather than waited for.
    // With `raster`, for a drawing into a raster of `raster_bytes` (Budget::try_acquire; with
    // `exact`, Budget::try_acquire_exact).
    void acquire_for_drawing(std::size_t bytes, std::size_t held, Outstanding& outstanding,
                             std::size_t raster_bytes = 0, Budget::Raster* raster = nullptr, bool exact = false)
    {
        Budget::Raster none;
        Budget::Raster& into = raster ? *raster : none;
        const bool spare = spare_threads();
        const auto granted = [&] {
            return exact ? m_budget.try_acquire_exact(bytes, raster_bytes, into)
                         : m_budget.try_acquire(bytes, raster_bytes, into);
        };
        for (std::size_t next = 0; !granted();) {
            if (spare || next >= outstanding.size()) {
                if (held > 0)
                    m_budget.acquire_more(bytes, held, raster_bytes, into);
                else
                    m_budget.acquire(bytes);
                return;
            }
            outstanding[next++]->finish();
        }
    }

    // `work` offered to the pool's spare threads; what it gives waits for it, or does it when
    // no thread has taken it yet.
    std::function<void()> offload(std::function<void()> work)
    {
        auto job = std::make_shared<GuardJob>();
        job->run = std::move(work);
        m_pool->submit([job](int) { job->run_if_free(); });
        return [job] { job->finish(); };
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
        Budget::Raster crop_raster;         // a gray crop's memory, counted in its budget bytes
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
            if (label->hold)
                label->hold->pass_on();  // whichever thread runs its job releases them
            auto job = std::make_shared<GuardJob>();
            job->run = [this, label = std::move(label)]() mutable {
                finish_pending(*label);
                label.reset();  // its bytes and the page's list go before the page is released
            };
            mine.push_back(job);
            source.renderer->outstanding.push_back(job);
            m_pool->submit([job = std::move(job)](int) { job->run_if_free(); });
        }
        if (source.raster)
            finish_all(mine);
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
        label.streamed = label_streams(box, m_options, renderers(),
                                       largest_area_cost(box, source.list->objects, m_options.area_rows));
        const LabelCost cost = label_cost(box, m_options, label.streamed);
        Outstanding& outstanding = source.renderer->outstanding;
        // A gray crop is drawn into the memory of an earlier label's, kept by the budget with its
        // bytes: mapped afresh, it costs a page fault for every page the drawing touches.
        const std::size_t crop_bytes = label.gray && !label.streamed ? std::size_t(box.area()) : 0;
        acquire_for_drawing(cost.total(), 0, outstanding, crop_bytes, crop_bytes ? &label.crop_raster : nullptr, true);
        label.hold = std::make_shared<BudgetHold>(m_budget, cost.total(), BudgetHold::held);
        std::optional<RowFinisher> finisher;
        cv::Mat into;
        try {
            if (crop_bytes > 0) {
                if (!label.crop_raster.memory) {
                    label.crop_raster.memory.reset(new std::uint8_t[crop_bytes]);  // written whole by the drawing
                    label.crop_raster.bytes = crop_bytes;
                }
                into = cv::Mat(box.height, box.width, CV_8UC1, label.crop_raster.memory.get());
            }
            const auto acquire = [&](std::size_t bytes, std::size_t held, std::size_t raster_bytes,
                                     Budget::Raster& raster) {
                acquire_for_drawing(bytes, held, outstanding, raster_bytes, &raster);
            };
            BandDrawer::Share share;
            share.label = cost.total();
            share.drawing = cost.drawing;
            share.acquire = acquire;
            if (crop_bytes > 0) {
                // The renderer draws the next band while a spare thread makes the last one gray.
                share.offload = [this](std::function<void()> work) { return offload(std::move(work)); };
                share.second_storage = &source.renderer->second_storage;
            }
            label.crop = draw_label(source.renderer->ctx, source.list->from, label.work->index, box, label.gray,
                                    source.renderer->storage, label.streamed ? &finisher : nullptr, share,
                                    outstanding, into);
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
        run_pieces(*m_pool, pieces);
        label.crop.release();
        // The crop's memory and its bytes go to the budget for the next label's crop; a search
        // copy that is the crop itself (one smaller than its reduction) keeps its own pixels.
        const bool kept = label.crop_raster.memory != nullptr;
        if (kept && copy.datastart >= label.crop_raster.memory.get() &&
            copy.datastart < label.crop_raster.memory.get() + label.crop_raster.bytes)
            copy = copy.clone();
        if (kept) {
            label.hold->hand_on(label.crop_raster.bytes);
            m_budget.keep(std::move(label.crop_raster));
            label.crop_raster = {};
        }
        if (!m_options.guard)
            return GuardOutcome::no_code;
        // The finished label is held without the guard as well: only the guard's own copies
        // stay counted while it reads.
        const LabelCost cost = label_cost(box, m_options, false);
        label.hold->release((kept ? 0 : cost.crop) + cost.finished);
        return m_finisher.guard_gray(read_search_copy(copy, reduce, box.size()), label.done, box.size(), redraw(label));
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
        ReadSlot slot(m_views);
        try {
            m_options.control->page_view(index, rgb);
        } catch (const std::exception&) {
            // the look beyond the labels is the caller's own; the labels stand
        }
    }

    // The page whole at the view's resolution, drawn from the list its labels came from; a
    // drawing that fails or runs out of time is left out (its labels stand).
    void view_page(fz_context* ctx, const SharedList& shared, const fz_irect& box, Outstanding& outstanding)
    {
        const int w = box.x1 - box.x0, h = box.y1 - box.y0;
        if (w <= 0 || h <= 0 || std::int64_t(w) * h > max_page_pixels)
            return;
        const std::size_t bytes = std::size_t(w) * std::size_t(h) * 3;
        acquire_for_drawing(bytes, 0, outstanding);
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
                outstanding, bytes);
        } catch (const std::exception&) {
            return;
        }
        show_page(shared.from.index, rgb);
    }

    // A page's labels: drawn from its display list, or cut from the whole page's raster where
    // drawing a part could differ.
    void cut_page(fz_document* doc, PageWork& work, Renderer& renderer)
    {
        fz_context* ctx = renderer.ctx;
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
                shared->objects = whole_objects(content, box, m_zoom);
                shared->from = PageList{p, shared->list.get(), box, &shared->objects, content.gray_exact};
            } catch (const std::exception& e) {
                m_failure.record(p, stage_render, e, PdfErrorKind::render, msg_render);
                return;
            }
            if (!whole) {
                page.reset();
                LabelSource source;
                source.list = std::move(shared);
                source.renderer = &renderer;
                source.gray = banded(configured());
                const bool drawn = finish_labels(work, source);
                // Damage found while drawing comes first, as the whole page's render would.
                if (const auto damage = page_damage(doc, repaired_before, errors))
                    m_failure.record(p, stage_render, *damage);
                else if (drawn && view_box)
                    view_page(ctx, *source.list, *view_box, renderer.outstanding);
                source.list.reset();  // what the guards still at work need, they hold
                mu::empty_store(ctx);
                return;
            }
        }
        cut_whole_page(doc, work, renderer, std::move(page), box, repaired_before, errors);
    }

    // The whole-page fallback: the page rendered whole through the very call the
    // page-at-a-time path uses, and each label cut, finished and stored while its raster exists.
    void cut_whole_page(fz_document* doc, PageWork& work, Renderer& renderer, mu::Page page, const fz_irect& box,
                        bool repaired_before, const mu::ThreadErrors& errors)
    {
        fz_context* ctx = renderer.ctx;
        const int p = work.index;
        const std::size_t page_bytes = std::size_t(box.x1 - box.x0) * std::size_t(box.y1 - box.y0) * 3;
        const std::size_t bytes = page_bytes + whole_page_crop_bytes(work.boxes, m_options, banded(configured()));
        // The labels of this thread's earlier pages may hold what the page waits for.
        acquire_for_drawing(bytes, 0, renderer.outstanding);
        BudgetHold hold(m_budget, bytes, BudgetHold::held);

        mu::Pixmap pix{nullptr, mu::PixmapDeleter{ctx}};
        try {
            pix = render(ctx, page.get(), p, hold.bytes(), renderer.outstanding);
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
        LabelSource source;
        source.raster = &rgb;
        source.renderer = &renderer;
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
    Slots m_reading{reading_slots};
    Slots m_views{view_slots};
    RenderGate m_gate;
    RenderTimer m_timer;
    FirstFailure m_failure;
    const std::shared_ptr<LabelSpool> m_spool;  // shared with the labels it holds

    std::mutex m_mutex;
    std::condition_variable m_done_cv;
    const BandDrawer m_drawer;
    Renderers m_renderers;
    std::optional<WorkerPool> m_pool;  // declared last: it goes first
};

// Page p's crop boxes, in rectangle order; the first rectangle whose crop is empty (its box
// and those after it left empty), or -1.
int cut_boxes(PageWork& work, int p, int w, int h, const RelativeRectList& rects)
{
    work.index = p;
    work.boxes.resize(rects.size());
    work.labels.resize(rects.size());
    for (std::size_t r = 0; r < rects.size(); ++r) {
        try {
            work.boxes[r] = crop_box(w, h, rects[r]);
        } catch (const std::exception&) {
            return static_cast<int>(r);  // the plain path never gets past this rectangle
        }
    }
    return -1;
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
        const int first_bad = cut_boxes(work, p, w, h, rects);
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
