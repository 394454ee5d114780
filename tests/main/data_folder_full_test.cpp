// The program on a data folder whose disk is full: it says so, holds the files a restart
// would print again while the ledger cannot be written, and goes on once there is room.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

#include "plain_pdf.h"
#include "temp_home.h"
#include "wait_until.h"
#include "write_failure.h"

namespace fs = std::filesystem;
using velmaris::test::read_file_bytes;
using velmaris::test::wait_until;
using velmaris::test::write_file_bytes;

namespace {

// A small file system of its own mounted on `folder` for the test's life.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& folder) : m_folder(folder)
    {
        if (::geteuid() != 0) {
            m_problem = "not root";
            return;
        }
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0)
            m_problem = std::strerror(errno);
        else
            m_mounted = true;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    const std::string& problem() const { return m_problem; }

private:
    std::string m_folder;
    bool m_mounted = false;
    std::string m_problem;
};

// A one-page PDF with a black box on it, written whole.
void write_box_pdf(const std::string& path)
{
    const std::string content = "0 0 0 rg 50 50 100 100 re f";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    write_file_bytes(path + ".part", velmaris::test::plain_pdf(objects));
    fs::rename(path + ".part", path);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(DataFolderFull, TheOperatorIsToldFilesAreHeldAndTheyRunOnceThereIsRoom)
{
    const std::string home = velmaris::test::make_temp_dir("home");
    const std::string data = home + "/Velmaris";
    const std::string watch = velmaris::test::make_temp_dir("watch"), out = velmaris::test::make_temp_dir("out");
    fs::create_directories(data);
    const SmallFileSystem small(data);
    if (!small.mounted())
        GTEST_SKIP() << "a small file system cannot be mounted here (" << small.problem() << ")";
    write_file_bytes(data + "/settings.json", "{\"watch_folder\": \"" + watch + "\", \"output_folder\": \"" + out +
                                                  "\", \"mode\": \"auto\", \"active_template\": \"Kargo\"}");
    write_file_bytes(data + "/templates.json",
                     "{\"Kargo\": {\"rectangles\": [{\"x\": 0.0, \"y\": 0.0, \"width\": 0.5, \"height\": 0.5}]}}");
    ASSERT_TRUE(velmaris::test::fill_file_system(data + "/dolgu", 0));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(VELMARIS_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    std::string output;
    const auto printed = [&](const std::string& part) {
        output += program.readAll().toStdString();
        return has(output, part);
    };
    const std::string problem = "[ERROR] - Veri klasörüne yazılamıyor: " + data + " - diskte yer kalmadı";
    EXPECT_TRUE(wait_until([&] { return printed(problem); }, 30000)) << output;
    ASSERT_TRUE(wait_until([&] { return printed("Klasör izleme aktif"); }, 30000)) << output;

    // The first job is done but cannot be recorded; the next file waits rather than being
    // printed again after a restart.
    write_box_pdf(watch + "/a.pdf");
    EXPECT_TRUE(wait_until([&] { return printed("İşlenen dosyalar kaydı yazılamadı: "); }, 30000)) << output;
    EXPECT_TRUE(fs::exists(out + "/CROPPED_a.pdf"));
    write_box_pdf(watch + "/b.pdf");
    EXPECT_TRUE(wait_until([&] { return printed("İşlenen dosyalar kaydı yazılamadığı için bekletiliyor (diskte yer kalmadı): b.pdf"); },
                           30000))
        << output;
    wait_until([] { return false; }, 1500);
    EXPECT_FALSE(fs::exists(out + "/CROPPED_b.pdf")) << "held while the ledger cannot be written";
    EXPECT_EQ(program.state(), QProcess::Running);

    // Room again: the ledger is written, the held file is processed, and the log opens with
    // the line that says what happened.
    fs::remove(data + "/dolgu");
    EXPECT_TRUE(wait_until([&] { return fs::exists(out + "/CROPPED_b.pdf"); }, 30000)) << output;
    EXPECT_TRUE(wait_until([&] { return has(read_file_bytes(data + "/processed_files.json"), "b.pdf"); }, 10000));
    const std::string log = read_file_bytes(data + "/velmaris.log");
    EXPECT_TRUE(has(log, problem)) << log;
    EXPECT_TRUE(has(read_file_bytes(data + "/processed_files.json"), "a.pdf"));
    program.kill();
    program.waitForFinished();
}
