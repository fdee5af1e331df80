#pragma once

#include <zip.h>

#include <memory>

namespace vestrel {

// libzip handles that close themselves. An archive opened read-only is
// discarded: nothing is ever written back.
struct ZipDiscard
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileClose>;

} // namespace vestrel
