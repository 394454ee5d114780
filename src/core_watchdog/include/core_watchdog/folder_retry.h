#pragma once

namespace velmaris {

// A watch folder that went away while watched is looked for again this often.
inline constexpr int FOLDER_RETRY_SECONDS = 5;

}  // namespace velmaris
