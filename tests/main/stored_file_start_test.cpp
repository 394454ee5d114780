// The program started on stored files that no program of ours writes: nested tens of
// thousands deep, or larger than any it writes. Each is reported as unreadable and the
// program starts and watches its folder.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_home.h"
#include "wait_until.h"

namespace fs = std::filesystem;
using velmaris::test::read_file_bytes;
using velmaris::test::wait_until;
using velmaris::test::write_file_bytes;

namespace {

// The head opens the object and leaves its value to come, so the result is balanced JSON: a depth
// of 3 after {"T": gives {"T": [[[]]]}. Only the depth can make it unreadable, not a missing
// bracket.
std::string nested(const std::string& head, std::size_t depth)
{
    return head + std::string(depth, '[') + std::string(depth, ']') + "}";
}

}  // namespace

TEST(StoredFilesAtStart, DeepAndOversizedFilesAreUnreadableAndTheProgramStarts)
{
    // An empty ledger means that no ledger file is written at all, and the check for a kept copy
    // is then skipped.
    struct Start {
        const char* name;
        std::string settings, templates, ledger;
        std::vector<std::string> log_lines;
    };
    // The byte count in the second case is exact: 18 characters before the filler, 20 << 20 =
    // 20971520 filler bytes and 2 after it make 20971540. Changing the key or the filler changes
    // the expected log line too.
    const Start starts[] = {
        {"every file 60 000 deep", nested("{\"T\": ", 60000), nested("{\"T\": ", 60000),
         nested("{\"entries\": ", 60000),
         {"[ERROR] - Ayarlar okunamadı: JSON çok derin iç içe", "[ERROR] - Şablonlar okunamadı: JSON çok derin iç içe",
          "[ERROR] - İşlenen dosyalar kaydı okunamadı: JSON çok derin iç içe"}},
        {"settings of 20 MB", "{\"watch_folder\": \"" + std::string(20 << 20, 'a') + "\"}", "{}", "",
         {"[ERROR] - Ayarlar okunamadı: Dosya çok büyük (20971540 bayt, en fazla 16 MB)"}},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.name);
        // A new home for each case, so log lines and files of the case before cannot satisfy this
        // one.
        const std::string home = velmaris::test::make_temp_dir("home");
        const std::string data = home + "/Velmaris";
        fs::create_directories(data);
        write_file_bytes(data + "/settings.json", s.settings);
        write_file_bytes(data + "/templates.json", s.templates);
        if (!s.ledger.empty())
            write_file_bytes(data + "/processed_files.json", s.ledger);

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VELMARIS_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted());
        const auto log = [&] { return read_file_bytes(data + "/velmaris.log"); };
        // A failed expectation does not end the test, so the log lines below are still looked for
        // and reported.
        EXPECT_TRUE(wait_until([&] { return log().find("Başlatıldı (Veri Klasörü: ") != std::string::npos; }, 60000))
            << log();
        // Each line has its own wait and is searched in the whole log, so their order does not
        // matter.
        for (const std::string& line : s.log_lines)
            EXPECT_TRUE(wait_until([&] { return log().find(line) != std::string::npos; }, 20000)) << line << "\n" << log();
        // Still running a moment later, with the files as they were.
        wait_until([] { return false; }, 500);
        EXPECT_EQ(program.state(), QProcess::Running) << log();
        // The program is stopped before the files are compared, so it cannot change them during
        // the reads.
        program.kill();
        program.waitForFinished();
        EXPECT_EQ(read_file_bytes(data + "/settings.json"), s.settings);
        EXPECT_EQ(read_file_bytes(data + "/templates.json"), s.templates);
        if (!s.ledger.empty()) {
            // Settings and templates must stay in place byte for byte, but the ledger is looked
            // for under a new name. Only the start of that name is fixed, so the folder is
            // searched for a file with this prefix and the original bytes.
            bool kept = false;
            for (const auto& e : fs::directory_iterator(data))
                kept = kept || (e.path().filename().string().rfind("processed_files.json.unreadable-", 0) == 0 &&
                                read_file_bytes(e.path().string()) == s.ledger);
            EXPECT_TRUE(kept) << "the unreadable ledger is kept aside";
        }
    }
}
