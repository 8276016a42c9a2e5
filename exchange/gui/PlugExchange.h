#pragma once
// Plugs the exchange windows into the main window: Export (Ctrl+E, toolbar item
// TBExport), Import (Ctrl+I, TBImport) and Preview (Ctrl+W, TBPreview). The
// program's entry point calls this after PlugMainWindow.

namespace vl {

class TMainFrame;

void PlugExchange(TMainFrame& window);

} // namespace vl
