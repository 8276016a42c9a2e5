#pragma once
// A pseudo-terminal pair for the test modems. The master is non-blocking and
// belongs to the modem; the slave is what the program under test opens as its
// serial port. The pair keeps one descriptor of the slave open itself (in raw
// mode), so the master never sees a hang-up between two opens by the program.
#include <string>

namespace vltest {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int Master() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }
    // Closes the master: the program's port sees the line hang up.
    void CloseMaster();

private:
    int master_ = -1;
    int slaveHold_ = -1;
    std::string slavePath_;
};

}  // namespace vltest
