// Fixture PDFs and the reading of written PDFs: MuPDF calls of the tests' own, made the
// way the unit's boundary makes them (plain frames inside fz_try, errors thrown after).

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_pdf/mupdf_boundary.h"
#include "pdf_fixture.h"

namespace velmaris::test {

using mu::catch_into;
using mu::Failure;
using mu::raise;

namespace {

// Borrows its pixels: both pointers refer to the caller's buffers, which must outlive the call
// that adds the image. When `flate` is set it wins and `rgb` is not read.
struct FixtureImage {
    int width = 0;
    int height = 0;
    const std::uint8_t* rgb = nullptr;  // packed RGB rows
    const std::vector<std::uint8_t>* flate = nullptr;  // or the zlib stream of those rows
};



// Builds the image dictionary by hand, so the given zlib stream goes into the file as it is
// instead of being encoded by MuPDF. The caller owns the returned reference.
pdf_obj* add_flate_image(fz_context* ctx, pdf_document* doc, const FixtureImage& img)
{
    fz_buffer* data = nullptr;
    pdf_obj* dict = nullptr;
    pdf_obj* ref = nullptr;
    Failure f{};
    // fz_try leaves by longjmp on an error; without fz_var, a local changed inside it could hold a
    // stale value in the clean-up below.
    fz_var(data);
    fz_var(dict);
    fz_var(ref);
    fz_try(ctx)
    {
        data = fz_new_buffer_from_copied_data(ctx, img.flate->data(), img.flate->size());
        dict = pdf_new_dict(ctx, doc, 7);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
        pdf_dict_put_int(ctx, dict, PDF_NAME(Width), img.width);
        pdf_dict_put_int(ctx, dict, PDF_NAME(Height), img.height);
        pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace), PDF_NAME(DeviceRGB));
        pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), 8);
        pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        // The last argument, 1, says that the data is already compressed as Filter states. With 0
        // it would be taken for plain bytes.
        ref = pdf_add_stream(ctx, doc, data, dict, 1);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, dict);
        fz_drop_buffer(ctx, data);
    }
    fz_catch(ctx) { catch_into(ctx, &f); }
    // Thrown only after fz_catch has ended: a C++ exception leaving from inside the fz_try block
    // would skip the step that takes its frame off MuPDF's error stack.
    if (f.failed)
        raise(f);
    return ref;
}

// Lets MuPDF make the image object from a pixmap, unless a ready zlib stream is given. The caller
// owns the returned reference.
pdf_obj* add_rgb_image(fz_context* ctx, pdf_document* doc, const FixtureImage& img)
{
    if (img.flate)
        return add_flate_image(ctx, doc, img);
    fz_pixmap* pix = nullptr;
    fz_image* image = nullptr;
    pdf_obj* ref = nullptr;
    Failure f{};
    fz_var(pix);
    fz_var(image);
    fz_var(ref);
    fz_try(ctx)
    {
        pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), img.width, img.height, nullptr, 0);
        // Copied row by row because the pixmap's stride is its own, while the source rows are
        // packed: at width 10 a row is 30 bytes and row 2 starts at byte 60.
        for (int y = 0; y < img.height; ++y)
            std::memcpy(pix->samples + y * pix->stride, img.rgb + std::size_t(y) * img.width * 3,
                        std::size_t(img.width) * 3);
        image = fz_new_image_from_pixmap(ctx, pix, nullptr);
        ref = pdf_add_image(ctx, doc, image);
    }
    fz_always(ctx)
    {
        fz_drop_image(ctx, image);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
    return ref;
}

// Has a fz_try of its own, since it is called from plain C++ code and from a catch block, where a
// MuPDF error would have no frame to land in.
void drop_obj(fz_context* ctx, pdf_obj* obj)
{
    fz_try(ctx) { pdf_drop_obj(ctx, obj); }
    fz_catch(ctx) { /* nothing */ }
}

