#pragma once

// Header-only: included by tests and benchmarks that link the catalogue library.

#include "apklist/ApkListModel.h"
#include "apklist/TGetIcons.h"
#include "lists/ImageList.h"

#include <functional>

namespace vestrel::test {

// The window's side of an icon run: the given model and image list, and each
// status handed to onStatus.
class StatusIconView final : public IconRunView
{
public:
    StatusIconView(ApkListModel &model, ImageList &images, std::function<void(const QString &)> onStatus)
        : m_model(model), m_images(images), m_onStatus(std::move(onStatus))
    {
    }

    ApkListModel *model() override { return &m_model; }
    ImageList *images() override { return &m_images; }
    void setStatus(const QString &text) override { m_onStatus(text); }

private:
    ApkListModel &m_model;
    ImageList &m_images;
    std::function<void(const QString &)> m_onStatus;
};

} // namespace vestrel::test
