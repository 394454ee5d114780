/*
 * Builds a PDF by collecting the object bodies first and then writing them out in order, noting
 * the byte offset of each for the cross-reference table at the end.
 */
#include "pdf_fixture.h"

#include <cstdio>
#include <fstream>

namespace velmaris::test {

std::string make_pdf_bytes(int pages, double width_pt, double height_pt)
{
    std::vector<std::string> objects;  // object i+1
    std::string kids;
    const int first_page_obj = 3;
    // Pages take the odd numbers from 3 and each page's content the number after it: two pages
    // give "3 0 R 5 0 R", with contents in 4 and 6.
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(first_page_obj + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    char box[128];
    // For the default 200 x 300 page this yields "0 0 100.00 300.00 re f".
    std::snprintf(box, sizeof box, "0 0 0 rg 0 0 %.2f %.2f re f", width_pt / 2, height_pt);
    const std::string content = box;
    for (int i = 0; i < pages; ++i) {
        char page[256];
        std::snprintf(page, sizeof page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] /Contents %d 0 R >>",
                      width_pt, height_pt, first_page_obj + 2 * i + 1);
        objects.push_back(page);
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[32];
        // Entries must be exactly 20 bytes long, as readers find them by position.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

void write_pdf(const std::string& path, int pages, double width_pt, double height_pt)
{
    // The stream is a temporary and closes at the end of the statement, so the file is complete on
    // return. Binary mode keeps the offsets true.
    std::ofstream(path, std::ios::binary) << make_pdf_bytes(pages, width_pt, height_pt);
}

}  // namespace velmaris::test
