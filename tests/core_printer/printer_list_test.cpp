// The printer list: virtual entry, enumerated printers, the default printer's own entry.
#include <gtest/gtest.h>

#include <ostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_printer/print_system.h"
#include "core_printer/printer_manager.h"
#include "recording_print_system.h"

namespace velmaris {
namespace {

// One case feeds this label back in as an enumerated printer name and expects it to be skipped, so
// the text serves as input as well as expected output.
const PrinterEntry VIRTUAL{"📁 Sanal PDF Klasörü (Yeni PDF Kaydet)", "VIRTUAL_PDF"};

PrinterEntry printer(const std::string& name) { return {name, name}; }
// The entry for a default printer that the enumeration did not deliver. Only the label is
// decorated, the id stays the bare name: "B" gives the label "🖨️ B (Varsayılan)" and the id "B".
PrinterEntry default_entry(const std::string& name)
{
    return {"\U0001F5A8\uFE0F " + name + " (Varsayılan)", name};
}

using ListSpooler = test::RecordingPrintSystem;

struct ListCase {
    const char* name;
    std::vector<std::string> enumerated;
    // May be set together with a non-empty enumerated list. The names are then the ones delivered
    // before the failure, and they are expected to stay.
    bool enumeration_fails;
    // nullopt stands for no default printer; an empty string is a case of its own that has to give
    // the same list.
    std::optional<std::string> default_name;
    std::vector<PrinterEntry> expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class PrinterListTable : public ::testing::TestWithParam<ListCase> {
protected:
    // The print system is static state of PrinterManager and would otherwise outlive the test and
    // reach the next one.
    void TearDown() override { PrinterManager::set_print_system_for_testing(nullptr); }
};

TEST_P(PrinterListTable, BuildsTheListByTheRules)
{
    const ListCase& c = GetParam();
    auto spooler = std::make_shared<ListSpooler>();
    spooler->printers = c.enumerated;
    spooler->enumeration_fails = c.enumeration_fails;
    spooler->default_name = c.default_name;
    PrinterManager::set_print_system_for_testing(spooler);

    ::testing::internal::CaptureStdout();
    const std::vector<PrinterEntry> list = PrinterManager::get_installed_printers();
    // Fetched before the first expectation, since GoogleTest reports failures on stdout and an
    // open capture would swallow them.
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(list, c.expected);
    EXPECT_EQ(out, c.enumeration_fails ? "Yazıcı listesi alınırken hata: RPC sunucusu kullanılamıyor\n" : "");
}

// The lambda turns the case name into part of the test name, so names must be unique and made of
// letters, digits and underscores. An example of the order: with "A" delivered, then a failure and
// "B" as default, "B" is not among the delivered names and goes in at index 1, giving virtual, B,
// A.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterListTable,
    ::testing::Values(
        ListCase{"enumeratedDefaultGetsNoEntryOfItsOwn", {"A", "B"}, false, "B", {VIRTUAL, printer("A"), printer("B")}},
        ListCase{"enumerationFailsDefaultInsertedSecond", {}, true, "B", {VIRTUAL, default_entry("B")}},
        ListCase{"enumerationFailsLaterKeepsWhatCameBefore",
                 {"A"}, true, "B", {VIRTUAL, default_entry("B"), printer("A")}},
        ListCase{"sameNameTwiceListedOnce", {"A", "B", "A"}, false, std::nullopt,
                 {VIRTUAL, printer("A"), printer("B")}},
        ListCase{"emptyNameSkipped", {"", "A", ""}, false, std::nullopt, {VIRTUAL, printer("A")}},
        ListCase{"namesCompareCaseSensitively", {"a", "A"}, false, std::nullopt, {VIRTUAL, printer("a"), printer("A")}},
        ListCase{"nameEqualToVirtualLabelSkipped", {VIRTUAL.display_name, "A"}, false, std::nullopt,
                 {VIRTUAL, printer("A")}},
        ListCase{"noDefaultPrinterNoMessage", {"A", "B"}, false, std::nullopt, {VIRTUAL, printer("A"), printer("B")}},
        ListCase{"emptyDefaultIgnored", {"A"}, false, "", {VIRTUAL, printer("A")}},
        ListCase{"defaultNamedVirtualPdfNotInserted", {"A"}, false, "VIRTUAL_PDF", {VIRTUAL, printer("A")}},
        ListCase{"defaultNotEnumeratedInsertedAfterVirtual", {"A", "B"}, false, "C",
                 {VIRTUAL, default_entry("C"), printer("A"), printer("B")}},
        ListCase{"nonAsciiNamesUnchanged", {"Büro Yazıcısı ĞÜŞ", "Etiket 4×6"}, false, "Etiket 4×6",
                 {VIRTUAL, printer("Büro Yazıcısı ĞÜŞ"), printer("Etiket 4×6")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrinterList, DefaultPrinterFailureIsIgnoredSilently)
{
    ListSpooler spooler;
    spooler.printers = {"A"};
    spooler.default_fails = true;
    ::testing::internal::CaptureStdout();
    const auto list = build_printer_list(spooler);
    // A failed enumeration prints a line, a failed default lookup must not.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(list, (std::vector<PrinterEntry>{VIRTUAL, printer("A")}));
}

TEST(PrinterList, UnsupportedSystemGivesTheVirtualEntryAlone)
{
    ListSpooler spooler;
    // A printer and a default are set as well, so the short list can only come from the missing
    // support.
    spooler.supported = false;
    spooler.printers = {"A"};
    spooler.default_name = "A";
    EXPECT_EQ(build_printer_list(spooler), std::vector<PrinterEntry>{VIRTUAL});
    // The counter shows that the enumeration is not even attempted.
    EXPECT_EQ(spooler.enumerations, 0);
}

TEST(PrinterList, OffWindowsThePlatformListIsTheVirtualEntryAlone)
{
    // On Windows the result would depend on the printers of the machine.
    if (make_platform_print_system()->is_supported())
        GTEST_SKIP() << "built for Windows";
    PrinterManager::set_print_system_for_testing(nullptr);
    ::testing::internal::CaptureStdout();
    const auto list = PrinterManager::get_installed_printers();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(list.size(), 1u);
    // Spelled out instead of using VIRTUAL, so a slip in that constant cannot hide a wrong label.
    EXPECT_EQ(list[0].display_name, "📁 Sanal PDF Klasörü (Yeni PDF Kaydet)");
    EXPECT_EQ(list[0].printer_id, "VIRTUAL_PDF");
}

}  // namespace
}  // namespace velmaris
