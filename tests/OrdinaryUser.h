#pragma once
// The program's user as another local user for a test's user side, where the
// tests run as root (CI does), whom no folder's or file's permissions refuse.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <grp.h>
#include <unistd.h>

namespace vl::test {

// The user is uid and gid 65534 (no groups) while it lives; the saved user
// stays root, so the end goes back. Not root, it changes nothing: the user
// is then refused as themselves.
class AsOrdinaryUser {
public:
    AsOrdinaryUser() {
        if (::geteuid() != 0) return;
        groups_.resize(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
        if (!groups_.empty()) groups_.resize(static_cast<size_t>(::getgroups(static_cast<int>(groups_.size()), groups_.data())));
        switched_ = ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 0) == 0 && ::setresuid(65534, 65534, 0) == 0;
    }
    ~AsOrdinaryUser() {
        if (::geteuid() == 0 || !switched_) return;
        if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0 || ::setgroups(groups_.size(), groups_.data()) != 0)
            std::abort();
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
    // Whether the user is not root now (as themselves when the tests do not run as root).
    bool Ordinary() const { return ::geteuid() != 0; }

private:
    std::vector<gid_t> groups_;
    bool switched_ = false;
};

} // namespace vl::test
