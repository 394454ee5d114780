/*
 * Checks that the settings and templates paths lie in one folder under home, and that this folder
 * exists once they were asked for.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "core_store/data_files.h"
#include "temp_home.h"

namespace velmaris {
namespace {

TEST(DataFiles, StoredFilesLieInTheDataFolderUnderHome)
{
    const std::string folder = velmaris::test::private_home() + "/Velmaris";
    EXPECT_EQ(settings_file_path(), folder + "/settings.json");
    EXPECT_EQ(templates_file_path(), folder + "/templates.json");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
}  // namespace velmaris
