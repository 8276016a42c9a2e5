#include "fax/TelFaxServerManager.h"

namespace vl {

void TTelFaxServerManager::SetMonitorDir(const std::string& value) {
    std::string dir = value.substr(0, 255);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    monitorDir_ = dir;
}

} // namespace vl
