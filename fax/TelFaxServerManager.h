#pragma once
// The job-folder queue of the fax server. This build holds the folder and the
// queue's settings; scanning and taking jobs come with the job files.
#include <QObject>

#include <string>

namespace vl {

class TTelFaxServerManager : public QObject {
    Q_OBJECT
public:
    explicit TTelFaxServerManager(QObject* owner = nullptr) : QObject(owner) {}

    // The folder of the job files, kept with a closing separator.
    const std::string& MonitorDir() const { return monitorDir_; }
    void SetMonitorDir(const std::string& value);
    const std::string& JobFileExt() const { return jobFileExt_; }
    void SetJobFileExt(const std::string& value) { jobFileExt_ = value.substr(0, 255); }
    bool Paused() const { return paused_; }
    void SetPaused(bool value) { paused_ = value; }
    bool DeleteOnComplete() const { return deleteOnComplete_; }
    void SetDeleteOnComplete(bool value) { deleteOnComplete_ = value; }

private:
    std::string monitorDir_;
    std::string jobFileExt_ = "FXJ";
    bool paused_ = false;
    bool deleteOnComplete_ = false;
};

} // namespace vl
