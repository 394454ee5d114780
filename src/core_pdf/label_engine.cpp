#include "label_engine.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "png_data.h"

namespace velmaris::detail {

int default_worker_count()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, EngineOptions::max_workers);
}

namespace {

// Raster bytes in flight. One item alone always runs, so a huge region cannot stall.
class Budget {
public:
    explicit Budget(std::size_t limit) : m_limit(limit) {}
    void acquire(std::size_t bytes)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_in_use == 0 || m_in_use + bytes <= m_limit; });
        m_in_use += bytes;
    }
    void release(std::size_t bytes)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_in_use -= bytes;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::size_t m_in_use = 0;
    const std::size_t m_limit;
};

class BudgetHold {
public:
    BudgetHold(Budget& budget, std::size_t bytes) : m_budget(budget), m_bytes(bytes) { m_budget.acquire(bytes); }
    ~BudgetHold() { m_budget.release(m_bytes); }
    BudgetHold(const BudgetHold&) = delete;
    BudgetHold& operator=(const BudgetHold&) = delete;

private:
    Budget& m_budget;
    std::size_t m_bytes;
};

}  // namespace

void parallel_for(std::size_t n, int workers, const std::function<void(std::size_t)>& fn,
                  const std::function<std::size_t(std::size_t)>& weight, std::size_t budget)
{
    if (n == 0)
        return;
    std::size_t threads = static_cast<std::size_t>(workers > 0 ? workers : default_worker_count());
    threads = std::min(threads, n);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed_index{SIZE_MAX};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    Budget bytes(budget);

    auto body = [&] {
        for (;;) {
            const std::size_t i = next++;
            if (i >= n)
                return;
            if (i > failed_index.load())
                continue;  // a loop would have stopped before this item
            try {
                const std::size_t w = weight ? weight(i) : 0;
                BudgetHold hold(bytes, w);
                fn(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failure_mutex);
                if (i < failed_index.load()) {
                    failed_index = i;
                    failure = std::current_exception();
                }
            }
        }
    };

    std::vector<std::thread> pool;
    try {
        for (std::size_t k = 1; k < threads; ++k)
            pool.emplace_back(body);
    } catch (const std::system_error&) {
        // Fewer threads than asked for is still correct.
    }
    body();
    for (std::thread& t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

std::vector<std::shared_ptr<const LabelSet::Entry>> encode_images(const std::vector<LabelImage>& images, int workers)
{
    std::vector<std::shared_ptr<const LabelSet::Entry>> entries(images.size());
    parallel_for(images.size(), workers, [&](std::size_t i) { entries[i] = entry_from_bgr(images[i]); });
    return entries;
}

std::shared_ptr<const LabelSet::Entry> entry_from_gray(const cv::Mat& gray)
{
    auto e = std::make_shared<LabelSet::Entry>();
    e->width = gray.cols;
    e->height = gray.rows;
    e->bilevel = png::is_bilevel_gray(gray);
    e->png = e->bilevel ? png::encode_bilevel_gray(gray) : png::encode_gray(gray);
    return e;
}

std::shared_ptr<const LabelSet::Entry> entry_from_bgr(const cv::Mat& bgr)
{
    auto e = std::make_shared<LabelSet::Entry>();
    e->width = bgr.cols;
    e->height = bgr.rows;
    e->bilevel = png::is_bilevel_bgr(bgr);
    e->png = e->bilevel ? png::encode_bilevel_bgr(bgr) : png::encode_bgr(bgr);
    return e;
}

const cv::Mat& sharpen_kernel()
{
    static const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    return kernel;
}

void sharpen(const cv::Mat& src, cv::Mat& dst)
{
    // BORDER_ISOLATED: a crop view is filtered as an image of its own, never reading the
    // page pixels around it.
    cv::filter2D(src, dst, -1, sharpen_kernel(), cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
}

void apply_threshold(cv::Mat& gray, int threshold_val)
{
    int t = threshold_val;
    if (t >= 255)
        t = 240;
    if (t > 0)
        cv::threshold(gray, gray, t, 255, cv::THRESH_BINARY);
    else
        cv::threshold(gray, gray, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
}

std::vector<std::uint8_t> threshold_bits(const cv::Mat& rgb_crop, int threshold_val, bool sharpen_on, int band_rows)
{
    CV_Assert(rgb_crop.type() == CV_8UC3 && threshold_val > 0 && band_rows > 0);
    const int w = rgb_crop.cols, h = rgb_crop.rows;
    const std::size_t row_bytes = png::bilevel_row_bytes(w);
    std::vector<std::uint8_t> bits(row_bytes * std::size_t(h));
    cv::Mat gray, sharp;
    for (int y0 = 0; y0 < h; y0 += band_rows) {
        const int y1 = std::min(h, y0 + band_rows);
        const int top = sharpen_on ? std::max(0, y0 - 1) : y0;
        const int bottom = sharpen_on ? std::min(h, y1 + 1) : y1;
        // RGB2GRAY of the RGB samples equals BGR2GRAY of the BGR page.
        cv::cvtColor(rgb_crop.rowRange(top, bottom), gray, cv::COLOR_RGB2GRAY);
        cv::Mat band = gray.rowRange(y0 - top, y1 - top);
        if (sharpen_on) {
            // Not isolated: the band's extra rows are its real neighbours; past them (the
            // crop's own edges) the border is reflected as for the whole crop.
            cv::filter2D(band, sharp, -1, sharpen_kernel(), cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
            band = sharp;
        }
        apply_threshold(band, threshold_val);
        for (int y = y0; y < y1; ++y)
            png::pack_row(band.ptr<std::uint8_t>(y - y0), w, 1, bits.data() + std::size_t(y) * row_bytes);
    }
    return bits;
}

namespace {

// Where a failure stands in the order of the page-at-a-time path: page by page, and
// within a page: load, render, then crop and enhance of each rectangle in turn.
constexpr int stage_load = 0;
constexpr int stage_render = 1;
int stage_crop(int rect) { return 2 + 2 * rect; }
int stage_enhance(int rect) { return 3 + 2 * rect; }

class FirstFailure {
public:
    void record(int page, int stage, std::string message)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_has && (page > m_page || (page == m_page && stage >= m_stage)))
            return;
        m_has = true;
        m_page = page;
        m_stage = stage;
        m_message = std::move(message);
        m_page_limit = page;
    }
    // Pages after this one cannot change the outcome.
    int page_limit() const { return m_page_limit.load(); }
    bool has() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_has;
    }
    std::string message() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_message;
    }

private:
    mutable std::mutex m_mutex;
    bool m_has = false;
    int m_page = INT_MAX;
    int m_stage = INT_MAX;
    std::string m_message;
    std::atomic<int> m_page_limit{INT_MAX};
};

int largest_width(const std::vector<cv::Rect>& boxes)
{
    int w = 0;
    for (const cv::Rect& b : boxes)
        w = std::max(w, b.width);
    return w;
}

// One page's work: its labels, filled in by the worker that renders the page.
struct PageWork {
    int index = 0;
    std::vector<cv::Rect> boxes;  // empty rect: this rectangle is not cut
    std::vector<EngineLabel> labels;
    bool done = false;  // guarded by the engine's mutex
};

// Returns raster bytes to the budget in two steps: the page raster as soon as it is
// dropped, the thresholded crops once they are encoded.
class TwoStepHold {
public:
    TwoStepHold(Budget& budget, std::size_t first, std::size_t second)
        : m_budget(budget), m_first(first), m_second(second)
    {
        m_budget.acquire(first + second);
    }
    ~TwoStepHold() { m_budget.release(m_first + m_second); }
    void release_first()
    {
        m_budget.release(m_first);
        m_first = 0;
    }
    TwoStepHold(const TwoStepHold&) = delete;
    TwoStepHold& operator=(const TwoStepHold&) = delete;

private:
    Budget& m_budget;
    std::size_t m_first, m_second;
};

// Pages are rendered whole, each by one worker with its own context and its own open
// copy of the document, through the very call the page-at-a-time path uses; so every
// pixel is the one that path produces. Regions are not rendered on their own: MuPDF's
// result for a sub-rectangle differs from the same part of the whole page for images,
// shadings and transparency groups on many real files.
class Engine {
public:
    Engine(mu::Context& context, const std::string& pdf_path, double zoom, const EngineOptions& options,
           bool compact, std::size_t pages_hint)
        : m_context(context), m_path(pdf_path), m_zoom(zoom), m_options(options), m_compact(compact),
          m_budget(options.memory_budget)
    {
        int workers = options.workers > 0 ? options.workers : default_worker_count();
        workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(workers), pages_hint));
        for (int i = 0; i < workers; ++i) {
            fz_context* clone = m_context.clone();
            if (!clone)
                break;
            try {
                m_threads.emplace_back([this, clone] { worker(clone); });
            } catch (...) {
                mu::Context::drop_clone(clone);
                break;
            }
            m_clones.push_back(clone);
        }
    }

    ~Engine()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
            m_queue.clear();
        }
        m_cv.notify_all();
        for (std::thread& t : m_threads)
            t.join();
        for (fz_context* c : m_clones)
            mu::Context::drop_clone(c);
    }

    FirstFailure& failure() { return m_failure; }
    int workers() const { return static_cast<int>(m_threads.size()); }

    // `doc` is the caller's open document, used when no worker could be started.
    void submit(PageWork& page, fz_document* doc)
    {
        if (m_threads.empty()) {
            execute(m_context.get(), doc, page);
            std::lock_guard<std::mutex> lock(m_mutex);
            page.done = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(&page);
        }
        m_cv.notify_one();
    }

    void wait(PageWork& page)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done_cv.wait(lock, [&] { return page.done; });
    }

