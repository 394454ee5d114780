#pragma once

namespace velmaris {

// Qt's own texts (file dialogs, context menus such as "Kopyala" and "Tümünü Seç", Qt's error
// texts) in Turkish, from Qt's qtbase_tr translation, and Turkish as the default locale.
// Call once after the application object exists. Returns false when the translation file is
// not installed; Qt's texts then stay in English and nothing else changes.
bool use_turkish_for_qt_texts();

}  // namespace velmaris
