// One upload of a picture on a worker thread.
#include "BackgroundUpload.h"

#include "HttpClient.h"
#include "WebUpload.h"

#include <QFile>
#include <QTemporaryDir>

namespace vantorel {

BackgroundUpload::BackgroundUpload(HttpClient& client, const QByteArray& jpegBytes, const QString& galleryId,
                                   const QString& sharingId, bool sharing, const ServiceAddresses& addresses)
    : m_client(client), m_folder(std::make_unique<QTemporaryDir>()) {
    // A private folder: a planted "upload.jpg" link in a shared one is never followed.
    QString path;
    bool written = false;
    if (m_folder->isValid() && !jpegBytes.isEmpty()) {
        path = m_folder->filePath("upload.jpg");
        QFile file(path);
        written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(jpegBytes) == jpegBytes.size();
        written = file.flush() && written;
    }
    if (!written) {
        m_result.Text = "Cannot create a temporary file";
        m_done = true;
        return;
    }
    m_result.GalleryId = galleryId;
    m_result.SharingId = sharingId;
    m_thread = std::thread([this, path, sharing, addresses] {
        // UploadToWeb deletes the file once it is sent.
        m_result.Ok = UploadToWeb(nullptr, path, &m_client, m_result.Text, m_result.GalleryId, m_result.SharingId,
                                  sharing, addresses, [this](int percent) { m_percent = percent; });
        m_done = true;
    });
}

BackgroundUpload::~BackgroundUpload() {
    if (m_thread.joinable()) {
        if (!m_done)
            m_client.Cancel(); // the transfer ends within about a second
        m_thread.join();
    }
}

const BackgroundUpload::Result& BackgroundUpload::Finish() {
    if (m_thread.joinable())
        m_thread.join();
    return m_result;
}

} // namespace vantorel
