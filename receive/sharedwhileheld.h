#pragma once
// One T for the whole station while anybody holds it, made again when the last holder has gone.
// Only the event loop's thread makes peers and endpoints, so only it comes here.
#include <memory>

template <class T>
std::shared_ptr<T> SharedWhileHeld()
{
    static std::weak_ptr<T> s_held;
    std::shared_ptr<T> p = s_held.lock();
    if (!p) {
        p = std::make_shared<T>();
        s_held = p;
    }
    return p;
}
