// The HTTP client over libcurl.
#include "HttpClient.h"

#include "CurlLibrary.h"

#include <atomic>
#include <chrono>
#include <string>

namespace vantorel {

struct HttpClient::State {
    const CurlLibrary* lib = nullptr;
    std::string loadError; // why the library is missing
    CURL* curl = nullptr;
    QByteArray answer;
    bool tooLarge = false;
    bool stalled = false;
    std::atomic<bool> cancelled{false};
    HttpClient* owner = nullptr;
    // The moment any byte last moved, for the stall bound (libcurl's own low-speed check averages
    // over several seconds, so a quick upload followed by a silent server would outlast it).
    curl_off_t lastUp = -1, lastDown = -1;
    std::chrono::steady_clock::time_point lastMove;
};

namespace {

size_t WriteAnswer(char* data, size_t size, size_t count, void* user) {
    auto* st = static_cast<HttpClient::State*>(user);
    const size_t bytes = size * count;
    if (st->answer.size() + static_cast<qint64>(bytes) > HttpClient::kMaxAnswer) {
        st->tooLarge = true;
        return 0; // ends the transfer
    }
    st->answer.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

int Progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t uploadTotal, curl_off_t uploaded) {
    auto* st = static_cast<HttpClient::State*>(user);
    if (st->cancelled.load())
        return 1; // aborts the transfer; libcurl asks about once a second even while nothing moves
    const auto now = std::chrono::steady_clock::now();
    if (uploaded != st->lastUp || downloaded != st->lastDown) {
        st->lastUp = uploaded;
        st->lastDown = downloaded;
        st->lastMove = now;
    } else if (now - st->lastMove > std::chrono::seconds(st->owner->StallSeconds)) {
        st->stalled = true;
        return 1; // aborts the transfer
    }
    if (st->owner->OnUploadProgress && uploadTotal > 0)
        st->owner->OnUploadProgress(uploaded, uploadTotal);
    return 0;
}

} // namespace

HttpClient::HttpClient() : m_state(std::make_unique<State>()) {
    m_state->owner = this;
}

HttpClient::~HttpClient() {
    if (m_state->curl)
        m_state->lib->easy_cleanup(m_state->curl);
}

bool HttpClient::Perform(QByteArray& answer, QString& error) {
    State& st = *m_state;
    const CurlLibrary& curl = *st.lib;
    CURL* c = st.curl;
    st.answer.clear();
    st.tooLarge = false;
    st.stalled = false;
    st.lastUp = st.lastDown = -1;
    st.lastMove = std::chrono::steady_clock::now();
    curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteAnswer);
    curl.easy_setopt(c, CURLOPT_WRITEDATA, &st);
    curl.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl.easy_setopt(c, CURLOPT_XFERINFODATA, &st);
    curl.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, StallSeconds);
    curl.easy_setopt(c, CURLOPT_TIMEOUT, TotalTimeoutSeconds);
    curl.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(c, CURLOPT_PROXY, ""); // plain connections, no proxy
    curl_slist* headers = curl.slist_append(nullptr, "Accept: text/html, */*");
    curl.easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    const CURLcode rc = st.cancelled.load() ? CURLE_ABORTED_BY_CALLBACK : curl.easy_perform(c);
    curl.slist_free_all(headers);
    long status = 0;
    curl.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (st.cancelled.load()) {
        error = "the transfer was cancelled";
        return false;
    }
    if (st.stalled) {
        error = "the transfer stalled for " + QString::number(StallSeconds) + " s";
        return false;
    }
    if (st.tooLarge) {
        error = "the answer is larger than 64 KiB";
        return false;
    }
    if (rc != CURLE_OK) {
        error = QString::fromUtf8(curl.easy_strerror(rc));
        return false;
    }
    if (status >= 300) {
        error = "the service answered with HTTP status " + QString::number(status);
        return false;
    }
    answer = st.answer;
    return true;
}

namespace {

// Resets the handle for a new request to the address; null (with the reason) without a handle.
// The library and the handle are made for the first request: a client that never sends one (a
// command line run without uploads) loads nothing.
CURL* Prepare(HttpClient::State& st, const QString& url, QString& error) {
    if (!st.lib)
        st.lib = CurlLibrary::Get(st.loadError);
    if (st.lib && !st.curl)
        st.curl = st.lib->easy_init();
    CURL* c = st.curl;
    if (!c) {
        error = st.lib ? QString("no HTTP client") : QString::fromStdString(st.loadError);
        return nullptr;
    }
    st.lib->easy_reset(c);
    st.lib->easy_setopt(c, CURLOPT_URL, url.toUtf8().constData()); // libcurl copies the address
    return c;
}

} // namespace

bool HttpClient::Get(const QString& url, QByteArray& answer, QString& error) {
    CURL* c = Prepare(*m_state, url, error);
    if (!c)
        return false;
    m_state->lib->easy_setopt(c, CURLOPT_HTTPGET, 1L);
    return Perform(answer, error);
}

bool HttpClient::PostForm(const QString& url, const std::vector<FormField>& fields, QByteArray& answer,
                          QString& error) {
    CURL* c = Prepare(*m_state, url, error);
    if (!c)
        return false;
    const CurlLibrary& curl = *m_state->lib;
    curl_mime* mime = curl.mime_init(c);
    for (const FormField& f : fields) {
        curl_mimepart* part = curl.mime_addpart(mime);
        curl.mime_name(part, f.Name.toUtf8().constData());
        curl.mime_data(part, f.Value.constData(), static_cast<size_t>(f.Value.size()));
        if (!f.FileName.isEmpty())
            curl.mime_filename(part, f.FileName.toUtf8().constData());
        if (!f.ContentType.isEmpty())
            curl.mime_type(part, f.ContentType.toUtf8().constData());
    }
    curl.easy_setopt(c, CURLOPT_MIMEPOST, mime);
    const bool ok = Perform(answer, error);
    curl.mime_free(mime);
    return ok;
}

void HttpClient::Cancel() {
    m_state->cancelled = true;
}

} // namespace vantorel
