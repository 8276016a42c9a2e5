#pragma once
// The system's end of the fax printer driver hand-off: the driver announces a
// document, asks for the fax image file name to write (FileName, chosen by the
// OnDocStart handler) and announces the document's end. The channel to the
// driver comes with the fax printer; this build holds the names and events.
#include <QObject>

#include <functional>
#include <string>

namespace vl {

class TTelFaxDriverInterface : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDefaultFileName = "C:\\DEFAULT.FXI";

    explicit TTelFaxDriverInterface(QObject* owner = nullptr) : QObject(owner) {}

    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& value) { fileName_ = value; }
    const std::string& DocName() const { return docName_; }

    std::function<void(TTelFaxDriverInterface*)> OnDocStart;
    std::function<void(TTelFaxDriverInterface*)> OnDocEnd;

    // What the channel calls on the user-interface thread.
    virtual void DoDocStart(const std::string& docName) {
        docName_ = docName;
        if (OnDocStart) OnDocStart(this);
    }
    virtual void DoDocEnd() {
        if (OnDocEnd) OnDocEnd(this);
    }

private:
    std::string fileName_ = kDefaultFileName;
    std::string docName_;
};

} // namespace vl
