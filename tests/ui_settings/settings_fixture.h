#pragma once

// Shared set-up of the settings tests: a private folder for the two files and a fake spooler.

#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_printer/print_system.h"
#include "core_printer/printer_manager.h"
#include "ui_settings/settings_widget.h"
#include "recording_print_system.h"
#include "temp_home.h"

namespace velmaris::test {

using FakePrintSystem = RecordingPrintSystem;


class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir("settings");
        settings_path = dir + "/settings.json";
        templates_path = dir + "/templates.json";
        spooler = std::make_shared<FakePrintSystem>();
        spooler->printers = {"Büro Yazıcısı", "Etiket Yazıcısı"};
        spooler->default_name = "Etiket Yazıcısı";
        PrinterManager::set_print_system_for_testing(spooler);
    }
    void TearDown() override { PrinterManager::set_print_system_for_testing(nullptr); }

    // A form on the fixture's files; the autostart call is recorded instead of run.
    std::unique_ptr<SettingsWidget> make_widget()
    {
        auto w = std::make_unique<SettingsWidget>(QString::fromStdString(settings_path),
                                                  QString::fromStdString(templates_path));
        w->autostart_hook = [this](bool enable) { autostart_calls.push_back(enable); };
        return w;
    }

    std::string saved() const { return read_file_bytes(settings_path); }
    bool settings_exist() const { return std::filesystem::exists(settings_path); }

    std::string dir;
    std::string settings_path;
    std::string templates_path;
    std::shared_ptr<FakePrintSystem> spooler;
    std::vector<bool> autostart_calls;
};

}  // namespace velmaris::test