// The entries of a dictionary written as PDF text, put into `into`.
void merge_dict_text(fz_context* ctx, pdf_document* doc, pdf_obj* into, const char* text)
{
    fz_stream* stm = nullptr;
    pdf_obj* parsed = nullptr;
    pdf_lexbuf lexbuf;
    pdf_lexbuf_init(ctx, &lexbuf, PDF_LEXBUF_SMALL);
    fz_var(stm);
    fz_var(parsed);
    fz_try(ctx)
    {
        stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
        parsed = pdf_parse_stm_obj(ctx, doc, stm, &lexbuf);
        // Putting an existing key replaces its whole value, with no merging of inner dictionaries.
        // The target takes its own references, so `parsed` can be dropped afterwards.
        for (int i = 0; i < pdf_dict_len(ctx, parsed); ++i)
            pdf_dict_put(ctx, into, pdf_dict_get_key(ctx, parsed, i), pdf_dict_get_val(ctx, parsed, i));
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, parsed);
        fz_drop_stream(ctx, stm);
        pdf_lexbuf_fin(ctx, &lexbuf);
    }
    // Passed on as a MuPDF error, not a C++ exception, because the caller is itself inside fz_try.
    // This function must not be called without such a frame.
    fz_catch(ctx) { fz_rethrow(ctx); }
}

// Takes only plain pointers and numbers: an error jumps out of fz_try without running destructors,
// so strings and vectors stay with add_fixture_page. The content reaches the resources by fixed
// names: F1 for the font, Im0, Im1 and so on for the images in their order, P0 for the pattern.
// The image references remain the caller's.
void add_page_with_refs(fz_context* ctx, pdf_document* doc, fz_rect mediabox, int rotate, const char* content,
                        pdf_obj* const* image_refs, int image_count, float tiling_step, const char* tiling_content,
                        const char* more_resources)
{
    fz_buffer* contents = nullptr;
    fz_buffer* cell = nullptr;
    pdf_obj* pattern = nullptr;
    pdf_obj* pattern_ref = nullptr;
    fz_var(cell);
    fz_var(pattern);
    fz_var(pattern_ref);
    fz_font* font = nullptr;
    pdf_obj* font_ref = nullptr;
    pdf_obj* resources = nullptr;
    pdf_obj* page = nullptr;
    Failure f{};
    fz_var(contents);
    fz_var(font);
    fz_var(font_ref);
    fz_var(resources);
    fz_var(page);
    fz_try(ctx)
    {
        resources = pdf_new_dict(ctx, doc, 2);
        font = fz_new_base14_font(ctx, "Helvetica");
        font_ref = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
        // pdf_dict_put_dict returns a borrowed pointer that belongs to `resources`, so `fonts`,
        // like `xobjects` and `patterns` below, is not dropped.
        pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
        pdf_dict_puts(ctx, fonts, "F1", font_ref);
        if (image_count > 0) {
            pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), image_count);
            for (int i = 0; i < image_count; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "Im%d", i);
                pdf_dict_puts(ctx, xobjects, name, image_refs[i]);
            }
        }
        // A step of zero or less means no pattern, and P0 is then undefined. Box and step are
        // equal, so the cells touch without gap or overlap: a step of 10 repeats a 10 x 10 cell
        // every 10 units.
        if (tiling_step > 0) {
            pattern = pdf_new_dict(ctx, doc, 8);
            pdf_dict_put(ctx, pattern, PDF_NAME(Type), PDF_NAME(Pattern));
            pdf_dict_put_int(ctx, pattern, PDF_NAME(PatternType), 1);
            pdf_dict_put_int(ctx, pattern, PDF_NAME(PaintType), 1);
            pdf_dict_put_int(ctx, pattern, PDF_NAME(TilingType), 1);
            pdf_dict_put_rect(ctx, pattern, PDF_NAME(BBox), fz_make_rect(0, 0, tiling_step, tiling_step));
            pdf_dict_put_real(ctx, pattern, PDF_NAME(XStep), tiling_step);
            pdf_dict_put_real(ctx, pattern, PDF_NAME(YStep), tiling_step);
            // The cell's resources are empty, so its content can draw paths and set device colours
            // but cannot name a font or an image.
            pdf_dict_put_dict(ctx, pattern, PDF_NAME(Resources), 1);
            cell = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(tiling_content),
                                                  std::strlen(tiling_content));
            pattern_ref = pdf_add_stream(ctx, doc, cell, pattern, 0);
            pdf_obj* patterns = pdf_dict_put_dict(ctx, resources, PDF_NAME(Pattern), 1);
            pdf_dict_puts(ctx, patterns, "P0", pattern_ref);
        }
        // Merged last, so a key in the text beats what was built above: a Font entry replaces the
        // dictionary that holds F1. An empty text is skipped, as it holds no object to parse.
        if (*more_resources)
            merge_dict_text(ctx, doc, resources, more_resources);
        contents = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content),
                                                  std::strlen(content));
        page = pdf_add_page(ctx, doc, mediabox, rotate, resources, contents);
        // Position -1 appends, which keeps the pages in the order they are added.
        pdf_insert_page(ctx, doc, -1, page);
    }
    fz_always(ctx)
    {
        // The document holds its own references by now, so these drops release only the local
        // ones. After an early error the rest are still null, which the drop calls accept.
        pdf_drop_obj(ctx, page);
        pdf_drop_obj(ctx, pattern_ref);
        pdf_drop_obj(ctx, pattern);
        fz_drop_buffer(ctx, cell);
        pdf_drop_obj(ctx, resources);
        pdf_drop_obj(ctx, font_ref);
        fz_drop_font(ctx, font);
        fz_drop_buffer(ctx, contents);
    }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
}

