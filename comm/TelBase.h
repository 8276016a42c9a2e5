#pragma once
// The base of the comm and fax components: the Version property and the
// "loading" state during which RaiseForErrorCode raises nothing.
#include <QObject>

#include <string>

namespace vl {

inline constexpr const char* kTelVersion = "v4.06";

class TTelBaseComponent : public QObject {
    Q_OBJECT
public:
    explicit TTelBaseComponent(QObject* owner = nullptr) : QObject(owner) {}

    std::string Version() const { return kTelVersion; }
    void SetVersion(const std::string&) {}  // read-only in effect

    // Set while a window builds the component from its declared settings.
    void BeginLoad() { ++loading_; }
    void EndLoad() { if (loading_ > 0) --loading_; }
    bool IsLoading() const { return loading_ > 0; }

private:
    int loading_ = 0;
};

// Ends the loading state on every path out of a window's set-up.
class TComponentLoadGuard {
public:
    explicit TComponentLoadGuard(TTelBaseComponent& c) : c_(c) { c_.BeginLoad(); }
    ~TComponentLoadGuard() { c_.EndLoad(); }
    TComponentLoadGuard(const TComponentLoadGuard&) = delete;
    TComponentLoadGuard& operator=(const TComponentLoadGuard&) = delete;

private:
    TTelBaseComponent& c_;
};

} // namespace vl
