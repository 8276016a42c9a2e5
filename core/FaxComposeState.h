#pragma once
// What the compose window and the fax submission share while a fax is being
// composed: whether a compose window is open, whether it writes a mail or a
// fax page, and the fax's route (faxing lists, or one typed number) with its
// schedule. The main window owns one of these.
#include "core/DateTime.h"

#include <QObject>
#include <QPointer>

#include <string>

namespace vl {

struct TComposeFaxState {
    // The compose window while one exists; it clears itself when the window goes.
    QPointer<QObject> FWriteMail;
    bool ComposeMailMode = true;    // false: the compose window lays out a fax page
    bool SingleNumberFax = false;   // the fax goes to SingleFaxNumber, not to faxing lists
    std::string SingleFaxNumber;
    bool QuickFaxNoHistory = false; // a quick fax leaves no sent-fax history record
    TDateTime FaxScheduleTime = 0;
    bool FaxReportStarted = false;  // the fax report of the running batch has its file

    bool ComposeWindowOpen() const { return !FWriteMail.isNull(); }
};

} // namespace vl
