#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace velmaris {

// The four modal boxes of the program, with Turkish buttons. Each returns once closed.
bool ask_turkish_question(QWidget* parent, const QString& title, const QString& text);
// A question with its own buttons (captions in order); returns the index of the one pressed,
// or `cancel` for Escape and the close button.
int ask_turkish_choice(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                       int default_button, int cancel);
void show_turkish_info(QWidget* parent, const QString& title, const QString& text);
void show_turkish_warning(QWidget* parent, const QString& title, const QString& text);
void show_turkish_critical(QWidget* parent, const QString& title, const QString& text);
// A critical box whose text heads a list (one item a line) in a scrollable field below it:
// many items keep the box the size of the screen.
void show_turkish_critical_list(QWidget* parent, const QString& title, const QString& text, const QStringList& items);

}  // namespace velmaris
