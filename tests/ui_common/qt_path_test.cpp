// Paths in Qt text keep every byte of a name that is not UTF-8, and show it as U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "core_types/qt_path.h"
#include "ui_common/qt_text.h"

namespace velmaris {
namespace {

TEST(QtPath, KeepsEveryByteAndShowsTheBadOnesAsReplacement)
{
    struct Row {
        const char* name;
        std::string bytes;
        const char* shown;  // UTF-8
    };
    const Row rows[] = {
        {"UTF-8 as it is", "/gelen/kargo_çğş.pdf", "/gelen/kargo_çğş.pdf"},
        {"a character outside the basic plane", "/gelen/\xF0\x9F\x93\xA6.pdf", "/gelen/\xF0\x9F\x93\xA6.pdf"},
        {"Latin-1 byte", "/gelen/etiket_\xE7.pdf", "/gelen/etiket_\xEF\xBF\xBD.pdf"},
        {"CP857 bytes side by side", "/eski/\x87\x9F\xA7.pdf", "/eski/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.pdf"},
        {"a cut sequence", "/a\xC3", "/a\xEF\xBF\xBD"},
        {"an encoded surrogate", "/a\xED\xB3\xA7", "/a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString held = qt_path(row.bytes);
        EXPECT_EQ(native_path(held), row.bytes);
        EXPECT_EQ(shown_path(held), QString::fromUtf8(row.shown));
        // The text rule for people is the same one.
        EXPECT_EQ(to_qstring(row.bytes), QString::fromUtf8(row.shown));
    }
    // Two names that show the same stay apart.
    EXPECT_NE(qt_path("/a_\xE7.pdf"), qt_path("/a_\xFC.pdf"));
}

}  // namespace
}  // namespace velmaris
