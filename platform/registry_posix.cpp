// The registry on Linux: the .reg files of RegistryFolder().

#include "platform/registry.h"

std::shared_ptr<TRegistryBackend> DefaultRegistryBackend()
{
    static const auto backend = std::make_shared<TRegistryFileBackend>();
    return backend;
}
