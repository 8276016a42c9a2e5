/*
 * Opens a pty master, unlocks and opens its slave, sets the slave raw and makes the master
 * non-blocking; the destructor closes whatever is still open.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace vltest {

PtyPair::PtyPair()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("cannot make a pseudo-terminal");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("ptsname_r failed");
    slavePath_ = name;
    slaveHold_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveHold_ < 0)
        throw std::runtime_error("cannot open the pty slave");
    // These settings belong to the terminal, not to this descriptor, so echo and CR/LF translation
    // stay off for whoever opens the slave next.
    termios tio{};
    ::tcgetattr(slaveHold_, &tio);
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL;
    ::tcsetattr(slaveHold_, TCSANOW, &tio);
    int fl = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, fl | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    CloseMaster();
    if (slaveHold_ >= 0)
        ::close(slaveHold_);
}

void PtyPair::CloseMaster()
{
    if (master_ >= 0)
        ::close(master_);
    // -1 marks the master as closed, so a later call, such as the destructor's, does nothing.
    master_ = -1;
}

}  // namespace vltest
