#pragma once

#include "common/Worker.h"

#include <functional>
#include <utility>

namespace vestrel::test {

// A worker whose run is the given function.
class LambdaWorker : public Worker
{
public:
    explicit LambdaWorker(std::function<void()> body) : m_body(std::move(body)) {}
    void Execute() override { m_body(); }

private:
    std::function<void()> m_body;
};

} // namespace vestrel::test
