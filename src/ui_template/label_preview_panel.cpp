/*
 * Draws the preview of one label frame from a sample PDF and reports which barcodes on it stay
 * readable. set_sample renders the page once at 600 dpi; show_label then cuts the frame out of
 * that page, finishes it and, for a printer with known metrics, renders it again at the placed
 * size in printer pixels. The result is kept full size in m_label, from which show_scaled_image
 * makes the visible pixmap, also after a resize. show_frame_cuts works on the same page but has
 * its own warning label. set_sample leaves the screen as it is, so show_label and show_frame_cuts
 * must be called after it.
 */
#include "label_preview_panel.h"

#include <algorithm>
#include <exception>

#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <opencv2/imgproc.hpp>

#include "core_barcode/frame_cut.h"
#include "core_pdf/device_labels.h"
#include "core_pdf/pdf_error.h"
#include "core_printer/printer_manager.h"

namespace velmaris {
namespace {

const QString hint_no_sample = QStringLiteral("Önizleme için örnek PDF yükleyin ve bir çerçeve çizin.");
const QString hint_no_rect = QStringLiteral("Önizleme için bir çerçeve çizin veya seçin.");

// Compares with same_code rather than equality, so what counts as the same barcode is decided by
// Barcode itself.
bool contains(const BarcodeList& list, const Barcode& code)
{
    for (const Barcode& b : list)
        if (b.same_code(code))
            return true;
    return false;
}

}  // namespace

QString guard_verdict_text(const GuardVerdict& verdict)
{
    switch (verdict.outcome) {
    case GuardOutcome::no_code:
        return QStringLiteral("Barkod denetimi: etikette okunan barkod yok.");
    case GuardOutcome::kept:
        return QStringLiteral("Barkod denetimi: tüm barkodlar okunuyor.");
    case GuardOutcome::sharpening_off:
        return QStringLiteral("Barkod denetimi: barkodlar netleştirme kapatılarak korunuyor.");
    case GuardOutcome::threshold_off:
        return QStringLiteral("Barkod denetimi: barkodlar eşikleme kapatılarak korunuyor.");
    case GuardOutcome::unreadable:
        return QStringLiteral("Barkod denetimi: barkod okunamıyor! İş \"Barkod Uyarısı\" ile tamamlanır.");
    }
    // Every outcome listed above returns its own line, so only a value outside them gets here and
    // yields an empty text.
    return QString();
}

// Stacks the image above its text lines. Only the image has a stretch factor, so spare height goes
// to it while the texts keep the height they need.
LabelPreviewPanel::LabelPreviewPanel(QWidget* parent) : QGroupBox(QStringLiteral("Etiket Önizleme"), parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    lbl_preview_image = new QLabel(this);
    lbl_preview_image->setAlignment(Qt::AlignCenter);
    lbl_preview_image->setMinimumSize(260, 260);
    // With the Ignored policy the pixmap's size does not drive the layout. Otherwise a larger
    // pixmap could enlarge the panel, whose resize would then scale a larger pixmap again.
    lbl_preview_image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    lbl_preview_image->setStyleSheet(QStringLiteral("background-color: #2b2b2b; border: 1px solid #dcdcdc;"));
    lbl_preview_target = new QLabel(this);
    lbl_preview_target->setTextFormat(Qt::PlainText);
    lbl_preview_target->setWordWrap(true);
    lbl_preview_target->setObjectName(QStringLiteral("hintLabel"));
    lbl_preview_codes = new QLabel(this);
    lbl_preview_codes->setTextFormat(Qt::PlainText);  // code texts come from the label
    lbl_preview_codes->setWordWrap(true);
    lbl_preview_codes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbl_preview_verdict = new QLabel(this);
    lbl_preview_verdict->setTextFormat(Qt::PlainText);
    lbl_preview_verdict->setWordWrap(true);
    lbl_preview_verdict->setObjectName(QStringLiteral("hintLabel"));
    for (QLabel* text : {lbl_preview_target, lbl_preview_codes, lbl_preview_verdict})
        text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    layout->addWidget(lbl_preview_image, 1);
    layout->addWidget(lbl_preview_target);
    layout->addWidget(lbl_preview_codes);
    layout->addWidget(lbl_preview_verdict);
    lbl_frame_cut = new QLabel(this);
    lbl_frame_cut->setTextFormat(Qt::PlainText);
    lbl_frame_cut->setWordWrap(true);
    lbl_frame_cut->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    lbl_frame_cut->setStyleSheet(QStringLiteral("color: #c62828; font-weight: 600;"));
    lbl_frame_cut->hide();
    layout->addWidget(lbl_frame_cut);
    show_message(hint_no_sample);
}

// Everything derived from the old page is dropped before the empty-path return, so no image, error
// or code list of one sample can be taken for another's.
void LabelPreviewPanel::set_sample(const QString& pdf_path, int page_index)
{
    m_sample = pdf_path;
    m_page_index = page_index;
    m_page.release();
    m_page_error.clear();
    // Makes the next show_label draw even when its frame and finish are unchanged, because the
    // page beneath them is new.
    m_shown = false;
    m_page_codes.clear();
    m_page_codes_read = false;
    if (m_sample.isEmpty())
        return;
    try {
        m_page = render_sample_page(m_sample.toStdString(), m_page_index, 600);
    } catch (const std::exception& e) {
        // The error is kept, not shown here: m_page stays empty and show_label puts the reason
        // into its message.
        m_page_error = QString::fromStdString(reason_of(e));
    }
}

void LabelPreviewPanel::show_label(const std::optional<RelativeRect>& rect, const LabelFinish& finish)
{
    // Rendering and barcode reading are costly, so a repeated call with equal input does nothing.
    // m_shown is needed as well, since a first call with no frame and default settings would equal
    // the initial members.
    if (m_shown && rect == m_rect && finish == m_finish)
        return;
    m_rect = rect;
    m_finish = finish;
    m_shown = true;
    m_label.release();
    if (m_sample.isEmpty())
        return show_message(hint_no_sample);
    // A sample is set but its page is empty: rendering failed in set_sample.
    if (m_page.empty())
        return show_message(QStringLiteral("Önizleme oluşturulamadı:\n%1").arg(m_page_error));
    if (!rect)
        return show_message(hint_no_rect);
    GuardedLabel guarded;
    std::optional<DeviceLabel> device;
    QString target;
    try {
        // The crop feeds both outputs: its pixel size is the PDF target's size, and its
        // proportions decide the placement on a printer.
        const LabelImage crop = PDFProcessor::crop_region_relative(m_page, *rect);
        guarded = finish_guarded_label(crop, finish.threshold_val, finish.sharpen, finish.enable_threshold);
        target = QStringLiteral("Sanal PDF çıktısı: 600 dpi, %1 x %2 piksel").arg(crop.cols).arg(crop.rows);
        if (!writes_label_pdf(finish.printer)) {
            PrinterManager printer;  // the platform's spooler
            const auto m = printer.printer_metrics(finish.printer, finish.print_orientation, crop.cols > crop.rows);
            // Without metrics the device label stays empty and the 600 dpi label is shown instead,
            // with a target line that says so.
            if (m) {
                // Placed as the job places it, and drawn at that size in the printer's pixels.
                const PageFrame frame = compute_page_frame(m->printable_w, m->printable_h, m->dpi_x, m->dpi_y,
                                                           finish.margin_mm);
                const ImagePlacement p = compute_image_placement(frame, m->dpi_x, m->dpi_y, crop.cols, crop.rows,
                                                                 finish.print_scaling);
                // A rotated placement has its sides swapped back, so the label is drawn unturned:
                // a box 800 wide and 1200 high on the page gives w = 1200 and h = 800. The lower
                // bound of 1 keeps a tiny placement from asking for an image with no pixels.
                const int w = std::max(1, p.rotate ? p.bottom - p.top : p.right - p.left);
                const int h = std::max(1, p.rotate ? p.right - p.left : p.bottom - p.top);
                // The renderer gets the PDF's path rather than m_page, and one frame only, so the
                // page index is also the label index.
                DeviceLabelRenderer renderer(m_sample.toStdString(), {*rect}, finish.threshold_val, finish.sharpen,
                                             finish.enable_threshold);
                // One frame: the labels are the pages in order.
                device = renderer.render(static_cast<std::size_t>(m_page_index), w, h, guarded.image,
                                         m->colour_bits == 1);
                target = QStringLiteral("Yazıcıya giden hali: %1, %2x%3 dpi, %4 x %5 piksel")
                             .arg(QString::fromStdString(finish.printer))
                             .arg(m->dpi_x)
                             .arg(m->dpi_y)
                             .arg(w)
                             .arg(h);
            } else {
                target = QStringLiteral("Yazıcı bilgisi alınamadı (%1); 600 dpi gösteriliyor.")
                             .arg(QString::fromStdString(finish.printer));
            }
        }
    } catch (const std::exception& e) {
        return show_message(QStringLiteral("Önizleme oluşturulamadı:\n%1").arg(QString::fromStdString(reason_of(e))));
    }
    if (device) {
        // show_scaled_image converts from BGR and needs three channels, so a single-channel device
        // image is widened first.
        if (device->image.channels() == 1)
            cv::cvtColor(device->image, m_label, cv::COLOR_GRAY2BGR);
        else
            m_label = device->image;
    } else {
        m_label = guarded.image;
    }
    show_scaled_image();
    lbl_preview_target->setText(target);

    const GuardVerdict& v = guarded.verdict;
    QStringList lines;
    // Starts from the codes read on the untouched crop, so a code lost in finishing is still
    // listed, with a note that the label no longer shows it.
    for (const Barcode& code : v.on_crop) {
        QString line = QStringLiteral("%1: %2").arg(QString::fromUtf8(symbology_name(code.symbology)),
                                                    QString::fromUtf8(code.text));
        if (!contains(v.on_label, code))
            line += QStringLiteral("  (etikette okunmuyor)");
        lines << line;
    }
    if (device) {
        // These codes are lost at the printer's resolution. The module size in millimetres and in
        // printer pixels shows the operator how small the bars become.
        for (const LostCode& lost : device->lost)
            lines << QStringLiteral("%1: yazıcıda okunmuyor (modül %2 mm, %3 yazıcı pikseli)")
                         .arg(QString::fromUtf8(symbology_name(lost.symbology)))
                         .arg(QLocale(QLocale::Turkish).toString(lost.module_mm, 'f', 2))
                         .arg(QLocale(QLocale::Turkish).toString(lost.module_px, 'f', 2));
    }
    lbl_preview_codes->setText(lines.isEmpty() ? QStringLiteral("Barkod bulunamadı.")
                                               : QStringLiteral("Barkodlar:\n") + lines.join(QLatin1Char('\n')));
    // The device outcome replaces the guard's when it found codes to judge, unless the guard
    // already says unreadable. For example, kept at 600 dpi with threshold_off on the device shows
    // threshold_off, while unreadable stays whatever the device reports.
    GuardVerdict shown = v;
    if (device && device->outcome != GuardOutcome::no_code && v.outcome != GuardOutcome::unreadable)
        shown.outcome = device->outcome;
    lbl_preview_verdict->setText(guard_verdict_text(shown));
}

// With no page or no frames the list of cuts stays empty, which hides the warning at the end.
void LabelPreviewPanel::show_frame_cuts(const RelativeRectList& rects)
{
    std::vector<CutCode> cuts;
    if (!m_page.empty() && !rects.empty()) {
        // The flag is separate from the list because a page without barcodes gives an empty list,
        // which must not cause another read on each call.
        if (!m_page_codes_read) {
            m_page_codes = read_page_codes(m_page);
            m_page_codes_read = true;
        }
        // Each frame as a job cuts it.
        std::vector<cv::Rect> frames;
        try {
            // Frames are added in the order of rects, so cut.frame is an index into it; index 0 is
            // shown to the operator as frame 1.
            for (const RelativeRect& rect : rects) {
                const LabelImage view = PDFProcessor::crop_region_relative(m_page, rect);
                cv::Size whole;
                cv::Point offset;
                // The crop is a view into m_page, not a copy, and locateROI recovers its offset
                // there. This gives the exact pixel rectangle in the same coordinates as the codes
                // read from the page.
                view.locateROI(whole, offset);
                frames.emplace_back(offset, view.size());
            }
            cuts = codes_cut_by_frames(m_page_codes, frames);
        } catch (const std::exception&) {
            cuts.clear();  // a frame with no area: the label preview says so
        }
    }
    QStringList lines{QStringLiteral("⚠ Çerçeve bir barkodu kesiyor")};
    for (const CutCode& cut : cuts)
        lines << QStringLiteral("Çerçeve %1: %2").arg(cut.frame + 1).arg(QString::fromUtf8(cut_code_text(cut)));
    lbl_frame_cut->setText(lines.join(QLatin1Char('\n')));
    lbl_frame_cut->setVisible(!cuts.empty());
}

void LabelPreviewPanel::show_message(const QString& text)
{
    // Dropping the label matters beyond memory: a later resize would otherwise paint the old image
    // over the message state.
    m_label.release();
    lbl_preview_image->clear();
    lbl_preview_image->setText(QString());
    lbl_preview_target->clear();
    // The message takes the place of the code list; target and verdict are emptied since they
    // would describe an earlier label.
    lbl_preview_codes->setText(text);
    lbl_preview_verdict->clear();
}

void LabelPreviewPanel::show_scaled_image()
{
    if (m_label.empty())
        return;
    // Four pixels less each way leaves room for the one-pixel border.
    const QSize box = lbl_preview_image->size() - QSize(4, 4);
    if (box.width() <= 0 || box.height() <= 0)
        return;
    // Scaled on the OpenCV side: the 600 dpi label is large, the shown one small.
    const double scale = std::min(1.0, std::min(double(box.width()) / m_label.cols, double(box.height()) / m_label.rows));
    // The scale is capped at 1, so a small label is not enlarged. A 1024 x 512 label in a 256 x
    // 256 box gets 0.25 and becomes 256 x 128. A very thin label could truncate to 0, which resize
    // rejects, hence the minimum of 1.
    const cv::Size size(std::max(1, int(m_label.cols * scale)), std::max(1, int(m_label.rows * scale)));
    cv::Mat small, rgb;
    cv::resize(m_label, small, size, 0, 0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
    // The row length is passed explicitly because QImage would otherwise assume rows aligned to 4
    // bytes, which OpenCV's need not be. The QImage only borrows rgb's buffer, so a copy is taken
    // before rgb goes out of scope.
    const QImage image(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step[0]), QImage::Format_RGB888);
    lbl_preview_image->setPixmap(QPixmap::fromImage(image.copy()));
}

// Scales again from the full-size m_label, so repeated resizing loses no sharpness and needs no
// new render.
void LabelPreviewPanel::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    show_scaled_image();
}

}  // namespace velmaris
