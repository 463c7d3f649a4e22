#include "engine/StandaloneServices.h"

#include <atomic>

namespace bv
{
namespace
{
// Written once at start-up and by tests; atomic so a reader on another thread never tears it.
std::atomic<StandaloneServices*> installed { nullptr };
} // namespace

StandaloneServices* standaloneServices() noexcept
{
    return installed.load();
}

StandaloneServices* setStandaloneServices (StandaloneServices* services) noexcept
{
    return installed.exchange (services);
}
} // namespace bv
