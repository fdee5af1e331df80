#pragma once

namespace vestrel {

// How reading one archive entry went.
enum class EntryRead {
    Read,
    TooLarge, // larger than the bound given
    Failed,   // missing, truncated, or its checksum is wrong
};

} // namespace vestrel
