// Off Windows there is no printer to reach: the list holds the virtual folder alone and the
// print job fails with the not-supported message before touching any device operation.
#include "core_printer/print_system.h"

namespace velmaris {

namespace {

class PosixPrintSystem : public PrintSystem {
public:
    bool is_supported() const override { return false; }
    void enumerate_printers(std::vector<std::string>&) override {}
    std::optional<std::string> default_printer() override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<PrintSystem> make_platform_print_system()
{
    return std::make_shared<PosixPrintSystem>();
}

}  // namespace velmaris
