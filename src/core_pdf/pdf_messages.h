/*
 * Message texts as inline constexpr pointers, so all sources that include them share one
 * definition. Those ending in a colon and a space leave room for a detail after them; the others
 * are whole sentences.
 */
#pragma once

// The Turkish messages of the failures that leave label imaging.

namespace velmaris::detail {

inline constexpr const char* msg_file_missing = "PDF dosyası bulunamadı: ";
inline constexpr const char* msg_file_empty = "PDF dosyası boş (0 bayt).";
inline constexpr const char* msg_no_rects = "Kırpma yapılacak geçerli bir şablon çerçevesi seçilmedi!";
inline constexpr const char* msg_render = "PDF sayfası görsele dönüştürülürken hata oluştu: ";
inline constexpr const char* msg_crop = "Geçersiz kırpma boyutları! Seçilen alan sıfır veya negatif boyuta sahip.";
// A plain pointer like the rest, so joining it needs a std::string on one side: enhance_barcode
// wraps it before adding the what() of the caught exception.
inline constexpr const char* msg_enhance = "OpenCV threshold/keskinleştirme işlemi sırasında hata: ";
inline constexpr const char* msg_password = "PDF dosyası parola korumalı, açılamadı.";
inline constexpr const char* msg_no_images = "PDF oluşturulacak resim bulunamadı!";
inline constexpr const char* msg_unreadable = "PDF dosyası okunamadı (bozuk veya PDF değil): ";
inline constexpr const char* msg_damaged = "PDF dosyası eksik veya bozuk görünüyor: ";
inline constexpr const char* msg_repaired = "MuPDF dosyanın yapısını onararak okudu.";
inline constexpr const char* msg_no_pages = "PDF dosyasında sayfa bulunamadı.";

}  // namespace velmaris::detail
