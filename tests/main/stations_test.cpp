// Two stations (two program instances with data folders of their own) on one watch folder:
// each file is processed by one of them, the other says which station took it; a station
// killed while it holds a claim has its file taken over by the other after the time limit.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <csignal>

#include "core_jobs/station_claim.h"
#include "plain_pdf.h"
#include "temp_home.h"
#include "wait_until.h"

namespace fs = std::filesystem;
using velmaris::test::read_file_bytes;
using velmaris::test::wait_until;
using velmaris::test::write_file_bytes;

namespace {

// A PDF of `pages` pages with a black box on each.
std::string box_pdf(int pages)
{
    const std::string content = "0 0 0 rg 50 50 300 200 re f";
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    for (int p = 0; p < pages; ++p) {
        kids += std::to_string(objects.size() + 1) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 3 0 R >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return velmaris::test::plain_pdf(objects);
}

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct Station {
    std::string name, home, out;
    std::unique_ptr<QProcess> program = std::make_unique<QProcess>();

    Station(const std::string& station, const std::string& watch) : name(station)
    {
        home = velmaris::test::make_temp_dir("istasyon");
        out = velmaris::test::make_temp_dir("cikti");
        fs::create_directories(home + "/Velmaris");
        write_file_bytes(home + "/Velmaris/settings.json",
                         "{\"watch_folder\": \"" + watch + "\", \"output_folder\": \"" + out +
                             "\", \"mode\": \"auto\", \"active_template\": \"Kargo\"}");
        write_file_bytes(home + "/Velmaris/templates.json",
                         "{\"Kargo\": {\"rectangles\": [{\"x\": 0, \"y\": 0, \"width\": 1, \"height\": 0.5}]}}");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELMARIS_STATION"), QString::fromStdString(station));
        program->setProcessEnvironment(env);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(QStringLiteral(VELMARIS_PROGRAM), {});
    }
    ~Station()
    {
        program->kill();
        program->waitForFinished();
    }
    std::string log() const { return read_file_bytes(home + "/Velmaris/velmaris.log"); }
    bool listening() const { return log().find("Klasör izleme aktif") != std::string::npos; }
    std::size_t outputs() const
    {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(out))
            n += e.path().extension() == ".pdf";
        return n;
    }
};

}  // namespace

TEST(Stations, EachFileIsProcessedByOneStationAndAKilledStationsClaimIsTakenOver)
{
    const std::string watch = velmaris::test::make_temp_dir("ortak");
    const std::string staged = velmaris::test::make_temp_dir("hazir");
    Station a("Masa-1", watch), b("Masa-2", watch);
    ASSERT_TRUE(a.program->waitForStarted() && b.program->waitForStarted());
    ASSERT_TRUE(wait_until([&] { return a.listening() && b.listening(); }, 30000));

    constexpr int files = 20;
    for (int i = 0; i < files; ++i)
        write_file_bytes(staged + "/etiket_" + std::to_string(i) + ".pdf", box_pdf(1));
    for (int i = 0; i < files; ++i)
        fs::rename(staged + "/etiket_" + std::to_string(i) + ".pdf", watch + "/etiket_" + std::to_string(i) + ".pdf");
    ASSERT_TRUE(wait_until([&] { return a.outputs() + b.outputs() >= files; }, 60000)) << a.log() << b.log();
    wait_until([] { return false; }, 3000);  // room for a second job of a file
    EXPECT_EQ(a.outputs() + b.outputs(), std::size_t(files));
    for (int i = 0; i < files; ++i) {
        const std::string name = "etiket_" + std::to_string(i) + ".pdf";
        const std::size_t done = count_of(a.log(), "BAŞARILI: '" + name + "'") + count_of(b.log(), "BAŞARILI: '" + name + "'");
        EXPECT_EQ(done, 1u) << name;
        const bool by_a = a.log().find("BAŞARILI: '" + name + "'") != std::string::npos;
        // The other station names the one that took it (at work on it, or done with it).
        const Station& other = by_a ? b : a;
        EXPECT_NE(other.log().find("atlanıyor: " + name + " (" + (by_a ? a : b).name + ")"), std::string::npos)
            << other.log();
    }

    // A station killed (kill -9) while its job holds the claim of a long file: the other one
    // takes the claim over after the time limit and processes the file once.
    write_file_bytes(staged + "/uzun.pdf", box_pdf(400));
    fs::rename(staged + "/uzun.pdf", watch + "/uzun.pdf");
    const auto started = [](const Station& s) { return s.log().find("Dosya: 'uzun.pdf'") != std::string::npos; };
    ASSERT_TRUE(wait_until([&] { return started(a) || started(b); }, 20000));
    Station& holder = started(a) ? a : b;
    Station& survivor = &holder == &a ? b : a;
    ASSERT_TRUE(wait_until([&] { return survivor.log().find("atlanıyor: uzun.pdf (" + holder.name + ")") != std::string::npos; },
                           20000)) << survivor.log();
    ::kill(static_cast<pid_t>(holder.program->processId()), SIGKILL);
    holder.program->waitForFinished();
    const auto killed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return fs::exists(survivor.out + "/CROPPED_uzun.pdf"); },
                           (velmaris::CLAIM_TIMEOUT_SECONDS * 3) * 1000))
        << survivor.log();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed_at).count();
    std::printf("[ figures  ] the killed station's file was done by the other %.1f s after the kill\n", took);
    EXPECT_GE(took, velmaris::CLAIM_TIMEOUT_SECONDS - 10.0);  // not before the claim's time ran out
    EXPECT_FALSE(fs::exists(holder.out + "/CROPPED_uzun.pdf"));
    EXPECT_EQ(count_of(survivor.log(), "BAŞARILI: 'uzun.pdf'"), 1u);
}
