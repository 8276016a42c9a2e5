#pragma once
// Plugs the mail windows into the main window: the commands of the E-Mails menu
// (edit the mailing lists, add the checked contacts to a list, write a mailing)
// and the Mailing page of the detail editor, which follows the contact tree.
// The core cannot link the mail windows, so the program's entry point calls this
// after PlugMainWindow.

namespace vl {

class TMainFrame;
class TMailingPage;

// Binds "EditMailingListClick", "AddCheckedToMailingListClick" and
// "WriteMailClick", and puts a TMailingPage on the detail editor's "Mailing"
// page (a page of that name is added when the editor has none). The page shows
// the contact selected in the tree and is refreshed after every rebuild of the
// tree (a book read, a filter change), after the list editor closes, after a
// contact is added to a list and after a mailing. Returns the page; the window
// owns it.
TMailingPage* PlugMail(TMainFrame& window);

} // namespace vl