private:
    void worker(fz_context* ctx)
    {
        mu::Document doc{nullptr, mu::DocumentDeleter{ctx}};
        bool open_failed = false;
        std::string open_error;
        for (;;) {
            PageWork* page = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [&] { return m_closing || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                page = m_queue.front();
                m_queue.pop_front();
            }
            if (!doc && !open_failed) {
                try {
                    doc = mu::open_pdf(ctx, m_path);
                } catch (const std::exception& e) {
                    open_failed = true;
                    open_error = e.what();
                }
            }
            if (doc)
                execute(ctx, doc.get(), *page);
            else
                m_failure.record(page->index, stage_render, std::string(msg_render) + open_error);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                page->done = true;
            }
            m_done_cv.notify_all();
        }
    }

    void execute(fz_context* ctx, fz_document* doc, PageWork& work)
    {
        const int p = work.index;
        if (p > m_failure.page_limit())
            return;
        try {
            cut_page(ctx, doc, work);
        } catch (const std::exception& e) {
            // Only allocation failures get here.
            m_failure.record(p, stage_render, std::string(msg_render) + e.what());
        }
    }

    void cut_page(fz_context* ctx, fz_document* doc, PageWork& work)
    {
        const int p = work.index;
        std::size_t crop_pixels = 0, largest_crop = 0;
        for (const cv::Rect& b : work.boxes) {
            crop_pixels += std::size_t(b.area());
            largest_crop = std::max(largest_crop, std::size_t(b.area()));
        }
        // Compact labels with a fixed threshold are made in bands while the page raster is
        // held; only their bits outlive it.
        const bool banded = m_compact && m_options.enable_threshold && m_options.threshold_val > 0;
        std::size_t crop_bytes = 0;
        if (banded) {
            for (const cv::Rect& b : work.boxes)
                crop_bytes += png::bilevel_row_bytes(b.width) * std::size_t(b.height);
            crop_bytes += 3 * std::size_t(std::max(1, m_options.band_rows) + 2) * std::size_t(largest_width(work.boxes));
        } else {
            // Page raster (RGB), then per crop its gray copy plus one sharpened copy at a
            // time after the page is gone, or three colour rasters per crop.
            crop_bytes = m_options.enable_threshold ? crop_pixels + largest_crop : crop_pixels * 9;
        }
        mu::Page page{nullptr, mu::PageDeleter{ctx}};
        try {
            page = mu::load_page(ctx, doc, p);
        } catch (const std::exception& e) {
            m_failure.record(p, stage_load, e.what());
            return;
        }
        const fz_irect box = mu::page_pixel_box(ctx, page.get(), m_zoom);
        const std::size_t page_bytes = std::size_t(box.x1 - box.x0) * std::size_t(box.y1 - box.y0) * 3;
        TwoStepHold hold(m_budget, page_bytes, crop_bytes);

        mu::Pixmap pix{nullptr, mu::PixmapDeleter{ctx}};
        try {
            pix = mu::render_page(ctx, page.get(), m_zoom);
        } catch (const std::exception& e) {
            m_failure.record(p, stage_render, std::string(msg_render) + e.what());
            return;
        }
        page.reset();
        const cv::Mat rgb(pix->h, pix->w, CV_8UC3, pix->samples, static_cast<std::size_t>(pix->stride));

        if (banded) {
            std::vector<std::vector<std::uint8_t>> bits(work.boxes.size());
            for (std::size_t r = 0; r < work.boxes.size(); ++r) {
                if (work.boxes[r].area() <= 0)
                    continue;
                try {
                    bits[r] = threshold_bits(rgb(work.boxes[r]), m_options.threshold_val, m_options.sharpen,
                                             std::max(1, m_options.band_rows));
                } catch (const std::exception& e) {
                    m_failure.record(p, stage_enhance(static_cast<int>(r)), std::string(msg_enhance) + e.what());
                    return;
                }
            }
            pix.reset();
            hold.release_first();
            for (std::size_t r = 0; r < work.boxes.size(); ++r) {
                const cv::Rect& b = work.boxes[r];
                if (b.area() <= 0)
                    continue;
                auto e = std::make_shared<LabelSet::Entry>();
                e->width = b.width;
                e->height = b.height;
                e->bilevel = true;
                e->png = png::encode_bilevel_packed(bits[r].data(), b.width, b.height);
                // The PDF's RGB form is made on a thread of its own while the workers render
                // on; the cores they leave idle would otherwise wait for the save.
                // It reads the compact 1-bit data, so the raw bits go away at once.
                try {
                    e->rgb_png = std::async(std::launch::async, [e = e.get()] {
                                     return png::bilevel_to_rgb_data(e->png.data(), e->png.size(), e->width,
                                                                     e->height);
                                 }).share();
                } catch (const std::system_error&) {
                    // No thread to spare: the save makes it.
                }
                bits[r] = {};
                work.labels[r].compact = std::move(e);
            }
            return;
        }

        // While the page raster exists, only cut: gray crops (thresholding) or enhanced
        // colour crops. Sharpening, thresholding and encoding of gray crops come after the
        // page raster is gone, so the next page can be rendered meanwhile.
        std::vector<cv::Mat> gray_crops(work.boxes.size());
        for (std::size_t r = 0; r < work.boxes.size(); ++r) {
            const cv::Rect& b = work.boxes[r];
            if (b.area() <= 0)
                continue;
            const cv::Mat crop = rgb(b);
            if (m_options.enable_threshold) {
                try {
                    // RGB2GRAY of the RGB samples equals BGR2GRAY of the BGR page.
                    cv::cvtColor(crop, gray_crops[r], cv::COLOR_RGB2GRAY);
                } catch (const std::exception& e) {
                    m_failure.record(p, stage_enhance(static_cast<int>(r)), std::string(msg_enhance) + e.what());
                    return;
                }
                continue;
            }
            cv::Mat bgr;
            try {
                cv::cvtColor(crop, bgr, cv::COLOR_RGB2BGR);
            } catch (const std::exception& e) {
                m_failure.record(p, stage_render, std::string(msg_render) + e.what());
                return;
            }
            try {
                work.labels[r].bgr = PDFProcessor::enhance_barcode(bgr, m_options.threshold_val, m_options.sharpen, false);
            } catch (const std::exception& e) {
                m_failure.record(p, stage_enhance(static_cast<int>(r)), e.what());  // already worded
                return;
            }
        }
        pix.reset();
        hold.release_first();

        for (std::size_t r = 0; r < work.boxes.size(); ++r) {
            if (work.boxes[r].area() <= 0)
                continue;
            EngineLabel& out = work.labels[r];
            if (m_options.enable_threshold) {
                cv::Mat gray = gray_crops[r];
                gray_crops[r].release();
                try {
                    if (m_options.sharpen) {
                        cv::Mat sharp;
                        sharpen(gray, sharp);
                        gray = sharp;
                    }
                    apply_threshold(gray, m_options.threshold_val);
                    if (!m_compact)
                        cv::cvtColor(gray, out.bgr, cv::COLOR_GRAY2BGR);
                } catch (const std::exception& e) {
                    m_failure.record(p, stage_enhance(static_cast<int>(r)), std::string(msg_enhance) + e.what());
                    return;
                }
                if (m_compact)
                    out.compact = entry_from_gray(gray);
            } else if (m_compact) {
                out.compact = entry_from_bgr(out.bgr);
                out.bgr.release();
            }
        }
    }

    mu::Context& m_context;
    const std::string m_path;
    const double m_zoom;
    const EngineOptions m_options;
    const bool m_compact;
    Budget m_budget;
    FirstFailure m_failure;

    std::mutex m_mutex;
    std::condition_variable m_cv, m_done_cv;
    std::deque<PageWork*> m_queue;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
    std::vector<fz_context*> m_clones;
};

}  // namespace

