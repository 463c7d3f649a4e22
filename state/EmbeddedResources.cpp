/*
 * Serves the files compiled into the generated BinaryData header when that header exists at build
 * time, and otherwise compiles stubs that report no resources. Lookup by index goes through the
 * resource name: data() asks name() for it and hands the result to named().
 */
#include "state/EmbeddedResources.h"

#if __has_include("BinaryData.h")
 #include "BinaryData.h"
 #define VANTORIA_HAS_RESOURCES 1
#else
 #define VANTORIA_HAS_RESOURCES 0
#endif

namespace bv::resources
{

#if VANTORIA_HAS_RESOURCES

int count() noexcept
{
    return BinaryData::namedResourceListSize;
}

const char* name (int index) noexcept
{
    return index >= 0 && index < count() ? BinaryData::namedResourceList[index] : nullptr;
}

const char* originalFilename (int index) noexcept
{
    return index >= 0 && index < count() ? BinaryData::originalFilenames[index] : nullptr;
}

Data named (const char* resourceName) noexcept
{
    if (resourceName == nullptr || *resourceName == 0)
        return {};

    int size = 0;
    const char* bytes = BinaryData::getNamedResource (resourceName, size);

    if (bytes == nullptr || size <= 0)
        return {};

    return { bytes, static_cast<size_t> (size) };
}

Data data (int index) noexcept
{
    // An index out of range makes name() return null, which named() answers with empty Data, so no
    // range check is repeated here.
    return named (name (index));
}

#else

int count() noexcept { return 0; }
const char* name (int) noexcept { return nullptr; }
const char* originalFilename (int) noexcept { return nullptr; }
Data data (int) noexcept { return {}; }
Data named (const char*) noexcept { return {}; }

#endif

} // namespace bv::resources
