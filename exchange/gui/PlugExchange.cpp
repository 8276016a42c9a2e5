#include "exchange/gui/PlugExchange.h"

#include "core/gui/LanguageApplier.h"
#include "core/gui/MainWindow.h"
#include "exchange/gui/ExportWindow.h"

namespace vl {

void PlugExchange(TFVellichorum& window) {
    window.SetCommand("TBExportClick", [&window] {
        TFExport dialog(window);
        ApplyLanguage(&dialog, window.Config().Language, "export");
        window.RunDialog(dialog);
    });
}

} // namespace vl
