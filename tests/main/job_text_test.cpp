/*
 * Checks two text helpers with tables of input and expected output. The rows are UTF-8 and become
 * QString before each call.
 */
#include <gtest/gtest.h>

#include "main/job_text.h"

using namespace velmaris;

// Leading dots do not start an extension: ".pdf" stays whole, while "..a.pdf" becomes "..a".
TEST(JobText, BaseNameByLastDot)
{
    struct Row { const char* name; const char* base; };
    const Row rows[] = {
        {"fatura.2024.PDF", "fatura.2024"},
        {"etiket.pdf", "etiket"},
        {"etiket", "etiket"},
        {".pdf", ".pdf"},
        {"..pdf", "..pdf"},
        {"..a.pdf", "..a"},
        {"a.", "a"},
        {"kargo şubat.pdf", "kargo şubat"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(base_name_without_extension(QString::fromUtf8(r.name)), QString::fromUtf8(r.base)) << r.name;
}

// The folder emoji takes two UTF-16 units, so cutting at 20 units would leave only ten of them.
TEST(JobText, FirstTwentyCharactersAreCodePoints)
{
    struct Row { const char* text; const char* head; };
    const Row rows[] = {
        {"PDF dosyası bulunamadı: /x/a.pdf", "PDF dosyası bulunama"},
        {"Geçerli bir Sanal PDF Çıktı Klasörü", "Geçerli bir Sanal PD"},
        {"kısa", "kısa"},
        {"", ""},
        {"📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁", "📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(first_characters(QString::fromUtf8(r.text), 20), QString::fromUtf8(r.head)) << r.text;
}
