/*
 * Holds the program's look as one Qt style sheet text, which main sets on the application after
 * choosing the Fusion style. The header must stay included here: a const pointer at namespace
 * scope is otherwise private to its file, and it is the header's extern declaration that lets
 * other files link to it. Some rules apply by object name, so a widget gets them only if its name
 * is exactly primaryButton, dangerButton or hintLabel. A style sheet set on a single widget, as
 * the main window does for its labels, takes precedence over this one.
 */
#include "ui_common/style.h"

namespace velmaris {

// Order matters: between equally specific rules the later wins, so the image arrows at the end
// replace the border triangles above, while properties they leave out, such as the combo arrow's
// right margin, still hold. Rules with an object name outrank plain QPushButton ones, so the named
// buttons need their own focus and disabled rules. Focus widens a button's border from 1 to 2 px
// and cuts its padding from 4/10 to 3/9: 1 + 4 = 2 + 3 and 1 + 10 = 2 + 9, so the caption does not
// move.
const char* const WINDOWS_FLAT_STYLE = R"QSS(
QWidget {
    font-family: 'Segoe UI', sans-serif;
    font-size: 11px;
    color: #1a1a1a;
    outline: none;
}
QMainWindow, QDialog {
    background-color: #f8f9fa;
}
QGroupBox {
    background-color: #ffffff;
    border: 1px solid #dcdcdc;
    border-radius: 5px;
    margin-top: 12px;
    padding-top: 10px;
    font-weight: 600;
    font-size: 11px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 8px;
    padding: 0 4px;
    background-color: #ffffff;
    color: #0067c0;
}
QPushButton {
    background-color: #ffffff;
    border: 1px solid #d0d0d0;
    border-radius: 3px;
    padding: 4px 10px;
    color: #1a1a1a;
    font-weight: 500;
    font-size: 11px;
    min-height: 22px;
}
QPushButton:hover {
    background-color: #f0f0f0;
    border-color: #b0b0b0;
}
QPushButton:pressed {
    background-color: #e5e5e5;
    border-color: #909090;
}
QPushButton:disabled {
    background-color: #f5f5f5;
    border-color: #e0e0e0;
    color: #a0a0a0;
}
QPushButton#primaryButton {
    background-color: #0067c0;
    border: 1px solid #005a9e;
    color: #ffffff;
    font-weight: 600;
}
QPushButton#primaryButton:hover {
    background-color: #1874cf;
    border-color: #005a9e;
}
QPushButton#primaryButton:pressed {
    background-color: #005a9e;
}
QPushButton#dangerButton {
    background-color: #ffffff;
    border: 1px solid #d13438;
    color: #d13438;
    font-weight: 500;
}
QPushButton#dangerButton:hover {
    background-color: #fdf2f2;
}
QPushButton#dangerButton:pressed {
    background-color: #fde7e7;
}
QLineEdit {
    background-color: #ffffff;
    border: 1px solid #cccccc;
    border-radius: 3px;
    padding: 4px 6px;
    min-height: 20px;
    font-size: 11px;
}
QLineEdit:focus {
    border: 1px solid #0067c0;
    background-color: #ffffff;
}
QSpinBox {
    background-color: #ffffff;
    border: 1px solid #cccccc;
    border-radius: 3px;
    padding: 3px 5px;
    min-height: 20px;
    font-size: 11px;
}
QSpinBox::up-button, QSpinBox::down-button {
    background-color: #f4f4f4;
    border: none;
    width: 16px;
}
QSpinBox::up-button:hover, QSpinBox::down-button:hover {
    background-color: #e2e2e2;
}
QSpinBox::up-arrow {
    width: 0px;
    height: 0px;
    border-left: 3px solid transparent;
    border-right: 3px solid transparent;
    border-bottom: 4px solid #555555;
}
QSpinBox::down-arrow {
    width: 0px;
    height: 0px;
    border-left: 3px solid transparent;
    border-right: 3px solid transparent;
    border-top: 4px solid #555555;
}
QComboBox {
    background-color: #ffffff;
    border: 1px solid #cccccc;
    border-radius: 3px;
    padding: 4px 6px;
    min-height: 20px;
    font-size: 11px;
}
QComboBox:focus, QComboBox:hover {
    border: 1px solid #0067c0;
}
QComboBox::drop-down {
    subcontrol-origin: padding;
    subcontrol-position: top right;
    width: 20px;
    border: none;
    background: transparent;
}
QComboBox::down-arrow {
    width: 0px;
    height: 0px;
    border-left: 4px solid transparent;
    border-right: 4px solid transparent;
    border-top: 5px solid #555555;
    margin-right: 6px;
}
QComboBox QAbstractItemView {
    background-color: #ffffff;
    border: 1px solid #cccccc;
    border-radius: 3px;
    selection-background-color: #e5f1fb;
    selection-color: #000000;
    padding: 4px;
}
QRadioButton, QCheckBox {
    spacing: 5px;
    font-weight: 500;
    font-size: 11px;
}
QTableView {
    background-color: #ffffff;
    border: 1px solid #e0e0e0;
    border-radius: 5px;
    gridline-color: #f0f0f0;
    outline: none;
    font-size: 11px;
}
QTableView::item {
    padding: 4px;
    border-bottom: 1px solid #f5f5f5;
}
QTableView::item:selected {
    background-color: #e5f1fb;
    color: #000000;
}
QHeaderView::section {
    background-color: #f4f5f7;
    color: #404040;
    padding: 6px;
    font-weight: 600;
    font-size: 11px;
    border: none;
    border-bottom: 1px solid #e0e0e0;
}
QSlider::groove:horizontal {
    border: none;
    height: 4px;
    background: #d0d0d0;
    border-radius: 2px;
}
QSlider::sub-page:horizontal {
    background: #0067c0;
    border-radius: 2px;
}
QSlider::handle:horizontal {
    background: #0067c0;
    border: 2px solid #ffffff;
    width: 12px;
    height: 12px;
    margin: -4px 0;
    border-radius: 6px;
}
QSlider::handle:horizontal:hover {
    background: #1874cf;
}
QLabel#hintLabel {
    color: #606060;
    font-size: 10px;
}
QStatusBar {
    background-color: #f8f9fa;
    border-top: 1px solid #e0e0e0;
    color: #505050;
    min-height: 30px;
    padding: 0 8px;
}
QStatusBar::item {
    border: none;
}

