#pragma once

// The queue status texts: written by a job, coloured and classified by the dashboard.

#include <string>
#include <string_view>

namespace velmaris {

inline constexpr const char* STATUS_WAITING = "Bekliyor";
inline constexpr const char* STATUS_PROCESSING = "İşleniyor...";
inline constexpr const char* STATUS_NO_TEMPLATE = "Hata: Şablon Yok";
inline constexpr const char* STATUS_UNKNOWN_TEMPLATE = "Hata: Şablon Tanımsız";
inline constexpr const char* STATUS_NO_FRAMES = "Hata: Çerçeve Yok";
// A status that contains this word is a completed one; one that contains the error word
// is a failed one.
inline constexpr const char* STATUS_COMPLETED_MARK = "Yazdırıldı";
inline constexpr const char* STATUS_ERROR_MARK = "Hata";
inline constexpr const char* STATUS_DELETED_SUFFIX = " (Dosya Silindi)";
// After the printed status of a job with a label whose code no form of it keeps.
inline constexpr const char* STATUS_BARCODE_WARNING_SUFFIX = " - Barkod Uyarısı";

// "Yazdırıldı (Sanal PDF)"
std::string status_printed_virtual();
// "Yazdırıldı ({printer_id})"
std::string status_printed(std::string_view printer_id);
// "Hata: " and the first 20 characters of the error text.
std::string status_failed(std::string_view error_text);

inline bool is_completed_status(std::string_view status)
{
    return status.find(STATUS_COMPLETED_MARK) != std::string_view::npos;
}

inline bool is_failed_status(std::string_view status)
{
    return status.find(STATUS_ERROR_MARK) != std::string_view::npos;
}

}  // namespace velmaris
