#pragma once

#include <optional>
#include <string>

#include <QGroupBox>
#include <QString>

#include "core_pdf/label_guard.h"
#include "core_types/relative_rect.h"

class QLabel;

namespace velmaris {

// How the job finishes labels: the three enhancement settings of the settings file, and
// the output it sends them to (a printer draws them at its own resolution).
struct LabelFinish {
    int threshold_val = 180;
    bool sharpen = true;
    bool enable_threshold = true;
    std::string printer;  // empty or VIRTUAL_PDF: the cropped-label PDF
    PrintScaling print_scaling = PrintScaling::Fit;
    PrintOrientation print_orientation = PrintOrientation::Auto;
    int margin_mm = 0;

    bool operator==(const LabelFinish&) const = default;
};

// The template manager's preview of one rectangle: the label as a job makes it from the
// sample's first page with the current settings — at 600 dpi for the PDF output, at the
// selected printer's resolution and placed size for a printer — scaled to fit, the output
// it is shown for, the codes on it and the legibility guard's verdict.
class LabelPreviewPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit LabelPreviewPanel(QWidget* parent = nullptr);

    // A new sample PDF (empty: the blank page, nothing to preview).
    // `page_index`: the sample's page shown on the canvas (from 0).
    void set_sample(const QString& pdf_path, int page_index = 0);
    // Shows the label of `rect` (none: no rectangle to show).
    void show_label(const std::optional<RelativeRect>& rect, const LabelFinish& finish);
    // Warns of the codes on the sample's first page that the frames (in the template's
    // order) cut through; hidden when there is none or no sample.
    void show_frame_cuts(const RelativeRectList& rects);

    QLabel* lbl_preview_image = nullptr;
    QLabel* lbl_preview_target = nullptr;
    QLabel* lbl_preview_codes = nullptr;
    QLabel* lbl_preview_verdict = nullptr;
    QLabel* lbl_frame_cut = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_message(const QString& text);
    void show_scaled_image();

    QString m_sample;
    int m_page_index = 0;
    LabelImage m_page;  // the sample's first page at 600 dpi, rendered once per sample
    QString m_page_error;
    std::optional<RelativeRect> m_rect;
    LabelFinish m_finish;
    bool m_shown = false;
    LabelImage m_label;
    // The codes of m_page, read once per sample when the frames are first checked.
    BarcodeList m_page_codes;
    bool m_page_codes_read = false;
};

// The verdict's line under the preview.
QString guard_verdict_text(const GuardVerdict& verdict);

}  // namespace velmaris