/* Keyboard focus, disabled controls and the arrows, over the rules above. */
QPushButton:focus {
    border: 2px solid #0067c0;
    padding: 3px 9px;
}
QPushButton#primaryButton:focus {
    border: 2px solid #003e73;
    padding: 3px 9px;
}
QPushButton#dangerButton:focus {
    border: 2px solid #d13438;
    padding: 3px 9px;
}
QSpinBox:focus, QTableView:focus {
    border: 1px solid #0067c0;
}
QCheckBox:focus, QRadioButton:focus {
    color: #0067c0;
}
QSlider::handle:horizontal:focus {
    border-color: #003e73;
}
QPushButton#primaryButton:disabled, QPushButton#dangerButton:disabled,
QLineEdit:disabled, QSpinBox:disabled, QComboBox:disabled {
    background-color: #f5f5f5;
    border-color: #e0e0e0;
    color: #a0a0a0;
}
QSpinBox::up-button:disabled, QSpinBox::down-button:disabled {
    background-color: #f5f5f5;
}
QLabel:disabled, QCheckBox:disabled, QRadioButton:disabled {
    color: #a0a0a0;
}
QSlider::groove:horizontal:disabled {
    background: #e0e0e0;
}
QSlider::sub-page:horizontal:disabled, QSlider::handle:horizontal:disabled {
    background: #b0b0b0;
}
/* Qt draws no triangles from borders: the arrows are small images (with @2x versions). */
QSpinBox::up-arrow {
    image: url(:/velmaris/spin-up.xpm);
    width: 7px;
    height: 4px;
    border: none;
}
QSpinBox::down-arrow {
    image: url(:/velmaris/spin-down.xpm);
    width: 7px;
    height: 4px;
    border: none;
}
QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off {
    image: url(:/velmaris/spin-up-disabled.xpm);
}
QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off {
    image: url(:/velmaris/spin-down-disabled.xpm);
}
QComboBox::down-arrow {
    image: url(:/velmaris/combo-down.xpm);
    width: 9px;
    height: 5px;
    border: none;
}
QComboBox::down-arrow:disabled {
    image: url(:/velmaris/combo-down-disabled.xpm);
}
)QSS";

}  // namespace velmaris
