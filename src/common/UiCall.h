#pragma once

#include <QObject>

#include <functional>
#include <optional>

namespace vestrel {

// Runs fn on the thread of context (the UI thread) and waits until it has run.
// Called on that thread already, fn runs at once. Returns false without running
// fn when the program shuts down first or context is destroyed: a worker then
// simply stops, it never touches a window that is going away.
bool runOnUi(QObject *context, std::function<void()> fn);

template <typename T> std::optional<T> valueFromUi(QObject *context, std::function<T()> fn)
{
    std::optional<T> result;
    runOnUi(context, [&] { result = fn(); });
    return result;
}

} // namespace vestrel
