#pragma once
// Plugs the fax front-end into the main window: the commands of the Faxes
// menu that edit faxing lists (Edit faxing lists, Add checked items to a
// faxing list) and the faxing tab of the detail editor, which follows the
// contact tree. The program's entry point calls this after PlugMainWindow.

namespace vl {

class TMainFrame;
struct TFaxComponents;
class TFaxingPage;

// Binds "EditFaxClick" and "AddCheckedToFaxClick" and puts a TFaxingPage on
// the detail editor's "FaxingList" page (one is added when the editor has
// none). The tab shows the contact focused in the tree and is refreshed
// after every rebuild of the tree (a book read, a filter change, deleted
// contacts), after the list editor closes and after contacts were added to a
// list. Its preview comes from FaxPreviewFactory(). Returns the tab; the
// window owns it.
// fax: the window's serial and fax components.
TFaxingPage* PlugFaxDesk(TMainFrame& window, TFaxComponents& fax);

} // namespace vl
