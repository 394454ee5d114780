#pragma once

#include <QString>

class QWidget;

namespace velmaris {

// The four modal boxes of the program, with Turkish buttons. Each returns once closed.
bool ask_turkish_question(QWidget* parent, const QString& title, const QString& text);
void show_turkish_info(QWidget* parent, const QString& title, const QString& text);
void show_turkish_warning(QWidget* parent, const QString& title, const QString& text);
void show_turkish_critical(QWidget* parent, const QString& title, const QString& text);

}  // namespace velmaris
