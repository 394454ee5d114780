// The program started twice on one data folder: the second start leaves at once, and a lock
// left by a run that was killed does not keep the next one from starting.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <memory>
#include <string>

#include "temp_home.h"
#include "wait_until.h"

namespace fs = std::filesystem;
using velmaris::test::read_file_bytes;
using velmaris::test::wait_until;
using velmaris::test::write_file_bytes;

namespace {

constexpr const char* start_line = "Başlatıldı (Veri Klasörü: ";
constexpr const char* second_start = "Velmaris bu veri klasöründe zaten çalışıyor; ikinci başlatma kapatıldı.";

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

std::unique_ptr<QProcess> start_program(const std::string& home)
{
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program->setProcessEnvironment(env);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start(QStringLiteral(VELMARIS_PROGRAM), {});
    return program;
}

void stop(QProcess& program)
{
    program.kill();
    program.waitForFinished();
}

}  // namespace

TEST(SingleInstance, SecondStartLeavesAndAKilledRunsLockDoesNotBlockTheNext)
{
    const std::string home = velmaris::test::make_temp_dir("home");
    const std::string watch = velmaris::test::make_temp_dir("watch");
    fs::create_directories(home + "/Velmaris");
    write_file_bytes(home + "/Velmaris/settings.json",
                     "{\"watch_folder\": \"" + watch + "\", \"mode\": \"auto\"}");
    const std::string log_path = home + "/Velmaris/velmaris.log";
    const auto log = [&] { return read_file_bytes(log_path); };

    auto first = start_program(home);
    ASSERT_TRUE(first->waitForStarted());
    ASSERT_TRUE(wait_until([&] { return count(log(), start_line) == 1; }, 60000)) << log();

    // The second start tells the operator in a box and never gets as far as watching.
    auto second = start_program(home);
    ASSERT_TRUE(second->waitForStarted());
    EXPECT_TRUE(wait_until([&] { return log().find(second_start) != std::string::npos; }, 60000)) << log();
    EXPECT_EQ(second->state(), QProcess::Running) << "the box is open until it is answered";
    stop(*second);
    EXPECT_EQ(count(log(), start_line), 1u) << log();
    EXPECT_EQ(first->state(), QProcess::Running);

    // A run killed on the spot: the system let go of its lock, so the next start runs.
    stop(*first);
    auto third = start_program(home);
    ASSERT_TRUE(third->waitForStarted());
    EXPECT_TRUE(wait_until([&] { return count(log(), start_line) == 2; }, 60000)) << log();
    stop(*third);
    EXPECT_EQ(count(log(), second_start), 1u) << log();
}
