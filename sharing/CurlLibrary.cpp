// libcurl loaded on first use.
#include "CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace vantorel {

namespace {

// The shared library's name with its ABI number, so only libcurl 4 is loaded; every load error
// message starts with it.
constexpr const char* kLibraryName = "libcurl.so.4";

// The outcome of the single load: the resolved functions, whether all of them and the global
// initialisation succeeded, and otherwise the reason.
struct Loaded {
    CurlLibrary library{};
    bool ok = false;
    std::string error;
};

// Looks one symbol up and names it in `error` when it is missing; Load chains these calls with &&,
// so the chain stops at the first missing symbol and the message names only that one.
template <typename Function> bool Resolve(void* handle, const char* name, Function& function, std::string& error) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    if (!function)
        error = std::string(kLibraryName) + " has no " + name;
    return function != nullptr;
}

Loaded Load() {
    Loaded loaded;
    // RTLD_NOW resolves every symbol at once, so a broken library fails here rather than in a
    // later call; RTLD_LOCAL keeps its symbols out of the lookup of libraries loaded afterwards.
    void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        loaded.error = std::string("the web library ") + kLibraryName + " cannot be loaded" +
                       (reason ? std::string(": ") + reason : std::string());
        return loaded;
    }
    CurlLibrary& l = loaded.library;
    std::string& e = loaded.error;
    loaded.ok =
        Resolve(handle, "curl_global_init", l.global_init, e) && Resolve(handle, "curl_easy_init", l.easy_init, e) &&
        Resolve(handle, "curl_easy_cleanup", l.easy_cleanup, e) &&
        Resolve(handle, "curl_easy_reset", l.easy_reset, e) && Resolve(handle, "curl_easy_setopt", l.easy_setopt, e) &&
        Resolve(handle, "curl_easy_perform", l.easy_perform, e) &&
        Resolve(handle, "curl_easy_getinfo", l.easy_getinfo, e) &&
        Resolve(handle, "curl_easy_strerror", l.easy_strerror, e) &&
        Resolve(handle, "curl_slist_append", l.slist_append, e) &&
        Resolve(handle, "curl_slist_free_all", l.slist_free_all, e) &&
        Resolve(handle, "curl_mime_init", l.mime_init, e) && Resolve(handle, "curl_mime_addpart", l.mime_addpart, e) &&
        Resolve(handle, "curl_mime_name", l.mime_name, e) && Resolve(handle, "curl_mime_data", l.mime_data, e) &&
        Resolve(handle, "curl_mime_filename", l.mime_filename, e) &&
        Resolve(handle, "curl_mime_type", l.mime_type, e) && Resolve(handle, "curl_mime_free", l.mime_free, e);
    // The library stays loaded for the rest of the process.
    if (loaded.ok && l.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.ok = false;
        loaded.error = std::string("the web library ") + kLibraryName + " cannot be initialised";
    }
    return loaded;
}

} // namespace

const CurlLibrary* CurlLibrary::Get(std::string& error) {
    // A function-local static is initialised once even when threads race to call Get; a failure is
    // kept as well, so later calls get the same error without another load attempt.
    static const Loaded loaded = Load();
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.library;
}

} // namespace vantorel
