/*
 * Checks that the settings and templates paths lie in a Velmaris folder under the test's private
 * home, with the platform's separators, and that the folder exists once both have been asked for.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "core_store/data_files.h"
#include "core_types/utf8_path.h"
#include "platform_text.h"

namespace velmaris {
namespace {

TEST(DataFiles, StoredFilesLieInTheDataFolderUnderHome)
{
    const std::string folder = test::native_separators(test::private_home() + "/Velmaris");
    EXPECT_EQ(settings_file_path(), test::native_separators(folder + "/settings.json"));
    EXPECT_EQ(templates_file_path(), test::native_separators(folder + "/templates.json"));
    EXPECT_TRUE(std::filesystem::is_directory(path_from_utf8(folder)));
}

}  // namespace
}  // namespace velmaris
