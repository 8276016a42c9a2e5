#include "exchange/gui/PlugExchange.h"

#include "core/gui/ContactTree.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainFrame.h"
#include "exchange/gui/ExportWindow.h"
#include "exchange/gui/ImportWindow.h"
#include "exchange/gui/PreviewWindow.h"

namespace vl {

void PlugExchange(TMainFrame& window) {
    window.SetCommand("TBExportClick", [&window] {
        TFExport dialog(window);
        ApplyLanguage(&dialog, window.Config().Language, "export");
        window.RunDialog(dialog);
    });

    window.SetCommand("ImportClick", [&window] {
        {
            TFImport dialog(window);
            ApplyLanguage(&dialog, window.Config().Language, "import");
            window.RunDialog(dialog);
        }
        // OK or Cancel, the tree shows the book as it is now.
        if (ContactTree* tree = window.findChild<ContactTree*>()) tree->RebuildContactTree();
        window.UpdateStatusBar();
        window.UpdateCommandStates();
    });

    window.SetCommand("TBPreviewClick", [&window] {
        const int32_t count = BuildExportSelection(window);
        if (count == 0) return;
        // The spare entry repeats the last contact: values asked for after the walk.
        window.ExportSelection[static_cast<size_t>(count)] = window.ExportSelection[static_cast<size_t>(count - 1)];
        TFPreview dialog(window);
        ApplyLanguage(&dialog, window.Config().Language, "preview");
        window.RunDialog(dialog);
    });
}

} // namespace vl