// The C++ side of adding a page: it turns the images into references, hands plain pointers down
// and releases the references on both ways out. If the third image fails, the first two are
// dropped before the error goes on.
void add_fixture_page(fz_context* ctx, pdf_document* doc, fz_rect mediabox, int rotate, const std::string& content,
                      const std::vector<FixtureImage>& images, double tiling_step, const std::string& tiling_content,
                      const std::string& more_resources)
{
    std::vector<pdf_obj*> refs;
    try {
        for (const FixtureImage& img : images)
            refs.push_back(add_rgb_image(ctx, doc, img));
        add_page_with_refs(ctx, doc, mediabox, rotate, content.c_str(), refs.data(), static_cast<int>(refs.size()),
                           static_cast<float>(tiling_step), tiling_content.c_str(), more_resources.c_str());
    } catch (...) {
        for (pdf_obj* r : refs)
            drop_obj(ctx, r);
        throw;
    }
    for (pdf_obj* r : refs)
        drop_obj(ctx, r);
}

// Fixed arrays instead of strings, so that it can be filled inside fz_try, where an error would
// skip destructors. After a successful inspect_page the caller owns `pix`.
struct PageImagePod {
    float mediabox_w, mediabox_h;
    char filter[64];
    char colorspace[64];
    int bpc;
    fz_pixmap* pix;
};

