#pragma once

// The texts the operator sees of jobs, made from their facts in one place: the status line,
// the message boxes. (What the log and the ledger keep is their own record.)

#include <QString>

#include "core_jobs/label_job.h"

namespace velmaris {

// "Sanal PDF Kaydedildi: {output}", "Fiziksel Yazıcıya Gönderildi: {printer}", the barcode
// warning's line, "Orijinal dosya silinemedi: {file} - {reason}", "Hata ({file}): {reason}".
QString status_line_text(const JobStatusLine& line);

struct BoxText {
    bool warning = false;  // a warning box, else a critical one
    QString title;
    QString text;
    // The box as one item of a list of boxes that fell due together (beside its file name).
    QString list_reason;
};

BoxText box_text(const JobBox& box);

}  // namespace velmaris
