/*
 * Holds the start-up callbacks in one process-wide list and runs a visitor over them in the order
 * in which they were added.
 */
#include "updater/core/registry.h"

#include <vector>

namespace fwup {

namespace {

std::vector<Initialiser>& initialisers()
{
    // Built on first use, so a static object in another file can register before this one is
    // initialised.
    static std::vector<Initialiser> list;
    return list;
}

} // namespace

void registerInitialiser(const Initialiser& initialiser)
{
    initialisers().push_back(initialiser);
}

void forEachInitialiser(const std::function<void(const Initialiser&)>& visitor)
{
    for (const Initialiser& initialiser : initialisers())
        visitor(initialiser);
}

} // namespace fwup
