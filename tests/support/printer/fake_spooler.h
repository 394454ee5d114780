#pragma once

// A spooler with one printer that accepts every job and records it (the recording print
// system in place of the platform's) for as long as it lives.

#include <memory>
#include <string>

#include "core_printer/printer_manager.h"
#include "recording_print_system.h"

namespace velmaris::test {

struct FakeSpooler {
    explicit FakeSpooler(const std::string& printer = "Etiket Yazıcısı")
    {
        system->printers = {printer};
        system->default_name = printer;
        system->devmode_state = RecordingPrintSystem::DevModeState::absent;
        system->portrait_metrics = {1200, 1800, 300, 300};
        PrinterManager::set_print_system_for_testing(system);
    }
    ~FakeSpooler() { PrinterManager::set_print_system_for_testing(nullptr); }
    FakeSpooler(const FakeSpooler&) = delete;
    FakeSpooler& operator=(const FakeSpooler&) = delete;

    std::shared_ptr<RecordingPrintSystem> system = std::make_shared<RecordingPrintSystem>();
};

}  // namespace velmaris::test
