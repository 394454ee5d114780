// The program itself meets a PDF it may not read: the row and the reason come within the
// usual wait, and the file is processed once its permissions allow it. Root reads every
// file, so as root the program runs as the unprivileged user "nobody".
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "plain_pdf.h"
#include "temp_home.h"
#include "wait_until.h"

namespace fs = std::filesystem;
using velmaris::test::read_file_bytes;
using velmaris::test::wait_until;
using velmaris::test::write_file_bytes;

namespace {

// Serves as both the user id and the group id.
constexpr uid_t NOBODY = 65534;

// A folder of its own that the program's user owns.
std::string folder_for_program(const std::string& name)
{
    // The process id keeps simultaneous runs apart, and the name keeps the folders of one run
    // apart. Leftovers under the same path are removed first.
    const fs::path dir = fs::temp_directory_path() / ("velmaris-izin-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Without root the folder already belongs to the user the program will run as. A failed chown
    // gives an empty string, which the test checks before it uses any folder.
    if (geteuid() == 0 && ::chown(dir.c_str(), NOBODY, NOBODY) != 0)
        return {};
    return dir.string();
}

// A one-page PDF with a black box on it.
std::string box_pdf()
{
    // The box spans 50 to 350 across and 50 to 250 up a 400 x 300 page, so a crop of half the
    // height contains part of it whichever half is taken. The references 2, 3 and 4 follow the
    // order of the list below, so its entries cannot be reordered alone.
    const std::string content = "0 0 0 rg 50 50 300 200 re f";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    return velmaris::test::plain_pdf(objects);
}

}  // namespace

TEST(UnreadableFile, IsToldWithinTheUsualWaitAndProcessedOnceItsPermissionsAllow)
{
    const std::string home = folder_for_program("home"), watch = folder_for_program("watch"),
                      out = folder_for_program("out"), elsewhere = folder_for_program("hazir");
    ASSERT_FALSE(home.empty() || watch.empty() || out.empty() || elsewhere.empty());
    const std::string data = home + "/Velmaris";
    fs::create_directories(data);
    write_file_bytes(data + "/settings.json",
                     "{\"watch_folder\": \"" + watch + "\", \"output_folder\": \"" + out +
                         "\", \"mode\": \"auto\", \"active_template\": \"Kargo\"}");
    write_file_bytes(data + "/templates.json",
                     "{\"Kargo\": {\"rectangles\": [{\"x\": 0, \"y\": 0, \"width\": 1, \"height\": 0.5}]}}");
    // Run as root, the subfolder and the two files just written belong to root, although home
    // itself was handed over earlier. They must change owner too, or the program could not create
    // its log in there.
    if (geteuid() == 0) {
        for (const auto& e : fs::recursive_directory_iterator(home))
            ASSERT_EQ(::chown(e.path().c_str(), NOBODY, NOBODY), 0);
    }

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The inherited runtime directory belongs to the user who started the test, who may not be the
    // one the program runs as.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    program.setProcessEnvironment(env);
    // Runs in the child before the program is loaded, so the test itself keeps its rights. The
    // group has to change first, because after setuid the process may no longer change it. On
    // failure the child leaves with code 99 and the program never runs with root's rights.
    program.setChildProcessModifier([] {
        if (geteuid() == 0 && (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0))
            _exit(99);
    });
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(VELMARIS_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    const std::string log_path = data + "/velmaris.log";
    const auto log_has = [&](const std::string& s) { return read_file_bytes(log_path).find(s) != std::string::npos; };
    // Also ends when the program has exited, so an early exit is reported at once with its code
    // instead of after 30 seconds.
    ASSERT_TRUE(wait_until([&] { return log_has("Klasör izleme aktif") || program.state() != QProcess::Running; },
                           30000));
    ASSERT_EQ(program.state(), QProcess::Running) << "exit code " << program.exitCode();

    // Made unreadable before it comes in, as a copy from another user's session is.
    const std::string ready = elsewhere + "/gizli.pdf", path = watch + "/gizli.pdf";
    // Written and locked outside the watch folder, then moved in by a rename, which keeps the
    // permissions. The program therefore never sees the file half written or readable.
    write_file_bytes(ready, box_pdf());
    fs::permissions(ready, fs::perms::none);
    fs::rename(ready, path);
    // The outcome is stored, not asserted here, so the permission step, the stop and the cleanup
    // run even when the message did not come.
    const bool told = wait_until([&] { return log_has("HATA (gizli.pdf): Dosyaya erişim izni yok: " + path); }, 5000);

    // Read permission for others is what counts when root runs the test, since root then owns the
    // file and the program runs as another user. Only the mode changes: the file is neither
    // rewritten nor moved again.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    const bool processed = wait_until([&] { return fs::exists(out + "/CROPPED_gizli.pdf"); }, 20000);
    // Taken before the kill, after which the state would say nothing about the program's own
    // behaviour.
    const bool running = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished();

    const std::string log = read_file_bytes(log_path);
    EXPECT_TRUE(told) << log;
    EXPECT_TRUE(processed) << log;
    EXPECT_TRUE(running);
    // A file that may not be read must not be reported as a damaged one or as no PDF, at any point
    // of the run.
    EXPECT_EQ(log.find("bozuk veya PDF değil"), std::string::npos) << log;
    for (const std::string& dir : {home, watch, out, elsewhere})
        fs::remove_all(dir);
}
