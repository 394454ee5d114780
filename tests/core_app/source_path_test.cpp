/*
 * Pins down how a path identifies a file: it is cleaned as text, without asking the disk, and then
 * serves as a key for comparison and hashing. Letter case counts or not depending on the platform,
 * while the spelling shown stays as given. Names that are not valid UTF-8 must survive the
 * conversions between native bytes and Qt strings.
 */
#include <QDir>
#include <QHash>

#include <gtest/gtest.h>

#include "core_app/source_path.h"

namespace velmaris {
namespace {

const bool WINDOWS = QDir::separator() == QLatin1Char('\\');

TEST(SourcePath, NormalisedOnceLexically)
{
    struct Case {
        const char* name;
        QString input;
        QString expected;  // written with '/', turned into the platform's separators
    };
    const Case cases[] = {
        {"dot components", QStringLiteral("/in/./a.pdf"), QStringLiteral("/in/a.pdf")},
        {"dot-dot components", QStringLiteral("/in/x/y/../../a.pdf"), QStringLiteral("/in/a.pdf")},
        {"repeated separators", QStringLiteral("/in///a.pdf"), QStringLiteral("/in/a.pdf")},
        {"trailing separator", QStringLiteral("/in/a.pdf/"), QStringLiteral("/in/a.pdf")},
        {"letter case kept", QStringLiteral("/IN/Ab.PDF"), QStringLiteral("/IN/Ab.PDF")},
        {"not looked up on disk", QStringLiteral("/yok/böyle/yer.pdf"), QStringLiteral("/yok/böyle/yer.pdf")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SourcePath p = SourcePath::from_qt(c.input);
        EXPECT_EQ(p.path(), QDir::toNativeSeparators(c.expected));
        EXPECT_EQ(SourcePath::from_qt(p.path()).path(), p.path()) << "normalising again changes nothing";
        EXPECT_EQ(p, SourcePath::from_qt(QDir::toNativeSeparators(c.expected)));
    }
}

TEST(SourcePath, OneFileOneKeyAndHash)
{
    const SourcePath a = SourcePath::from_qt(QStringLiteral("/in/x/../Etiket.pdf"));
    const SourcePath b = SourcePath::from_qt(QStringLiteral("/in//Etiket.pdf"));
    EXPECT_EQ(a, b);
    // QHash needs equal keys to hash alike; otherwise a lookup could miss a row that exists.
    EXPECT_EQ(qHash(a), qHash(b));

    // Letter case: one file where the file system folds it, two elsewhere.
    const SourcePath lower = SourcePath::from_qt(QStringLiteral("/in/etiket.PDF"));
    EXPECT_EQ(a == lower, WINDOWS);
    QHash<SourcePath, int> rows{{a, 0}};
    // This lookup uses the hash as well as the comparison, so on Windows both have to ignore case.
    EXPECT_EQ(rows.contains(lower), WINDOWS);
    EXPECT_EQ(lower.path(), QDir::toNativeSeparators(QStringLiteral("/in/etiket.PDF"))) << "shown as it came";
}

TEST(SourcePath, NameThatIsNotUtf8KeepsItsBytes)
{
    if (WINDOWS)
        GTEST_SKIP() << "Windows names are UTF-16";
    const std::string bytes = "/gelen/fatura_\xE7\xFD.pdf";  // CP857 / Latin-1 bytes
    const SourcePath p = SourcePath::from_native(bytes);
    EXPECT_EQ(p.native(), bytes);
    // Neither byte decodes here, so each is shown as U+FFFD, written above as EF BF BD.
    EXPECT_EQ(p.shown_name(), QString::fromUtf8("fatura_\xEF\xBF\xBD\xEF\xBF\xBD.pdf"));
    // FE is undecodable just like FD, so a comparison of shown names would take these two files
    // for one.
    EXPECT_NE(p, SourcePath::from_native("/gelen/fatura_\xE7\xFE.pdf")) << "a different byte is a different file";
    EXPECT_EQ(p, SourcePath::from_qt(p.path()));
}

}  // namespace
}  // namespace velmaris
