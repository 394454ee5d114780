/* Stand-in for the gumbo HTML parser in the Windows build: MuPDF links against it,
   but the program opens PDFs only, so HTML input yields an empty document. */
#include <gumbo.h>
#include <stddef.h>

const GumboOptions kGumboDefaultOptions = {0};

static GumboNode empty_document = {.type = GUMBO_NODE_DOCUMENT};
static GumboOutput empty_output = {.document = &empty_document, .root = &empty_document};

GumboOutput *gumbo_parse_with_options(const GumboOptions *options, const char *buffer, size_t length)
{
    (void)options;
    (void)buffer;
    (void)length;
    return &empty_output;
}

void gumbo_destroy_output(const GumboOptions *options, GumboOutput *output)
{
    (void)options;
    (void)output;
}

const char *gumbo_normalized_tagname(GumboTag tag)
{
    (void)tag;
    return "";
}
