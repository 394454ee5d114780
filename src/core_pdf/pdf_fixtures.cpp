/*
 * Builds PDF pages from content streams, saves them, and turns a saved file back into pixels.
 * label_sheet_page only composes text operators; write_pdf hands such pages to the MuPDF boundary
 * one by one and saves the file after the last, and render_page_rgb opens a file again. Both of
 * these make their own MuPDF context, and nothing is kept between calls.
 */
#include "pdf_fixtures.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "mupdf_boundary.h"

namespace velmaris::fixtures {

void write_pdf(const std::string& path, const std::vector<Page>& pages, const char* user_password)
{
    mu::Context context;
    fz_context* ctx = context.get();
    mu::PdfWriter doc = mu::new_pdf(ctx);
    for (const Page& p : pages) {
        std::vector<mu::FixtureImage> images;
        for (const Raster& r : p.images)
            images.push_back(mu::FixtureImage{r.width, r.height, r.rgb.data()});
        mu::add_fixture_page(ctx, doc.get(),
                             fz_make_rect(0, 0, static_cast<float>(p.width_pt), static_cast<float>(p.height_pt)),
                             p.rotate, p.content, images);
    }
    mu::save_pdf(ctx, doc.get(), path, user_password);
}

Page label_sheet_page(int seed)
{
    // The seed fixes the generator's sequence, but the standard leaves uniform_int_distribution's
    // mapping open, so bar widths may differ between standard libraries.
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> bar(1, 4);
    Page page;
    std::string& c = page.content;
    char buf[256];
    for (int half = 0; half < 2; ++half) {
        // PDF coordinates grow upwards, so the first pass, at 421, is the top half.
        const double y0 = half == 0 ? 421.0 : 0.0;
        std::snprintf(buf, sizeof buf, "2 w 30 %.2f 535 395 re S\n", y0 + 12);
        c += buf;
        // A 1-D barcode and a 2-D block code.
        c += "0 g ";
        double x = 60;
        bool black = true;
        while (x < 530) {
            // Bars and gaps are 0.8 to 3.2 points wide; one that starts just below 530 ends by
            // 533.2, inside the frame's right edge at 565.
            const double w = 0.8 * bar(rng);
            if (black) {
                std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f 120 re ", x, y0 + 40, w);
                c += buf;
            }
            black = !black;
            x += w;
        }
        for (int i = 0; i < 30; ++i)
            for (int j = 0; j < 30; ++j)
                if (rng() & 1) {
                    std::snprintf(buf, sizeof buf, "%.2f %.2f 3 3 re ", 420.0 + 3 * i, y0 + 230.0 + 3 * j);
                    c += buf;
                }
        // One fill paints all rectangles gathered since "0 g", bars and blocks alike.
        c += "f\n";
        for (int line = 0; line < 8; ++line) {
            std::snprintf(buf, sizeof buf, "BT /F1 %d Tf 60 %.2f Td (VELMARIS %d-%d SHIPMENT 00340434161234567890) Tj ET\n",
                          10 + line % 3 * 4, y0 + 180 + line * 22.0, seed, line);
            c += buf;
        }
    }
    return page;
}

Raster render_page_rgb(const std::string& pdf_path, int dpi)
{
    mu::Context context;
    fz_context* ctx = context.get();
    mu::Document doc = mu::open_pdf(ctx, pdf_path);
    mu::Page page = mu::load_page(ctx, doc.get(), 0);
    mu::Pixmap pix = mu::render_page(ctx, page.get(), dpi / 72.0);
    Raster r;
    r.width = pix->w;
    r.height = pix->h;
    r.rgb.resize(std::size_t(pix->w) * pix->h * 3);
    // Copied row by row because a pixmap's stride may be larger than its three bytes per pixel.
    for (int y = 0; y < pix->h; ++y)
        std::memcpy(r.rgb.data() + std::size_t(y) * pix->w * 3, pix->samples + y * pix->stride, std::size_t(pix->w) * 3);
    return r;
}

}  // namespace velmaris::fixtures
