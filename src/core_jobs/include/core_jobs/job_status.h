#pragma once

// A queue row's state, and the status texts shown for it (one table). The state decides
// what a row is (its colour, whether "clear completed" takes it); the text only shows it.

#include <string>
#include <string_view>

namespace velmaris {

inline constexpr const char* STATUS_WAITING = "Bekliyor";
inline constexpr const char* STATUS_PROCESSING = "İşleniyor...";
inline constexpr const char* STATUS_NO_TEMPLATE = "Hata: Şablon Yok";
inline constexpr const char* STATUS_UNKNOWN_TEMPLATE = "Hata: Şablon Tanımsız";
inline constexpr const char* STATUS_NO_FRAMES = "Hata: Çerçeve Yok";
inline constexpr const char* STATUS_COMPLETED_MARK = "Yazdırıldı";
inline constexpr const char* STATUS_ERROR_MARK = "Hata";
// A row whose file is no longer where it was found.
inline constexpr const char* STATUS_FILE_MISSING = "Dosya yok";
inline constexpr const char* STATUS_DELETED_SUFFIX = " (Dosya Silindi)";
// After the printed status of a job with a label whose code no form of it keeps.
inline constexpr const char* STATUS_BARCODE_WARNING_SUFFIX = " - Barkod Uyarısı";

// "Yazdırıldı (Sanal PDF)"
std::string status_printed_virtual();
// "Yazdırıldı ({printer_id})"
std::string status_printed(std::string_view printer_id);
// "Hata: " and the first 20 characters of the error text.
std::string status_failed(std::string_view error_text);

enum class JobState {
    Waiting,     // for its turn, for its file to be complete, or for the operator
    Processing,  // its job runs
    Done,        // written or printed
    Failed,      // a template check or the job failed
};

}  // namespace velmaris
