// Keeps gallery-list workers alive after their dialog is gone, until they can be freed safely.
#pragma once

#include <memory>

namespace vantorel {

class TGetGalListProcess;

// A worker's ending thread posts a call to the application that names the worker object, so the
// object must outlive that call even when its dialog has closed; freeing it at once would also make
// the closing dialog wait for the request. Main thread only, with a Qt application running.
class DetachedGalleryLists {
public:
    // Detaches the worker's end handler and frees the worker once it has ended and any call its
    // thread posted has run (null is ignored).
    static void Keep(std::unique_ptr<TGetGalListProcess> worker);
    // Workers kept and not yet freed.
    static int Pending();
};

} // namespace vantorel
