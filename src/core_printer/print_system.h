#pragma once

// The platform's print spooler, as the printer list and the print job need it.
// One implementation per OS (chosen in CMake); tests use fakes. Every device operation has a
// default that fails, so a fake overrides only what it uses.

#include <optional>
#include <string>
#include <vector>

namespace velmaris {

class PrintSystem {
public:
    virtual ~PrintSystem() = default;

    // False off Windows: the print job then fails with the not-supported message.
    virtual bool is_supported() const = 0;

    // Appends the names of the local and connected printers, in the spooler's order.
    // Throws std::runtime_error on failure (names appended so far stay in `names`).
    virtual void enumerate_printers(std::vector<std::string>& names) = 0;

    // The current user's default printer; nullopt when none is set or asking fails.
    virtual std::optional<std::string> default_printer() = 0;

    // Device operations of the print job are declared below this line by the printer unit.
};

}  // namespace velmaris
