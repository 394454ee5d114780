// The program itself under a file-size limit (ulimit -f): the output that does not fit fails
// like any other write, and the program goes on.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <random>
#include <string>

#include <sys/resource.h>

#include "plain_pdf.h"
#include "temp_home.h"
#include "wait_until.h"

namespace fs = std::filesystem;
using velmaris::test::read_file_bytes;
using velmaris::test::wait_until;
using velmaris::test::write_file_bytes;

namespace {

// A one-page PDF whose page is a 300 x 300 image of noise: its label does not compress.
std::string noise_pdf()
{
    // The fixed seed gives the same 300 * 300 * 3 = 270000 bytes on every run, so whether the
    // label fits under the limit does not change from run to run.
    std::mt19937 random(7);
    std::string pixels(300 * 300 * 3, '\0');
    for (char& c : pixels)
        c = static_cast<char>(random() & 0xFF);
    // The matrix stretches the image's unit square over the whole 595 x 842 page, so the half that
    // the template cuts out is noise throughout.
    const std::string content = "q 595 0 0 842 0 0 cm /Im0 Do Q";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Length " + std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
    };
    return velmaris::test::plain_pdf(objects);
}

}  // namespace

TEST(FileSizeLimit, OutputThatDoesNotFitFailsWithAnErrorAndTheProgramGoesOn)
{
    const std::string home = velmaris::test::make_temp_dir("home");
    const std::string watch = velmaris::test::make_temp_dir("watch");
    const std::string out = velmaris::test::make_temp_dir("out");
    write_file_bytes(watch + "/etiket.pdf", noise_pdf());
    fs::last_write_time(watch + "/etiket.pdf", fs::file_time_type::clock::now() - std::chrono::minutes(1));
    fs::create_directories(home + "/Velmaris");
    write_file_bytes(home + "/Velmaris/settings.json",
                     "{\"watch_folder\": \"" + watch + "\", \"output_folder\": \"" + out +
                         "\", \"mode\": \"auto\", \"active_template\": \"Kargo\", \"enable_threshold\": false}");
    write_file_bytes(home + "/Velmaris/templates.json",
                     "{\"Kargo\": {\"rectangles\": [{\"x\": 0, \"y\": 0, \"width\": 1, \"height\": 0.5}]}}");

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    // This runs in the child between fork and exec, so the limit binds the program and leaves the
    // test process alone. A write past it raises SIGXFSZ, which ends a process by default; only
    // where that signal is ignored or handled does the write fail with EFBIG instead.
    program.setChildProcessModifier([] {
        const rlimit limit{1024 * 1024, 1024 * 1024};  // the log and the source fit, the colour label does not
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(VELMARIS_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    const std::string log_path = home + "/Velmaris/velmaris.log";
    // The wait also ends when the program has died, so a crash does not use up the two minutes.
    // That makes the result true in both cases, and the checks on the state and the log below tell
    // them apart.
    const bool reported = wait_until([&] {
        return read_file_bytes(log_path).find("HATA (etiket.pdf): ") != std::string::npos ||
            program.state() == QProcess::NotRunning;
    }, 120000);
    // Taken before the kill, after which the state would be NotRunning whatever the program had
    // done.
    const bool still_running = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished();

    EXPECT_TRUE(reported);
    EXPECT_TRUE(still_running) << "exit status " << program.exitStatus() << ", code " << program.exitCode();
    const std::string log = read_file_bytes(log_path);
    EXPECT_NE(log.find("[ERROR] - HATA (etiket.pdf): "), std::string::npos) << log;
    // A failed output must leave nothing under its final name, not even a truncated PDF.
    EXPECT_FALSE(fs::exists(out + "/CROPPED_etiket.pdf"));
}
