#include "comm/gui/PlugDialing.h"
#include "core/gui/Startup.h"
#include "exchange/gui/PlugExchange.h"
#include "faxdesk/gui/PlugFaxDesk.h"
#include "mail/gui/PlugMail.h"

int main(int argc, char* argv[]) {
    return vl::RunProgram(argc, argv, [](vl::TFVellichorum& window) {
        vl::PlugMail(window);
        vl::PlugFaxDesk(window);
        vl::PlugDialing(window);
        vl::PlugExchange(window);
    });
}
