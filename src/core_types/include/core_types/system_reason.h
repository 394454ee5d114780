#pragma once

// The operator's words for the common system errors (POSIX error numbers). Where a code has
// none, callers show the system's own text; where it has one, the system's text belongs in
// the log line only. The Windows codes have their table in core_win32 (win32_reason).

#include <cerrno>

namespace velmaris {

inline const char* errno_reason(int code)
{
    switch (code) {
    case ENOSPC: return "diskte yer kalmadı";
#ifdef EDQUOT
    case EDQUOT: return "disk kotası doldu";
#endif
    case EFBIG: return "dosya boyutu sınırı aşıldı";
    case EACCES:
    case EPERM: return "erişim izni yok";
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return "dosya başka bir program tarafından kullanılıyor";
    case ENAMETOOLONG: return "dosya yolu çok uzun";
    case ENOENT: return "dosya veya klasör bulunamadı";
    case ENOTDIR: return "yoldaki bir ad klasör değil";
    case EISDIR: return "aynı adla bir klasör var";
    case EROFS: return "ortam salt okunur";
    case EIO: return "giriş/çıkış hatası";
#ifdef ESTALE
    case ESTALE:
#endif
#ifdef EHOSTDOWN
    case EHOSTDOWN:
#endif
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENOTCONN:
    case ECONNRESET:
    case ECONNABORTED:
        return "ağ yolu artık erişilebilir değil";
    default: return nullptr;
    }
}

}  // namespace velmaris