// Reads the first entry of the page's XObject dictionary and decodes it. Only the page's own
// dictionary is searched, so a MediaBox or Resources inherited from the page tree is not found.
void inspect_page(fz_context* ctx, pdf_document* doc, int index, PageImagePod* out)
{
    fz_image* image = nullptr;
    Failure f{};
    fz_var(image);
    out->pix = nullptr;
    fz_try(ctx)
    {
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, index);
        fz_rect box = pdf_dict_get_rect(ctx, page, PDF_NAME(MediaBox));
        out->mediabox_w = box.x1 - box.x0;
        out->mediabox_h = box.y1 - box.y0;
        pdf_obj* xobjects = pdf_dict_get(ctx, pdf_dict_get(ctx, page, PDF_NAME(Resources)), PDF_NAME(XObject));
        pdf_obj* first = pdf_dict_get_val(ctx, xobjects, 0);
        // A page without resources or without an XObject dictionary also ends here, as the lookups
        // give null for a missing parent. `index` counts from 0, the message from 1.
        if (!first)
            fz_throw(ctx, FZ_ERROR_GENERIC, "page %d has no image", index + 1);
        // A filter that is not a single name, such as an array of filters, comes out as an empty
        // string. Names longer than 63 characters are cut to fit.
        std::snprintf(out->filter, sizeof out->filter, "%s", pdf_to_name(ctx, pdf_dict_get(ctx, first, PDF_NAME(Filter))));
        pdf_obj* cs = pdf_dict_get(ctx, first, PDF_NAME(ColorSpace));
        std::snprintf(out->colorspace, sizeof out->colorspace, "%s",
                      pdf_is_name(ctx, cs) ? pdf_to_name(ctx, cs) : "(not a name)");
        out->bpc = pdf_dict_get_int(ctx, first, PDF_NAME(BitsPerComponent));
        image = pdf_load_image(ctx, doc, first);
        // Null for the area and the matrix asks for the whole image at its full size. The pixmap
        // has its own reference and outlives the image dropped below.
        out->pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    }
    fz_always(ctx) { fz_drop_image(ctx, image); }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
}

// Writes with AES-256 and two different passwords: for "abc" the owner password is "abc-owner".
// Either is cut if it does not fit MuPDF's fixed field.
void save_encrypted(fz_context* ctx, pdf_document* doc, const std::string& path, const char* user_password)
{
    const char* cpath = path.c_str();
    pdf_write_options opts = pdf_default_write_options;
    opts.do_encrypt = PDF_ENCRYPT_AES_256;
    std::snprintf(opts.upwd_utf8, sizeof opts.upwd_utf8, "%s", user_password);
    std::snprintf(opts.opwd_utf8, sizeof opts.opwd_utf8, "%s-owner", user_password);
    Failure f{};
    fz_try(ctx) { pdf_save_document(ctx, doc, cpath, &opts); }
    fz_catch(ctx) { catch_into(ctx, &f); }
    if (f.failed)
        raise(f);
}

// The fixture's own document, written with MuPDF's default options.
struct PdfWriterDeleter {
    // Borrowed: the context must outlive the document, so callers declare it first and it is
    // destroyed last.
    fz_context* ctx;
    void operator()(pdf_document* doc) const
    {
        fz_try(ctx) { pdf_drop_document(ctx, doc); }
        fz_catch(ctx) { /* nothing */ }
    }
};
using PdfWriter = std::unique_ptr<pdf_document, PdfWriterDeleter>;

PdfWriter new_pdf(fz_context* ctx)
{
    pdf_document* doc = nullptr;
    mu::Failure f{};
    fz_var(doc);
    fz_try(ctx) { doc = pdf_create_document(ctx); }
    fz_catch(ctx) { mu::catch_into(ctx, &f); }
    if (f.failed)
        mu::raise(f);
    return PdfWriter(doc, PdfWriterDeleter{ctx});
}

void save_pdf(fz_context* ctx, pdf_document* doc, const std::string& path)
{
    const char* cpath = path.c_str();
    pdf_write_options opts = pdf_default_write_options;
    mu::Failure f{};
    fz_try(ctx) { pdf_save_document(ctx, doc, cpath, &opts); }
    fz_catch(ctx) { mu::catch_into(ctx, &f); }
    if (f.failed)
        mu::raise(f);
}

}  // namespace

