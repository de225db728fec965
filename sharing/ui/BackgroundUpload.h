// One upload of a picture on a worker thread, for a window that stays responsive meanwhile.
#pragma once

#include "SharingProtocol.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class QTemporaryDir;

namespace vantorel {

class HttpClient;

// Created, polled and destroyed on one thread (the main thread); the worker touches nothing else
// than the client and its own results, which are read only after it has been joined.
class BackgroundUpload {
public:
    struct Result {
        bool Ok = false;
        QString Text;      // the link, or the error text
        QString GalleryId; // from the service's answer
        QString SharingId; // ParseSharingID of the link
    };

    // Writes `jpegBytes` to "upload.jpg" in a private temporary folder and runs UploadToWeb with
    // that file and `client` (which must outlive this object) on a worker thread. When the file
    // cannot be written (or `jpegBytes` is empty) nothing is sent: the upload is done at once with
    // "Cannot create a temporary file".
    BackgroundUpload(HttpClient& client, const QByteArray& jpegBytes, const QString& galleryId,
                     const QString& sharingId, bool sharing, const ServiceAddresses& addresses);
    // Cancels a running transfer through the client (which then refuses every later one) and waits
    // for the worker, about a second; removes the temporary folder.
    ~BackgroundUpload();
    BackgroundUpload(const BackgroundUpload&) = delete;
    BackgroundUpload& operator=(const BackgroundUpload&) = delete;

    bool Done() const { return m_done.load(); }
    // 0..95 while the body is sent.
    int Percent() const { return m_percent.load(); }
    // Waits for the worker (at once when Done()) and gives its result.
    const Result& Finish();

private:
    HttpClient& m_client;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::atomic<bool> m_done{false};
    std::atomic<int> m_percent{0};
    Result m_result; // written by the worker before m_done
    std::thread m_thread;
};

} // namespace vantorel
