// libcurl, loaded when the first transfer is made: a program run that never shares a picture does
// not load it and the dozen libraries it brings (TLS, Kerberos, LDAP), which would cost every run
// of the command line milliseconds and megabytes.
#pragma once

#include <curl/curl.h>

#include <string>

namespace vantorel {

// The functions of libcurl the client calls, resolved from its shared library (ABI 4).
struct CurlLibrary {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    void (*easy_reset)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    curl_mime* (*mime_init)(CURL*);
    curl_mimepart* (*mime_addpart)(curl_mime*);
    CURLcode (*mime_name)(curl_mimepart*, const char*);
    CURLcode (*mime_data)(curl_mimepart*, const char*, size_t);
    CURLcode (*mime_filename)(curl_mimepart*, const char*);
    CURLcode (*mime_type)(curl_mimepart*, const char*);
    void (*mime_free)(curl_mime*);

    // The library, loaded and initialised once for the process; null when it cannot be, with the
    // reason in `error`. Thread-safe.
    static const CurlLibrary* Get(std::string& error);
};

} // namespace vantorel