// Builds the whole document in memory and saves it once at the end, so an error in a page leaves
// `path` unwritten. The password pointer decides the route: null saves without encryption.
void write_fixture_pdf(const std::string& path, const std::vector<FixturePage>& pages, const char* user_password)
{
    mu::Context context;
    fz_context* ctx = context.get();
    PdfWriter doc = new_pdf(ctx);
    for (const FixturePage& p : pages) {
        std::vector<FixtureImage> images;
        // Only pointers into `pages` are stored, which stay valid for the whole call. An empty
        // `flate` becomes null, which selects the raw RGB rows.
        for (const FixtureRaster& r : p.images)
            images.push_back(FixtureImage{r.width, r.height, r.rgb.data(), r.flate.empty() ? nullptr : &r.flate});
        add_fixture_page(ctx, doc.get(),
                         fz_make_rect(0, 0, static_cast<float>(p.width_pt), static_cast<float>(p.height_pt)),
                         p.rotate, p.content, images, p.tiling_step, p.tiling_content, p.resources);
    }
    if (user_password)
        save_encrypted(ctx, doc.get(), path, user_password);
    else
        save_pdf(ctx, doc.get(), path);
}

// Renders the first page only. PDF units are 1/72 inch, so 144 dpi gives a scale of 2.0 and a page
// 100 points wide becomes 200 pixels. The copy counts on render_page giving three bytes per pixel.
FixtureRaster render_page_rgb(const std::string& pdf_path, int dpi)
{
    mu::Context context;
    fz_context* ctx = context.get();
    mu::Document doc = mu::open_pdf(ctx, pdf_path);
    mu::Page page = mu::load_page(ctx, doc.get(), 0);
    mu::Pixmap pix = mu::render_page(ctx, page.get(), dpi / 72.0);
    FixtureRaster r;
    r.width = pix->w;
    r.height = pix->h;
    r.rgb.resize(std::size_t(pix->w) * pix->h * 3);
    for (int y = 0; y < pix->h; ++y)
        std::memcpy(r.rgb.data() + std::size_t(y) * pix->w * 3, pix->samples + y * pix->stride, std::size_t(pix->w) * 3);
    return r;
}

int pdf_page_count(const std::string& pdf_path)
{
    mu::Context context;
    mu::Document doc = mu::open_pdf(context.get(), pdf_path);
    return mu::count_pages(context.get(), doc.get());
}

// Gives one entry per page, in page order. A single page without an image makes the whole call
// throw, so it suits only files with an image on every page.
std::vector<PageImageInfo> inspect_image_pages(const std::string& path)
{
    mu::Context context;
    fz_context* ctx = context.get();
    mu::Document doc = mu::open_pdf(ctx, path);
    const int pages = mu::count_pages(ctx, doc.get());
    // The cast holds only for a document opened by MuPDF's PDF handler; another format's structure
    // would be misread.
    pdf_document* pdf = reinterpret_cast<pdf_document*>(doc.get());  // fz_document is its first member
    std::vector<PageImageInfo> result;
    for (int i = 0; i < pages; ++i) {
        PageImagePod pod{};
        inspect_page(ctx, pdf, i, &pod);
        // Takes ownership at once, so the pixmap is freed even if a string or vector below throws.
        mu::Pixmap pix(pod.pix, mu::PixmapDeleter{ctx});
        PageImageInfo info;
        info.mediabox_w = pod.mediabox_w;
        info.mediabox_h = pod.mediabox_h;
        info.filter = pod.filter;
        info.colorspace = pod.colorspace;
        info.bits_per_component = pod.bpc;
        // Size and component count come from the decoded pixmap, not from the image's dictionary.
        // An RGB image 10 wide and 4 high gives 10 * 4 * 3 = 120 bytes of samples, packed without
        // the stride's padding.
        info.width = pix->w;
        info.height = pix->h;
        info.components = pix->n;
        info.samples.resize(std::size_t(pix->w) * pix->h * pix->n);
        for (int y = 0; y < pix->h; ++y)
            std::memcpy(info.samples.data() + std::size_t(y) * pix->w * pix->n, pix->samples + y * pix->stride,
                        std::size_t(pix->w) * pix->n);
        result.push_back(std::move(info));
    }
    return result;
}

}  // namespace velmaris::test
