#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include <QColor>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTableView>
#include <gtest/gtest.h>

#include "ui_dashboard/dashboard_widget.h"
#include "core_logger/logger.h"
#include "ui_common/qt_text.h"
#include "platform_text.h"
#include "temp_home.h"

// Readable failure messages for Qt values.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QColor& c, std::ostream* os) { *os << c.name(QColor::HexArgb).toStdString(); }

namespace velmaris::test {


inline int count_of(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

// A file with some bytes in it.
inline std::string make_file(const std::string& dir, const std::string& name)
{
    const std::string path = dir + "/" + name;
    write_file_bytes(path, "%PDF-1.4\n");
    return path;
}

// A path that cannot be deleted even by root: a non-empty folder with a PDF's name.
inline std::string make_undeletable(const std::string& dir, const std::string& name)
{
    const std::string path = dir + "/" + name;
    std::filesystem::create_directories(path);
    write_file_bytes(path + "/inside.txt", "x");
    return path;
}

// The "Yazdır" or "Sil" button of a row's action cell.
inline QPushButton* row_button(DashboardWidget& dash, int row, const QString& caption)
{
    QWidget* cell = dash.table->indexWidget(dash.table->model()->index(row, 3));
    if (!cell)
        return nullptr;
    for (QPushButton* b : cell->findChildren<QPushButton*>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

inline QString row_path(DashboardWidget& dash, int row)
{
    return dash.table->model()->index(row, 0).data(Qt::UserRole).toString();
}

// A cell's shown text and tooltip.
inline QString cell_text(DashboardWidget& dash, int row, int column)
{
    return dash.table->model()->index(row, column).data(Qt::DisplayRole).toString();
}

inline QString cell_tip(DashboardWidget& dash, int row, int column)
{
    return dash.table->model()->index(row, column).data(Qt::ToolTipRole).toString();
}

class DashboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clear_logs();
        dir = make_temp_dir("dash");
    }
    QString native_dir() const { return QDir::toNativeSeparators(to_qstring(dir)); }
    std::string dir;
};

}  // namespace velmaris::test
