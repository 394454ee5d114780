#include "core_store/data_files.h"

#include "core_logger/logger.h"

namespace velmaris {

std::string settings_file_path()
{
    return detail::join_path(get_app_data_dir(), SETTINGS_FILE_NAME);
}

std::string templates_file_path()
{
    return detail::join_path(get_app_data_dir(), TEMPLATES_FILE_NAME);
}

std::string ledger_file_path()
{
    return detail::join_path(get_app_data_dir(), LEDGER_FILE_NAME);
}

std::string window_place_file_path()
{
    return detail::join_path(get_app_data_dir(), WINDOW_PLACE_FILE_NAME);
}

}  // namespace velmaris