std::vector<EngineLabel> run_engine(int dpi, double zoom, const std::string& pdf_path, const RelativeRectList& rects,
                                    const EngineOptions& options, bool compact)
{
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
    // Workers beyond the page rasters that fit the budget would only wait, each holding an
    // open document: by default one more than fit, judged by the first page.
    std::size_t worker_cap = static_cast<std::size_t>(page_count);
    if (options.workers <= 0) {
        try {
            mu::Page first = mu::load_page(ctx, doc.get(), 0);
            const fz_irect b = mu::page_pixel_box(ctx, first.get(), zoom);
            const std::size_t bytes = std::size_t(std::max(0, b.x1 - b.x0)) * std::size_t(std::max(0, b.y1 - b.y0)) * 3;
            if (bytes > 0)
                worker_cap = std::min(worker_cap, options.memory_budget / bytes + 1);
        } catch (const std::exception&) {
            // The loop below meets this failure in its place.
        }
    }
    Engine engine(context, pdf_path, zoom, options, compact, worker_cap);
    FirstFailure& failure = engine.failure();
    // Pages queued ahead of the workers; they hold only their crop boxes until rendered.
    const std::size_t max_pages_ahead = static_cast<std::size_t>(std::max(2, 2 * engine.workers()));
    std::size_t oldest = 0;

    // The pages are loaded and measured here, in order, so that loading failures, the
    // size bound and empty crops are found exactly where the page-at-a-time path finds
    // them; the workers render.
    for (int p = 0; p < page_count; ++p) {
        if (p > failure.page_limit())
            break;
        while (pages.size() - oldest >= max_pages_ahead)
            engine.wait(pages[oldest++]);

        mu::Page page{nullptr, mu::PageDeleter{ctx}};
        try {
            page = mu::load_page(ctx, doc.get(), p);
        } catch (const std::exception& e) {
            failure.record(p, stage_load, e.what());
            break;
        }
        fz_irect page_box{};
        try {
            page_box = mu::page_pixel_box(ctx, page.get(), zoom);
        } catch (const std::exception& e) {
            failure.record(p, stage_render, std::string(msg_render) + e.what());
            break;
        }
        page.reset();
        const int w = page_box.x1 - page_box.x0, h = page_box.y1 - page_box.y0;
        if (std::int64_t(w) * h > max_page_pixels) {
            failure.record(p, stage_render, std::string(msg_render) + page_too_large_detail(p + 1, w, h, dpi));
            break;
        }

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
            failure.record(p, stage_crop(first_bad), msg_crop);
            break;
        }
    }

    for (std::size_t i = oldest; i < pages.size(); ++i)
        engine.wait(pages[i]);
    if (failure.has())
        throw std::runtime_error(failure.message());

    std::vector<EngineLabel> result;
    result.reserve(pages.size() * std::size_t(rect_count));
    for (PageWork& work : pages)
        for (EngineLabel& l : work.labels)
            result.push_back(std::move(l));
    return result;
}

}  // namespace velmaris::detail
