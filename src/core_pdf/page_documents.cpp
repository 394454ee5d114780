/*
 * Gives each rendering thread a cloned context and its own document copy, opened on first use, and
 * releases them in dependency order.
 */
#include "page_documents.h"

namespace velmaris::detail {

Renderers::Renderers(mu::Context& context, std::size_t wanted)
{
    m_caller.ctx = context.get();
    for (std::size_t i = 0; i < wanted; ++i) {
        fz_context* clone = context.clone();
        if (!clone)
            break;
        m_threads.emplace_back();
        m_threads.back().ctx = clone;
    }
}

Renderers::~Renderers()
{
    for (Renderer& r : m_threads) {
        r.outstanding.clear();
        // The document was opened with this context, so it goes before the clone.
        r.doc.reset();
        mu::Context::drop_clone(r.ctx);
    }
}

fz_document* Renderers::document(int k, const std::string& path)
{
    constexpr int pages_per_opening = 500;
    Renderer& r = of(k);
    // The opening call is not counted: call 500 leaves pages at 499, call 501 reopens.
    if (r.doc && ++r.pages >= pages_per_opening) {
        finish_all(r.outstanding);  // their lists came from this copy
        r.doc.reset();
        r.pages = 0;
    }
    if (!r.doc && r.open_error.empty()) {
        try {
            r.doc = mu::open_pdf(r.ctx, path);
        } catch (const std::exception& e) {
            r.open_error = e.what();
            // A blank text would let the next page retry the opening.
            if (r.open_error.empty())
                r.open_error = "?";
        }
    }
    return r.doc.get();
}

}  // namespace velmaris::detail
