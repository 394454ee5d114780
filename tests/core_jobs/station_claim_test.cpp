// The claim of a file on a folder shared by stations: who takes it, from which claim left
// beside it, and what a finished or failed job leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core_jobs/station_claim.h"
#include "core_types/utf8_path.h"
#include "temp_home.h"

namespace fs = std::filesystem;
using namespace velmaris;

namespace {

const FileVersion V1{1000, 111}, V2{2000, 222};

std::string claim_file(const std::string& source)
{
    const fs::path p = velmaris::path_from_utf8(source);
    return velmaris::path_to_utf8(p.parent_path() / ".velmaris-claims" / (p.filename().u8string() + u8".claim"));
}

void leave_claim(const std::string& source, const std::string& text, std::chrono::seconds age)
{
    const fs::path claim = velmaris::path_from_utf8(claim_file(source));
    fs::create_directories(claim.parent_path());
    std::ofstream(claim, std::ios::binary) << text;
    fs::last_write_time(claim, fs::file_time_type::clock::now() - age);
}

std::string text_of(const std::string& path)
{
    std::ifstream in(velmaris::path_from_utf8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(StationClaim, WhoTakesAFileFromTheClaimLeftBesideIt)
{
    using O = StationClaim::Outcome;
    const auto old = std::chrono::seconds(CLAIM_TIMEOUT_SECONDS + 5);
    const auto fresh = std::chrono::seconds(1);
    struct Case {
        const char* name;
        const char* left;  // the claim lying there; nullptr: none
        std::chrono::seconds age;
        O outcome;
        const char* holder;
    } cases[] = {
        {"no claim", nullptr, fresh, O::Ours, ""},
        {"another station at work", "Masa-2\nisleniyor\n1000 111\n", fresh, O::Working, "Masa-2"},
        {"a claim being made this moment, its text not there yet", "", fresh, O::Working, "?"},
        {"another station's claim untouched past the limit", "Masa-2\nisleniyor\n1000 111\n", old, O::Ours, ""},
        {"done by another station", "Masa-2\nbitti\n1000 111\n", old, O::Done, "Masa-2"},
        {"done, but for another version of the file", "Masa-2\nbitti\n2000 222\n", fresh, O::Ours, ""},
        {"at work on another version", "Masa-2\nisleniyor\n2000 222\n", fresh, O::Ours, ""},
        {"left by this station's own run that ended", "Masa-1\nisleniyor\n1000 111\n", fresh, O::Ours, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = test::make_temp_dir("ortak");
        const std::string source = folder + "/etiket.pdf";
        velmaris::test::write_file_bytes(source, "%PDF");
        if (c.left)
            leave_claim(source, c.left, c.age);
        StationClaim claim("Masa-1", source, V1);
        const O got = claim.take();
        EXPECT_EQ(got, c.outcome);
        EXPECT_EQ(claim.holder(), c.holder);
        if (got == O::Ours)
            EXPECT_EQ(text_of(claim_file(source)), "Masa-1\nisleniyor\n1000 111\n");
        else
            EXPECT_EQ(text_of(claim_file(source)), c.left);  // another's claim is left alone
    }
}

// The other station has made its claim and writes its text a moment later (its create and
// its write are two steps): the claim is read once written, naming that station.
TEST(StationClaim, AClaimWrittenAMomentAfterItWasMadeNamesItsStation)
{
    const std::string folder = test::make_temp_dir("ortak");
    const std::string source = folder + "/etiket.pdf";
    std::ofstream(source) << "%PDF";
    leave_claim(source, "", std::chrono::seconds(0));
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ofstream(claim_file(source), std::ios::binary) << "Masa-2\nisleniyor\n1000 111\n";
    });
    StationClaim claim("Masa-1", source, V1);
    const StationClaim::Outcome got = claim.take();
    writer.join();
    EXPECT_EQ(got, StationClaim::Outcome::Working);
    EXPECT_EQ(claim.holder(), "Masa-2");
    EXPECT_EQ(text_of(claim_file(source)), "Masa-2\nisleniyor\n1000 111\n");
}

TEST(StationClaim, ADoneClaimStaysAFailedOneGoesAndClaimsAreOffWithoutAName)
{
    const std::string folder = test::make_temp_dir("ortak");
    const std::string source = folder + "/a.pdf";
    velmaris::test::write_file_bytes(source, "%PDF");
    {
        StationClaim claim("Masa-1", source, V1);
        ASSERT_EQ(claim.take(), StationClaim::Outcome::Ours);
        StationClaim other("Masa-2", source, V1);
        EXPECT_EQ(other.take(), StationClaim::Outcome::Working);
        EXPECT_EQ(other.holder(), "Masa-1");
        EXPECT_TRUE(claim.still_ours());
        EXPECT_FALSE(other.still_ours());
        claim.finish(false);
    }
    EXPECT_EQ(text_of(claim_file(source)), "Masa-1\nbitti\n1000 111\n");
    StationClaim later("Masa-2", source, V1);
    EXPECT_EQ(later.take(), StationClaim::Outcome::Done);
    // A new version of the file is a new claim.
    StationClaim next("Masa-2", source, V2);
    EXPECT_EQ(next.take(), StationClaim::Outcome::Ours);
    next.give_up();
    EXPECT_FALSE(fs::exists(claim_file(source)));
    {
        StationClaim dropped("Masa-2", source, V2);
        EXPECT_EQ(dropped.take(), StationClaim::Outcome::Ours);
    }  // a job that ends without finishing gives its claim up
    EXPECT_FALSE(fs::exists(claim_file(source)));
    {
        StationClaim deleting("Masa-1", source, V1);
        ASSERT_EQ(deleting.take(), StationClaim::Outcome::Ours);
        fs::remove(source);
        deleting.finish(true);
    }
    EXPECT_FALSE(fs::exists(claim_file(source)));
    EXPECT_EQ(StationClaim("Masa-1", source, V1).take(), StationClaim::Outcome::Gone);

    // Taken over while this station was away (a share lost past the limit): it is not ours
    // any more, so its job prints nothing.
    {
        StationClaim stalled("Masa-1", source, V1);
        ASSERT_EQ(stalled.take(), StationClaim::Outcome::Gone);
        velmaris::test::write_file_bytes(source, "%PDF");
        ASSERT_EQ(stalled.take(), StationClaim::Outcome::Ours);
        fs::last_write_time(claim_file(source), fs::file_time_type::clock::now() - std::chrono::seconds(CLAIM_TIMEOUT_SECONDS + 1));
        StationClaim taker("Masa-2", source, V1);
        ASSERT_EQ(taker.take(), StationClaim::Outcome::Ours);
        EXPECT_FALSE(stalled.still_ours());
        EXPECT_TRUE(taker.still_ours());
        stalled.give_up();  // leaves the other station's claim alone
        EXPECT_TRUE(taker.still_ours());
        taker.give_up();
    }

    const std::string alone = folder + "/yalniz.pdf";
    velmaris::test::write_file_bytes(alone, "%PDF");
    StationClaim off("", alone, V1);
    EXPECT_EQ(off.take(), StationClaim::Outcome::Ours);
    EXPECT_FALSE(fs::exists(fs::path(folder) / ".velmaris-claims" / "yalniz.pdf.claim"));
    // Also where named stations keep their claims: a job done without a name leaves none.
    off.finish(false);
    EXPECT_FALSE(fs::exists(fs::path(folder) / ".velmaris-claims" / "yalniz.pdf.claim"));
}
