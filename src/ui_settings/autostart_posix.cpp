#include "autostart.h"

namespace velmaris {

// No autostart mechanism outside Windows: the setting is only kept in the settings file.
bool autostart_is_supported() { return false; }

std::string apply_autostart(bool, const std::string&, const std::string&) { return {}; }

}  // namespace velmaris
